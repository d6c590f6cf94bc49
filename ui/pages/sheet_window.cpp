/*
 * Shows a workbook, reached through a platform::SheetWindowSource, with a grid, a line for editing
 * the current cell, sheet tabs and comment commands. The user's typing goes through the table
 * model into the source; the program's changes arrive by WorkbookChanged, which marks the window
 * dirty so that a timer or the next show calls Refresh. The selection travels both ways, with
 * m_applyingSelection and m_lastSelection keeping one direction from echoing into the other. Grid
 * editors and the edit line together decide whether the window is editing. Detach lets go of the
 * source, and the methods that need it then do nothing.
 */
#include "ui/pages/sheet_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

#include "platform/ui_hooks.h"
#include "ui/pages/sheet_table_model.h"
#include "ui/controls/tab_ctrl_xp.h"

// The grid: a protected sheet opens no editor, and an editor in progress can be committed
// before the window shows something else.
class SheetGridView : public QTableView {
public:
    SheetGridView(CSheetWindow* owner) : QTableView(owner), m_owner(owner) {}

    int ContentWidth(int column) const { return sizeHintForColumn(column); }

    // Qt's indexWidget also returns an index's open editor, and this grid sets no widgets of its
    // own, so a result means that the current cell is being typed into. The data is committed
    // first because closing discards the editor.
    void CommitEditor()
    {
        if (QWidget* editor = indexWidget(currentIndex())) {
            commitData(editor);
            closeEditor(editor, QAbstractItemDelegate::NoHint);
        }
    }

protected:
    // The keypad modifier is masked out, so the keypad's Delete works too, while Ctrl+Delete and
    // the like go on to the base class.
    void keyPressEvent(QKeyEvent* event) override
    {
        // Delete and BackSpace empty the selection, as spreadsheets do; inside an editor they
        // are the editor's.
        if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) && state() != EditingState &&
            (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            m_owner->ClearSelection();
            event->accept();
            return;
        }
        QTableView::keyPressEvent(event);
    }
    // The protection test stands last in the condition because it may show a message; it should
    // run only once the cheaper tests say that an editor is wanted and none is open at the index.
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override
    {
        // The view also asks with no trigger (a mouse press); only the user's triggers type.
        if (trigger != NoEditTriggers && trigger != CurrentChanged && index.isValid() &&
            !indexWidget(index) && m_owner->RefuseWhenProtected())
            return false;
        return QTableView::edit(index, trigger, event);
    }

private:
    CSheetWindow* m_owner;
};

// The cells: a comment is marked by a small red triangle in the cell's top right corner, as
// spreadsheets do; the open editors are counted, since typing into a cell holds the workbook.
class SheetCellDelegate : public QStyledItemDelegate {
public:
    SheetCellDelegate(CSheetWindow* owner) : QStyledItemDelegate(owner), m_owner(owner) {}

    int OpenEditors() const { return m_editors; }

    // Only an editor that was really created is counted, and the owner is told after the count has
    // changed, because its status text is derived from that count.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (editor) {
            ++m_editors;
            m_owner->EditorsChanged();
        }
        return editor;
    }
    void destroyEditor(QWidget* editor, const QModelIndex& index) const override
    {
        QStyledItemDelegate::destroyEditor(editor, index);
        // Kept from going below zero: at -1 the next opened editor would bring the count to 0, and
        // IsEditing would miss it.
        m_editors = std::max(0, m_editors - 1);
        m_owner->EditorsChanged();
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The cell is painted first so that the triangle lies on top of its background and text.
        QStyledItemDelegate::paint(painter, option, index);
        if (!index.data(CSheetTableModel::kCommentRole).toBool())
            return;
        const QRect r = option.rect;
        // At most 7 pixels, and never more than half the shorter side: a cell 72 by 20 gives
        // min(7, 10) = 7, one only 8 high gives 4.
        const int size = std::min(7, std::min(r.width(), r.height()) / 2);
        const QPoint corner = r.topRight();
        QPolygon triangle;
        triangle << corner << QPoint(corner.x() - size, corner.y()) << QPoint(corner.x(), corner.y() + size);
        // The view uses the same painter for the following cells, so the pen and brush set here
        // must not outlast this one.
        painter->save();
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(0xC0, 0x00, 0x00));
        painter->drawPolygon(triangle);
        painter->restore();
    }

