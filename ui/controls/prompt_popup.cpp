#include "ui/controls/prompt_popup.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>

#include "platform/sheet_window.h"
#include "ui/controls/box_rect_qt.h"

CPromptPopup::CPromptPopup(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setModal(true);
    m_slideTimer.setInterval(PromptSlide::kTimerMs);
    connect(&m_slideTimer, &QTimer::timeout, this, &CPromptPopup::OnSlideTimer);
}

QRegion CPromptPopup::RoundedRegion(const QSize& size)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, size.width(), size.height()), 12.5, 12.5);
    return QRegion(path.toFillPolygon().toPolygon());
}

void CPromptPopup::setVisible(bool visible)
{
    if (visible && !isVisible()) {
        m_fullSize = PrepareShowing();
        // The corner of the whole display, task bar or not.
        const QScreen* screen = QGuiApplication::primaryScreen();
        const QRect display = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
        // The bottom corner, unless where it comes to rest covers the window the prompt speaks
        // for, whose buttons are at its bottom (a wizard's): then the top one.
        int bottom = display.y() + display.height();
        const int rise = (PromptSlide::kSteps + 1) * PromptSlide::kRise;
        const QRect rest(display.x() + display.width() - m_fullSize.width(), bottom - rise - m_fullSize.height(),
                         m_fullSize.width(), m_fullSize.height());
        const QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
        if (owner && owner->isVisible() && owner->frameGeometry().intersects(rest))
            bottom = display.y() + rise + m_fullSize.height();
        m_slide.Place(m_fullSize.width(), m_fullSize.height(), display.x() + display.width(), bottom);
        ApplyAlpha();
        setMask(RoundedRegion(m_fullSize));
        // It shows as one pixel until the first tick gives it its size.
        setGeometry(m_slide.Rect().left, m_slide.Rect().top, 1, 1);
        m_slideTimer.start();
        // The sheet windows the user works in while the prompt waits stay open to input.
        if (platform::SheetWindowHost* host = platform::GetSheetWindowHost())
            host->LendVisibleWindowsTo(static_cast<QWidget*>(this));
    }
    QDialog::setVisible(visible);
}

void CPromptPopup::OnSlideTimer()
{
    if (!m_slide.Tick())
        return;
    ApplyAlpha();
    setGeometry(ToQRect(m_slide.Rect()));
}

void CPromptPopup::ApplyAlpha()
{
    setWindowOpacity(m_slide.AppliedAlpha() / 255.0);
}

void CPromptPopup::done(int result)
{
    m_slideTimer.stop();
    QDialog::done(result);
}

// The body works as a caption: pressing on it and moving drags the window.
void CPromptPopup::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_dragging = true;
        m_dragOffset = event->globalPosition().toPoint() - pos();
        event->accept();
        return;
    }
    QDialog::mousePressEvent(event);
}

void CPromptPopup::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPosition().toPoint() - m_dragOffset);
        event->accept();
        return;
    }
    QDialog::mouseMoveEvent(event);
}

void CPromptPopup::mouseReleaseEvent(QMouseEvent* event)
{
    m_dragging = false;
    QDialog::mouseReleaseEvent(event);
}
