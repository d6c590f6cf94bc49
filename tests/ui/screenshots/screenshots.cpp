// Renders each window a reviewer should see into a PNG, without a desktop:
//   telvium_screenshots <output folder>
// Later windows add a function to the list in main.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScreen>
#include <QStyle>
#include <QFormLayout>
#include <QGridLayout>
#include <QPushButton>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "ui/controls/combo_tree.h"
#include "ui/controls/edit_spin.h"
#include "ui/controls/grid_ctrl.h"
#include "ui/controls/group_xp.h"
#include "ui/controls/prompt_dialog.h"
#include "ui/pages/prompt_selection_dialog.h"
#include "ui/pages/sheet_window.h"
#include "ui/pages/sheet_window_host.h"
#include "ui/controls/tab_ctrl_sp.h"
#include "ui/controls/tab_ctrl_xp.h"
#include "ui/controls/tree_combo_box.h"
#include "linkages/excel/xl_automation.h"
#ifdef TELVIUM_PROGRAM_SHOTS
#include "tests/ui/screenshots/program_shots.h"
#include "tests/ui/screenshots/settings_shots.h"
#endif

namespace {

// The offscreen screen: a common desktop size.
constexpr int kScreenWidth = 1366;
constexpr int kScreenHeight = 768;

// Set once in main, before the first picture is taken. Save and SavePopup both build their file
// paths from it, so neither can run earlier.
QString g_folder;

// Shows the widget, lets Qt work off the pending layout and paint events, then grabs it into a PNG
// in the output folder. Without the event pass the grab could catch a window that is not laid out
// yet. The widget is left shown and stays the caller's. The result is false when the picture could
// not be written, for example because the folder does not exist.
bool Save(QWidget& widget, const QString& name)
{
    widget.show();
    QApplication::processEvents();
    const QString path = g_folder + QLatin1Char('/') + name + QStringLiteral(".png");
    const bool saved = widget.grab().save(path);
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", path.toLocal8Bit().constData());
    return saved;
}

// A 16 by 16 picture for image lists: a filled circle with a black outline. The one-pixel pen adds
// to the 13-pixel ellipse, so it covers pixels 1 to 14 and leaves a transparent edge on every
// side.
QPixmap Swatch(QColor color)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setBrush(color);
    painter.setPen(Qt::black);
    painter.drawEllipse(1, 1, 13, 13);
    return pixmap;
}

// Draw callback of the owner-drawn cell. It reads the cell's text as a whole percentage, expected
// between 0 and 100, and paints a grey bar with a blue part of that share over it. Text that does
// not start with a number counts as 0.
int DrawLevel(QPainter& painter, const QRect& rect, const GRIDCELL& cell)
{
    const QRect bar = rect.adjusted(4, 5, -24, -5);
    painter.fillRect(bar, QColor(0xE0, 0xE0, 0xE0));
    QRect filled = bar;
    // Multiplying before dividing keeps the whole-number arithmetic exact enough: a bar 150 wide
    // with the text "60" gives 150 * 60 / 100 = 90, while 60 / 100 taken first would give 0.
    filled.setWidth(bar.width() * std::atoi(cell.text.c_str()) / 100);
    painter.fillRect(filled, QColor(0x31, 0x6A, 0xC5));
    return 1;
}

// One line of the sample table: the name goes into the first column, while text and option go into
// the cell of the given type beside it. The pointers refer to string literals, so nothing has to
// be freed.
struct TypeRow {
    int type;
    const char* name;
    const char* text;
    const char* option;
};