private:
    CSheetWindow* m_owner;
    mutable int m_editors = 0;
};

namespace {

// A running workbook marks its sheets with "||" before their names; the user sees the names.
QString ShownName(const std::string& name)
{
    return QString::fromStdString(name.starts_with("||") ? name.substr(2) : name);
}

// Puts two opposite corners in order: 5, 2, 3, 9 becomes left 3, top 2, right 5, bottom 9.
platform::SheetRange Normalised(int left, int top, int right, int bottom)
{
    return {std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
}

} // namespace

CSheetWindow::CSheetWindow(platform::SheetWindowSource& source, const QString& title, QWidget* parent)
    : QMainWindow(parent), m_source(&source)
{
    setWindowTitle(title);
    resize(900, 600);
    // The program lives in the tray while it runs: closing the workbook's window is not the end
    // of the program, even when it was the last window shown.
    setAttribute(Qt::WA_QuitOnClose, false);

    m_model = new CSheetTableModel(this);
    m_grid = new SheetGridView(this);
    m_delegate = new SheetCellDelegate(this);
    m_grid->setItemDelegate(m_delegate);
    m_grid->setModel(m_model);
    m_grid->setWordWrap(false);
    m_grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectItems);
    m_grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::AnyKeyPressed);
    // Uniform rows keep a sheet of a hundred thousand rows as quick as a small one.
    m_grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_grid->verticalHeader()->setDefaultSectionSize(20);
    m_grid->horizontalHeader()->setDefaultSectionSize(72);
    m_grid->setContextMenuPolicy(Qt::ActionsContextMenu);

    m_nameBox = new QLineEdit(this);
    m_nameBox->setReadOnly(true);
    m_nameBox->setFixedWidth(90);
    m_nameBox->setAlignment(Qt::AlignCenter);
    m_editLine = new QLineEdit(this);
    // Lets eventFilter see Escape before the line does, so that it restores the cell's text.
    m_editLine->installEventFilter(this);
    // textEdited comes from the user's typing and not from setText, so filling the line in
    // RevertEditLine does not mark it as being edited.
    connect(m_editLine, &QLineEdit::textEdited, this, [this] {
        m_lineEditing = true;
        EditorsChanged();
    });
    connect(m_editLine, &QLineEdit::returnPressed, this, [this] { CommitEditLine(); });
    // This comes when the line loses the focus as well as on Enter. Enter raises both signals, but
    // the first commit clears m_lineEditing, so the text is written once.
    connect(m_editLine, &QLineEdit::editingFinished, this, [this] {
        if (m_lineEditing)
            CommitEditLine();
    });

    m_tabs = new CTabCtrlXP(this);
    m_tabs->SetEditable(false);
    m_tabs->setShape(QTabBar::RoundedSouth);
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) {
        // Tab 0 is sheet 1, and an index of -1 means that no tab is current. A tab whose sheet the
        // model already shows needs no switch.
        if (index >= 0 && index + 1 != m_model->Sheet())
            ShowSheet(index + 1);
    });

    auto* central = new QWidget(this);
    auto* lines = new QHBoxLayout;
    lines->setContentsMargins(2, 2, 2, 2);
    lines->addWidget(m_nameBox);
    lines->addWidget(m_editLine, 1);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(lines);
    layout->addWidget(m_grid, 1);
    layout->addWidget(m_tabs);
    setCentralWidget(central);

    m_mode = new QLabel(this);
    statusBar()->addWidget(m_mode);
    // Needs the grid, whose context menu it fills, and must come before the first UpdateCommands,
    // which works on the actions made here.
    BuildMenus();

    m_refreshTimer.setSingleShot(true);
    m_refreshTimer.setInterval(kRefreshMs);
    connect(&m_refreshTimer, &QTimer::timeout, this, [this] {
        if (m_dirty)
            Refresh();
    });

    // The selection model exists only once setModel has run, so this connection cannot move above
    // it.
    connect(m_grid->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { SelectionFromView(); });
    // The edit line shows what the current cell holds, also after it was typed into in the grid.
    connect(m_model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                const QModelIndex current = m_grid->currentIndex();
                // While the user is typing into the line, a repaint of the grid must not replace
                // the unfinished text.
                if (!m_lineEditing && current.isValid() && current.row() >= topLeft.row() &&
                    current.row() <= bottomRight.row() && current.column() >= topLeft.column() &&
                    current.column() <= bottomRight.column())
                    RevertEditLine();
            });
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
        CurrentCellChanged();
        SelectionFromView();
    });

    m_model->SetSource(m_source);
    // An active sheet below 1 falls back to the first. The number is remembered so that Refresh
    // can tell when the workbook activates another one.
    m_lastActive = std::max(1, m_source->ActiveSheet());
    m_model->SetSheet(m_lastActive);
    // The window is not visible yet, so this only notes that the fit is due; showEvent carries it
    // out.
    FitUsedColumns();
    RebuildTabs();
    ApplySelectionFromWorkbook(true);
    CurrentCellChanged();
    UpdateStatus();
}

