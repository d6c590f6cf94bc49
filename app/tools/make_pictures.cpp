// Draws the program's pictures into the given folder: the splash and About picture and the busy
// window's picture. Run by the build; simple shapes, no outside artwork.
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>

namespace {

bool Splash(const QString& folder)
{
    // The About box draws its version line at (70, 220)-(477, 245), so the picture is wider.
    QImage image(500, 260, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 260);
    sky.setColorAt(0, QColor(0x12, 0x3A, 0x6B));
    sky.setColorAt(1, QColor(0x05, 0x14, 0x2B));
    painter.fillRect(image.rect(), sky);
    // A panel and a PC joined by a link line.
    painter.setPen(QPen(QColor(0x9E, 0xC8, 0xF0), 3));
    painter.setBrush(QColor(0x2C, 0x5A, 0x8F));
    painter.drawRoundedRect(60, 70, 110, 80, 8, 8);
    painter.drawRoundedRect(330, 70, 110, 80, 8, 8);
    painter.drawLine(170, 110, 330, 110);
    painter.setBrush(QColor(0xF2, 0xB1, 0x34));
    painter.setPen(Qt::NoPen);
    for (int x = 200; x <= 300; x += 25)
        painter.drawEllipse(QPoint(x, 110), 5, 5);
    painter.setPen(Qt::white);
    QFont title(QStringLiteral("Sans"), 30, QFont::Bold);
    painter.setFont(title);
    painter.drawText(QRect(0, 160, 500, 50), Qt::AlignCenter, QStringLiteral("Telvium"));
    painter.end();
    return image.save(folder + QStringLiteral("/TelviumSplsh.bmp"), "BMP");
}

bool Disconnect(const QString& folder)
{
    QImage image(40, 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x30, 0x30, 0x30), 3));
    painter.drawLine(4, 20, 15, 20);
    painter.drawLine(25, 20, 36, 20);
    painter.setPen(QPen(QColor(0xC0, 0x20, 0x20), 3));
    painter.drawLine(15, 12, 25, 28);
    painter.drawLine(25, 12, 15, 28);
    painter.end();
    return image.save(folder + QStringLiteral("/Disconnect.bmp"), "BMP");
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: telvium_make_pictures <folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    return Splash(folder) && Disconnect(folder) ? 0 : 1;
}
