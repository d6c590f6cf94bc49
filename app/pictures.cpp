#include "app/pictures.h"

#include <QPainter>
#include <QPainterPath>

#include "platform/folders.h"

namespace pictures {

QPixmap FromProgramFolder(const QString& name)
{
    const std::filesystem::path path = platform::ProgramFolder() / "res" / name.toStdString();
    QPixmap pixmap;
    pixmap.load(QString::fromStdString(path.string()));
    return pixmap;
}

namespace {

QPixmap Blank()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

QColor Shade(QColor color, bool active)
{
    if (active)
        return color;
    const int grey = qGray(color.rgb());
    return QColor(grey, grey, grey);
}

void Workbook(QPainter& p, bool active)
{
    p.setBrush(Shade(QColor(0x1E, 0x7B, 0x3E), active));
    p.drawRect(2, 1, 12, 14);
    p.setPen(Qt::white);
    p.drawLine(5, 5, 11, 11);
    p.drawLine(11, 5, 5, 11);
}

void Database(QPainter& p, bool active, bool arrows)
{
    p.setBrush(Shade(QColor(0x2F, 0x6E, 0xBA), active));
    p.drawRect(3, 3, 10, 10);
    p.drawEllipse(3, 1, 10, 4);
    p.drawEllipse(3, 11, 10, 4);
    if (arrows) {
        p.setPen(QPen(Shade(QColor(0xE0, 0x8A, 0x00), active), 2));
        p.drawLine(0, 8, 5, 8);
        p.drawLine(11, 8, 16, 8);
    }
}

void Bell(QPainter& p, bool active)
{
    p.setBrush(Shade(QColor(0xE8, 0xB0, 0x10), active));
    QPainterPath path;
    path.moveTo(3, 12);
    path.cubicTo(4, 2, 12, 2, 13, 12);
    path.closeSubpath();
    p.drawPath(path);
    p.drawEllipse(6, 12, 4, 3);
}

void Pages(QPainter& p, bool active)
{
    p.setBrush(Shade(QColor(0x8E, 0x5B, 0xC8), active));
    p.drawRect(5, 1, 9, 11);
    p.drawRect(2, 4, 9, 11);
}

void Figures(QPainter& p, bool active)
{
    p.setBrush(Shade(QColor(0xC8, 0x40, 0x40), active));
    p.drawEllipse(1, 2, 5, 5);
    p.drawEllipse(10, 2, 5, 5);
    p.drawRect(1, 8, 5, 6);
    p.drawRect(10, 8, 5, 6);
    p.drawLine(6, 10, 10, 10);
}

} // namespace

QIcon TreeImage(int index)
{
    QPixmap pixmap = Blank();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::black);
    const bool active = index % 2 == 0;
    switch (index) {
    case 0: // PC
        p.setBrush(QColor(0x40, 0x80, 0xC0));
        p.drawRect(1, 2, 14, 9);
        p.drawRect(5, 13, 6, 2);
        break;
    case 1: case 2: Workbook(p, active); break;
    case 3: case 4: Database(p, active, false); break;
    case 5: // HMI terminal
        p.setBrush(QColor(0x50, 0x50, 0x50));
        p.drawRoundedRect(1, 1, 14, 14, 2, 2);
        p.setBrush(QColor(0x60, 0xD0, 0x60));
        p.drawRect(3, 3, 10, 7);
        break;
    case 6: case 7: Bell(p, index == 7); break;
    case 8: case 9: Pages(p, index == 9); break;
    case 10: case 11: Figures(p, index == 11); break;
    case 12: case 13: Database(p, index == 13, true); break;
    default: break;
    }
    return QIcon(pixmap);
}

QIcon TrayFrame(int frame)
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x12, 0x3A, 0x6B));
    p.drawEllipse(1, 1, 30, 30);
    // A dot walks round the ring; frame 0 is the resting picture.
    p.setBrush(QColor(0xF2, 0xB1, 0x34));
    static const QPoint spots[kTrayFrameCount] = {{16, 6}, {25, 11}, {25, 21}, {16, 26}, {7, 21}, {7, 11}};
    p.drawEllipse(spots[((frame % kTrayFrameCount) + kTrayFrameCount) % kTrayFrameCount], 4, 4);
    p.setBrush(Qt::white);
    p.drawEllipse(QPoint(16, 16), 4, 4);
    return QIcon(pixmap);
}

QIcon Button(QChar letter, QColor color)
{
    QPixmap pixmap = Blank();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(0, 0, 16, 16, 3, 3);
    p.setPen(Qt::white);
    QFont font = p.font();
    font.setPixelSize(11);
    font.setBold(true);
    p.setFont(font);
    p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QString(letter));
    return QIcon(pixmap);
}

} // namespace pictures