// A grid with one row for every cell type and a row-header column of type 5.
void FillAllTypes(CGridCtrl& grid)
{
    // The order of these rows matters. The third column below addresses rows 0, 1, 6 and 8 by
    // number, and main opens the editors of rows 2, 4, 7 and 13. A row inserted in the middle
    // shifts all of these, so add new ones at the end.
    const TypeRow rows[] = {
        {GRIDCELL_EDIT, "6 edit", "D100", ""},
        {GRIDCELL_EDIT2, "7 edit with ...", "Recipe1.csv", ""},
        {GRIDCELL_SPIN, "8 spin", "2.5", "0|10|0.5|1"},
        {GRIDCELL_READONLY, "9 read-only", "Station 1", ""},
        {GRIDCELL_DROPLIST, "10 drop list", "HEX", "DEC|HEX|BCD|"},
        {GRIDCELL_COLOR, "11 colour", "16711680", ""},
        {GRIDCELL_IMAGE, "12 image", "HMI 1", ""},
        {GRIDCELL_TREE, "13 tree", "Station A", "1=Station~0~0~0|11=Station A~1~1~11|12=Station B~1~1~12"},
        {GRIDCELL_CHECK, "14 check", "Enabled", "1"},
        {GRIDCELL_TEXT, "15 text", "plain text", ""},
        {GRIDCELL_MULTILINE, "16 multi-line", "first line\nsecond line", ""},
        {GRIDCELL_BUTTON, "17 button", "Open...", ""},
        {GRIDCELL_OWNERDRAW, "18 owner-drawn", "60", ""},
        {GRIDCELL_IPADDRESS, "19 IP address", "192.168.0.1", "-1062731775"},
    };
    const int count = static_cast<int>(std::size(rows));
    // Three columns are built here; the row-header column is put in front of them further down.
    // Until then the columns count from 0 to 2.
    grid.RebuildGrid(3, count);
    grid.SetColumnTitle(0, "Cell type", GRID_DT_LEFT | GRID_DT_VCENTER | GRID_DT_SINGLELINE);
    grid.SetColumnTitle(1, "Cell", GRID_DT_LEFT | GRID_DT_VCENTER | GRID_DT_SINGLELINE | GRID_IMAGE_LEFT);
    grid.SetColumnTitle(2, "Unchecked / coloured", GRID_DT_CENTER | GRID_DT_VCENTER | GRID_DT_SINGLELINE);
    grid.SetNormalImageList({Swatch(Qt::green), Swatch(Qt::red)});
    for (int r = 0; r < count; ++r) {
        // Cells are changed by copying one, editing the copy and writing it back. Mind the
        // argument order: GetCell takes the row first, SetCell takes the column first.
        GRIDCELL name = *grid.GetCell(r, 0);
        name.SetType(GRIDCELL_TEXT);
        name.text = rows[r].name;
        grid.SetCell(0, r, name);
        GRIDCELL cell = *grid.GetCell(r, 1);
        cell.SetType(rows[r].type);
        cell.text = rows[r].text;
        cell.option = rows[r].option;
        if (rows[r].type == GRIDCELL_OWNERDRAW)
            cell.draw = DrawLevel;
        grid.SetCell(1, r, cell);
    }
    // Third column: an unchecked box, a cell painted with its own background, and blue text.
    GRIDCELL check = *grid.GetCell(8, 2);
    check.SetType(GRIDCELL_CHECK);
    check.text = "Off";
    grid.SetCell(2, 8, check);
    GRIDCELL green = *grid.GetCell(0, 2);
    // With this flag set the cell would keep the background of the list, and the colour given on
    // the next line would not show.
    green.flags &= ~GRIDCELL::kKeepListBackground;
    green.background = 0x00FF00;
    green.text = "own background";
    grid.SetCell(2, 0, green);
    GRIDCELL blue = *grid.GetCell(1, 2);
    // Colour values carry blue in the high byte, so 0xFF0000 is blue here and not red.
    blue.textColor = 0xFF0000;
    blue.text = "blue text";
    grid.SetCell(2, 1, blue);
    GRIDCELL image = *grid.GetCell(6, 2);
    image.SetType(GRIDCELL_IMAGE);
    image.image = 1;
    image.text = "HMI 2";
    grid.SetCell(2, 6, image);
    // From here on the header is column 0 and the three columns filled above have moved to 1, 2
    // and 3. That is why the row numbers can be written to column 0 without overwriting the type
    // names, and why four widths are set. Filling the cells after this call would put them one
    // column too far left.
    grid.ShowRowHeaderColumn(true);
    grid.SetCornerMark(3);
    for (int r = 0; r < count; ++r)
        grid.SetCellText(0, r, std::to_string(r + 1));
    // The four widths add up to 28 + 120 + 190 + 180 = 518, which fits the 540 pixels that both
    // grid pictures use.
    grid.SetColumnWidth(0, 28);
    grid.SetColumnWidth(1, 120);
    grid.SetColumnWidth(2, 190);
    grid.SetColumnWidth(3, 180);
}

