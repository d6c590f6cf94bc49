// Draws the program's pictures into the given folder: the splash and About picture, the busy
// window's picture and the options pages' banners. Run by the build; simple shapes, no outside artwork.
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>
#include <functional>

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
    // A plug pulled out of its socket. The ground is the window grey; the busy window leaves the
    // colour of the top-left pixel out, so only the plug and socket show.
    QImage image(40, 40, QImage::Format_RGB32);
    image.fill(QColor(0xF0, 0xF0, 0xF0));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor dark(0x3C, 0x3C, 0x3C);
    painter.setPen(QPen(dark, 3, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(2, 20), QPointF(8, 20));
    painter.drawLine(QPointF(34, 20), QPointF(38, 20));
    // The plug: a body with two pins.
    painter.setPen(Qt::NoPen);
    painter.setBrush(dark);
    painter.drawRoundedRect(QRectF(7, 13, 9, 14), 2, 2);
    painter.setBrush(QColor(0xB8, 0x9A, 0x40));
    painter.drawRect(QRectF(16, 15.5, 5, 2.5));
    painter.drawRect(QRectF(16, 22, 5, 2.5));
    // The socket with its two holes.
    painter.setBrush(QColor(0x78, 0x78, 0x78));
    painter.drawRoundedRect(QRectF(27, 11, 8, 18), 2, 2);
    painter.setBrush(QColor(0x20, 0x20, 0x20));
    painter.drawRect(QRectF(27, 15.5, 3, 2.5));
    painter.drawRect(QRectF(27, 22, 3, 2.5));
    // The break between them.
    painter.setPen(QPen(QColor(0xD0, 0x20, 0x20), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(QPolygonF() << QPointF(25, 8) << QPointF(22.5, 13) << QPointF(25.5, 15) << QPointF(23, 20));
    painter.drawPolyline(QPolygonF() << QPointF(23.5, 32) << QPointF(25.5, 28) << QPointF(22.5, 26.5) << QPointF(24.5, 23));
    painter.end();
    return image.save(folder + QStringLiteral("/Disconnect.bmp"), "BMP");
}

// An options page's banner: window grey, the PC at the left and a panel beside it with what
// the page is about drawn between them, and the page's subject.
bool Banner(const QString& path, const QString& subject, const std::function<void(QPainter&)>& between)
{
    QImage image(360, 64, QImage::Format_RGB32);
    image.fill(QColor(0xF0, 0xF0, 0xF0));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x20, 0x40, 0x70), 1.5));
    painter.setBrush(QColor(0x40, 0x80, 0xC0));
    painter.drawRoundedRect(QRectF(16, 10, 44, 30), 3, 3);
    painter.setBrush(QColor(0x90, 0x90, 0x90));
    painter.drawRect(QRectF(30, 42, 16, 8));
    painter.setPen(QPen(QColor(0x30, 0x30, 0x30), 1.5));
    painter.setBrush(QColor(0x50, 0x50, 0x50));
    painter.drawRoundedRect(QRectF(150, 12, 40, 40), 4, 4);
    painter.setBrush(QColor(0x60, 0xD0, 0x60));
    painter.drawRect(QRectF(156, 18, 28, 20));
    between(painter);
    painter.setPen(QColor(0x20, 0x20, 0x20));
    painter.setFont(QFont(QStringLiteral("Sans"), 11, QFont::Bold));
    painter.drawText(QRectF(206, 0, 150, 64), Qt::AlignLeft | Qt::AlignVCenter, subject);
    painter.end();
    return image.save(path, "BMP");
}

bool LocalHost(const QString& folder)
{
    // The PC's port that the panels' trigger requests come in on.
    return Banner(folder + QStringLiteral("/Localhost.bmp"), QStringLiteral("Local Host"), [](QPainter& painter) {
        painter.setPen(QPen(QColor(0x50, 0x50, 0x50), 3));
        painter.drawLine(QPointF(62, 26), QPointF(148, 30));
        painter.setPen(QPen(QColor(0x8A, 0x6A, 0x10), 1.5));
        painter.setBrush(QColor(0xF2, 0xC9, 0x4C));
        painter.drawRect(QRectF(58, 19, 10, 14));
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xE0, 0x8A, 0x00));
        painter.drawPolygon(QPolygonF() << QPointF(86, 18) << QPointF(100, 12) << QPointF(100, 24));
    });
}

bool Synchronize(const QString& folder)
{
    // A clock between the PC and the panel, with the time going both ways.
    return Banner(folder + QStringLiteral("/Synchronize.bmp"), QStringLiteral("Time and Date"), [](QPainter& painter) {
        const QPointF centre(106, 32);
        painter.setPen(QPen(QColor(0x20, 0x40, 0x70), 2));
        painter.setBrush(Qt::white);
        painter.drawEllipse(centre, 22, 22);
        painter.setPen(QPen(QColor(0x30, 0x30, 0x30), 2.5, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(centre, centre + QPointF(0, -15));
        painter.drawLine(centre, centre + QPointF(10, 5));
        painter.setPen(QPen(QColor(0xE0, 0x8A, 0x00), 2.5, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(66, 22), QPointF(80, 22));
        painter.drawLine(QPointF(132, 42), QPointF(146, 42));
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xE0, 0x8A, 0x00));
        painter.drawPolygon(QPolygonF() << QPointF(62, 22) << QPointF(69, 17) << QPointF(69, 27));
        painter.drawPolygon(QPolygonF() << QPointF(150, 42) << QPointF(143, 37) << QPointF(143, 47));
    });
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
    return Splash(folder) && Disconnect(folder) && LocalHost(folder) && Synchronize(folder) ? 0 : 1;
}
