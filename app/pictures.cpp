/*
 * Supplies the program's pictures, either loaded from the "res" folder or painted on demand with
 * QPainter. The small painters work on a 16 x 16 grid and are shared: TreeImage uses them at their
 * natural size, while WizardPicture enlarges them through Large and adds its own shapes in pixels.
 * They change the painter's pen and brush and don't put them back, so code that follows one has to
 * set its own or go through Large. Command icons come from the desktop theme first and from the
 * style or a painted picture otherwise. Nothing is cached, so each call loads or paints again.
 */
#include "app/pictures.h"

#include <QApplication>
#include <QBitmap>
#include <QPainter>
#include <QStyle>
#include <QPainterPath>

#include "platform/folders.h"
#include "ui/pages/page_host.h"

namespace pictures {

// A file that can't be loaded gives a null pixmap and no error, so callers have to test isNull().
QPixmap FromProgramFolder(const QString& name)
{
    const std::filesystem::path path = platform::ProgramFolder() / "res" / name.toStdString();
    QPixmap pixmap;
    pixmap.load(QString::fromStdString(path.string()));
    return pixmap;
}

namespace {

// The fill is needed because a new QPixmap holds undefined pixels; it also gives the pixmap the
// alpha channel that keeps the icon's surroundings clear.
QPixmap Blank()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// An inactive linkage shows its picture in a light grey.
QColor Shade(QColor color, bool active)
{
    if (active)
        return color;
    const int grey = qGray(color.rgb());
    // Moves the grey two fifths of the way to white, so the result lies between 102 (from black)
    // and 255. The workbook's green has grey 81, and 81 + 174 * 2 / 5 gives 150 in integer
    // arithmetic.
    const int light = grey + (255 - grey) * 2 / 5;
    return QColor(light, light, light);
}

// A sheet of cells under a coloured title row; `line` thinner than 1 keeps the cells open when
// the picture is drawn large.
void Workbook(QPainter& p, bool active, qreal line = 1)
{
    const QColor green = Shade(QColor(0x1E, 0x7B, 0x3E), active);
    p.setPen(QPen(green, line));
    p.setBrush(Qt::white);
    // Half coordinates put a pen one unit wide exactly on whole pixels at natural size, so
    // antialiasing doesn't blur the frame.
    p.drawRect(QRectF(1.5, 1.5, 13, 13));
    p.fillRect(QRectF(2, 2, 12, 3), green);
    p.setPen(QPen(green, line));
    for (double x : {6.5, 10.5})
        p.drawLine(QPointF(x, 5), QPointF(x, 14));
    for (double y : {8.5, 11.5})
        p.drawLine(QPointF(2, y), QPointF(14, y));
}

// The outline uses whatever pen the caller has set. The ellipses come after the rectangle so that
// they cover its straight top and bottom edges and make it a cylinder. With `arrows`, a bar on
// either side reaches the picture's edge, and the thick orange pen stays set afterwards.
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
    path.moveTo(1.5, 12.5);
    path.cubicTo(3.5, 11, 2.5, 1.5, 8, 1.5);
    path.cubicTo(13.5, 1.5, 12.5, 11, 14.5, 12.5);
    path.closeSubpath();
    p.drawPath(path);
    // Drawn after the body, whose lower edge at 12.5 it overlaps, so the clapper appears to hang
    // from the bell.
    p.drawEllipse(QRectF(6, 12, 4, 3.5));
}

// Stacked pages with lines of text.
void Pages(QPainter& p, bool active)
{
    const QColor purple = Shade(QColor(0x8E, 0x5B, 0xC8), active);
    p.setPen(purple);
    p.setBrush(Qt::white);
    // The rear sheet goes first; the white fill of the front one then hides the part that lies
    // behind it.
    p.drawRect(QRectF(5.5, 0.5, 9, 11));
    p.drawRect(QRectF(1.5, 4.5, 9, 11));
    for (double y : {7.5, 9.5, 11.5, 13.5})
        p.drawLine(QPointF(3, y), QPointF(9, y));
}

void Pc(QPainter& p)
{
    p.setBrush(QColor(0x40, 0x80, 0xC0));
    p.drawRect(1, 2, 14, 9);
    p.drawRect(5, 13, 6, 2);
}

void Terminal(QPainter& p)
{
    p.setBrush(QColor(0x50, 0x50, 0x50));
    p.drawRoundedRect(1, 1, 14, 14, 2, 2);
    p.setBrush(QColor(0x60, 0xD0, 0x60));
    p.drawRect(3, 3, 10, 7);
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

// Paints the picture for one tree index; an index outside 0 to 13 gives a fully transparent icon.
// Pc and Terminal have no inactive form, while the other kinds take two neighbouring indices, the
// inactive one first.
QIcon TreeImage(int index)
{
    QPixmap pixmap = Blank();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::black);
    // Parity works just for 1 to 4, where the even index is the active one. Terminal takes the
    // single index 5, which shifts the later pairs, so from 6 on the odd index is active and each
    // case compares with it directly.
    const bool active = index % 2 == 0;
    switch (index) {
    case 0: Pc(p); break;
    case 1: case 2: Workbook(p, active); break;
    case 3: case 4: Database(p, active, false); break;
    case 5: Terminal(p); break;
    case 6: case 7: Bell(p, index == 7); break;
    case 8: case 9: Pages(p, index == 9); break;
    case 10: case 11: Figures(p, index == 11); break;
    case 12: case 13: Database(p, index == 13, true); break;
    default: break;
    }
    return QIcon(pixmap);
}

namespace {

// One of the tree's 16 x 16 pictures drawn `scale` times as large with its top-left at `at`.
template <typename Draw>
void Large(QPainter& p, QPointF at, qreal scale, Draw draw)
{
    // Saving and restoring keeps the scale, and any pen or brush set by `draw`, from reaching the
    // caller's later drawing. Pen widths scale too: 0.5 at scale 4 becomes a 2 pixel outline.
    p.save();
    p.translate(at);
    p.scale(scale, scale);
    p.setPen(QPen(Qt::black, 0.5));
    draw();
    p.restore();
}

// Draws an arrow whose point lies exactly at `bottom`. The shaft stops 8 above it and the head
// begins 12 above it, so the two overlap without a gap: from 104 to 146 the shaft ends at 138 and
// the head starts at 134. It leaves no pen and an orange brush behind.
void DownArrow(QPainter& p, qreal x, qreal top, qreal bottom)
{
    const QColor orange(0xE0, 0x8A, 0x00);
    p.setPen(QPen(orange, 5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(x, top), QPointF(x, bottom - 8));
    p.setPen(Qt::NoPen);
    p.setBrush(orange);
    p.drawPolygon(QPolygonF() << QPointF(x - 11, bottom - 12) << QPointF(x + 11, bottom - 12) << QPointF(x, bottom));
}

} // namespace

// Paints the side picture for one wizard page, in blue for a database and green for a workbook.
// Horizontal positions are taken from the middle of the pixmap, but vertical ones are fixed
// pixels, so a change of kWizardPictureSize in height would not move the shapes. An offset is half
// the enlarged width: at scale 4 a picture is 64 wide and starts at middle - 32.
QPixmap WizardPicture(WizardPictureId id, bool database)
{
    QPixmap pixmap(kWizardPictureSize);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The kind's colour fading into white, as the wizard's side band.
    const QColor kind = database ? QColor(0x2F, 0x6E, 0xBA) : QColor(0x1E, 0x7B, 0x3E);
    QLinearGradient band(0, 0, 0, pixmap.height());
    band.setColorAt(0, kind.lighter(170));
    band.setColorAt(1, Qt::white);
    // The gradient covers the whole pixmap, which matters because its pixels are undefined until
    // painted.
    p.fillRect(pixmap.rect(), band);
    p.setPen(kind);
    p.drawLine(pixmap.width() - 1, 0, pixmap.width() - 1, pixmap.height());
    const qreal middle = pixmap.width() / 2.0;
    auto kindPicture = [&p, database] {
        if (database)
            Database(p, true, false);
        else
            Workbook(p, true, 0.4);
    };
    switch (id) {
    case WizardPictureId::kWelcome:
        // From the HMI into the workbook or the database.
        Large(p, QPointF(middle - 32, 28), 4, [&p] { Terminal(p); });
        DownArrow(p, middle, 104, 146);
        Large(p, QPointF(middle - 32, 156), 4, kindPicture);
        break;
    case WizardPictureId::kLinkage: {
        // Two HMIs wired to the PC.
        const QPointF left(middle - 50, 28), right(middle + 10, 28), pc(middle - 32, 140);
        p.setPen(QPen(QColor(0x50, 0x50, 0x50), 3));
        // The wires go first so that the PC covers their ends. Each HMI is 16 * 2.5 = 40 wide and
        // high, so (20, 40) is the middle of its lower edge; pc.y() + 8 is the top of the PC's
        // screen, 2 units at scale 4.
        for (const QPointF& hmi : {left, right})
            p.drawLine(hmi + QPointF(20, 40), QPointF(middle, pc.y() + 8));
        Large(p, left, 2.5, [&p] { Terminal(p); });
        Large(p, right, 2.5, [&p] { Terminal(p); });
        Large(p, pc, 4, [&p] { Pc(p); });
        Large(p, QPointF(middle - 16, 220), 2, kindPicture);
        break;
    }
    case WizardPictureId::kDataSource:
        Large(p, QPointF(middle - 40, 40), 5, [&p] { Database(p, true, true); });
        // The chosen table's rows and columns.
        p.setPen(QPen(kind, 1.5));
        p.setBrush(Qt::white);
        // The height of 72 is a title of 18 and three rows of 18, which puts the row lines at 186
        // and 204.
        p.drawRect(QRectF(middle - 40, 150, 80, 72));
        p.fillRect(QRectF(middle - 40, 150, 80, 18), kind);
        for (qreal x : {middle - 13, middle + 14})
            p.drawLine(QPointF(x, 168), QPointF(x, 222));
        for (qreal y : {186.0, 204.0})
            p.drawLine(QPointF(middle - 40, y), QPointF(middle + 40, y));
        break;
    case WizardPictureId::kTemplate:
        // A new workbook, or one taken from a folder.
        Large(p, QPointF(middle - 40, 36), 5, [&p] { Workbook(p, true, 0.3); });
        p.setPen(QPen(QColor(0x8A, 0x6A, 0x10), 1.5));
        p.setBrush(QColor(0xF2, 0xC9, 0x4C));
        p.drawRect(QRectF(middle - 40, 170, 80, 54));
        p.drawPolygon(QPolygonF() << QPointF(middle - 40, 170) << QPointF(middle - 40, 162)
                                  << QPointF(middle - 12, 162) << QPointF(middle - 6, 170));
        DownArrow(p, middle, 126, 166);
        break;
    case WizardPictureId::kUsedRange:
        Large(p, QPointF(middle - 48, 60), 6, [&p] {
            Workbook(p, true, 0.3);
            // The range the linkage logs into.
            p.setPen(QPen(QColor(0xE0, 0x8A, 0x00), 0.4));
            // The fourth value is alpha; being partly transparent, the fill lets the grid lines
            // show through. The rectangle spans the first two columns and first two rows below the
            // title, in Workbook's units.
            p.setBrush(QColor(0xF2, 0xB1, 0x34, 0x90));
            p.drawRect(QRectF(2.5, 5.5, 8, 6));
        });
        break;
    case WizardPictureId::kMemory: {
        // The HMI's memory words, each into its cell or column.
        Large(p, QPointF(middle - 24, 24), 3, [&p] { Terminal(p); });
        p.setPen(QPen(QColor(0x50, 0x50, 0x50), 1));
        QFont font = p.font();
        // A size in pixels keeps the text within the 16 pixel boxes whatever the screen's
        // resolution.
        font.setPixelSize(11);
        p.setFont(font);
        for (int i = 0; i < 3; ++i) {
            const QRectF word(middle - 36, 84 + i * 20, 72, 16);
            p.setBrush(i == 1 ? QColor(0xF2, 0xB1, 0x34) : Qt::white);
            p.drawRect(word);
            p.drawText(word, Qt::AlignCenter, QStringLiteral("$%1").arg(100 + i));
        }
        DownArrow(p, middle, 150, 186);
        Large(p, QPointF(middle - 24, 196), 3, kindPicture);
        break;
    }
    case WizardPictureId::kCircumstance: {
        // When to log: every so often (a clock), or on a bit's edge.
        const QPointF centre(middle, 86);
        p.setPen(QPen(kind, 3));
        p.setBrush(Qt::white);
        p.drawEllipse(centre, 40, 40);
        p.setPen(QPen(kind, 1.5));
        for (int hour = 0; hour < 12; ++hour) {
            // Restoring after each mark stops the rotations from adding up. Hour 3 turns the
            // upright mark by 90 degrees, from (0, -34) to (34, 0), the three o'clock position.
            p.save();
            p.translate(centre);
            p.rotate(hour * 30.0);
            p.drawLine(QPointF(0, -34), QPointF(0, -30));
            p.restore();
        }
        p.setPen(QPen(QColor(0x30, 0x30, 0x30), 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(centre, centre + QPointF(0, -26));
        p.drawLine(centre, centre + QPointF(18, 8));
        // A rising edge.
        p.setPen(QPen(QColor(0xE0, 0x8A, 0x00), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF() << QPointF(middle - 44, 210) << QPointF(middle - 10, 210) << QPointF(middle - 10, 168)
                                   << QPointF(middle + 44, 168));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xE0, 0x8A, 0x00));
        p.drawPolygon(QPolygonF() << QPointF(middle - 18, 196) << QPointF(middle - 2, 196) << QPointF(middle - 10, 182));
        break;
    }
    case WizardPictureId::kLogSetting:
        // The workbooks written into their folder.
        p.setPen(QPen(QColor(0x8A, 0x6A, 0x10), 1.5));
        p.setBrush(QColor(0xF2, 0xC9, 0x4C));
        p.drawPolygon(QPolygonF() << QPointF(middle - 46, 150) << QPointF(middle - 46, 140)
                                  << QPointF(middle - 14, 140) << QPointF(middle - 6, 150));
        p.drawRect(QRectF(middle - 46, 150, 92, 70));
        Large(p, QPointF(middle - 34, 40), 3, kindPicture);
        // Shifted by 24 both ways from the first picture, which is 48 wide, so this one partly
        // covers it and they look stacked.
        Large(p, QPointF(middle - 10, 64), 3, kindPicture);
        DownArrow(p, middle, 118, 176);
        break;
    }
    // The painter has to release the pixmap before it is returned, since `p` itself is destroyed
    // only afterwards.
    p.end();
    return pixmap;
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
    // The double modulo brings any frame number into range, negative ones included, because %
    // keeps the sign in C++. With a count of 6, frame 7 gives 1, and -1 gives -1 + 6 = 5.
    p.drawEllipse(spots[((frame % kTrayFrameCount) + kTrayFrameCount) % kTrayFrameCount], 4, 4);
    p.setBrush(Qt::white);
    p.drawEllipse(QPoint(16, 16), 4, 4);
    return QIcon(pixmap);
}

// Takes the colour of the top-left pixel as the background and makes each pixel of exactly that
// colour transparent, also inside the picture. Near shades stay visible. A picture that failed to
// load is passed on as null, as it has no pixel to read.
QPixmap FromProgramFolderTransparent(const QString& name)
{
    QPixmap pixmap = FromProgramFolder(name);
    if (!pixmap.isNull()) {
        const QImage image = pixmap.toImage();
        pixmap.setMask(QBitmap::fromImage(image.createMaskFromColor(image.pixel(0, 0), Qt::MaskInColor)));
    }
    return pixmap;
}

const char* ThemeName(Command command)
{
    switch (command) {
    case Command::kNew: return "document-new";
    case Command::kOpen: return "document-open";
    case Command::kSave: return "document-save";
    case Command::kRun: return "media-playback-start";
    case Command::kAbout: return "help-about";
    case Command::kActive: return "emblem-default";
    case Command::kRename: return "edit-rename";
    case Command::kRemove: return "edit-delete";
    case Command::kUpdate: return "view-refresh";
    }
    // Reached only by a value outside the enumeration; CommandIcon then ends up with its fallback.
    return "";
}

namespace {

// A pencil over a line of text: renaming has no standard picture.
QIcon RenamePicture()
{
    QIcon icon;
    // Painting each size separately keeps the lines sharp, as QIcon can choose a fitting pixmap
    // instead of stretching one. The shapes stay in 16 x 16 units; for 24 the scale is 1.5.
    for (int size : {16, 24, 32}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(size / 16.0, size / 16.0);
        // The name being edited: a text line with a caret.
        p.setPen(QPen(QColor(0x50, 0x50, 0x50), 1.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(1.5, 14), QPointF(8, 14));
        // The pencil, tip at the line's end.
        QPolygonF body;
        body << QPointF(9.5, 12.5) << QPointF(15, 7) << QPointF(12.5, 4.5) << QPointF(7, 10);
        p.setPen(QPen(QColor(0x6A, 0x4A, 0x10), 1));
        p.setBrush(QColor(0xF2, 0xB1, 0x34));
        p.drawPolygon(body);
        QPolygonF tip;
        tip << QPointF(7, 10) << QPointF(9.5, 12.5) << QPointF(6, 13.8);
        p.setBrush(QColor(0xF0, 0xD8, 0xB0));
        p.drawPolygon(tip);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xD0, 0x50, 0x50));
        // The eraser shares the edge from (15, 7) to (12.5, 4.5) with the body, as the tip shares
        // the opposite one, so moving the body means moving both.
        p.drawPolygon(QPolygonF() << QPointF(15, 7) << QPointF(12.5, 4.5) << QPointF(13.8, 3.2) << QPointF(16.3, 5.7));
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

// Needs a running QApplication, since the standard icons come from its current style and follow
// its look.
QIcon OwnCommandIcon(Command command)
{
    QStyle* style = QApplication::style();
    switch (command) {
    case Command::kNew: return style->standardIcon(QStyle::SP_FileIcon);
    case Command::kOpen: return style->standardIcon(QStyle::SP_DialogOpenButton);
    case Command::kSave: return style->standardIcon(QStyle::SP_DialogSaveButton);
    case Command::kRun: return style->standardIcon(QStyle::SP_MediaPlay);
    case Command::kAbout: return style->standardIcon(QStyle::SP_MessageBoxInformation);
    case Command::kActive: return style->standardIcon(QStyle::SP_DialogApplyButton);
    case Command::kRename: return RenamePicture();
    case Command::kRemove: return style->standardIcon(QStyle::SP_TrashIcon);
    case Command::kUpdate: return style->standardIcon(QStyle::SP_BrowserReload);
    }
    return {};
}

QIcon CommandIcon(Command command)
{
    // The fallback is an ordinary argument, so it is built on each call even when the theme has
    // the icon.
    return QIcon::fromTheme(QString::fromLatin1(ThemeName(command)), OwnCommandIcon(command));
}

} // namespace pictures
