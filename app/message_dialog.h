// CMessageDialog: the runtime message window. HMIs whose addresses cannot be read (list 0) and
// HMIs that lost their connection (list 1) list themselves here, from the user-interface thread
// or from their worker threads; the window shows itself when a row is added and hides itself
// when both lists are empty.
#pragma once
#include <QDialog>
#include <mutex>
#include <string>
#include <vector>

#include "hmi/hmi.h"

class QTreeWidget;

class CMessageDialog : public QDialog, public HmiPromptWindow {
    Q_OBJECT
public:
    struct Row {
        std::string name;
        std::string ip;
        uint16_t port = 0; // with the address, what tells one HMI's row from another's
        int count = 0;     // list 0 only
    };

    explicit CMessageDialog(QWidget* parent = nullptr);

    // Any thread. The rows change at once; the window follows on the user-interface thread.
    void UpdateHmiList(int list, int action, const std::string& name, const std::string& ipText,
                       uint16_t port) override;

    // The rows of a list as the last update left them (any thread).
    std::vector<Row> Rows(int list) const;
    // Whether the window should be on the screen after the last update.
    bool WantsShown() const;
    // Brings the widgets up to date with the rows (the user-interface thread; updates from
    // worker threads post it).
    void Refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void MoveToCorner();

    mutable std::mutex m_mutex;
    std::vector<Row> m_rows[2];
    bool m_wantShown = false;
    QTreeWidget* m_lists[2] = {nullptr, nullptr};
};
