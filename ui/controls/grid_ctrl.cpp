/*
 * Draws a scrollable grid of typed cells over the CGridModel data and lends the cells one shared
 * set of editor widgets. OpenCellEditor scrolls the cell into view and ShowCellEditor loads,
 * places and shows the editor for its type; edits come back through signals to EditorTextChanged,
 * ComboSelectionChanged and similar model calls. Vertical scroll values count rows and horizontal
 * ones count pixels, and the rectangles for painting, hit testing and editor placement build on
 * that. Scrolling, resizing or focusing the grid closes the editors, so a cell must be scrolled
 * into view before its editor opens. Two flags guard re-entry: syncing_ while an editor is loaded
 * from a cell, hiding_ while editors are shown or hidden.
 */
#include "ui/controls/grid_ctrl.h"

#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "core/text_helpers.h"
#include "ui/controls/combo_tree.h"
#include "ui/controls/control_fonts.h"
#include "ui/controls/edit_spin.h"
#include "ui/controls/grid_editors.h"
#include "ui/controls/grid_header.h"
#include "ui/controls/group_xp.h"
#include "ui/controls/ip_address_edit.h"
#include "ui/controls/tree_items.h"

namespace {

// Shared by GRIDCELL_READONLY cells and by the flat style in DrawRowHeaderBackground, so a change
// here recolours both.
constexpr GridColor kReadOnlyBack = 0xC8D0D4;
constexpr GridColor kRowHeaderFlat = 0xDCDCDC;
constexpr GridColor kSelectionFrame = 0xC56A31;
constexpr GridColor kSelectionFill = 0xF1DACC;
constexpr GridColor kCornerMark = 0x646464;

// The size is in pixels, the unit rowHeight_ also uses: 15-pixel text goes with the 20-pixel rows
// that the constructor sets.
QFont DefaultGridFont()
{
    QFont font = NamedFont(QStringLiteral("Times New Roman"));
    font.setPixelSize(15);
    font.setWeight(QFont::Normal);
    return font;
}

// The text format of a column as Qt alignment flags.
int AlignmentOf(uint32_t format)
{
    // Centre wins when both the centre and right bits are set, and left is what remains when
    // neither is.
    int flags = 0;
    if (format & GRID_DT_CENTER)
        flags |= Qt::AlignHCenter;
    else if (format & GRID_DT_RIGHT)
        flags |= Qt::AlignRight;
    else
        flags |= Qt::AlignLeft;
    if (format & GRID_DT_SINGLELINE) {
        flags |= Qt::TextSingleLine;
        if (format & GRID_DT_VCENTER)
            flags |= Qt::AlignVCenter;
        else if (format & GRID_DT_BOTTOM)
            flags |= Qt::AlignBottom;
        else
            flags |= Qt::AlignTop;
    } else {
        // The vertical bits count for single-line columns only. A format with GRID_DT_CENTER and
        // GRID_DT_VCENTER but no GRID_DT_SINGLELINE comes out as centred, top-aligned,
        // word-wrapped text.
        flags |= Qt::AlignTop | Qt::TextWordWrap;
    }
    return flags;
}

// Cuts at the first line feed and drops a carriage return left before it, so "ab\r\ncd" gives
// "ab". Text without a line break is returned whole, less a final carriage return.
QString FirstLine(const std::string& text)
{
    const size_t end = text.find('\n');
    QString line = QString::fromStdString(end == std::string::npos ? text : text.substr(0, end));
    if (line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    return line;
}

// An unset font yields the fallback as it is; a set one is built afresh and takes nothing from the
// fallback.
QFont ToQFont(const GridFont& font, const QFont& fallback)
{
    if (!font.IsSet())
        return fallback;
    QFont made(QString::fromStdString(font.face));
    // A point size has priority over a pixel height. The height may be negative and only its
    // magnitude is used, so -16 and 16 both give 16 pixels. With neither set, the size stays at
    // Qt's default.
    if (font.points > 0)
        made.setPointSize(font.points);
    else if (font.pixelHeight != 0)
        made.setPixelSize(std::abs(font.pixelHeight));
    // Weights collapse to two steps: 700 and above is bold, anything lower, 600 included, is
    // normal.
    made.setWeight(font.weight >= 700 ? QFont::Bold : QFont::Normal);
    made.setItalic(font.italic);
    made.setUnderline(font.underline);
    made.setStrikeOut(font.strikeOut);
    return made;
}

} // namespace

// Red is taken from the lowest byte, then green, then blue. The text "16744512" is 0xFF8040 and
// becomes "RGB(64, 128, 255)"; bits above the lower 24 are ignored.
QString ColorCellCaption(const std::string& text)
{
    const uint32_t color = static_cast<uint32_t>(TextToInt(text));
    return QStringLiteral("RGB(%1, %2, %3)").arg(color & 0xFF).arg((color >> 8) & 0xFF).arg((color >> 16) & 0xFF);
}

// The steps at the end depend on each other: SetGridFont reaches into the editors, so
// CreateEditors has to run first, and SetRowHeight gives rowHeight_ its value for the geometry.
CGridCtrl::CGridCtrl(QWidget* parent)
    : QAbstractScrollArea(parent)
    , header_(new CGridHeader(this))
    , gridFont_(DefaultGridFont())
{
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAutoFillBackground(true);
    QPalette white = viewport()->palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::Base, Qt::white);
    viewport()->setPalette(white);
    viewport()->setMouseTracking(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    connect(header_, &QHeaderView::sectionPressed, this, [this](int) { HideEditors(); setFocus(); });
    connect(header_, &QHeaderView::sectionClicked, this, [this](int column) { HideEditors(); ClickHeader(column); });
    // A new section width changes header_->length(), from which the horizontal scroll range is
    // computed, and moves the cells to its right, so an open editor would sit in the wrong place.
    connect(header_, &QHeaderView::sectionResized, this, [this](int, int, int) {
        HideEditors();
        UpdateGeometries();
        viewport()->update();
    });
    CreateEditors();
    SetRowHeight(20);
    SetGridFont(nullptr);
    UpdateGeometries();
}

// findChildren searches recursively, so widgets nested inside an editor are covered too. Removing
// a filter from an object that never had one does nothing.
CGridCtrl::~CGridCtrl()
{
    // The editors outlive this part of the grid; their last focus changes must not reach it.
    for (QObject* child : viewport()->findChildren<QObject*>())
        child->removeEventFilter(this);
}

// Creates each editor once, as a hidden child of the viewport, so that cell rectangles in viewport
// coordinates can serve directly as editor geometry. Each editor is reused for every cell of its
// type, so ShowCellEditor has to reload it for the cell it opens on.
void CGridCtrl::CreateEditors()
{
    QWidget* area = viewport();
    edit6_ = new CEditBtn(area);
    edit6_->ShowButton(false);
    edit6_->SetAutoHide(false, true);
    edit16_ = new CGridMultiLineEdit(area);
    edit7_ = new CEditBtn(area);
    edit7_->SetAutoHide(true, true);
    edit9_ = new CEditBtn(area);
    edit9_->setReadOnly(true);
    edit9_->SetAutoHide(true, true);
    spin8_ = new CEditSpin(area);
    spin8_->SetAutoHide(true, true);
    combo10_ = new CGridDropList(area);
    tree13_ = new CComboTree(area);
    button11_ = new CGridColorButton(area);
    button17_ = new QPushButton(QStringLiteral("..."), area);
    ip19_ = new CIpAddressEdit(area);

    // These three share the unframed look, the typing limit and the route through
    // EditorTextEdited. SyncEditorText may raise the limit later for a cell that already holds
    // longer text.
    for (CEditBtn* edit : {edit6_, edit7_, edit9_}) {
        edit->setFrame(false);
        edit->setMaxLength(kCellTextLimit);
        connect(edit, &QLineEdit::textChanged, this, &CGridCtrl::EditorTextEdited);
    }
    spin8_->setFrame(false);
    spin8_->setMaxLength(kCellTextLimit);
    connect(spin8_, &QLineEdit::textChanged, this, &CGridCtrl::EditorTextEdited);
    connect(spin8_, &CEditSpin::spinned, this, [this](int) { SpinClicked(); });
    connect(edit16_, &QPlainTextEdit::textChanged, this, [this] { EditorTextEdited(edit16_->toPlainText()); });
    connect(edit7_, &CEditBtn::buttonClicked, this, [this] { EditorButtonClicked(); });
    connect(edit9_, &CEditBtn::buttonClicked, this, [this] { EditorButtonClicked(); });
    connect(button11_, &QPushButton::clicked, this, [this] { EditorButtonClicked(); });
    connect(button17_, &QPushButton::clicked, this, [this] { EditorButtonClicked(); });
    connect(combo10_, &QComboBox::activated, this, [this](int index) {
        if (!syncing_)
            ComboSelectionChanged(index >= 0, combo10_->itemText(index).toStdString());
    });
    // The picked item's address travels along as a number. It identifies the item only while the
    // tree still holds it.
    connect(tree13_, &CComboTree::itemPicked, this, [this](QTreeWidgetItem* item) {
        if (item)
            TreeItemPicked(item->text(0).toStdString(), static_cast<long long>(reinterpret_cast<intptr_t>(item)));
    });
    connect(ip19_, &CIpAddressEdit::addressChanged, this, [this](uint32_t address) {
        if (!syncing_)
            IpAddressChanged(address);
    });

    for (QWidget* editor : std::initializer_list<QWidget*>{edit6_, edit16_, edit7_, edit9_, spin8_, combo10_, tree13_, button11_, button17_, ip19_}) {
        editor->hide();
        WatchKeys(editor);
    }
    // Key presses go to the address field that has the focus, not to ip19_ itself, so the four
    // fields need the filter as well for Tab, Enter and the arrows to reach HandleKey.
    for (int i = 0; i < 4; ++i)
        WatchKeys(ip19_->Field(i));
}

void CGridCtrl::WatchKeys(QWidget* editor)
{
    editor->installEventFilter(this);
}

// Maps a cell type to its main editor. An address cell also opens button17_, but the address edit
// is what is returned here. Colour and owner-drawn cells yield nullptr although ShowCellEditor
// opens a button for them, so callers must allow for null.
QWidget* CGridCtrl::GetCellEditor(int type) const
{
    switch (type) {
    case GRIDCELL_EDIT: return edit6_;
    case GRIDCELL_EDIT2: return edit7_;
    case GRIDCELL_SPIN: return spin8_;
    case GRIDCELL_READONLY: return edit9_;
    case GRIDCELL_DROPLIST: return combo10_;
    case GRIDCELL_TREE: return tree13_;
    case GRIDCELL_MULTILINE: return edit16_;
    case GRIDCELL_BUTTON: return button17_;
    case GRIDCELL_IPADDRESS: return ip19_;
    default: return nullptr;
    }
}

// Returns the first visible editor in list order, or nullptr. The order matters for address cells,
// where ip19_ and button17_ are open together: ip19_ comes first, so the address edit is reported
// and not its button.
QWidget* CGridCtrl::OpenEditor() const
{
    for (QWidget* editor : std::initializer_list<QWidget*>{edit6_, edit16_, edit7_, edit9_, spin8_, combo10_, tree13_, ip19_, button11_, button17_})
        if (editor && editor->isVisible())
            return editor;
    return nullptr;
}

// A null font restores the default. The font also goes to the text, list, tree and address
// editors, though ShowCellEditor overrides it with the column's font when it opens one of them.
// The return value is always true.
bool CGridCtrl::SetGridFont(const QFont* font)
{
    gridFont_ = font ? *font : DefaultGridFont();
    viewport()->setFont(gridFont_);
    for (QWidget* editor : std::initializer_list<QWidget*>{edit6_, edit16_, edit7_, edit9_, spin8_, combo10_, tree13_})
        editor->setFont(gridFont_);
    ip19_->setFont(gridFont_);
    for (CEditCtrl* edit : std::initializer_list<CEditCtrl*>{edit6_, edit7_, edit9_, spin8_})
        edit->RepositionButton();
    viewport()->update();
    return true;
}

// The height is held at 1 or more because RowsPerPage and HitTest divide by it.
void CGridCtrl::SetRowHeight(int pixels)
{
    rowHeight_ = std::max(1, pixels);
    UpdateGeometries();
    viewport()->update();
}

// Sign is ignored and zero becomes 1 pixel. The header's size hint follows its font, so the
// viewport margin has to be computed again.
void CGridCtrl::SetHeaderFontHeight(int height)
{
    QFont font = NamedFont(QStringLiteral("Arial"));
    font.setPixelSize(std::max(1, std::abs(height)));
    header_->setFont(font);
    UpdateGeometries();
}

// Hands back the list that was in use, so a caller can restore it later.
std::vector<QPixmap> CGridCtrl::SetTreeImageList(const std::vector<QPixmap>& images)
{
    std::vector<QPixmap> previous = tree13_->Tree()->ImageList();
    tree13_->Tree()->SetImageList(images);
    return previous;
}

void CGridCtrl::FillTreeEditor(std::string_view option)
{
    tree13_->FillTree(ParseTreeOptionText(option));
}

// An index without a header section is ignored, and a negative width becomes 0.
void CGridCtrl::SetColumnWidth(int column, int width)
{
    if (column >= 0 && column < header_->count())
        header_->resizeSection(column, std::max(0, width));
}

int CGridCtrl::GetColumnWidth(int column) const
{
    return column >= 0 && column < header_->count() ? header_->sectionSize(column) : 0;
}

// Sets each width outright, so columns can shrink as well as grow, unlike FitColumns. Only the
// first line of the cell text counts, not the title or room for buttons; a grid without rows ends
// up with columns 12 pixels wide.
void CGridCtrl::AutoSizeColumns()
{
    for (int c = 0; c < GetColumnCount(); ++c) {
        const QFontMetrics metrics(ColumnFont(c));
        int width = 0;
        for (int r = 0; r < GetRowCount(); ++r)
            width = std::max(width, metrics.horizontalAdvance(FirstLine(GetCell(r, c)->text)));
        SetColumnWidth(c, width + 12);
    }
}

// Adds the space DrawCell and the editors need around the text to the width of the text as
// displayed. For a drop list with 40 pixels of text whose widest choice takes 60, the result is 60
// + 8 + 20 = 88.
int CGridCtrl::FittedCellWidth(const GRIDCELL& cell, const QFontMetrics& metrics,
                               std::unordered_map<std::string_view, int>& listWidths) const
{
    constexpr int kTextMargins = 2 + 2 + 4;   // DrawCell's inset on both sides, and air
    constexpr int kButton = 20;                // the editors' "..." and spin buttons, the arrow
    int text = metrics.horizontalAdvance(CellDisplayText(cell));
    int extra = kTextMargins;
    switch (cell.Type()) {
    case GRIDCELL_DROPLIST: {
        // The map keys are views into the cells' own option strings, so the cells must not change
        // while the map lives; FitCell and FittedColumnWidth keep it local for that reason. A list
        // seen before is found by its content and not measured again.
        auto [known, added] = listWidths.try_emplace(cell.option, 0);
        if (added)
            for (const QString& item : QString::fromStdString(cell.option).split(QLatin1Char('|')))
                known->second = std::max(known->second, metrics.horizontalAdvance(item));
        // The widest choice counts even if it is not the current one, so picking another entry
        // does not need a wider column.
        text = std::max(text, known->second);
        extra += kButton;
        break;
    }
    case GRIDCELL_EDIT2:
    case GRIDCELL_READONLY:
    case GRIDCELL_SPIN:
    case GRIDCELL_TREE:
    case GRIDCELL_IPADDRESS:
    case GRIDCELL_BUTTON:
    case GRIDCELL_OWNERDRAW:
        extra += kButton;
        break;
    case GRIDCELL_CHECK:
        extra += 5 + 12 + 6;
        break;
    case GRIDCELL_COLOR:
        extra += 2 + 14 + 3;
        break;
    case GRIDCELL_IMAGE:
        // An index outside the image list adds nothing, just as DrawCell then draws no picture.
        // The 3 pixels are the 1 before and the 2 after the picture there.
        if (cell.image >= 0 && cell.image < static_cast<int>(normalImages_.size()))
            extra += normalImages_[static_cast<size_t>(cell.image)].width() + 3;
        break;
    default:
        break;
    }
    return text + extra;
}

// The larger of the title's and the cells' needs. A multi-line title counts by its widest line,
// and the sorted column gets 17 pixels more for the mark DrawHeaderItem draws. An unknown column
// gives 0.
int CGridCtrl::FittedColumnWidth(int column) const
{
    const GRIDCOLUMN* info = Column(column);
    if (!info)
        return 0;
    // The title as DrawHeaderItem lays it out: 3 pixels in, the sort mark beside it.
    const QFontMetrics titleMetrics(header_->font());
    int width = 0;
    for (const QString& line : QString::fromStdString(info->title).split(QLatin1Char('\n')))
        width = std::max(width, titleMetrics.horizontalAdvance(line) + 3 + 6 + (column == SortColumn() ? 17 : 0));
    const QFontMetrics metrics(ColumnFont(column));
    // Rows often offer the same list (every HMI, every field); each list is measured once.
    std::unordered_map<std::string_view, int> listWidths;
    for (int row = 0; row < GetRowCount(); ++row)
        if (const GRIDCELL* cell = GetCell(row, column))
            width = std::max(width, FittedCellWidth(*cell, metrics, listWidths));
    return width;
}

// Widens the column for this one cell if needed and never narrows it. Cheaper than FitColumn,
// which measures all rows.
void CGridCtrl::FitCell(int row, int column)
{
    const GRIDCELL* cell = GetCell(row, column);
    if (!cell || header_->isSectionHidden(column) || GetColumnWidth(column) <= 0)
        return;
    std::unordered_map<std::string_view, int> listWidths;
    const int width = FittedCellWidth(*cell, QFontMetrics(ColumnFont(column)), listWidths);
    if (width > GetColumnWidth(column))
        SetColumnWidth(column, width);
}

void CGridCtrl::FitColumns()
{
    for (int c = 0; c < GetColumnCount(); ++c)
        FitColumn(c);
}

// Takes the larger of the present and the fitted width, so a column someone made wider keeps its
// width.
void CGridCtrl::FitColumn(int column)
{
    if (column >= 0 && column < GetColumnCount() && !header_->isSectionHidden(column) &&
        GetColumnWidth(column) > 0)   // a column a page hid stays hidden
        SetColumnWidth(column, std::max(GetColumnWidth(column), FittedColumnWidth(column)));
}

// ---- the model's hooks ----------------------------------------------------------------------

void CGridCtrl::Invalidate()
{
    viewport()->update();
    header_->viewport()->update();
}

// The header must have its new section count before UpdateGeometries, which takes the horizontal
// range from the header's total length.
void CGridCtrl::LayoutChanged()
{
    header_->ColumnModel()->SetColumnCount(GetColumnCount());
    UpdateGeometries();
    Invalidate();
}

// The index must name an existing column: with three columns, 0 to 2 are accepted and 3 is
// refused.
bool CGridCtrl::InsertColumnAt(int column)
{
    if (column < 0 || column >= GetColumnCount())
        return false;
    header_->ColumnModel()->InsertColumn(column);
    return CGridModel::InsertColumnAt(column);
}

bool CGridCtrl::DeleteColumnAt(int column)
{
    if (column < 0 || column >= GetColumnCount())
        return false;
    header_->ColumnModel()->RemoveColumn(column);
    return CGridModel::DeleteColumnAt(column);
}

// GetCurrentCell takes the column first and the row second, the reverse of SyncEditorText and most
// methods here. Swapping them would compile without complaint.
void CGridCtrl::SyncCurrentEditorText()
{
    int column = -1, row = -1;
    if (GetCurrentCell(column, row))
        SyncEditorText(row, column);
}

void CGridCtrl::Notify(const GridNotification& message)
{
    CGridModel::Notify(message);
    emit gridNotify(message);
}

// The order is essential. EnsureVisible may move a scroll bar, which runs scrollContentsBy and
// closes any editor, and it changes the cell's rectangle; so scroll first, then take the
// rectangle, then show.
void CGridCtrl::OpenCellEditor(int row, int column)
{
    EnsureVisible(row, column);
    ShowCellEditor(GetCellRect(row, column), row, column);
}

bool CGridCtrl::GoToCell(int row, int column)
{
    if (row < 0 || row >= GetRowCount() || column < 0 || column >= GetColumnCount())
        return false;
    // An editor left open over another cell would write what is typed into this one.
    int currentColumn = -1, currentRow = -1;
    GetCurrentCell(currentColumn, currentRow);
    if (currentRow != row || currentColumn != column)
        HideEditors();
    EnsureVisible(row, column);
    return CGridModel::GoToCell(row, column);
}

void CGridCtrl::OnCellDblClk(int, int, const QRect&, const QPoint&)
{
}

// ---- editors --------------------------------------------------------------------------------

void CGridCtrl::ShowEditors(bool show)
{
    // Moving the focus to the grid below runs focusInEvent, which asks for the editors to be
    // hidden again. The flag makes a nested call return at once.
    if (hiding_)
        return;
    hiding_ = true;
    // The focus is moved to the grid while the editor is still visible. If the focused editor were
    // hidden first, Qt would choose the next focus widget itself, and that could lie outside the
    // grid.
    QWidget* focus = QApplication::focusWidget();
    if (!show && focus && viewport()->isAncestorOf(focus))
        setFocus(Qt::OtherFocusReason);
    for (QWidget* editor : std::initializer_list<QWidget*>{edit6_, edit16_, edit7_, edit9_, spin8_, combo10_, tree13_, button11_, button17_, ip19_})
        editor->setVisible(show);
    if (!show)
        tree13_->hidePopup();
    hiding_ = false;
}

// Ignores changes that SyncEditorText makes while it copies a cell into an editor; without this
// the cell's own text would come back as if typed.
void CGridCtrl::EditorTextEdited(const QString& text)
{
    if (syncing_)
        return;
    EditorTextChanged(text.toStdString());
}

// Copies the cell's text into the editor of its type without showing it. Missing cells, read-only
// cells and types outside the range are skipped. The test relies on the numeric order of the
// types: one that has an editor must lie between GRIDCELL_EDIT and GRIDCELL_IPADDRESS.
void CGridCtrl::SyncEditorText(int row, int column)
{
    const GRIDCELL* cell = GetCell(row, column);
    if (!cell || cell->IsReadOnly() || cell->Type() < GRIDCELL_EDIT || cell->Type() > GRIDCELL_IPADDRESS)
        return;
    const QString text = QString::fromStdString(cell->text);
    // A text longer than typing may make (set by the page) is shown whole, never cut.
    const int limit = std::max<int>(kCellTextLimit, static_cast<int>(text.size()));
    // Set before the length limit changes as well: lowering the limit can cut the text left from
    // the previous cell, and that cut would otherwise be reported as an edit of this one.
    syncing_ = true;
    switch (cell->Type()) {
    case GRIDCELL_EDIT:
    case GRIDCELL_EDIT2:
    case GRIDCELL_READONLY: {
        auto* edit = static_cast<CEditBtn*>(GetCellEditor(cell->Type()));
        // The limit has to be in place before the text, since QLineEdit cuts what exceeds it.
        edit->setMaxLength(limit);
        // Equal text is not set again because setText would move the caret to the end and drop the
        // selection while the user types.
        if (edit->text() != text)
            edit->setText(text);
        break;
    }
    case GRIDCELL_MULTILINE:
        edit16_->SetMaxLength(limit);
        if (edit16_->toPlainText() != text)
            edit16_->setPlainText(text);
        break;
    case GRIDCELL_DROPLIST:
        // Without a match the selection stays as it was; with duplicate entries the last one ends
        // up selected.
        for (int i = 0; i < combo10_->count(); ++i)
            if (combo10_->itemText(i) == text)
                combo10_->setCurrentIndex(i);
        break;
    case GRIDCELL_SPIN:
        spin8_->setMaxLength(limit);
        syncing_ = false;   // the clamped number goes back into the cell, as typing would
        spin8_->SetValueText(text);
        break;
    case GRIDCELL_TREE:
        tree13_->SelectItemByText(text);
        break;
    case GRIDCELL_IPADDRESS:
        ip19_->SetAddress(ParseDottedAddress(cell->text));
        break;
    default:
        break;
    }
    syncing_ = false;
}

// Opens the editor for the cell's type at cellRect, which is in viewport coordinates. Cells that
// are missing, read-only or of a type without an editor open nothing. A cell of type
// GRIDCELL_READONLY does open: its editor refuses typing but still has its button.
void CGridCtrl::ShowCellEditor(const QRect& cellRect, int row, int column)
{
    const GRIDCELL* cell = GetCell(row, column);
    if (!cell || cell->IsReadOnly() || cell->Type() < GRIDCELL_EDIT || cell->Type() > GRIDCELL_IPADDRESS)
        return;
    // Leaves the cell's border visible around the editor: a cell of 100 by 20 at the origin gives
    // an editor at (2, 3) of 96 by 15.
    QRect rect = cellRect.adjusted(2, 3, -2, -2);
    const QFont font = ColumnFont(column);
    // Captures rect by reference, so shifts made to it in the cases below, before the call, take
    // effect.
    const auto moveAndShow = [&rect](QWidget* editor) {
        editor->setGeometry(rect);
        editor->show();
        editor->raise();
        if (auto* line = qobject_cast<QLineEdit*>(editor))
            line->selectAll();
        else if (auto* plain = qobject_cast<QPlainTextEdit*>(editor))
            plain->selectAll();
        editor->setFocus(Qt::OtherFocusReason);
    };
    // QRect::right() is the last pixel inside, hence the + 1. For a rect covering x 2 to 97 the
    // button starts at 78 and covers 78 to 97.
    const auto rightButton = [&rect](QWidget* button) {
        button->setGeometry(rect.right() + 1 - 20, rect.top(), 20, rect.height());
        button->show();
        button->raise();
        button->setFocus(Qt::OtherFocusReason);
    };
    switch (cell->Type()) {
    case GRIDCELL_EDIT:
    case GRIDCELL_EDIT2:
    case GRIDCELL_READONLY:
    case GRIDCELL_MULTILINE: {
        QWidget* editor = GetCellEditor(cell->Type());
        // Already open: loading and selecting again would disturb the caret and what is being
        // typed.
        if (editor->isVisible())
            return;
        editor->setFont(font);
        SyncEditorText(row, column);
        moveAndShow(editor);   // a read-only edit shows no caret
        break;
    }
    case GRIDCELL_SPIN:
        if (!spin8_->isVisible()) {
            spin8_->setFont(font);
            SpinOption range;
            // The range is set before SyncEditorText loads the number, so the value is clamped to
            // this cell's limits and not to those of the last cell that used the spin edit. An
            // option that does not parse leaves the old range in place.
            if (ParseSpinOption(cell->option, range))
                spin8_->SetRange(range.minimum, range.maximum, range.step, static_cast<int16_t>(range.decimals));
            moveAndShow(spin8_);
        }
        SyncEditorText(row, column);
        break;
    case GRIDCELL_DROPLIST: {
        // A drop-down list is as tall as its text needs, whatever the cell's height.
        rect.translate(0, -3);
        rect.setHeight(QFontMetrics(font).height() + 8);
        combo10_->setFont(font);
        // The list is rebuilt on each call, and syncing_ keeps the refill from reaching
        // ComboSelectionChanged.
        syncing_ = true;
        combo10_->clear();
        if (!cell->option.empty()) {
            const QStringList items = QString::fromStdString(cell->option).split(QLatin1Char('|'));
            combo10_->addItems(items);
        }
        // Starts with nothing selected, so a cell text that is not among the choices shows as no
        // selection instead of the first entry.
        combo10_->setCurrentIndex(-1);
        for (int i = 0; i < combo10_->count(); ++i)
            if (combo10_->itemText(i) == QString::fromStdString(cell->text))
                combo10_->setCurrentIndex(i);
        syncing_ = false;
        combo10_->setGeometry(rect);
        combo10_->show();
        combo10_->raise();
        break;
    }
    case GRIDCELL_COLOR:
        if (!button11_->isVisible())
            rightButton(button11_);
        break;
    case GRIDCELL_TREE:
        if (tree13_->isVisible())
            return;
        rect.translate(0, -3);
        rect.setHeight(std::max(rect.height(), tree13_->sizeHint().height()));
        // The tree is filled first because SyncEditorText selects by text among the items present.
        FillTreeEditor(cell->option);
        SyncEditorText(row, column);
        tree13_->setFont(font);
        moveAndShow(tree13_);
        break;
    case GRIDCELL_BUTTON:
    case GRIDCELL_OWNERDRAW:
        if (!button17_->isVisible())
            rightButton(button17_);
        break;
    case GRIDCELL_IPADDRESS: {
        if (ip19_->isVisible())
            return;
        SyncEditorText(row, column);
        // Keeps the right 20 pixels free for button17_, which rightButton places inside the
        // unreduced rect.
        ip19_->setGeometry(rect.adjusted(0, 0, -20, 0));
        ip19_->setFont(font);
        ip19_->show();
        ip19_->raise();
        ip19_->FocusField(0);
        button17_->setFont(font);
        rightButton(button17_);
        break;
    }
    default:
        break;
    }
}

// ---- geometry -------------------------------------------------------------------------------

int CGridCtrl::TopRow() const
{
    return verticalScrollBar()->value();
}

// Counts rows that fit completely, but at least 1: a viewport 310 high with 20-pixel rows gives
// 15. Painting adds one for the partly visible row.
int CGridCtrl::RowsPerPage() const
{
    return std::max(1, viewport()->height() / rowHeight_);
}

// Places the header in a margin above the viewport and recomputes both scroll ranges. It has to
// run after changes to the row count, row height, column widths, header font or size. With 100
// rows and 15 per page the vertical range is 0 to 85, so the last page ends on the last row.
void CGridCtrl::UpdateGeometries()
{
    const int headerHeight = header_->isHidden() ? 0 : header_->sizeHint().height();
    setViewportMargins(0, headerHeight, 0, 0);
    // Read only after the margin is set, since the margin moves and shrinks the viewport.
    const QRect area = viewport()->geometry();
    header_->setGeometry(area.left(), area.top() - headerHeight, area.width(), headerHeight);
    verticalScrollBar()->setRange(0, std::max(0, GetRowCount() - RowsPerPage()));
    verticalScrollBar()->setPageStep(RowsPerPage());
    verticalScrollBar()->setSingleStep(1);
    horizontalScrollBar()->setRange(0, std::max(0, header_->length() - area.width()));
    horizontalScrollBar()->setPageStep(area.width());
    horizontalScrollBar()->setSingleStep(20);
    // Done last, because setRange may have pulled the scroll value back into a smaller range.
    header_->setOffset(horizontalScrollBar()->value());
}

// In viewport coordinates. A valid row above the top row gets a negative y and one further down
// lies beyond the bottom edge; an index out of range gives a null rectangle.
QRect CGridCtrl::GetCellRect(int row, int column) const
{
    if (row < 0 || row >= GetRowCount() || column < 0 || column >= header_->count())
        return QRect();
    return QRect(header_->sectionViewportPosition(column), (row - TopRow()) * rowHeight_, header_->sectionSize(column), rowHeight_);
}

QRect CGridCtrl::RowRect(int row) const
{
    return QRect(-horizontalScrollBar()->value(), (row - TopRow()) * rowHeight_, header_->length(), rowHeight_);
}

// Ends at the last row or at the viewport's bottom, whichever comes first: 5 rows of 20 pixels end
// at 100 even in a viewport 310 high.
QRect CGridCtrl::ColumnRect(int column) const
{
    const int lastBottom = (GetRowCount() - TopRow()) * rowHeight_;
    const int bottom = std::min(lastBottom, viewport()->height());
    return QRect(header_->sectionViewportPosition(column), 0, header_->sectionSize(column), bottom);
}

// Turns a viewport point into a cell. On a miss it returns false and leaves both outputs at -1.
// With top row 10 and 20-pixel rows, y = 45 gives 10 + 2 = row 12.
bool CGridCtrl::HitTest(const QPoint& point, int& row, int& column) const
{
    row = -1;
    column = -1;
    // Needed because integer division rounds toward zero: y = -5 would otherwise count as the top
    // row.
    if (point.y() < 0 || point.x() < 0)
        return false;
    const int r = TopRow() + point.y() / rowHeight_;
    const int c = header_->logicalIndexAt(point.x());
    if (r >= GetRowCount() || c < 0 || c >= GetColumnCount())
        return false;
    row = r;
    column = c;
    return true;
}

// Scrolls as little as needed, each direction by itself, and ignores an index out of range. With
// rows 10 to 24 in view, asking for row 30 sets the top row to 30 - 15 + 1 = 16. Any actual scroll
// closes the open editor through scrollContentsBy.
void CGridCtrl::EnsureVisible(int row, int column)
{
    if (row >= 0 && row < GetRowCount()) {
        const int top = TopRow();
        const int fullRows = std::max(1, viewport()->height() / rowHeight_);
        if (row < top)
            verticalScrollBar()->setValue(row);
        else if (row >= top + fullRows)
            verticalScrollBar()->setValue(row - fullRows + 1);
    }
    if (column >= 0 && column < header_->count()) {
        const int left = header_->sectionViewportPosition(column);
        const int right = left + header_->sectionSize(column);
        // The shift is capped at left so that a column wider than the viewport shows its
        // beginning. In a viewport 300 wide, a column from 250 to 650 would need 350, but is moved
        // by 250 to start at the left edge.
        if (right > viewport()->width() && left > 0)
            horizontalScrollBar()->setValue(horizontalScrollBar()->value() + std::min(left, right - viewport()->width()));
        else if (left < 0)
            horizontalScrollBar()->setValue(horizontalScrollBar()->value() + left);
    }
}

QFont CGridCtrl::ColumnFont(int column) const
{
    const GRIDCOLUMN* info = Column(column);
    return info ? ToQFont(info->font, gridFont_) : gridFont_;
}

// The echo mode of the shared edit6_ is the setting itself, so it applies to all GRIDCELL_EDIT
// cells at once and not to single cells or columns.
bool CGridCtrl::PasswordCells() const
{
    return edit6_->echoMode() == QLineEdit::Password;
}

// ---- events ---------------------------------------------------------------------------------

bool CGridCtrl::event(QEvent* event)
{
    // Tab moves between cells instead of leaving the grid.
    if (event->type() == QEvent::KeyPress) {
        // QWidget::event would use Tab to change the focus before keyPressEvent saw it, so the key
        // is passed on by hand and reported as consumed either way.
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            keyPressEvent(key);
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

// Sees the events of each widget given to WatchKeys before the widget does. Keys that HandleKey
// takes never reach the editor; focus changes are only observed and still go through.
bool CGridCtrl::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && HandleKey(static_cast<QKeyEvent*>(event)))
        return true;
    if (event->type() == QEvent::FocusOut && (watched == edit6_ || watched == edit7_ || watched == edit9_ || watched == spin8_ || watched == edit16_)) {
        // Also when the grid itself closes the editor (Enter, Tab, a click elsewhere): the page
        // hears every time an edit lets the focus go.
        if (static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason)
            EditorFocusLost();
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

// Common key handling for the grid and its editors; true means the key is used up. Up and Down
// move between rows even from an open editor, and the keys EndKeyCode recognises end the edit. Any
// other key returns false and goes on to whoever had the focus.
bool CGridCtrl::HandleKey(QKeyEvent* event)
{
    // Recorded on each key press. Qt reports Shift+Tab as Key_Backtab, so that key counts as
    // shifted by itself.
    shiftHeld_ = (event->modifiers() & Qt::ShiftModifier) || event->key() == Qt::Key_Backtab;
    // F4 and Alt+Down (or Up) open the list of an open drop-down editor, as on any combo box;
    // a plain Up or Down still moves between rows.
    const bool openKey = event->key() == Qt::Key_F4 ||
                         ((event->modifiers() & Qt::AltModifier) && (event->key() == Qt::Key_Down || event->key() == Qt::Key_Up));
    if (openKey && (combo10_->isVisible() || tree13_->isVisible())) {
        QComboBox* combo = combo10_->isVisible() ? static_cast<QComboBox*>(combo10_) : tree13_;
        combo->setFocus(Qt::OtherFocusReason);
        combo->showPopup();
        return true;
    }
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
        // Closed before the current cell moves, so the editor reports its loss of focus while the
        // old cell is still current.
        HideEditors();
        if (event->key() == Qt::Key_Up)
            MoveUp();
        else
            MoveDown();
        return true;
    default:
        break;
    }
    const int key = EndKeyCode(event);
    if (key == 0)
        return false;
    // In an open multi-line editor Enter must stay a line break, so it is left to the editor. In
    // other cells it ends the edit.
    if (key == GRID_VK_RETURN) {
        int column = -1, row = -1;
        GetCurrentCell(column, row);
        const GRIDCELL* cell = GetCell(row, column);
        if (cell && cell->Type() == GRIDCELL_MULTILINE && edit16_->isVisible())
            return false;
    }
    // The edit is ended before the notification goes out, so a receiver of GRID_WM_ENDKEY does not
    // find it still in progress.
    EndEdit(key);
    Send(GRID_WM_ENDKEY, key, 0);
    return true;
}

void CGridCtrl::keyPressEvent(QKeyEvent* event)
{
    if (HandleKey(event)) {
        event->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void CGridCtrl::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    HideEditors();
}

void CGridCtrl::wheelEvent(QWheelEvent* event)
{
    if (!hasFocus())
        setFocus(Qt::MouseFocusReason);
    HideEditors();
    QAbstractScrollArea::wheelEvent(event);
}

// The pixel distances are not used: the vertical bar counts rows, so its difference is not a pixel
// shift that could be blitted. The whole viewport is repainted, and the header follows the
// horizontal value.
void CGridCtrl::scrollContentsBy(int, int)
{
    HideEditors();
    header_->setOffset(horizontalScrollBar()->value());
    viewport()->update();
}

void CGridCtrl::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    HideEditors();
    UpdateGeometries();
}

void CGridCtrl::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    // Taking the focus first makes an editor that held it report its loss before ClickCell can
    // change the current cell.
    setFocus(Qt::MouseFocusReason);
    int row = -1, column = -1;
    if (!HitTest(event->position().toPoint(), row, column))
        return;
    ClickCell(row, column, event->modifiers() & Qt::ControlModifier, event->modifiers() & Qt::ShiftModifier);
}

void CGridCtrl::mouseDoubleClickEvent(QMouseEvent* event)
{
    int row = -1, column = -1;
    if (HitTest(event->position().toPoint(), row, column))
        OnCellDblClk(row, column, GetCellRect(row, column), event->position().toPoint());
}

bool CGridCtrl::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        int row = -1, column = -1;
        // GetCell may be dereferenced here only because HitTest has just confirmed that row and
        // column exist.
        if (CellToolTips() && HitTest(help->pos(), row, column)) {
            const QString tip = CellTipText(*GetCell(row, column));
            if (!tip.isEmpty())
                QToolTip::showText(help->globalPos(), tip, viewport(), GetCellRect(row, column));
            else
                QToolTip::hideText();
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

// The single line of text shown for a cell: the RGB caption for a colour, one asterisk per
// character for a masked edit, the first line otherwise. Painting, tips and width fitting go
// through it, so masked text is also measured as asterisks.
QString CGridCtrl::CellDisplayText(const GRIDCELL& cell) const
{
    if (cell.Type() == GRIDCELL_COLOR)
        return ColorCellCaption(cell.text);
    if (cell.Type() == GRIDCELL_EDIT && PasswordCells())
        return QString(QString::fromStdString(cell.text).size(), QLatin1Char('*'));
    return FirstLine(cell.text);
}

// Colour and masked cells go through CellDisplayText, so the tip does not reveal text that the
// cell shows as asterisks.
QString CGridCtrl::CellTipText(const GRIDCELL& cell) const
{
    // The tip shows every line of an ordinary cell.
    if (cell.Type() == GRIDCELL_COLOR || (cell.Type() == GRIDCELL_EDIT && PasswordCells()))
        return CellDisplayText(cell);
    return QString::fromStdString(cell.text);
}

// ---- drawing --------------------------------------------------------------------------------

void CGridCtrl::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), Qt::white);
    if (SelectionHighlight())
        DrawSelection(painter, true);
    const int top = TopRow();
    // One row more than fits completely, to cover a partly visible last row: 15 full rows in 310
    // pixels leave 10 pixels for a sixteenth.
    const int last = std::min(GetRowCount(), top + RowsPerPage() + 1);
    for (int row = top; row < last; ++row) {
        for (int visual = 0; visual < header_->count(); ++visual) {
            // Columns are visited in display order, while cells, fonts and rectangles go by
            // logical index, so the two numbers must not be mixed.
            const int column = header_->logicalIndex(visual);
            const QRect rect = GetCellRect(row, column);
            if (rect.right() < 0 || rect.left() > viewport()->width())
                continue;
            const GRIDCELL* cell = GetCell(row, column);
            if (!cell)
                continue;
            // Fonts, pens and brushes set for one cell must not leak into the next; several paths
            // in DrawCell return without resetting them.
            painter.save();
            painter.setFont(ColumnFont(column));
            DrawCell(painter, *cell, rect, column);
            painter.restore();
        }
    }
    // After the cells: the current-cell frame, the lines and the selection frames.
    int column = -1, row = -1;
    if (CurrentCellFrame() && GetCurrentCell(column, row)) {
        const QRect rect = GetCellRect(row, column);
        painter.setPen(QPen(ColorFromRef(CurrentCellColor()), 1));
        painter.setBrush(Qt::NoBrush);
        // Both frames lie outside the cell, 1 and 2 pixels away. drawRect with a 1-pixel pen
        // covers one pixel more than the width, so a cell spanning x 100 to 149 gets outlines at
        // 99 and 150, then at 98 and 151.
        painter.drawRect(rect.adjusted(-1, -1, 0, 0));
        painter.drawRect(rect.adjusted(-2, -2, 1, 1));
    }
    if (GridLines())
        DrawGridLines(painter);
    if (SelectionHighlight())
        DrawSelection(painter, false);
}

