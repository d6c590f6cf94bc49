/*
 * Paints a group box in its own colours instead of the style's. Colours start from the palette and
 * the setters replace the two backgrounds. Each paint measures the title, has LayoutGroupBox place
 * it, then draws frame, body and caption in that order.
 */
#include "ui/controls/group_xp.h"

#include <QPainter>
#include <QPainterPath>

#include "ui/controls/group_box_layout.h"

// Red sits in the low byte: 0x5BD1FC gives red 252, green 209, blue 91.
QColor ColorFromRef(GridColor color)
{
    return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

CGroupXP::CGroupXP(const QString& caption, QWidget* parent)
    : QGroupBox(caption, parent)
    , text_(palette().color(QPalette::WindowText))
    , captionBack_(palette().color(QPalette::Button))
    , bodyBack_(palette().color(QPalette::Button))
    , border_(palette().color(QPalette::Dark))
{
}

void CGroupXP::SetCaptionBackColor(GridColor color)
{
    captionBack_ = ColorFromRef(color);
    repaint();
    // The geometry is in the parent's coordinates, so this refreshes just the area behind the box.
    if (parentWidget())
        parentWidget()->update(geometry());
}

void CGroupXP::SetBodyBackColor(GridColor color)
{
    bodyBack_ = ColorFromRef(color);
    repaint();
    if (parentWidget())
        parentWidget()->update(geometry());
}

void CGroupXP::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QString caption = title();
    const QFontMetrics metrics(font());
    const int width = caption.isEmpty() ? 0 : metrics.horizontalAdvance(caption);
    const int height = caption.isEmpty() ? 0 : metrics.height();
    // The frame reaches one pixel past the client area, so its outer line is just cut off.
    const GroupBoxLayout layout = LayoutGroupBox({0, 0, this->width(), this->height()}, width, height, alignment_);
    // The half-pixel shift and the size less 1 centre a 1 wide pen on whole pixels, within the
    // exclusive right and bottom edges.
    const auto toRect = [](const BoxRect& r) { return QRectF(r.left + 0.5, r.top + 0.5, r.Width() - 1, r.Height() - 1); };
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(border_, 1));
    painter.setBrush(captionBack_);
    // This fills the whole frame with the caption colour; the body drawn next covers all but the
    // band, so the two cannot be swapped.
    painter.drawRoundedRect(toRect(layout.frame), 5, 5);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(bodyBack_);
    painter.drawRect(toRect(layout.body));
    if (layout.hasCaption && !caption.isEmpty()) {
        painter.setPen(text_);
        painter.setFont(font());
        const BoxRect& t = layout.caption;
        painter.drawText(QRect(t.left, t.top, t.Width(), t.Height()), Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip, caption);
    }
}