// The whole table at rest, with one row selected and the frame of the current cell shown, but
// without an open editor.
bool GridAllTypes()
{
    CGridCtrl grid;
    FillAllTypes(grid);
    grid.ShowCurrentCellFrame(true);
    grid.SelectRow(3);
    grid.resize(540, 340);
    return Save(grid, QStringLiteral("grid_cell_types"));
}

// Takes the same table with the editor of one cell open. The row is an index into the table of
// FillAllTypes, so 2 is the spin cell and 13 the IP address.
bool GridEditing(int row, const char* name)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* grid = new CGridCtrl(&window);
    layout->addWidget(grid);
    FillAllTypes(*grid);
    window.resize(540, 340);
    // The window is shown and laid out before the cell is entered, so that the editor is placed in
    // a grid that already has its final size.
    window.show();
    QApplication::processEvents();
    // Column 2 is the "Cell" column, which was column 1 until the row header was put in front of
    // it.
    grid->GoToCell(row, 2);
    QApplication::processEvents();
    return Save(window, QString::fromLatin1(name));
}

// The stand-alone edit controls, each with a value already in it, one below the other. The window
// is their parent and deletes them when it goes out of scope.
bool EditControls()
{
    QWidget window;
    auto* form = new QFormLayout(&window);
    auto* button = new CEditBtn(&window);
    button->setText("Recipe1.csv");
    form->addRow(QStringLiteral("Edit with button"), button);
    auto* spin = new CEditSpin(&window);
    spin->SetRange(0, 1, 0.1, 1);
    spin->SetValueText("0.6");
    form->addRow(QStringLiteral("Spin 0..1 step 0.1"), spin);
    auto* alpha = new CEditAlphaCtrl(&window);
    alpha->setText("AB12");
    form->addRow(QStringLiteral("Letters and digits"), alpha);
    window.resize(320, 110);
    return Save(window, QStringLiteral("edit_controls"));
}

// Takes two pictures: the two closed combo boxes in a form, then the second one's tree by itself,
// since a grab of the window would not include a dropped list.
bool TreeCombos()
{
    QWidget window;
    auto* form = new QFormLayout(&window);
    auto* comboTree = new CComboTree(&window);
    // The text has the same form as the option of the grid's tree cell: entries parted by a bar,
    // each with a number before the equals sign and its caption after it.
    comboTree->FillTree(ParseTreeOptionText("1=Station~0~0~0|11=Station A~1~1~11|12=Station B~1~1~12|2=Line~0~0~0|21=Press~1~1~21"));
    comboTree->Tree()->SetImageList({Swatch(Qt::yellow), Swatch(Qt::blue)});
    comboTree->SelectItemByText("Station B");
    form->addRow(QStringLiteral("Tree cell editor"), comboTree);
    auto* treeCombo = new CTreeComboBox(&window);
    // The strip holds three 16-pixel pictures side by side. The first stays plain grey, and the
    // swatches go to x = 16 and x = 32.
    QPixmap strip(48, 16);
    strip.fill(QColor(0xC0, 0xC0, 0xC0));
    {
        // The block ends the painter before the strip is handed on, because a pixmap should not be
        // used elsewhere while it is still being painted.
        QPainter painter(&strip);
        painter.drawPixmap(16, 0, Swatch(Qt::darkCyan));
        painter.drawPixmap(32, 0, Swatch(Qt::magenta));
    }
    treeCombo->SetSelection("Logging", "HMI 2");
    // The "[Groups]" section names the groups, and each group has a section of its own name that
    // lists its items. The selection set above, "Logging" with "HMI 2", is one of these pairs.
    treeCombo->LoadTree(strip, "[Groups]\r\nLogging=1\r\nRecipes=1\r\n[Logging]\r\nHMI 1=1\r\nHMI 2=1\r\n[Recipes]\r\nHMI 3=1\r\n[End]\r\n", "[Groups]", 2);
    form->addRow(QStringLiteral("Group and item"), treeCombo);
    window.resize(320, 80);
    bool saved = Save(window, QStringLiteral("tree_combos"));
    // The dropped tree on its own.
    treeCombo->Tree()->expandAll();
    treeCombo->Tree()->resize(200, 120);
    // Save stands first so that this picture is taken even when the one before it failed.
    saved = Save(*treeCombo->Tree(), QStringLiteral("tree_combo_dropped")) && saved;
    treeCombo->Tree()->hide();
    return saved;
}

