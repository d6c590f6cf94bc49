/*
 * Shows the rows of a database query in a scrolling grid, and builds the page around it: a combo
 * of tables and typed statements, a Query button and a note on rows left out. The grid draws its
 * values from a query object and its column edges and scroll positions from a layout object; input
 * changes the layout, and UpdateScrollBars copies the layout back to the bars. On the page, Enter
 * and the button pass the box's text to the model, which accepts or refuses it, and then run the
 * chosen entry. After the query's result changes, ResultChanged has to come before new column tips
 * are set. A flag keeps a second run from starting while one is under way.
 */
#include "ui/kindpages/db_list_tab_page.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QToolBar>
#include <QToolTip>
#include <QVBoxLayout>
#include <thread>

#include "linkages/database/db_ex_rpc.h"
#include "linkages/database/db_rpc.h"
#include "platform/event.h"
#include "ui/controls/control_fonts.h"

namespace {

constexpr int kHeader = DBListLayout::kHeaderHeight;
constexpr int kRow = DBListLayout::kRowHeight;
constexpr int kInset = DBListLayout::kTextInset;
const QColor kHighlight(49, 106, 197);
const QColor kOddRow(0xF0, 0xF0, 0xF0);

// The desktop theme's icon of that name is used when there is one; otherwise the widget style's
// own picture stands in.
QIcon ThemeIcon(const char* name, QStyle::StandardPixmap fallback)
{
    return QIcon::fromTheme(QString::fromLatin1(name), QApplication::style()->standardIcon(fallback));
}

} // namespace

// ---- CDBListCtrl ---------------------------------------------------------------------------------

CDBListCtrl::CDBListCtrl(QWidget* parent) : QAbstractScrollArea(parent)
{
    setFont(ArialFont(9));
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Without tracking, move events come only while a button is held, and the cursor could not
    // change over a resize grip.
    viewport()->setMouseTracking(true);
    // Only a move made by the user goes on to the layout. UpdateScrollBars also makes the bars
    // emit valueChanged, for example when a shorter range cuts the old value, and that passing
    // value must not overwrite the layout's position.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (!m_syncingBars && m_layout.ScrollVertical(DBListLayout::Scroll::kThumb, value))
            viewport()->update();
    });
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (!m_syncingBars && m_layout.ScrollHorizontal(DBListLayout::Scroll::kThumb, value))
            viewport()->update();
    });
    UpdateScrollBars();
}

// To be called after each change of the query's result, also when it was closed. The client size
// goes in before the counts because the layout spreads the columns over the client width. The tips
// are dropped here, so SetColumnTips has to follow this call.
void CDBListCtrl::ResultChanged()
{
    m_layout.SetClientSize(viewport()->width(), viewport()->height());
    m_layout.SetResult(m_query.GetColumnCount(), m_query.GetRowCount());
    m_tips.clear();
    // This point lies in no row, as the rows start below the header, so nothing is highlighted.
    m_lastClick = QPoint(-1, -1);
    m_resizeColumn = -1;
    m_dragX = -1;
    UpdateScrollBars();
    viewport()->update();
}

// Copies the layout to the bars, never the other way. The horizontal range ends early: with
// HorizontalMax() 9 and 4 visible columns the last position is 9 - 4 + 1 = 6, and when the
// difference is negative the range is just 0.
void CDBListCtrl::UpdateScrollBars()
{
    m_syncingBars = true;
    verticalScrollBar()->setRange(0, m_layout.VerticalMax());
    // At least 1, so that a click beside the slider still moves when no row fits the viewport.
    verticalScrollBar()->setPageStep(std::max(m_layout.VisibleRows(), 1));
    verticalScrollBar()->setValue(m_layout.VerticalPosition());
    // The bar's last position shows the last page of columns, not one column alone.
    horizontalScrollBar()->setRange(0, std::max(m_layout.HorizontalMax() - m_layout.VisibleColumns() + 1, 0));
    horizontalScrollBar()->setPageStep(std::max(m_layout.VisibleColumns(), 1));
    horizontalScrollBar()->setValue(m_layout.HorizontalPosition());
    m_syncingBars = false;
    viewport()->update();
}

// ScrollVertical returns true only when the position changed, so the bars and the view are left
// alone when the first row is already on top.
void CDBListCtrl::MoveFirst()
{
    if (HasRows() && m_layout.ScrollVertical(DBListLayout::Scroll::kFirst))
        UpdateScrollBars();
}

void CDBListCtrl::MoveLast()
{
    if (HasRows() && m_layout.ScrollVertical(DBListLayout::Scroll::kLast))
        UpdateScrollBars();
}