CSheetWindow::~CSheetWindow()
{
    // Editors closing with the window type into no workbook.
    Detach();
}

void CSheetWindow::BuildMenus()
{
    auto add = [this](Command id, const QString& text, const QKeySequence& keys, auto handler) {
        auto* action = new QAction(text, this);
        action->setShortcut(keys);
        connect(action, &QAction::triggered, this, handler);
        // The list is indexed by the command's number and grows as needed; numbers without an
        // action yet hold null, which ActionOf hands on.
        if (m_actions.size() <= static_cast<size_t>(id))
            m_actions.resize(static_cast<size_t>(id) + 1);
        m_actions[static_cast<size_t>(id)] = action;
        return action;
    };
    QAction* save = add(kSaveCopy, QStringLiteral("Save a &Copy..."), QKeySequence::Save, [this] { SaveCopy(); });
    QAction* close = add(kClose, QStringLiteral("&Close"), QKeySequence(), [this] { this->close(); });
    QAction* comment = add(kNewComment, QStringLiteral("&New Comment..."), QKeySequence(Qt::SHIFT | Qt::Key_F2),
                           [this] { NewComment(); });
    QAction* uncomment = add(kDeleteComment, QStringLiteral("&Delete Comment"), QKeySequence(), [this] { DeleteComment(); });
    save->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    comment->setIcon(QIcon::fromTheme(QStringLiteral("insert-text"), style()->standardIcon(QStyle::SP_FileDialogDetailedView)));
    uncomment->setIcon(QIcon::fromTheme(QStringLiteral("edit-delete"), style()->standardIcon(QStyle::SP_DialogDiscardButton)));

    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->addAction(save);
    file->addSeparator();
    file->addAction(close);
    QMenu* review = menuBar()->addMenu(QStringLiteral("&Comment"));
    review->addAction(comment);
    review->addAction(uncomment);

    m_toolBar = addToolBar(QStringLiteral("Workbook"));
    m_toolBar->setMovable(false);
    m_toolBar->addAction(save);
    m_toolBar->addSeparator();
    m_toolBar->addAction(comment);
    m_toolBar->addAction(uncomment);

    // The grid's context menu policy builds the menu from its own actions, so these two are what a
    // right click offers.
    m_grid->addAction(comment);
    m_grid->addAction(uncomment);
}

QAction* CSheetWindow::ActionOf(Command command) const
{
    return static_cast<size_t>(command) < m_actions.size() ? m_actions[static_cast<size_t>(command)] : nullptr;
}

QTableView* CSheetWindow::Grid() const
{
    return m_grid;
}

// May be called repeatedly: only the first call does anything, and the destructor relies on that
// after an earlier Detach or Abandon. Text still in the edit line is dropped, not written.
void CSheetWindow::Detach()
{
    if (!m_source)
        return;
    // Cleared before the model is reset, so that any handler the reset sets off finds no workbook
    // to write to.
    m_source = nullptr;
    m_refreshTimer.stop();
    m_model->SetSource(nullptr);
    m_lineEditing = false;
}

// Tells the source that the window is destroyed, which a plain Detach does not. The call has to
// come first, while the pointer is still held; a second Abandon tells it nothing.
void CSheetWindow::Abandon()
{
    if (m_source)
        m_source->WindowDestroyed();
    Detach();
}

