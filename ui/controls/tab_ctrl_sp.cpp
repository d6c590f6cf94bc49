/*
 * Draws a strip of picture tabs and keeps the page widgets in step with the selection. The model
 * holds captions, hover and selection and works out the rectangles; the widget hands it mouse
 * positions and its own size, then paints from the answers. The page list runs parallel to the
 * model's items, so one index serves both. A new selection or tab geometry goes through
 * LayoutPages, which hides the pages and then places and shows the selected one.
 */
#include "ui/controls/box_rect_qt.h"
#include "ui/controls/control_fonts.h"
#include "ui/controls/tab_ctrl_sp.h"

#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

#include "ui/controls/box_rect_qt.h"
#include "ui/controls/control_fonts.h"
#include "ui/controls/group_xp.h"

namespace {

// A rounded rectangle whose pen stays inside the box, right and bottom edges excluded.
void RoundBox(QPainter& painter, const BoxRect& r, qreal radius)
{
    // A one-pixel outline covers one column and one row more than the QRect it is given. A box
    // from 0 to 10 becomes a width of 9, and its outline fills columns 0 to 9.
    painter.drawRoundedRect(QRect(r.left, r.top, r.Width() - 1, r.Height() - 1), radius, radius);
}

// A straight line that stops one pixel short of its end point.
void LineTo(QPainter& painter, const TabLine& line)
{
    // QPainter draws the end point too, so each axis is pulled back by one towards the start: a
    // line from (3, 5) to (8, 5) is drawn to (7, 5). An axis that does not change stays as it is.
    const int dx = line.to.x > line.from.x ? -1 : line.to.x < line.from.x ? 1 : 0;
    const int dy = line.to.y > line.from.y ? -1 : line.to.y < line.from.y ? 1 : 0;
    painter.drawLine(line.from.x, line.from.y, line.to.x + dx, line.to.y + dy);
}

} // namespace

// An accepted key does not travel on to the parent, where QDialog would take Escape as a rejection
// and Enter as a press of its default button. On true the caller must skip its base class handler,
// which could ignore the event again and let it through.
bool SwallowDialogKey(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        return true;
    default:
        return false;
    }
}