// The grip belongs to resizing and gives no tip. The bound check matters because the tips are
// empty from ResultChanged until SetColumnTips, while the columns are already there.
std::string CDBListCtrl::TipAt(const QPoint& point) const
{
    if (!HasRows() || m_layout.GripAt(point.x(), point.y()) >= 0)
        return {};
    const int column = m_layout.HeaderColumnAt(point.x(), point.y());
    return column >= 0 && column < static_cast<int>(m_tips.size()) ? m_tips[static_cast<size_t>(column)] : std::string();
}

bool CDBListCtrl::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const std::string tip = TipAt(help->pos());
        // A tip still open from another column is taken down when the pointer rests where there is
        // none.
        if (tip.empty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), QString::fromStdString(tip), viewport());
        }
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

// The order of drawing matters: header and column lines first, then the rows, whose fills cover
// the lines, and the drag line last, over everything.
void CDBListCtrl::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    const QRect client = viewport()->rect();
    painter.fillRect(client, Qt::white);
    // Nothing to show without rows: no header either.
    if (!HasRows())
        return;
    const QColor face = palette().color(QPalette::Button);
    // The horizontal position counts steps of 70 pixels, not columns: position 3 moves the content
    // 210 pixels to the left.
    const int shift = m_layout.HorizontalPosition() * DBListLayout::kScrollUnit;
    const int width = std::max(client.width(), m_layout.ContentWidth());
    painter.setFont(font());

    painter.fillRect(QRect(0, 0, width, kHeader), face);
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawLine(0, kHeader - 1, width, kHeader - 1);
    for (int c = 0; c < m_layout.ColumnCount(); ++c) {
        const int left = m_layout.ColumnLeft(c) - shift;
        const int right = m_layout.ColumnRight(c) - shift;
        CADOFieldInfo info;
        m_query.GetFieldInfo(c, info);
        painter.setPen(palette().color(QPalette::ButtonText));
        // The width is held at 0 or more: a column at the smallest resize width, 10 pixels, has 10
        // - 2 * 5 = 0 left for text.
        const QRect text(left + kInset, 0, std::max(right - left - 2 * kInset, 0), kHeader);
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         painter.fontMetrics().elidedText(QString::fromStdString(info.m_strName), Qt::ElideRight, text.width()));
        // The etched grip at the header's right end, and the column's line down the body.
        painter.setPen(palette().color(QPalette::Light));
        painter.drawLine(right - 3, 2, right - 3, kHeader - 4);
        painter.setPen(palette().color(QPalette::Dark));
        painter.drawLine(right - 1, 2, right - 1, kHeader - 4);
        painter.setPen(face);
        painter.drawLine(right - 2, kHeader, right - 2, client.bottom());
    }

    const int top = m_layout.VerticalPosition();
    for (int i = 0; i < m_layout.VisibleRows() && top + i < m_query.GetRowCount(); ++i) {
        const QRect rowRect(0, kHeader + i * kRow, width, kRow);
        // The clicked row is found from the click's point in the window: y 50 falls in the row
        // with i = 1, which covers 44 to 65. A click in the header is in no row and so removes the
        // highlight.
        const bool clicked = rowRect.contains(m_lastClick);
        if (clicked)
            painter.fillRect(rowRect, kHighlight);
        else if (i % 2 == 1)
            painter.fillRect(rowRect, kOddRow);
        painter.setPen(clicked ? Qt::white : Qt::black);
        for (int c = 0; c < m_layout.ColumnCount(); ++c) {
            const int left = m_layout.ColumnLeft(c) - shift;
            const int right = m_layout.ColumnRight(c) - shift;
            // Columns wholly outside the client area are skipped before their value is fetched and
            // elided.
            if (right < 0 || left > client.width())
                continue;
            const QRect cell(left + kInset, rowRect.top(), std::max(right - left - 2 * kInset, 0), kRow);
            const QString value = QString::fromStdString(m_query.CellText(top + i, c));
            painter.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                             painter.fontMetrics().elidedText(value, Qt::ElideRight, cell.width()));
        }
    }
    if (m_resizeColumn >= 0 && m_dragX >= 0) {
        // Inverting the pixels below keeps the line visible on white, grey and highlighted rows
        // alike.
        painter.setCompositionMode(QPainter::RasterOp_NotDestination);
        painter.drawLine(m_dragX, 0, m_dragX, client.bottom());
    }
}

void CDBListCtrl::scrollContentsBy(int, int)
{
    // The layout keeps the positions; the whole view is drawn anew.
    viewport()->update();
}

void CDBListCtrl::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The visible row and column counts follow from the client size, so the layout learns it
    // before the bars are set from those counts.
    m_layout.SetClientSize(viewport()->width(), viewport()->height());
    UpdateScrollBars();
}