void CSheetWindow::SetFeatures(unsigned features)
{
    // The exclusive or leaves only the bits that differ, so the window's frame is touched only
    // when the close button is switched on or off, not when other features change.
    const unsigned changed = features ^ m_features;
    m_features = features;
    menuBar()->setEnabled(features & platform::kSheetWindowMenu);
    m_toolBar->setVisible(features & platform::kSheetWindowCommandBars);
    if (changed & platform::kSheetWindowCloseButton) {
        Qt::WindowFlags flags = windowFlags();
        flags.setFlag(Qt::WindowCloseButtonHint, (features & platform::kSheetWindowCloseButton) != 0);
        // A window that has its native window changes its decoration in place: setting the
        // widget's flags would hide it and show it again, and a window manager may leave a window
        // unmapped that comes back that fast.
        if (QWindow* handle = windowHandle()) {
            overrideWindowFlags(flags);
            handle->setFlags(flags);
            // As a window shown again does, it catches up with the workbook now.
            if (isVisible() && m_dirty)
                Refresh();
        } else {
            setWindowFlags(flags);
        }
    }
    UpdateCommands();
}

// A cell can be typed into in two places, the edit line and an editor in the grid, and either one
// counts.
bool CSheetWindow::IsEditing() const
{
    return m_lineEditing || m_delegate->OpenEditors() > 0;
}

// Gathers a burst of changes into one refresh. A running timer is not started afresh, so a steady
// stream of changes still gets a refresh each kRefreshMs instead of putting it off for ever.
void CSheetWindow::WorkbookChanged()
{
    m_dirty = true;
    // Hidden, the window catches up when it shows.
    if (isVisible() && !m_refreshTimer.isActive())
        m_refreshTimer.start();
}

void CSheetWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (m_dirty)
        Refresh();
    // Comes after the refresh, which may already have fitted the columns by switching sheets and
    // so cleared the flag.
    if (m_fitPending)
        FitUsedColumns();
}

void CSheetWindow::hideEvent(QHideEvent* event)
{
    // An input left open in a hidden window would hold the workbook from the program for good.
    if (!event->spontaneous()) {
        m_grid->CommitEditor();
        CommitEditLine();
    }
    m_refreshTimer.stop();
    QMainWindow::hideEvent(event);
}

void CSheetWindow::Refresh()
{
    // Cleared before the reading starts, so a change reported meanwhile marks the window again
    // instead of being lost.
    m_dirty = false;
    if (!m_source)
        return;
    const int count = m_source->SheetCount();
    std::vector<std::string> names;
    for (int i = 1; i <= count; ++i)
        names.push_back(m_source->SheetName(i));
    const bool sheetsChanged = names != m_sheetNames;
    const int active = m_source->ActiveSheet();
    // The comparison is with the last active sheet, not the shown one, so a tab the user picked
    // stays. With sheet 1 active and sheet 3 shown, a refresh keeps 3; once the workbook activates
    // 2, the window follows to 2.
    if (active >= 1 && active != m_lastActive) {
        m_lastActive = active;
        ShowSheet(active);
    } else if (m_model->Sheet() > count && count > 0) {
        // The shown sheet no longer exists: with sheet 3 shown and only two left, sheet 2 takes
        // its place.
        ShowSheet(count);
    } else {
        m_model->Refresh();
        ApplySelectionFromWorkbook(false);
    }
    // Done after the sheet has been chosen, because the rebuild selects the tab of the sheet the
    // model then shows.
    if (sheetsChanged)
        RebuildTabs();
    // CurrentCellChanged commits a line in progress, so calling it during typing would write
    // half-typed text at every refresh.
    if (!m_lineEditing)
        CurrentCellChanged();
    UpdateCommands();
}

void CSheetWindow::RebuildTabs()
{
    m_sheetNames.clear();
    const int count = m_source ? m_source->SheetCount() : 0;
    for (int i = 1; i <= count; ++i)
        m_sheetNames.push_back(m_source->SheetName(i));
    // Removing and adding tabs moves the current index; unblocked, those moves would switch the
    // shown sheet.
    const QSignalBlocker block(m_tabs);
    while (m_tabs->count() > 0)
        m_tabs->removeTab(m_tabs->count() - 1);
    for (const std::string& name : m_sheetNames)
        m_tabs->addTab(ShownName(name));
    m_tabs->setCurrentIndex(m_model->Sheet() - 1);
}

