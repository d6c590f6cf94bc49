// The SQL query browser, the "Output" page of a database-logging linkage: a query combo of the
// linkage's tables and the SELECT statements typed so far, a Query button, a tool bar with
// "Move First" and "Move Last", and the record grid CDBListCtrl that runs the query on its own
// read-only connection and draws the rows itself. The settings hub gives it the linkage
// (SetLinkage) and reloads it (LoadFromLinkage); the page never changes the linkage.
#pragma once
#include <QAbstractScrollArea>
#include <QWidget>
#include <string>
#include <vector>

#include "ui/kindpages/db_list_model.h"
#include "ui/pages/hub_model.h"

class CDBRpc;
class QAction;
class QComboBox;
class QLabel;
class QPushButton;
class QToolBar;

class CDBListCtrl : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit CDBListCtrl(QWidget* parent = nullptr);

    // After the query object ran (the page's Query command): lays the result out anew.
    void ResultChanged();
    int GetColumnCount() const { return m_query.GetColumnCount(); }
    bool GetFieldInfo(int column, CADOFieldInfo& info) const { return m_query.GetFieldInfo(column, info); }
    void AddColumnTip(const std::string& text) { m_tips.push_back(text); }
    void SetColumnTips(std::vector<std::string> tips) { m_tips = std::move(tips); }
    const std::vector<std::string>& ColumnTips() const { return m_tips; }
    // The tip the header shows at a point of the viewport; empty where it shows none.
    std::string TipAt(const QPoint& point) const;

    CDBListQuery& Query() { return m_query; }
    const DBListLayout& Layout() const { return m_layout; }
    void MoveFirst();
    void MoveLast();
    // The body row under the last click, 0 for the first visible row; -1 for none.
    int HighlightedRow() const { return m_layout.RowAt(m_lastClick.y()); }

protected:
    bool viewportEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void UpdateScrollBars();
    bool HasRows() const { return m_query.HasResult() && m_query.GetRowCount() > 0; }

    CDBListQuery m_query;
    DBListLayout m_layout;
    std::vector<std::string> m_tips;
    QPoint m_lastClick{-1, -1};
    int m_resizeColumn = -1;
    int m_pressX = 0;
    int m_dragX = -1;
    bool m_syncingBars = false;
};

class CDBListTabPage : public QWidget, public HubPage {
    Q_OBJECT
public:
    explicit CDBListTabPage(QWidget* parent = nullptr);

    void SetLinkage(CDBRpc* linkage) { m_linkage = linkage; }
    // As a hub page: only a database-logging linkage has tables to browse (the exchange kind
    // keeps other tables); for any other the combo stays empty. The browser only reads, so it
    // always passes its check and stores nothing.
    void SetLinkage(CCRpc* linkage) override;
    void Load(bool /*refresh*/) override { LoadFromLinkage(); }
    int Validate() override { return 1; }
    void Store() override {}
    CDBRpc* GetLinkage() const { return m_linkage; }
    // The combo emptied and filled with the linkage's table names; entry 0 chosen.
    void LoadFromLinkage();
    // Enter in the combo: the Query command. False when the text was refused.
    bool OnEnter();
    // The Query command: the text the box shows is checked and taken into the history (as an
    // entry it is chosen), then run, its calls on a worker through the page's wait. A refused
    // text empties the grid, so no result stands under a text that did not produce it. 1 / 0;
    // 0 at once while a query is under way.
    int OnQuery();
    // How the page waits for its query (the program's busy window with Cancel); without one the
    // page handles the window's events meanwhile and offers no Cancel.
    void SetDatabaseWait(DatabaseWait wait) { m_wait = std::move(wait); }
    bool IsQuerying() const { return m_querying; }

    DBListPageModel& Model() { return m_model; }
    QComboBox* QueryCombo() const { return m_combo; }
    QPushButton* QueryButton() const { return m_queryButton; }
    QAction* MoveFirstAction() const { return m_first; }
    QAction* MoveLastAction() const { return m_last; }
    CDBListCtrl* Grid() const { return m_grid; }
    // The line under the grid that says a result has more rows than it shows; hidden otherwise.
    QLabel* RowsNote() const { return m_rowsNote; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void ShowEntries();
    // The box's text checked and chosen (else the grid emptied); false when refused.
    bool TakeBoxText();
    // Runs the chosen entry and shows its result.
    int RunChosen();

    CDBRpc* m_linkage = nullptr;
    DBListPageModel m_model;
    QToolBar* m_toolBar = nullptr;
    QAction* m_first = nullptr;
    QAction* m_last = nullptr;
    QComboBox* m_combo = nullptr;
    QPushButton* m_queryButton = nullptr;
    CDBListCtrl* m_grid = nullptr;
    QLabel* m_rowsNote = nullptr;
    DatabaseWait m_wait;
    bool m_querying = false;
};