void CDBListCtrl::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && HasRows()) {
        const QPoint point = event->position().toPoint();
        m_lastClick = point;
        const int grip = m_layout.GripAt(point.x(), point.y());
        if (grip >= 0) {
            m_resizeColumn = grip;
            // The press position stays fixed for the whole drag, while m_dragX follows the pointer
            // for the drawn line.
            m_pressX = point.x();
            m_dragX = point.x();
        }
        viewport()->update();
    }
    setFocus(Qt::MouseFocusReason);
    QAbstractScrollArea::mousePressEvent(event);
}

void CDBListCtrl::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    // During a drag only the line moves; the column keeps its width until the button is released.
    if (m_resizeColumn >= 0 && (event->buttons() & Qt::LeftButton)) {
        viewport()->setCursor(Qt::SizeHorCursor);
        m_dragX = point.x();
        viewport()->update();
    } else if (HasRows() && m_layout.GripAt(point.x(), point.y()) >= 0) {
        viewport()->setCursor(Qt::SizeHorCursor);
    } else {
        viewport()->setCursor(Qt::ArrowCursor);
    }
    QAbstractScrollArea::mouseMoveEvent(event);
}

void CDBListCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_resizeColumn >= 0 && event->button() == Qt::LeftButton) {
        // The change is the distance from press to release, so it does not matter which pixel of
        // the grip was held: pressed at 200 and released at 230, the column gets 30 pixels wider.
        m_layout.ResizeColumn(m_resizeColumn, event->position().toPoint().x() - m_pressX);
        m_resizeColumn = -1;
        m_dragX = -1;
        viewport()->setCursor(Qt::ArrowCursor);
        UpdateScrollBars();
    }
    QAbstractScrollArea::mouseReleaseEvent(event);
}

// Keys not listed go to the base class: Left and Right move the horizontal bar there and reach the
// layout through valueChanged, and Enter is left for the page. The listed keys are accepted even
// when the position is already at its end.
void CDBListCtrl::keyPressEvent(QKeyEvent* event)
{
    DBListLayout::Scroll how;
    switch (event->key()) {
    case Qt::Key_PageUp: how = DBListLayout::Scroll::kPageUp; break;
    case Qt::Key_PageDown: how = DBListLayout::Scroll::kPageDown; break;
    case Qt::Key_Up: how = DBListLayout::Scroll::kLineUp; break;
    case Qt::Key_Down: how = DBListLayout::Scroll::kLineDown; break;
    default: QAbstractScrollArea::keyPressEvent(event); return;
    }
    if (m_layout.ScrollVertical(how))
        UpdateScrollBars();
    event->accept();
}

void CDBListCtrl::wheelEvent(QWheelEvent* event)
{
    // Notches always count as lines here, never as pages: with 3 lines per notch, a delta of 240
    // moves 6 rows up.
    if (m_layout.Wheel(event->angleDelta().y(), QApplication::wheelScrollLines(), false))
        UpdateScrollBars();
    event->accept();
}

// ---- CDBListTabPage --------------------------------------------------------------------------------

CDBListTabPage::CDBListTabPage(QWidget* parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("In Which Table Need To Query"));
    m_toolBar = new QToolBar(this);
    m_toolBar->setIconSize(QSize(16, 16));
    m_first = m_toolBar->addAction(ThemeIcon("go-top", QStyle::SP_ArrowUp), QStringLiteral("Move First"));
    m_last = m_toolBar->addAction(ThemeIcon("go-bottom", QStyle::SP_ArrowDown), QStringLiteral("Move Last"));
    connect(m_first, &QAction::triggered, this, [this] { m_grid->MoveFirst(); });
    connect(m_last, &QAction::triggered, this, [this] { m_grid->MoveLast(); });

    m_combo = new QComboBox(this);
    m_combo->setEditable(true);
    // The combo adds no typed text by itself; new entries come only from the model, through
    // ShowEntries, after it accepted them.
    m_combo->setInsertPolicy(QComboBox::NoInsert);
    m_combo->setMinimumWidth(260);
    m_combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Enter and Escape in the box arrive at the line edit first, so they are caught there by
    // eventFilter.
    m_combo->lineEdit()->installEventFilter(this);
    // The activated signal comes only from a choice by the user, so filling the combo from code
    // does not select anything in the model.
    connect(m_combo, qOverload<int>(&QComboBox::activated), this, [this](int index) { m_model.Select(index); });
    m_queryButton = new QPushButton(QStringLiteral("Query"), this);
    // In a dialog, an auto-default button could be pressed by Enter too, beside the page's own
    // handling of that key.
    m_queryButton->setAutoDefault(false);
    connect(m_queryButton, &QPushButton::clicked, this, [this] { OnQuery(); });
    m_grid = new CDBListCtrl(this);
    m_rowsNote = new QLabel(this);
    m_rowsNote->hide();

    auto* queryRow = new QHBoxLayout;
    queryRow->addWidget(new QLabel(QStringLiteral("In Which Table Need To Query"), this));
    queryRow->addWidget(m_combo, 1);
    queryRow->addWidget(m_queryButton);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(3, 0, 3, 3);
    layout->addWidget(m_toolBar);
    layout->addLayout(queryRow);
    layout->addWidget(m_grid, 1);
    layout->addWidget(m_rowsNote);
}

