// CPromptPopup: what both prompt pop-ups share. A frameless, topmost, translucent dialog with
// rounded corners that appears on the primary display's bottom-right corner and slides up while
// it fades in; it is dragged by its body.
#pragma once
#include <QDialog>
#include <QPoint>
#include <QSize>
#include <QTimer>

#include "ui/controls/prompt_popup_model.h"

class CPromptPopup : public QDialog {
    Q_OBJECT
public:
    explicit CPromptPopup(QWidget* parent = nullptr);

    const PromptSlide& Slide() const { return m_slide; }
    // The size the window takes from the first tick on.
    QSize FullSize() const { return m_fullSize; }
    QTimer& SlideTimer() { return m_slideTimer; }
    // One tick of the slide-in timer.
    void OnSlideTimer();
    // The window's shape: the client rectangle with 25 x 25 corner ellipses.
    static QRegion RoundedRegion(const QSize& size);

    void setVisible(bool visible) override;

protected:
    // Lays the window out for this showing; the size it returns is its full size.
    virtual QSize PrepareShowing() = 0;
    void RearmSlide() { m_slide.Rearm(); }
    void done(int result) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void ApplyAlpha();

    PromptSlide m_slide;
    QSize m_fullSize;
    QTimer m_slideTimer;
    bool m_dragging = false;
    QPoint m_dragOffset;
};
