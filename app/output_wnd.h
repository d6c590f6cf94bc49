// COutputWnd: the output pane, a docking pane with one list that greets the user at start-up.
#pragma once
#include <QDockWidget>

class QAction;
class QListWidget;

class COutputWnd : public QDockWidget {
    Q_OBJECT
public:
    explicit COutputWnd(QWidget* parent = nullptr);
    QListWidget* List() const { return m_list; }
    // The pop-up menu's commands: Copy, Clear, Hide.
    QAction* CopyAction() const { return m_copy; }
    QAction* ClearAction() const { return m_clear; }
    QAction* HideAction() const { return m_hide; }

private:
    QListWidget* m_list = nullptr;
    QAction* m_copy = nullptr;
    QAction* m_clear = nullptr;
    QAction* m_hide = nullptr;
};
