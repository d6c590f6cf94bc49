// CMainTabPage: the settings hub of the linkage the project tree chose: a strip of large tabs,
// the node page first and then the pages of the linkage's kind (a placeholder tab where a page
// cannot be built for the linkage object, which only test linkages cause). A tab is left only
// after its page checked and stored itself; the pages that show what it changed load again. The
// view checks and stores the whole hub before Save and Run. The orders are CHubModel's.
#pragma once
#include <QWidget>
#include <memory>
#include <vector>

#include "hmi/wait_deadline.h"

#include "ui/pages/hub_model.h"

class CCRpc;
class CNodeTabPage;
class CODBCSettingTabPage;
class CTabCtrlSP;
class PageHost;

class CMainTabPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kStripId = 1046;

    explicit CMainTabPage(PageHost& host, QWidget* parent = nullptr);
    ~CMainTabPage() override;

    // The linkage, before Create.
    void AttachLinkage(CCRpc* linkage) { m_linkage = linkage; }
    // Builds the strip and the kind's pages, loads them and shows the node page. A database
    // linkage's tables and their columns are read from its data source on a thread of their own
    // meanwhile; the pages load again with them when they come, and when they cannot be read
    // that is said and the pages show what the linkage holds.
    void Create();
    // Another linkage of the same kind: a read for the one before is given up, the new one's
    // starts as at Create, and every page binds to it and loads again.
    void SetLinkage(CCRpc* linkage);
    // A read given up (another linkage shown, the hub gone, its wait cancelled) is not waited
    // for: it goes on alone, bounded by its linkage's time-outs, and its answer is dropped. The
    // program's end gives those still going what is left of its deadline, shutting down the
    // sockets they wait on; true when none is left.
    static bool EndReadsLeftGoing(const WaitDeadline& deadline);
    static size_t ReadsLeftGoing();
    // One read, shared by the hub and the thread that reads.
    struct SchemaRead;
    // Whether a read of the data source is still out.
    bool IsReadingSchema() const { return m_read != nullptr; }
    // Waits, without handling the window's events, until the read still out has its answer (not
    // yet taken); false when none is out or it did not come within `ms`. For tests that act
    // between an answer and its taking.
    bool WaitForSchemaAnswer(uint32_t ms) const;
    CCRpc* Linkage() const { return m_linkage; }

    // Every page checked in the kind's order, once a read of the data source still out has been
    // answered; false at the first that refuses (it said why), or when the user cancelled a wait
    // for the data source.
    bool Validate();
    // Every page stored in the kind's order.
    void SaveToLinkage();
    // What the shown page holds goes into the linkage unchecked, marking it where it changed.
    void KeepCurrentEdits() { m_model.KeepCurrentEdits(); }
    // The strip's command after a click: the page being left commits first.
    void OnSelectTab();

    int PageCount() const { return m_model.PageCount(); }
    QWidget* GetPage(int index) const;
    int CurrentTab() const { return m_model.CurrentTab(); }
    CTabCtrlSP* TabStrip() const { return m_strip; }
    CNodeTabPage* NodePage() const { return m_node; }
    const CHubModel& Model() const { return m_model; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void DestroyPages();
    // A database linkage's table names and the columns of its tables that have none, read on a
    // worker; the answer comes back through the event loop to OnSchemaRead.
    void ReadTableColumns();
    void OnSchemaRead(unsigned serial);
    // Gives up the read still out without waiting for it (see EndReadsLeftGoing).
    void LetSchemaReadGo();
    // Waits for the read still out behind the busy window and takes its answer; false when the
    // user cancelled the wait (the answer is then dropped).
    bool FinishSchemaRead();
    // The page of an alarm linkage's tab, or null for another tab or linkage.
    QWidget* CreateAlarmPage(HubPageId id, HubPage*& page);

    PageHost& m_host;
    CCRpc* m_linkage = nullptr;
    CHubModel m_model;
    CTabCtrlSP* m_strip = nullptr;
    std::vector<QWidget*> m_pages;
    CNodeTabPage* m_node = nullptr;
    CODBCSettingTabPage* m_dbSettings = nullptr;
    std::shared_ptr<SchemaRead> m_read;
    unsigned m_readSerial = 0;
    bool m_finishing = false; // FinishSchemaRead waits: the answer is its to take
};