CTabCtrlSP::CTabCtrlSP(QWidget* parent) : QWidget(parent), m_font(ArialFont(9))
{
    // Without tracking, moves arrive only while a button is held, and the tabs would not follow
    // the bare pointer.
    setMouseTracking(true);
    setFocusPolicy(Qt::TabFocus);
    // paintEvent fills the whole widget first, so Qt need not erase it beforehand.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

bool CTabCtrlSP::Create(const QRect& rect, QWidget* parent, int controlId)
{
    // A change of parent leaves the widget hidden, so the caller still has to show it; showEvent
    // then lays out the page.
    setParent(parent);
    setGeometry(rect);
    m_controlId = controlId;
    return true;
}

QSize CTabCtrlSP::SetItemSize(const QSize& size)
{
    const TabPoint previous = m_model.SetItemSize(size.width(), size.height());
    LayoutPages();
    update();
    return QSize(previous.x, previous.y);
}

void CTabCtrlSP::SetTabPosition(int position)
{
    m_model.SetPosition(position);
    LayoutPages();
    update();
}

void CTabCtrlSP::SetBorderStyle(int style)
{
    m_model.SetBorderStyle(style);
    LayoutPages();
    update();
}

void CTabCtrlSP::SetTransparentColor(GridColor color, bool enabled)
{
    m_transparent = ColorFromRef(color);
    m_transparentEnabled = enabled;
    update();
}

void CTabCtrlSP::SetBackgroundColor(GridColor color)
{
    m_fill = ColorFromRef(color);
    update();
}

int CTabCtrlSP::AddItem(const QString& caption, const QPixmap& picture, QWidget* page)
{
    if (page)
        page->hide();
    // Both lists must grow together, because painting and LayoutPages use the model's index on the
    // page list. The result is 1 for every tab, not the index of the new one.
    m_model.AddItem(caption.toStdString());
    m_pages.push_back(Page{picture, page});
    update();
    return 1;
}

void CTabCtrlSP::SelectItem(int index)
{
    // When the model returns false, the pages and the drawing stay as they are.
    if (!m_model.SelectItem(index))
        return;
    LayoutPages();
    update();
}

BoxRect CTabCtrlSP::Client() const
{
    return {0, 0, width(), height()};
}

QRect CTabCtrlSP::TabRect(int index) const
{
    bool ok = false;
    const BoxRect r = m_model.TabRect(index, height(), &ok);
    return ok ? ToQRect(r) : QRect();
}

QRect CTabCtrlSP::PageArea() const
{
    return ToQRect(m_model.PageArea(Client()));
}

void CTabCtrlSP::LayoutPages()
{
    // The guarded pointer is null for a tab added without a page and for a page deleted elsewhere;
    // both are passed over.
    for (Page& page : m_pages)
        if (page.page)
            page.page->hide();
    // With no tab selected, all pages stay hidden.
    const int selected = m_model.GetSelectedItem();
    if (selected < 0)
        return;
    QWidget* page = m_pages[static_cast<size_t>(selected)].page;
    if (!page)
        return;
    // The area is in the strip's coordinates; the page may be the strip's child or a sibling.
    QRect area = PageArea();
    QWidget* owner = page->parentWidget();
    // Global coordinates link the two systems. If strip and page share a parent and the strip
    // stands at (10, 20) in it, an area at (0, 40) puts the page at (10, 60). A page without a
    // parent is a top-level window and takes the global position itself.
    if (owner != this) {
        const QPoint global = mapToGlobal(area.topLeft());
        area.moveTopLeft(owner ? owner->mapFromGlobal(global) : global);
    }
    page->setGeometry(area);
    page->show();
    // Paints the new page at once instead of waiting for the event loop.
    page->repaint();
}

QPixmap CTabCtrlSP::DrawnPicture(const QPixmap& picture) const
{
    if (!m_transparentEnabled)
        return picture;
    // Setting the mask on the copy leaves the stored picture whole, so a later change of the
    // transparent colour starts from the full image. Only pixels of exactly that colour drop out.
    QPixmap drawn = picture;
    drawn.setMask(picture.createMaskFromColor(m_transparent, Qt::MaskInColor));
    return drawn;
}

void CTabCtrlSP::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    const BoxRect client = Client();
    const QRect all = rect();
    const QColor grey(192, 192, 192);
    // Style 1 runs from white at the top to grey at the bottom, style 2 from left to right; any
    // other value gives the plain button colour.
    if (m_backgroundStyle == 1 || m_backgroundStyle == 2) {
        QLinearGradient gradient(0, 0, m_backgroundStyle == 1 ? 0 : all.width(), m_backgroundStyle == 1 ? all.height() : 0);
        gradient.setColorAt(0, Qt::white);
        gradient.setColorAt(1, grey);
        painter.fillRect(all, gradient);
    } else {
        painter.fillRect(all, palette().color(QPalette::Button));
    }
    // Unless the border style is 1, the frame takes the fill colour and so does not stand out from
    // the tab.
    const QColor frame = m_model.BorderStyle() == 1 ? m_frame2 : m_fill;
    painter.setFont(m_font);
    for (int i = 0; i < m_model.Count(); ++i) {
        const TabStripSPModel::Item& item = m_model.At(i);
        const BoxRect tab = m_model.TabRect(i, client.bottom);
        if (item.selected) {
            painter.setPen(frame);
            painter.setBrush(m_fill);
            RoundBox(painter, m_model.SelectedShape(tab), 4);
        }
        const QPixmap& picture = m_pages[static_cast<size_t>(i)].picture;
        if (!picture.isNull()) {
            const QRect box = ToQRect(m_model.PictureRect(tab, item.hover));
            // Centres the picture: 32 pixels in a box of 60 start 14 from its left edge. A larger
            // picture gets a negative offset and spills over on both sides.
            const QPoint at(box.left() + (box.width() - picture.width()) / 2,
                            box.top() + (box.height() - picture.height()) / 2);
            painter.drawPixmap(at, DrawnPicture(picture));
        }
        const BoxRect caption = m_model.CaptionRect(tab, item.hover, !picture.isNull(), picture.height());
        painter.setPen(m_text);
        painter.drawText(ToQRect(caption), Qt::AlignCenter | Qt::TextSingleLine, QString::fromStdString(item.caption));
        // Comes after the tab's shape, picture and caption. The fill then covers the band's
        // outline where they overlap, and the lines go on top.
        if (item.selected) {
            const TabJoin join = m_model.Join(i, tab, client);
            painter.setPen(frame);
            painter.setBrush(m_fill);
            RoundBox(painter, join.band, 2.5);
            painter.fillRect(ToQRect(join.fill), m_fill);
            for (const TabLine& line : join.lines)
                LineTo(painter, line);
        }
    }
}

void CTabCtrlSP::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    // HoverAt overwrites the flags, so they are copied first. Comparing them catches a move that
    // only takes the hover away, after which the tab must be redrawn even if `over` is false.
    std::vector<bool> before;
    for (int i = 0; i < m_model.Count(); ++i)
        before.push_back(m_model.At(i).hover);
    const bool over = m_model.HoverAt({at.x(), at.y()}, width(), height());
    bool changed = false;
    for (int i = 0; i < m_model.Count(); ++i)
        changed = changed || before[static_cast<size_t>(i)] != m_model.At(i).hover;
    if (over || changed)
        update();
    QWidget::mouseMoveEvent(event);
}

// Without a move outside the tabs the last hovered tab would stay lifted.
void CTabCtrlSP::leaveEvent(QEvent* event)
{
    m_model.ClearHover();
    update();
    QWidget::leaveEvent(event);
}

void CTabCtrlSP::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const QPoint at = event->position().toPoint();
    // Must be read before ReleaseAt, which may change the selection.
    const int before = m_model.GetSelectedItem();
    const int hit = m_model.ReleaseAt({at.x(), at.y()}, width(), height());
    if (hit < 0)
        return;
    if (hit != before) {
        update();
        LayoutPages();
    }
    // Sent for a click on the already selected tab too, and after the layout, so a slot finds the
    // new page in place.
    emit Command(m_controlId, kCodeClicked);
}

void CTabCtrlSP::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A hidden strip waits for showEvent; a layout here could bring a sibling page on screen
    // without its strip.
    if (isVisible()) {
        LayoutPages();
        update();
    }
}

void CTabCtrlSP::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    LayoutPages();
}

void CTabCtrlSP::keyPressEvent(QKeyEvent* event)
{
    if (!SwallowDialogKey(event))
        QWidget::keyPressEvent(event);
}