// Two coloured groups with ordinary Qt layouts set directly on them, so the controls are children
// of the group and not of the window.
bool GroupBoxes()
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // Groups as a settings page fills them.
    auto* first = new CGroupXP(QStringLiteral("Output File"), &window);
    first->SetCaptionBackColor(0xE2D4C0);
    first->SetBodyBackColor(0xDCFFFF);
    auto* fields = new QGridLayout(first);
    // The top margin of 26 is larger than the others to keep the fields clear of the group's
    // caption.
    fields->setContentsMargins(10, 26, 10, 8);
    fields->addWidget(new QLabel(QStringLiteral("Location"), first), 0, 0);
    fields->addWidget(new QLineEdit(QStringLiteral("/home/operator/reports"), first), 0, 1);
    auto* browse = new QPushButton(QStringLiteral("..."), first);
    browse->setFixedWidth(28);
    fields->addWidget(browse, 0, 2);
    fields->addWidget(new QLabel(QStringLiteral("Report File Name"), first), 1, 0);
    fields->addWidget(new QLineEdit(QStringLiteral("Data"), first), 1, 1);
    auto* second = new CGroupXP(QStringLiteral("Condition"), &window);
    second->SetCaptionBackColor(0x97C9C9);
    second->SetBodyBackColor(0xDCFFFF);
    auto* checks = new QVBoxLayout(second);
    checks->setContentsMargins(10, 26, 10, 8);
    auto* overwrite = new QCheckBox(QStringLiteral("Overwrite the file when saving"), second);
    overwrite->setChecked(true);
    checks->addWidget(overwrite);
    layout->addWidget(first);
    layout->addWidget(second);
    window.resize(340, 200);
    return Save(window, QStringLiteral("group_box"));
}

// The picture of a large tab as the hub page gives it: an icon of the desktop's theme, else Qt's
// own, on the grey the strip leaves out.
QPixmap TabPicture(const char* themeName, QStyle::StandardPixmap fallback)
{
    QPixmap pixmap(32, 32);
    // This grey is 0xC0C0C0, the value PictureTabs passes as the transparent colour. Change both
    // together, or the pictures get a grey square around them.
    pixmap.fill(QColor(192, 192, 192));
    QPainter painter(&pixmap);
    const QIcon icon = QIcon::fromTheme(QString::fromLatin1(themeName), QApplication::style()->standardIcon(fallback));
    // A theme or style may have only a smaller size: it is scaled up rather than shown small.
    const QPixmap picture = icon.pixmap(QSize(32, 32));
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(pixmap.rect(), picture);
    return pixmap;
}

// Three picture tabs of a settings hub with their pages, the middle one selected and the first
// under the pointer.
bool PictureTabs(int position, int background, int border, const char* name)
{
    // The position, background and border styles go to the strip unchanged, so one function serves
    // the pictures for the top, bottom and left tabs.
    QWidget window;
    auto* strip = new CTabCtrlSP;
    strip->Create(QRect(0, 0, 420, 300), &window, 100);
    strip->SetTabPosition(position);
    strip->SetBackgroundStyle(background);
    strip->SetBorderStyle(border);
    strip->SetTransparentColor(0xC0C0C0, true);
    const struct {
        const char* caption;
        const char* themeName;
        QStyle::StandardPixmap fallback;
    } tabs[] = {{"Node", "network-server", QStyle::SP_DriveNetIcon},
                {"Setting", "document-properties", QStyle::SP_FileDialogInfoView},
                {"Address", "x-office-address-book", QStyle::SP_FileDialogDetailedView}};
    for (const auto& tab : tabs) {
        // The page gets the strip as its parent and is then added together with its caption and
        // picture.
        auto* page = new QLabel(QStringLiteral("Page of the %1 tab").arg(QString::fromLatin1(tab.caption)), strip);
        page->setAlignment(Qt::AlignCenter);
        strip->AddItem(QString::fromLatin1(tab.caption), TabPicture(tab.themeName, tab.fallback), page);
    }
    strip->SelectItem(1);
    window.resize(420, 300);
    window.show();
    QApplication::processEvents();
    // The tab's rectangle is asked for only now, after the strip has been shown and laid out, and
    // it is in the strip's own coordinates.
    const QPoint over = strip->TabRect(0).center();
    // There is no real pointer to rely on, so a mouse move to the middle of the first tab is made
    // up. sendEvent delivers it at once, which means the strip has handled it before the picture
    // is taken.
    QMouseEvent move(QEvent::MouseMove, over, strip->mapToGlobal(over), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(strip, &move);
    return Save(window, QString::fromLatin1(name));
}

// Draws one entry of the sheet tabs' image list. The index is the position in that list: 0 is the
// sheet, 1 and 4 the add sign, 2 and 3 the close box. SheetTabs asks for 0 to 4 in this order, and
// the order must stay.
QPixmap SheetImage(int index)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    switch (index) {
    case 0:  // a sheet
        painter.setPen(QColor(0x20, 0x70, 0x40));
        painter.setBrush(Qt::white);
        painter.drawRect(2, 2, 11, 12);
        painter.drawLine(2, 6, 13, 6);
        painter.drawLine(7, 2, 7, 14);
        break;
    case 1:  // add, under the pointer
    case 4:  // add
        painter.setPen(Qt::NoPen);
        painter.setBrush(index == 1 ? QColor(0x30, 0xA0, 0x30) : QColor(0x80, 0x80, 0x80));
        painter.drawRect(7, 2, 3, 13);
        painter.drawRect(2, 7, 13, 3);
        break;
    default:  // close box, 3 under the pointer
        painter.setPen(Qt::NoPen);
        painter.setBrush(index == 3 ? QColor(0xD0, 0x30, 0x30) : QColor(0xA0, 0xA0, 0xA0));
        painter.drawRoundedRect(1, 1, 14, 14, 3, 3);
        painter.setPen(QPen(Qt::white, 2));
        painter.drawLine(5, 5, 11, 11);
        painter.drawLine(11, 5, 5, 11);
        break;
    }
    return pixmap;
}