void CSheetWindow::FitUsedColumns()
{
    // The view measures what it shows: a hidden window fits its columns when it shows.
    m_fitPending = !isVisible();
    if (!m_source || m_fitPending)
        return;
    // Wide enough for what the first screen of the sheet holds (the view measures only the rows
    // it shows), never narrower than a column starts.
    int lastColumn = 0, lastRow = 0;
    m_source->Extent(m_model->Sheet(), lastColumn, lastRow);
    const int standard = m_grid->horizontalHeader()->defaultSectionSize();
    // With a standard width of 72, content needing 50 still gets 72, and content wider than
    // kMaxFittedWidth is cut to that. Only the first kFittedColumns are measured, however wide the
    // sheet is.
    for (int column = 0; column < std::min(lastColumn, kFittedColumns); ++column)
        m_grid->setColumnWidth(column, std::clamp(m_grid->ContentWidth(column), standard, kMaxFittedWidth));
}

int CSheetWindow::ShownSheet() const
{
    return m_model->Sheet();
}

// A number outside the workbook's sheets is ignored, which leaves the present sheet and any open
// input alone.
void CSheetWindow::ShowSheet(int sheet)
{
    if (!m_source || sheet < 1 || sheet > m_source->SheetCount())
        return;
    // Must precede SetSheet: a commit writes to whichever sheet the model shows, so later the text
    // would land on the new one.
    m_grid->CommitEditor();
    if (m_lineEditing)
        CommitEditLine();
    m_model->SetSheet(sheet);
    {
        const QSignalBlocker block(m_tabs);
        m_tabs->setCurrentIndex(sheet - 1);
    }
    FitUsedColumns();
    // Forced, because the new sheet may have the same range selected as the old one, and the
    // comparison would then skip it.
    ApplySelectionFromWorkbook(true);
    CurrentCellChanged();
    UpdateCommands();
}

// Reports the 1-based position, with A1 standing in when the grid has no current cell.
void CSheetWindow::CurrentCell(int& column, int& row) const
{
    const QModelIndex current = m_grid->currentIndex();
    column = current.isValid() ? current.column() + 1 : 1;
    row = current.isValid() ? current.row() + 1 : 1;
}

void CSheetWindow::SelectCell(int column, int row)
{
    if (column < 1 || row < 1)
        return;
    // The grid may not reach that far yet, and an index exists only inside it. A cell beyond the
    // model's limits stays without one and is not selected.
    m_model->EnsureCell(column, row);
    const QModelIndex cell = m_model->index(row - 1, column - 1);
    if (!cell.isValid())
        return;
    m_grid->selectionModel()->setCurrentIndex(cell, QItemSelectionModel::ClearAndSelect);
    m_grid->scrollTo(cell);
}

void CSheetWindow::ClearSelection()
{
    if (!m_source || RefuseWhenProtected())
        return;
    // Only the used part of the selection holds anything: a whole selected column costs no more
    // than the cells the sheet has.
    int lastColumn = 0, lastRow = 0;
    m_source->Extent(m_model->Sheet(), lastColumn, lastRow);
    QItemSelection selection = m_grid->selectionModel()->selection();
    // With nothing selected, the current cell is emptied alone.
    if (selection.isEmpty() && m_grid->currentIndex().isValid())
        selection.select(m_grid->currentIndex(), m_grid->currentIndex());
    for (const QItemSelectionRange& range : selection)
        for (int row = range.top(); row <= std::min(range.bottom(), lastRow - 1); ++row)
            for (int column = range.left(); column <= std::min(range.right(), lastColumn - 1); ++column) {
                const QModelIndex cell = m_model->index(row, column);
                // Cells that are already empty are passed over, so the workbook receives no writes
                // that change nothing.
                if (!cell.data(Qt::EditRole).toString().isEmpty())
                    m_model->setData(cell, QString(), Qt::EditRole);
            }
}

