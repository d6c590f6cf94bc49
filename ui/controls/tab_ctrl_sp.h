// CTabCtrlSP: a self-drawn strip of large tabs, each with a picture and a caption, that shows the
// page widget of the selected tab beside, above or below the strip and hides the others.
#pragma once
#include <QFont>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <vector>

#include "ui/controls/grid_cell.h"
#include "ui/controls/tab_strip_model.h"

class CTabCtrlSP : public QWidget {
    Q_OBJECT
public:
    // The notification code sent after a click on a tab.
    static constexpr int kCodeClicked = 1;

    explicit CTabCtrlSP(QWidget* parent = nullptr);

    // Places the strip in its parent with its id; it takes the keyboard focus by tab.
    bool Create(const QRect& rect, QWidget* parent, int controlId);
    int ControlId() const { return m_controlId; }
    // Returns the previous size.
    QSize SetItemSize(const QSize& size);
    void SetTabPosition(int position);
    void SetBackgroundStyle(int style) { m_backgroundStyle = style; update(); }
    void SetBorderStyle(int style);
    // Colours 0x00BBGGRR; with `enabled` the pictures leave that colour out.
    void SetTransparentColor(GridColor color, bool enabled);
    // The colour of the selected tab and of the band that joins it to its page.
    void SetBackgroundColor(GridColor color);
    // Hides the page and appends an unselected tab; the picture may be null, the page too. The
    // page is not owned.
    int AddItem(const QString& caption, const QPixmap& picture, QWidget* page);
    void SelectItem(int index);
    int GetSelectedItem() const { return m_model.GetSelectedItem(); }
    const TabStripSPModel& Model() const { return m_model; }
    QRect TabRect(int index) const;
    QRect PageArea() const;

signals:
    // Stands for the command message to the parent: the code (1, a tab was clicked) and the id.
    void Command(int controlId, int code);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // A strip sized while hidden lays its page out when it is shown.
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct Page {
        QPixmap picture;
        QPointer<QWidget> page;
    };
    void LayoutPages();
    BoxRect Client() const;
    QPixmap DrawnPicture(const QPixmap& picture) const;

    TabStripSPModel m_model;
    std::vector<Page> m_pages;
    QColor m_fill{197, 214, 252};
    QColor m_frame2{145, 155, 156};
    QColor m_text{0, 0, 111};
    QColor m_transparent{192, 192, 192};
    bool m_transparentEnabled = false;
    QFont m_font;
    int m_backgroundStyle = 1;
    int m_controlId = 0;
};

// Swallows Escape and Enter so a strip inside a dialog does not close it.
bool SwallowDialogKey(QKeyEvent* event);