// Three sheets, the second selected with its close box, and the add-sheet tab.
bool SheetTabs()
{
    QWidget window;
    auto* tabs = new CTabCtrlXP(&window);
    std::vector<QPixmap> images;
    for (int i = 0; i < 5; ++i)
        images.push_back(SheetImage(i));
    tabs->SetImageList(images);
    for (int i = 0; i < 3; ++i)
        tabs->InsertSheetTab(i, QStringLiteral("Sheet"), 0);
    // The add-sheet tab has no caption and must come last, after the three sheets.
    tabs->addTab(QString());
    tabs->setCurrentIndex(1);
    // There is no layout here, so the place is set by hand: 412 wide with 4 pixels free on either
    // side makes up the window's 420.
    tabs->setGeometry(4, 4, 412, tabs->sizeHint().height());
    window.resize(420, 40);
    window.show();
    QApplication::processEvents();
    // The timer's step is run directly, so the picture does not depend on whether the timer has
    // fired by now.
    tabs->OnTimer();
    return Save(window, QStringLiteral("sheet_tabs"));
}

// A pop-up as the display shows it: over the display's bottom-right corner, in its shape and at
// its alpha (a window grab alone shows neither).
bool SavePopup(CPromptPopup& popup, int ticks, const QString& name)
{
    // The slide is moved on by hand, one step per tick, so the picture does not depend on time.
    // Callers pass 4 ticks for the pictures named as sliding and 11 for the others.
    popup.show();
    for (int i = 0; i < ticks; ++i)
        popup.OnSlideTimer();
    QApplication::processEvents();
    const QRect display = QGuiApplication::primaryScreen()->geometry();
    const QSize full = popup.FullSize();
    // QRect's right and bottom are the last pixel inside, hence the + 1. On a display 1366 wide a
    // pop-up of 200 gives a left edge of 1365 + 1 - 200 - 60 = 1106 and a width of 260, which ends
    // exactly at the display's edge.
    const QRect corner(display.right() + 1 - full.width() - 60, display.bottom() + 1 - full.height() - 90,
                       full.width() + 60, full.height() + 90);
    QImage canvas(corner.size(), QImage::Format_RGB32);
    QPainter painter(&canvas);
    QLinearGradient desktop(0, 0, canvas.width(), canvas.height());
    desktop.setColorAt(0, QColor(0x2A, 0x5C, 0x8A));
    desktop.setColorAt(1, QColor(0x7F, 0xB3, 0xD5));
    painter.fillRect(canvas.rect(), desktop);
    painter.setPen(QColor(0xFF, 0xFF, 0xFF, 0x90));
    // Slanted lines make the pop-up's transparency visible. They start at minus the height because
    // each runs that far to the right on its way up; starting at 0 would leave the upper left
    // corner empty.
    for (int x = -canvas.height(); x < canvas.width(); x += 14)
        painter.drawLine(x, canvas.height(), x + canvas.height(), 0);
    // The pop-up's position is in screen coordinates, the canvas starts at the corner's top left.
    const QPoint at = popup.pos() - corner.topLeft();
    // Clip and opacity are set only after the desktop is painted, so they apply to the pop-up
    // alone.
    painter.setClipRegion(popup.mask().translated(at));
    painter.setOpacity(popup.windowOpacity());
    painter.drawPixmap(at, popup.grab());
    painter.end();
    // Closed only now, because position, mask, opacity and contents were all read from the shown
    // pop-up.
    popup.accept();
    const QString path = g_folder + QLatin1Char('/') + name + QStringLiteral(".png");
    const bool saved = canvas.save(path);
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", path.toLocal8Bit().constData());
    return saved;
}