// Without force, the grid is moved only if the workbook's selection differs from the last one
// exchanged, so a refresh does not scroll the view back for nothing.
void CSheetWindow::ApplySelectionFromWorkbook(bool force)
{
    if (!m_source)
        return;
    const platform::SheetRange range = m_source->Selection(m_model->Sheet());
    if (!force && range == m_lastSelection)
        return;
    m_lastSelection = range;
    m_model->EnsureCell(range.right, range.bottom);
    const QModelIndex first = m_model->index(range.top - 1, range.left - 1);
    const QModelIndex last = m_model->index(range.bottom - 1, range.right - 1);
    if (!first.isValid() || !last.isValid())
        return;
    // The two calls below emit selection signals; without this flag SelectionFromView would send a
    // half-set selection back to the workbook.
    m_applyingSelection = true;
    // Moves the current cell without selecting it, then the range is selected as a whole, so its
    // top left cell is the one shown in the edit line.
    m_grid->selectionModel()->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
    m_grid->selectionModel()->select(QItemSelection(first, last), QItemSelectionModel::ClearAndSelect);
    m_grid->scrollTo(first);
    m_applyingSelection = false;
}

void CSheetWindow::SelectionFromView()
{
    if (m_applyingSelection || !m_source)
        return;
    // The ranges' bounds, not their cells: a whole selected column is one range.
    const QItemSelection selection = m_grid->selectionModel()->selection();
    platform::SheetRange range;
    if (selection.isEmpty()) {
        int column = 1, row = 1;
        CurrentCell(column, row);
        range = {column, row, column, row};
    } else {
        range = Normalised(selection.front().left() + 1, selection.front().top() + 1, selection.front().right() + 1,
                           selection.front().bottom() + 1);
        // The workbook takes one rectangle, so separate ranges are joined into the smallest one
        // around them: B2:C3 together with E5 gives columns 2 to 5 and rows 2 to 5.
        for (const QItemSelectionRange& r : selection) {
            range.left = std::min(range.left, r.left() + 1);
            range.top = std::min(range.top, r.top() + 1);
            range.right = std::max(range.right, r.right() + 1);
            range.bottom = std::max(range.bottom, r.bottom() + 1);
        }
    }
    // Remembered so that the next Refresh does not take the user's own selection for a change made
    // by the workbook.
    m_lastSelection = range;
    m_source->SetSelection(m_model->Sheet(), range);
}

void CSheetWindow::CurrentCellChanged()
{
    int column = 1, row = 1;
    CurrentCell(column, row);
    m_nameBox->setText(CSheetTableModel::CellName(column, row));
    if (m_lineEditing)
        CommitEditLine();
    RevertEditLine();
    UpdateCommands();
}

// Fills the line from the model and ends its editing. It serves Escape, a move to another cell and
// the end of a commit alike. The flag falls first because EditorsChanged derives the status from
// it.
void CSheetWindow::RevertEditLine()
{
    m_lineEditing = false;
    int column = 1, row = 1;
    CurrentCell(column, row);
    m_editLine->setText(m_model->index(row - 1, column - 1).data(Qt::EditRole).toString());
    m_editLine->setReadOnly(!m_source || ShownSheetProtected());
    EditorsChanged();
}

void CSheetWindow::CommitEditLine()
{
    if (!m_lineEditing)
        return;
    // Cleared before writing, since the write's dataChanged signal or a warning that takes the
    // focus can lead back here; the nested call then returns at once.
    m_lineEditing = false;
    int column = 1, row = 1;
    CurrentCell(column, row);
    if (!RefuseWhenProtected())
        m_model->setData(m_model->index(row - 1, column - 1), m_editLine->text(), Qt::EditRole);
    // Reads the cell back, so after a refused edit the line shows what the workbook holds and not
    // what was typed.
    RevertEditLine();
}

bool CSheetWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_editLine && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        RevertEditLine();
        // The key is used up here, so neither the line nor its window acts on it as well.
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

bool CSheetWindow::ShownSheetProtected() const
{
    return m_source && m_source->IsProtected(m_model->Sheet());
}

// True means that the edit must not go ahead. A window without a workbook refuses silently, and a
// protected sheet explains itself only while the warnings feature is on.
bool CSheetWindow::RefuseWhenProtected()
{
    if (!m_source)
        return true;
    if (!ShownSheetProtected())
        return false;
    if (m_features & platform::kSheetWindowWarnings)
        platform::Ui().ShowMessage("The sheet \"" + ShownName(m_source->SheetName(m_model->Sheet())).toStdString() +
                                       "\" is protected: its cells cannot be changed.",
                                   windowTitle().toStdString(), platform::kMbIconWarning);
    return true;
}

void CSheetWindow::EditorsChanged()
{
    UpdateStatus();
}