// A CDBExRpc, a linkage of another kind and null all leave the page without a linkage: it then
// lists no tables and runs nothing. The combo is not refilled here; LoadFromLinkage does that.
void CDBListTabPage::SetLinkage(CCRpc* linkage)
{
    m_linkage = dynamic_cast<CDBExRpc*>(linkage) ? nullptr : dynamic_cast<CDBRpc*>(linkage);
}

void CDBListTabPage::LoadFromLinkage()
{
    if (m_linkage)
        m_model.LoadFromLinkage(*m_linkage);
    else
        m_model.LoadFromTables({});
    ShowEntries();
}

// Rebuilds the combo from the model, which holds the list and the choice. Signals are blocked
// because clearing and filling move the current index through values that nobody chose.
void CDBListTabPage::ShowEntries()
{
    m_combo->blockSignals(true);
    m_combo->clear();
    for (const std::string& entry : m_model.Entries())
        m_combo->addItem(QString::fromStdString(entry));
    m_combo->setCurrentIndex(m_model.Selected());
    if (m_model.Selected() < 0)
        m_combo->setEditText(QString());
    m_combo->blockSignals(false);
}

namespace {

// The wait without the program's busy window: the window's events are handled meanwhile.
bool PumpingDatabaseWait(const std::string& /*text*/, const std::function<void()>& work,
                         const std::function<void()>& /*cancel*/)
{
    // The work runs on its own thread while this one alternates between short waits and event
    // handling, so the window keeps painting. The user can therefore press Query or Enter again
    // before this returns, which is what m_querying guards against. There is no Cancel here, so
    // the result is always true.
    platform::Event done;
    std::thread worker([&] {
        work();
        done.Set();
    });
    while (!done.Wait(20))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The worker uses this function's locals by reference, so it must have ended before they go
    // away.
    worker.join();
    return true;
}

} // namespace

// Offers the box's text to the model. An accepted text may be a new entry and is now the chosen
// one, so the combo is filled again; a refused one has already been explained to the user by the
// model.
bool CDBListTabPage::TakeBoxText()
{
    if (m_model.AcceptTypedText(m_combo->currentText().toStdString())) {
        ShowEntries();
        return true;
    }
    // The box keeps what the user typed; the rows of another text are not shown under it.
    m_grid->Query().Close();
    m_grid->ResultChanged();
    m_rowsNote->clear();
    m_rowsNote->hide();
    return false;
}

bool CDBListTabPage::OnEnter()
{
    // The running check comes first because TakeBoxText closes the grid's query when it refuses a
    // text, which must not happen during a run. Without a linkage the text is still taken into the
    // list, and RunChosen then does nothing.
    if (m_querying || !TakeBoxText())
        return false;
    RunChosen();
    return true;
}

int CDBListTabPage::OnQuery()
{
    // Unlike Enter, the button leaves the box's text untaken when there is no linkage.
    if (!m_linkage || m_querying || !TakeBoxText())
        return 0;
    return RunChosen();
}

int CDBListTabPage::RunChosen()
{
    if (!m_linkage || m_querying)
        return 0;
    // Set before the query starts, since the wait may handle events that lead back here.
    m_querying = true;
    const int result = m_model.Query(m_grid->Query(), *m_linkage, m_wait ? m_wait : PumpingDatabaseWait);
    m_querying = false;
    // Done for a failed run too, so that the grid's counts match whatever the query now holds, and
    // before the tips below, which it would clear.
    m_grid->ResultChanged();
    const std::string note = m_grid->Query().RowsNote();
    m_rowsNote->setText(QString::fromStdString(note));
    m_rowsNote->setVisible(!note.empty());
    if (result == 1 && !m_grid->Query().QueryText().empty())
        m_grid->SetColumnTips(DBListPageModel::ColumnTips(*m_linkage, m_grid->Query()));
    return result;
}

bool CDBListTabPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_combo->lineEdit() && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            OnEnter();
            // The key ends here; passed on, Enter could reach keyPressEvent as well and run the
            // query a second time.
            return true;
        }
        if (key == Qt::Key_Escape)
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Gets the keys that the focused child left unhandled, such as Enter pressed in the grid; those
// typed in the box are already used up by eventFilter.
void CDBListTabPage::keyPressEvent(QKeyEvent* event)
{
    // The page lives in the settings hub: Enter runs the query, Escape closes nothing.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        OnEnter();
        return;
    }
    if (event->key() == Qt::Key_Escape)
        return;
    QWidget::keyPressEvent(event);
}