// The message pop-up is one object shown twice, the second time with the other text colour. The
// selection pop-up is made anew for each picture.
bool PromptPopups()
{
    CPromptDialog prompt;
    prompt.SetTitle("Wizard");
    prompt.SetMessage("Please cancel input status then click close button to exit.", 0);
    bool ok = SavePopup(prompt, 4, QStringLiteral("prompt_popup_sliding"));
    prompt.SetMessage("Please cancel input status then click close button to exit.", 1);
    prompt.SetTextColor(CPromptDialog::kAgainTextColor);
    ok = SavePopup(prompt, 11, QStringLiteral("prompt_popup_again")) && ok;
    CPromptSelectionDialog selection;
    selection.FirstCellEdit()->setText(QStringLiteral("B3"));
    selection.LastCellEdit()->setText(QStringLiteral("D10"));
    ok = SavePopup(selection, 4, QStringLiteral("prompt_selection_sliding")) && ok;
    CPromptSelectionDialog shown;
    shown.FirstCellEdit()->setText(QStringLiteral("A1"));
    shown.LastCellEdit()->setText(QStringLiteral("AB100"));
    ok = SavePopup(shown, 11, QStringLiteral("prompt_selection")) && ok;
    return ok;
}

} // namespace

// A workbook as a run leaves it: a title, the column heads, a row a minute, a comment on a head
// and a selection, in the window the bridge gives it.
bool SheetWindow()
{
    // Declared before the workbook, so it is destroyed after it.
    CSheetWindowHost host;
    CXLAutomation book;
    book.SetHandle(30);
    if (book.Attach(nullptr, "Data1", 0) != 1)
        return false;
    // The copy becomes sheet 2 and gets its own name. Sheet 1 is then selected again, so that the
    // cells written below go there.
    book.SheetCopy(1);
    book.SheetSetName(2, "Data2");
    book.SheetSelect(1);
    // Cells are addressed by column first, then row, both counted from 1.
    book.RangeSetItem(1, 1, "Line 4 - press and oven");
    const char* heads[] = {"Time", "Flow", "Temp", "Pressure", "Count"};
    for (int c = 0; c < 5; ++c)
        book.RangeSetItem(c + 1, 2, heads[c]);
    book.InteriorSetColor(1, 2, 5, 2, 0x000080);
    book.FontSetColor(1, 2, 5, 2, 0xFFFFFF);
    // The 40 rows go to sheet rows 3 to 42, below the title and the heads. The values follow from
    // r alone, so every run gives the same picture: for r = 4 the flow is 120 + 28 % 23 = 125 and
    // the temperature 181.5 + 4 * 0.3 = 182.7.
    for (int r = 0; r < 40; ++r) {
        char text[32];
        std::snprintf(text, sizeof text, "12/03/24 08:%02d", r);
        book.RangeSetItem(1, r + 3, text);
        book.RangeSetItem(2, r + 3, std::to_string(120 + (r * 7) % 23));
        std::snprintf(text, sizeof text, "%.1f", 181.5 + (r % 5) * 0.3);
        book.RangeSetItem(3, r + 3, text);
        std::snprintf(text, sizeof text, "%.2f", 2.4 + (r % 3) * 0.05);
        book.RangeSetItem(4, r + 3, text);
        book.RangeSetItem(5, r + 3, std::to_string(1000 + r));
    }
    // Row 14 was written with r = 11, so its time is the 08:11 that the comment speaks of.
    book.RangeAddComment(1, 4, 14, "Valve checked at 08:11");
    book.SetSelection(2, 6, 4, 12);
    CSheetWindow* window = CSheetWindowHost::WindowOf(book.GetSafeWnd());
    if (!window)
        return false;
    window->resize(760, 520);
    book.ShowExcelWindow(5);
    window->Refresh();
    const bool ok = Save(*window, QStringLiteral("sheet_window"));
    // The workbook is given up only after its window has been saved.
    book.Abort();
    return ok;
}