void CSheetWindow::UpdateStatus()
{
    // "Enter" while a cell is being typed into: the workbook answers the program no more until
    // the input ends.
    m_mode->setText(IsEditing() ? QStringLiteral("Enter") : QStringLiteral("Ready"));
}

// Depends on the current cell, the sheet's protection and the features, so it is called after each
// of these may have changed. Deleting needs both an editable sheet and an existing comment.
void CSheetWindow::UpdateCommands()
{
    int column = 1, row = 1;
    CurrentCell(column, row);
    std::string comment;
    const bool hasComment = m_source && m_source->Comment(m_model->Sheet(), column, row, comment);
    const bool editable = m_source && !ShownSheetProtected();
    ActionOf(kNewComment)->setEnabled(editable);
    ActionOf(kNewComment)->setText(hasComment ? QStringLiteral("Edit &Comment...") : QStringLiteral("&New Comment..."));
    ActionOf(kDeleteComment)->setEnabled(editable && hasComment);
    ActionOf(kSaveCopy)->setEnabled(m_source != nullptr);
    ActionOf(kClose)->setEnabled((m_features & platform::kSheetWindowCloseButton) != 0);
    m_editLine->setReadOnly(!editable);
    UpdateStatus();
}

void CSheetWindow::NewComment()
{
    if (!m_source || RefuseWhenProtected())
        return;
    int column = 1, row = 1;
    CurrentCell(column, row);
    std::string comment;
    m_source->Comment(m_model->Sheet(), column, row, comment);
    const QString cell = CSheetTableModel::CellName(column, row);
    // No value means that the question was cancelled. An accepted empty text is a value, and goes
    // to the workbook by the same call that DeleteComment makes.
    std::optional<QString> text;
    if (m_commentAsker) {
        text = m_commentAsker(cell, QString::fromStdString(comment));
    } else {
        bool ok = false;
        const QString typed = QInputDialog::getMultiLineText(this, QStringLiteral("Comment"),
                                                             QStringLiteral("Comment of %1:").arg(cell),
                                                             QString::fromStdString(comment), &ok);
        if (ok)
            text = typed;
    }
    // The window may have let go of the workbook while the question was open.
    if (!text || !m_source)
        return;
    m_source->SetComment(m_model->Sheet(), column, row, text->toStdString());
    // The comment mark and tooltip are asked for at painting time, so the grid has to be told to
    // repaint.
    m_model->Refresh();
    UpdateCommands();
}

void CSheetWindow::DeleteComment()
{
    if (!m_source || RefuseWhenProtected())
        return;
    int column = 1, row = 1;
    CurrentCell(column, row);
    m_source->SetComment(m_model->Sheet(), column, row, "");
    m_model->Refresh();
    UpdateCommands();
}

void CSheetWindow::SaveCopy()
{
    if (!m_source)
        return;
    // Input still open is written to the workbook first, so that the copy contains it.
    m_grid->CommitEditor();
    CommitEditLine();
    QString path = m_fileChooser ? m_fileChooser()
                                 : QFileDialog::getSaveFileName(this, QStringLiteral("Save a Copy"), QString(),
                                                                QStringLiteral("Workbook (*.xlsx)"));
    // The source is tested again because the file dialog runs its own event loop, during which the
    // window may have been detached.
    if (path.isEmpty() || !m_source)
        return;
    // Only a name without an extension gets one: "report" becomes "report.xlsx", while
    // "report.xls" stays as typed.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".xlsx");
    std::string error;
    if (!m_source->SaveCopy(path.toStdString(), error)) {
        platform::Ui().ShowMessage("The copy of the workbook could not be saved to " + path.toStdString() + ": " + error,
                                   "Error", platform::kMbIconError);
        return;
    }
    statusBar()->showMessage(QStringLiteral("Saved a copy to %1").arg(path), 5000);
}

void CSheetWindow::closeEvent(QCloseEvent* event)
{
    // With its close button switched off the window stays, as the application would.
    if (!(m_features & platform::kSheetWindowCloseButton) && m_source) {
        event->ignore();
        return;
    }
    // The last input goes in before the source hears of the closing, while it is still attached to
    // take it.
    m_grid->CommitEditor();
    CommitEditLine();
    QMainWindow::closeEvent(event);
    // The source is told only of a close that really happens, not of one the base class turned
    // down.
    if (event->isAccepted() && m_source)
        m_source->WindowClosed();
}