void CGridCtrl::DrawGridLines(QPainter& painter)
{
    painter.setPen(QPen(ColorFromRef(GridLineColor()), 1));
    const int top = TopRow();
    const int rows = std::min(GetRowCount() - top, RowsPerPage() + 1);
    const int right = std::min(viewport()->width(), header_->length() - horizontalScrollBar()->value());
    // Each line takes the last pixel row of its grid row, so it lies inside the cell: with
    // 20-pixel rows at y = 19, 39 and so on. The column lines below do the same at the right edge.
    for (int k = 1; k <= rows; ++k)
        painter.drawLine(0, k * rowHeight_ - 1, right, k * rowHeight_ - 1);
    const int bottom = std::min((GetRowCount() - top) * rowHeight_, viewport()->height());
    for (int visual = 0; visual < header_->count(); ++visual) {
        const int column = header_->logicalIndex(visual);
        const int x = header_->sectionViewportPosition(column) + header_->sectionSize(column) - 1;
        painter.drawLine(x, 0, x, bottom);
    }
}

// Paints the background, then hands over to the branch for the cell's type; types without one end
// in the plain text line at the bottom. FittedCellWidth mirrors the insets used here, so a change
// to one needs the same change to the other.
void CGridCtrl::DrawCell(QPainter& painter, const GRIDCELL& cell, const QRect& rect, int column)
{
    const int type = cell.Type();
    if (type == GRIDCELL_READONLY)
        painter.fillRect(rect, ColorFromRef(kReadOnlyBack));
    else if (type == GRIDCELL_ROWHEADER)
        DrawRowHeaderBackground(painter, rect);
    else if (!cell.KeepsListBackground())
        painter.fillRect(rect, ColorFromRef(cell.background));

    // An owner-drawn cell without a draw function falls through and is painted as plain text.
    if (type == GRIDCELL_OWNERDRAW && cell.draw) {
        cell.draw(painter, rect, cell);
        return;
    }
    const GRIDCOLUMN* info = Column(column);
    const uint32_t format = info ? info->format : GRID_DT_SINGLELINE | GRID_DT_VCENTER;
    const int alignment = AlignmentOf(format & ~GRID_IMAGE_BITS);
    painter.setPen(ColorFromRef(cell.textColor));

    if (type == GRIDCELL_IMAGE) {
        // Each position bit takes the picture's space off the text area. With a 16-pixel picture
        // at the left, the picture starts 1 pixel in and the text at 1 + 16 + 2 = 19. Without a
        // valid picture the sizes are 0 and the text starts at 3.
        QRect text = rect;
        const QPixmap* image = cell.image >= 0 && cell.image < static_cast<int>(normalImages_.size()) ? &normalImages_[cell.image] : nullptr;
        const int w = image ? image->width() : 0;
        const int h = image ? image->height() : 0;
        QPoint at = rect.topLeft();
        if (format & GRID_IMAGE_LEFT)
            text.setLeft(text.left() + w);
        if (format & GRID_IMAGE_TOP)
            text.setTop(text.top() + h);
        if (format & GRID_IMAGE_RIGHT) {
            text.setRight(text.right() - w);
            at.setX(text.right() + 1);
        }
        if (format & GRID_IMAGE_BOTTOM) {
            text.setBottom(text.bottom() - h);
            at.setY(text.bottom() + 1);
        }
        at.rx() += 1;
        // The picture is left out when the text area that remains is narrower than the picture: a
        // cell 30 wide with a 16-pixel picture at the left has 14 left and shows text only.
        if (image && text.width() >= w)
            painter.drawPixmap(at, *image);
        if (!(format & GRID_IMAGE_RIGHT))
            text.setLeft(at.x() + w + 2);
        painter.drawText(text, alignment, FirstLine(cell.text));
        return;
    }
    if (type == GRIDCELL_COLOR) {
        const uint32_t color = static_cast<uint32_t>(TextToInt(cell.text));
        const QRect swatch(rect.left() + 2, rect.top() + (rect.height() - 16) / 2, 14, 16);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(Qt::NoPen);
        // The swatch is painted black first and then filled one pixel smaller, which leaves a thin
        // black border that keeps a white colour visible.
        painter.setBrush(Qt::black);
        painter.drawRoundedRect(swatch, 1, 1);
        painter.fillRect(swatch.adjusted(1, 1, -1, -1), ColorFromRef(color & 0xFFFFFF));
        painter.setPen(ColorFromRef(cell.textColor));
        const QRect text(swatch.right() + 3, swatch.top(), rect.right() - 2 - swatch.right() - 3, swatch.height());
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, CellDisplayText(cell));
        return;
    }
    if (type == GRIDCELL_CHECK) {
        const int box = 12;
        // For a cell 100 wide the box starts at 5 when left-aligned, at 5 + 41 = 46 when centred
        // and at 83 when right-aligned, which leaves 5 pixels free behind it.
        int left = rect.left() + 5;
        if (format & GRID_DT_CENTER)
            left += (rect.width() - box - 5) / 2;
        else if (format & GRID_DT_RIGHT)
            left += rect.width() - box - 10;
        const QRect square(left, rect.top() + (rect.height() - box) / 2, box, box);
        painter.save();
        // Keeps the box from running into the neighbouring column when the cell is narrower than
        // the box.
        painter.setClipRect(rect);
        const QColor mark = ColorFromRef(kSelectionFrame);
        painter.setPen(QPen(mark, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(square.adjusted(0, 0, -1, -1));
        // The checked state is held in option, where only the exact text "1" means checked; the
        // cell's text is just the caption.
        if (cell.option == "1") {
            const QPoint points[3] = {QPoint(square.left() + 2, square.top() + 6), QPoint(square.left() + 4, square.bottom() - 2),
                                      QPoint(square.right() - 1, square.top() + 3)};
            painter.setPen(QPen(mark, 2));
            painter.drawPolyline(points, 3);
        }
        painter.restore();
        // A caption coloured by its page (a greyed or highlighted row) keeps its colour.
        painter.setPen(cell.textColor ? ColorFromRef(cell.textColor) : palette().color(QPalette::Text));
        const QString caption = FirstLine(cell.text);
        if (format & GRID_DT_RIGHT)
            painter.drawText(QRect(rect.left(), rect.top(), square.left() - 5 - rect.left(), rect.height()),
                             Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, caption);
        else
            painter.drawText(QRect(square.right() + 6, rect.top(), rect.right() - square.right() - 5, rect.height()),
                             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, caption);
        return;
    }
    painter.drawText(rect.adjusted(2, 2, -2, -2), alignment, CellDisplayText(cell));
}

// Used for row header cells and for column titles alike. Style 0 is a flat ground, any other style
// a vertical gradient; the light and dark edge lines that give the raised look are drawn over
// both.
void CGridCtrl::DrawRowHeaderBackground(QPainter& painter, const QRect& rect) const
{
    if (RowHeaderStyle() == 0) {
        painter.fillRect(rect, ColorFromRef(kReadOnlyBack));
    } else {
        QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
        gradient.setColorAt(0, QColor(0xBB, 0xBB, 0xBB));
        gradient.setColorAt(1, QColor(0xEE, 0xEE, 0xEE));
        painter.fillRect(rect, gradient);
    }
    const int l = rect.left(), t = rect.top(), r = rect.right() + 1, b = rect.bottom() + 1;
    painter.setPen(QColor(0xFF, 0xFF, 0xFF));
    painter.drawLine(l, b, l, t);
    painter.drawLine(l, t, r - 1, t);
    painter.setPen(QColor(0x32, 0x32, 0x32));
    painter.drawLine(l, b - 1, r - 2, b - 1);
    painter.drawLine(r - 2, b - 1, r - 2, t);
    painter.setPen(QColor(0x78, 0x78, 0x78));
    painter.drawLine(l + 1, b - 2, r - 3, b - 2);
    painter.drawLine(r - 3, b - 1, r - 3, t + 1);
}

void CGridCtrl::DrawHeaderItem(QPainter& painter, int column, const QRect& itemRect)
{
    if (column < 0 || column >= GetColumnCount())
        return;
    const GRIDCOLUMN& info = *Column(column);
    // Selection mode 4 marks single columns and mode 255 the whole grid, which frames every title.
    const bool selected = SelectionHighlight() && ((SelectionMode() == 4 && IsColumnSelected(column)) || SelectionMode() == 255);
    DrawRowHeaderBackground(painter, itemRect);
    QRect rect = itemRect;
    if (info.format & GRID_DT_RIGHT)
        rect.setRight(rect.right() - 3);
    else
        rect.setLeft(rect.left() + 3);
    if (column == SortColumn()) {
        // The sort mark takes the right 17 pixels, and the title's area is cut by the same amount
        // below so that the text does not run under it. In an item 100 wide the mark starts at x =
        // 83.
        const int left = itemRect.right() + 1 - 17;
        const int top = itemRect.top() + (itemRect.height() - 7) / 2;
        const QColor light = palette().color(QPalette::Light);
        const QColor shadow = palette().color(QPalette::Dark);
        const QPoint apex(left + 4, SortAscending() ? top : top + 7);
        const QPoint baseLeft(left, SortAscending() ? top + 7 : top);
        const QPoint baseRight(left + 7, SortAscending() ? top + 7 : top);
        if (SortAscending()) {
            painter.setPen(light);
            painter.drawLine(apex, baseRight);
            painter.drawLine(baseLeft, baseRight);
            painter.setPen(shadow);
            painter.drawLine(baseLeft, apex);
        } else {
            painter.setPen(shadow);
            painter.drawLine(baseLeft, baseRight);
            painter.drawLine(baseLeft, apex);
            painter.setPen(light);
            painter.drawLine(baseRight, apex);
        }
        rect.setRight(rect.right() - 17);
    }
    painter.setPen(ColorFromRef(info.headerTextColor));
    painter.setFont(header_->font());
    painter.drawText(rect, AlignmentOf(info.format & ~GRID_IMAGE_BITS), QString::fromStdString(info.title));
    if (RowHeaderColumn() && column == 0 && CornerMark() != 0) {
        painter.setPen(ColorFromRef(kCornerMark));
        // The two bits are independent: 1 draws the diagonal falling to the right, 2 the rising
        // one, and 3 draws both as a cross.
        if (CornerMark() & 1)
            painter.drawLine(itemRect.topLeft(), itemRect.bottomRight());
        if (CornerMark() & 2)
            painter.drawLine(itemRect.bottomLeft(), itemRect.topRight());
    }
    if (selected)
        DrawSelectionRect(painter, itemRect, false);
}

// Keeps 1 pixel clear of the given rectangle. For 100 by 20 at the origin the frame runs along x 1
// to 98 and y 1 to 18, and the fill covers what lies inside it.
void CGridCtrl::DrawSelectionRect(QPainter& painter, const QRect& rect, bool fill) const
{
    const QRect outer = rect.adjusted(1, 1, -1, -1);
    painter.save();
    painter.setPen(QPen(ColorFromRef(kSelectionFrame), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(outer.adjusted(0, 0, -1, -1));
    if (fill)
        painter.fillRect(outer.adjusted(1, 1, -1, -1), ColorFromRef(kSelectionFill));
    painter.restore();
}

// Called twice per paint, with fill before the cells and without it after them. Mode 2 marks rows,
// 4 columns and 255 the whole grid; any other mode draws nothing.
void CGridCtrl::DrawSelection(QPainter& painter, bool fill)
{
    const int lastBottom = (GetRowCount() - TopRow()) * rowHeight_;
    switch (SelectionMode()) {
    case 2:
        for (int row : SelectedRowList())
            if (row >= TopRow() && row <= TopRow() + RowsPerPage())
                DrawSelectionRect(painter, RowRect(row), fill);
        break;
    case 4:
        for (int column = 0; column < GetColumnCount(); ++column)
            if (IsColumnSelected(column))
                DrawSelectionRect(painter, ColumnRect(column), fill);
        break;
    case 255: {
        // Limits the frame to the existing columns and rows when they do not fill the viewport.
        const int right = std::min(viewport()->width(), header_->length() - horizontalScrollBar()->value());
        DrawSelectionRect(painter, QRect(0, 0, right, std::min(lastBottom, viewport()->height())), fill);
        break;
    }
    default:
        break;
    }
}
