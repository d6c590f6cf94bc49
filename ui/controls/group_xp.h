// A group box that paints itself: a rounded frame whose top band carries the caption on one
// colour, with the body below in another.
#pragma once
#include <QGroupBox>

#include "ui/controls/grid_cell.h"

class CGroupXP : public QGroupBox {
    Q_OBJECT
public:
    explicit CGroupXP(const QString& caption = QString(), QWidget* parent = nullptr);

    // Colours as 0x00BBGGRR values; each repaints the box at once.
    void SetCaptionBackColor(GridColor color);
    void SetBodyBackColor(GridColor color);
    QColor CaptionBackColor() const { return captionBack_; }
    QColor BodyBackColor() const { return bodyBack_; }

protected:
    void paintEvent(QPaintEvent* event) override;

    int alignment_ = 0;   // 0 left, 1 centred, 2 right
    QColor text_;
    QColor captionBack_;
    QColor bodyBack_;
    QColor border_;
};

QColor ColorFromRef(GridColor color);