// Returns 0 when every picture was written, 1 when one failed or the set-up did, and 2 for a wrong
// command line. The environment must be complete before QApplication is made, since Qt picks its
// platform from it there.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: telvium_screenshots <output folder>\n");
        return 2;
    }
    // Every run starts as a new user does: a settings store and data folder of its own, empty,
    // so the windows show their first layout and not one a former run left behind.
    QTemporaryDir user;
    if (!user.isValid()) {
        std::fprintf(stderr, "no temporary folder for the settings store\n");
        return 1;
    }
    setenv("XDG_CONFIG_HOME", QFile::encodeName(user.filePath(QStringLiteral("config"))).constData(), 1);
    setenv("XDG_DATA_HOME", QFile::encodeName(user.filePath(QStringLiteral("data"))).constData(), 1);
    // The query browser's data source is the run's own, never in the user's ODBC files.
    setenv("ODBCSYSINI", QFile::encodeName(user.path()).constData(), 1);
    setenv("ODBCINI", QFile::encodeName(user.filePath(QStringLiteral("odbc.ini"))).constData(), 1);
    // Without a desktop the windows go on one offscreen screen of a common desktop size, where
    // the program's maximised window takes the size a user sees.
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    // Another platform named by the caller, such as xcb, is left as it is, and the windows then
    // take that desktop's size.
    if (!platform || std::strcmp(platform, "offscreen") == 0) {
        const QString screen = user.filePath(QStringLiteral("screen.json"));
        QFile file(screen);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(QStringLiteral("{\"screens\": [{\"name\": \"Desktop\", \"x\": 0, \"y\": 0, \"width\": %1, "
                                      "\"height\": %2, \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}")
                           .arg(kScreenWidth)
                           .arg(kScreenHeight)
                           .toUtf8()) < 0) {
            std::fprintf(stderr, "cannot write %s\n", QFile::encodeName(screen).constData());
            return 1;
        }
        // Closing writes out what is still buffered, so the file is complete when QApplication
        // reads it.
        file.close();
        setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + QFile::encodeName(screen)).constData(), 1);
    }
    QApplication app(argc, argv);
    // On Unix, QApplication takes over the user's locale, so this has to come after it. Otherwise
    // a locale with a decimal comma would make snprintf write 181,5 for 181.5 in the sheet.
    std::setlocale(LC_NUMERIC, "C");
    g_folder = QString::fromLocal8Bit(argv[1]);
    // Creates missing parent folders too. A failure is not reported here but shows as FAILED on
    // each picture.
    QDir().mkpath(g_folder);
    const std::function<bool()> shots[] = {
        GridAllTypes,
        [] { return GridEditing(2, "grid_editing_spin"); },
        [] { return GridEditing(4, "grid_editing_droplist"); },
        [] { return GridEditing(13, "grid_editing_ip"); },
        [] { return GridEditing(7, "grid_editing_tree"); },
        EditControls,
        TreeCombos,
        GroupBoxes,
        [] { return PictureTabs(0, 1, 1, "picture_tabs_top"); },
        [] { return PictureTabs(1, 2, 1, "picture_tabs_bottom"); },
        [] { return PictureTabs(2, 1, 0, "picture_tabs_left"); },
        SheetTabs,
        PromptPopups,
        SheetWindow,
#ifdef TELVIUM_PROGRAM_SHOTS
        [] { return ProgramShots([](QWidget& widget, const QString& name) { return Save(widget, name); }); },
        [] { return SettingsDialogShots([](QWidget& widget, const QString& name) { return Save(widget, name); }); },
#endif
    };
    bool ok = true;
    // The call stands before the && so that a failed picture does not keep the later ones from
    // being taken.
    for (const auto& shot : shots)
        ok = shot() && ok;
    return ok ? 0 : 1;
}
