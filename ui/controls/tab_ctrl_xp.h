// CTabCtrlXP: the sheet tabs of the workbook pages: tabs labelled Sheet and a number, then one
// last tab that adds a sheet when its icon is clicked, and a close box on the selected sheet.
// The strip only reports adding and closing; its parent removes tabs.
#pragma once
#include <QPixmap>
#include <QTabBar>
#include <QTimer>
#include <optional>
#include <vector>

#include "ui/controls/tab_strip_model.h"

class CTabCtrlXP : public QTabBar {
    Q_OBJECT
public:
    explicit CTabCtrlXP(QWidget* parent = nullptr);

    // Inserts a tab labelled the prefix, the tab count plus 1 and eight blanks; its index.
    int InsertSheetTab(int index, const QString& prefix, int image);
    void SetEditable(bool editable);
    bool IsEditable() const { return m_editable; }
    // The owner's pictures: 0 sheet, 1 add-sheet tab under the pointer, 2 close box, 3 close box
    // under the pointer, 4 add-sheet tab.
    void SetImageList(std::vector<QPixmap> images);
    // The image a tab shows, -1 for none.
    int TabImage(int index) const;
    void SetTabImage(int index, int image);
    // The close box drawn now on the selected tab (image 2 or 3), -1 for none.
    int CloseBoxImage() const { return m_closeImage; }
    // Where a click closes the sheet of that tab.
    QRect CloseBoxRect(int index) const;
    // Where the icon of that tab stands.
    QRect IconRect(int index) const;
    QTimer& Timer() { return m_timer; }
    // One tick of the timer: the add-sheet tab's image and the close box follow the pointer.
    void OnTimer();

signals:
    // Stands for the command message to the parent: command id 1038, code 1 (a sheet was added,
    // its index) or 2 (the close box of that sheet was clicked).
    void Command(int commandId, int code, int index);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::vector<QPixmap> m_images;
    bool m_editable = true;
    int m_closeImage = -1;
    std::optional<QPoint> m_pointer;
    QTimer m_timer;
};
