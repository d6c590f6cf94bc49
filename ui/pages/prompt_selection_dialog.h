// CPromptSelectionDialog: the prompt pop-up that asks for a cell range in the Excel linkage's
// workbook; it selects the stored range when shown and shows the user's selection live.
#pragma once
#include <QTimer>

#include "ui/controls/prompt_popup.h"
#include "ui/pages/prompt_selection.h"

class CXLRpc;
class QLineEdit;
class QPushButton;

class CPromptSelectionDialog : public CPromptPopup {
    Q_OBJECT
public:
    static constexpr int kMaxCellNameLength = 8;

    explicit CPromptSelectionDialog(QWidget* parent = nullptr);

    // The linkage whose workbook is watched; not owned.
    void SetLinkage(CXLRpc* linkage);
    void SetPositions(int x1, int y1, int x2, int y2) { m_watch.SetPositions(x1, y1, x2, y2); }
    void GetPositions(CellPoint& first, CellPoint& last) const { m_watch.GetPositions(first, last); }
    PromptSelectionWatch& Watch() { return m_watch; }

    QLineEdit* FirstCellEdit() const { return m_first; }
    QLineEdit* LastCellEdit() const { return m_last; }
    QPushButton* CloseButton() const { return m_close; }
    QTimer& SelectionTimer() { return m_selectionTimer; }
    // One tick of the selection timer.
    void OnSelectionTimer();

protected:
    QSize PrepareShowing() override;
    void done(int result) override;

private:
    PromptSelectionWatch m_watch;
    QTimer m_selectionTimer;
    // The user typed into a cell field since the last selection read.
    bool m_typed = false;
    QLineEdit* m_first = nullptr;
    QLineEdit* m_last = nullptr;
    QPushButton* m_close = nullptr;
};
