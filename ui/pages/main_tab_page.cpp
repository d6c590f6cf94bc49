#include "ui/pages/main_tab_page.h"

#include <QKeyEvent>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <tuple>

#include "core/rpc_log.h"
#include "linkage/ccrpc.h"
#include "linkages/alarm/ad_rpc.h"
#include "linkages/database/db_ex_rpc.h"
#include "platform/call_watchdog.h"
#include "platform/event.h"
#include "platform/thread.h"
#include "platform/ui_hooks.h"
#include "ui/controls/tab_ctrl_sp.h"
#include "ui/pages/db_ex_address_tab_page.h"
#include "ui/pages/db_ex_condition_tab_page.h"
#include "ui/pages/address_tab_page.h"
#include "ui/pages/condition_tab_page.h"
#include "ui/pages/alarm_address_tab_page.h"
#include "ui/pages/alarm_output_tab_page.h"
#include "ui/pages/alarm_setting_tab_page.h"
#include "ui/pages/node_tab_page.h"
#include "ui/pages/odbc_setting_tab_page.h"
#include "ui/pages/output_tab_page.h"
#include "ui/pages/page_host.h"
#include "ui/pages/img_transfer_setting_tab_page.h"
#include "ui/pages/placeholder_page.h"
#include "ui/pages/recipe_condition_tab_page.h"
#include "ui/pages/recipe_setting_tab_page.h"
#include "ui/pages/xl_setting_tab_page.h"

namespace {

constexpr int kOpenDatabaseFailText = 150;

// The picture of a tab position: the desktop's icon, else one of the style's own.
QPixmap TabPicture(HubTabPosition position, const QWidget& owner)
{
    struct Icon {
        const char* theme;
        QStyle::StandardPixmap fallback;
    };
    static const Icon kIcons[] = {
        {"network-workgroup", QStyle::SP_ComputerIcon},
        {"preferences-system", QStyle::SP_FileDialogDetailedView},
        {"x-office-spreadsheet", QStyle::SP_FileDialogListView},
        {"appointment-new", QStyle::SP_BrowserReload},
        {"document-save", QStyle::SP_DialogSaveButton},
    };
    const Icon& icon = kIcons[static_cast<int>(position)];
    return QIcon::fromTheme(QString::fromLatin1(icon.theme), owner.style()->standardIcon(icon.fallback)).pixmap(32, 32);
}

} // namespace

CMainTabPage::CMainTabPage(PageHost& host, QWidget* parent) : QWidget(parent), m_host(host)
{
    setObjectName(QStringLiteral("SettingsHub"));
}

// One read of a database linkage's schema. The worker holds only this: a copy of what to read
// and the place for the answer, never a page or the linkage. It is shared with the worker, so a
// read nobody wants any more can be left to end on its own.
struct CMainTabPage::SchemaRead {
    unsigned serial = 0;
    const CCRpc* linkage = nullptr; // compared with the linkage shown when the answer comes
    CDBRpc::SchemaRequest request;
    CDBRpc::SchemaAnswer answer;
    std::atomic<int> worker{0};
    std::atomic<bool> done{false};
    platform::Event finished; // set with done, for a wait on another thread
    platform::Event waitOver; // finished, or the wait for it cancelled
    std::thread thread;
    std::mutex hubLock;
    CMainTabPage* hub = nullptr; // told of the answer; null once the read is given up
};

namespace {

// The reads given up that may still be going, until their threads are joined.
struct ReadsLeft {
    std::mutex lock;
    std::vector<std::shared_ptr<CMainTabPage::SchemaRead>> reads;
};

ReadsLeft& Left()
{
    // Never destroyed: a read still going when the program ends keeps its own share.
    static ReadsLeft* left = new ReadsLeft;
    return *left;
}

// Joins the reads that have ended; under the lock.
void JoinEndedReads(std::vector<std::shared_ptr<CMainTabPage::SchemaRead>>& reads)
{
    std::erase_if(reads, [](const std::shared_ptr<CMainTabPage::SchemaRead>& read) {
        if (!read->done.load())
            return false;
        read->thread.join();
        return true;
    });
}

} // namespace

CMainTabPage::~CMainTabPage()
{
    LetSchemaReadGo();
    DestroyPages();
}

void CMainTabPage::Create()
{
    m_strip = new CTabCtrlSP;
    m_strip->Create(rect(), this, kStripId);
    m_strip->SetItemSize(QSize(100, 64));
    m_strip->SetTabPosition(0);
    m_strip->SetBackgroundStyle(0);
    m_strip->SetTransparentColor(0x000000, true);
    m_strip->SetBackgroundColor(0xE2D4C0);
    m_strip->SetBorderStyle(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_strip);
    connect(m_strip, &CTabCtrlSP::Command, this, [this](int /*id*/, int code) {
        if (code == CTabCtrlSP::kCodeClicked)
            OnSelectTab();
    });

    const int kind = m_linkage ? m_linkage->GetKind() : 0;
    std::vector<HubPage*> pages;
    for (const HubPlan::Tab& tab : HubPlan::Tabs(kind)) {
        QWidget* widget = nullptr;
        HubPage* page = nullptr;
        if (tab.page == HubPageId::kNode) {
            m_node = new CNodeTabPage(m_host, m_strip);
            m_node->SetNewLinkage(0);
            m_node->SetHmiListChanged([this] { m_model.HmiListChanged(); });
            widget = m_node;
            page = m_node;
        } else if (tab.page == HubPageId::kRecipeSettings) {
            auto* recipe = new CRecipeSettingTabPage(m_host, m_strip);
            widget = recipe;
            page = recipe;
        } else if (tab.page == HubPageId::kRecipeCondition) {
            auto* condition = new CRecipeConditionTabPage(m_host, m_strip);
            widget = condition;
            page = condition;
        } else if (tab.page == HubPageId::kImageTransfer) {
            auto* image = new CImgTransferSettingTabPage(m_host, m_strip);
            widget = image;
            page = image;
        } else if (QWidget* alarm = CreateAlarmPage(tab.page, page)) {
            widget = alarm;
        } else if (tab.page == HubPageId::kDatabaseSettings && dynamic_cast<CDBRpc*>(m_linkage)) {
            auto* settings = new CODBCSettingTabPage(m_host, m_strip);
            settings->SetReadsSourceAtLoad(false);
            m_dbSettings = settings;
            widget = settings;
            page = settings;
        } else if (tab.page == HubPageId::kDbExAddress && dynamic_cast<CDBExRpc*>(m_linkage)) {
            auto* address = new CDBExAddressTabPage(m_host, m_strip);
            widget = address;
            page = address;
        } else if (tab.page == HubPageId::kDbExCondition && dynamic_cast<CDBExRpc*>(m_linkage)) {
            auto* condition = new CDBExConditionTabPage(m_host, m_strip);
            widget = condition;
            page = condition;
        } else if (tab.page == HubPageId::kAddress) {
            auto* address = new CAddressTabPage(m_host, m_strip);
            widget = address;
            page = address;
        } else if (tab.page == HubPageId::kCondition) {
            auto* condition = new CConditionTabPage(m_host, m_strip);
            widget = condition;
            page = condition;
        } else if (tab.page == HubPageId::kExcelSettings) {
            auto* settings = new CXLSettingTabPage(m_host, m_strip);
            widget = settings;
            page = settings;
        } else if (tab.page == HubPageId::kOutput) {
            auto* output = new COutputTabPage(m_host, m_strip);
            widget = output;
            page = output;
        } else {
            if (const auto& kindPage = m_host.Dialogs().kindPage)
                std::tie(widget, page) = kindPage(tab.page, m_linkage, m_strip);
            if (!widget || !page) {
                delete widget;
                auto* placeholder = new CPlaceholderPage(tab.page, m_strip);
                widget = placeholder;
                page = placeholder;
            }
        }
        m_pages.push_back(widget);
        pages.push_back(page);
        m_strip->AddItem(QString::fromLatin1(HubPlan::Caption(tab.position)), TabPicture(tab.position, *this), widget);
    }
    m_model.Build(m_linkage, pages);
    if (!m_pages.empty())
        m_strip->SelectItem(0);
    ReadTableColumns();
}

QWidget* CMainTabPage::CreateAlarmPage(HubPageId id, HubPage*& page)
{
    // Only a real alarm linkage has the sets and mail settings these pages edit.
    if (!dynamic_cast<CADRpc*>(m_linkage))
        return nullptr;
    switch (id) {
    case HubPageId::kMailServer: {
        auto* setting = new CAlarmSettingTabPage(m_host, m_strip);
        page = setting;
        return setting;
    }
    case HubPageId::kAlarmStatement: {
        auto* statements = new CAlarmAddressTabPage(m_host, m_strip);
        page = statements;
        return statements;
    }
    case HubPageId::kAlarmOutput: {
        auto* output = new CAlarmOutputTabPage(m_strip);
        page = output;
        return output;
    }
    default:
        return nullptr;
    }
}

void CMainTabPage::DestroyPages()
{
    m_model.Clear();
    for (QWidget* page : m_pages)
        delete page;
    m_pages.clear();
    m_node = nullptr;
    m_dbSettings = nullptr;
    delete m_strip;
    m_strip = nullptr;
}

void CMainTabPage::ReadTableColumns()
{
    // Both database kinds' pages offer the tables' columns; a project file need not list them.
    const int kind = m_linkage ? m_linkage->GetKind() : 0;
    if (kind != kLinkageDatabase && kind != kLinkageDatabaseEx)
        return;
    auto* database = dynamic_cast<CDBRpc*>(m_linkage);
    if (!database)
        return;
    // The logging kind's settings page offers the data source's tables as well.
    CDBRpc::SchemaRequest request = database->PrepareSchemaRead(false, m_dbSettings && kind == kLinkageDatabase);
    if (request.tables.empty() && !request.listTables)
        return;
    auto read = std::make_shared<SchemaRead>();
    read->serial = ++m_readSerial;
    read->linkage = m_linkage;
    read->request = std::move(request);
    read->hub = this;
    // A notice posted to a hub that is gone is dropped with it; one given up posts none.
    read->thread = std::thread([job = read] {
        job->worker = platform::CurrentThreadId();
        job->answer = CDBRpc::ReadSchema(job->request);
        job->done = true;
        job->finished.Set();
        job->waitOver.Set();
        std::lock_guard<std::mutex> lock(job->hubLock);
        if (CMainTabPage* hub = job->hub)
            QMetaObject::invokeMethod(hub, [hub, serial = job->serial] { hub->OnSchemaRead(serial); }, Qt::QueuedConnection);
    });
    m_read = std::move(read);
}

void CMainTabPage::OnSchemaRead(unsigned serial)
{
    if (!m_read || m_read->serial != serial || m_finishing)
        return; // an answer for a read given up, one taken already, or one a check waits for
    // A page waiting for its own read of the data source (a button's) is on the stack: the
    // answer is taken after it.
    if (m_host.IsWaitingForDatabase()) {
        QMetaObject::invokeMethod(this, [this, serial] { OnSchemaRead(serial); }, Qt::QueuedConnection);
        return;
    }
    if (m_read->thread.joinable())
        m_read->thread.join();
    const std::shared_ptr<SchemaRead> read = std::move(m_read);
    auto* database = dynamic_cast<CDBRpc*>(m_linkage);
    if (!database || read->linkage != m_linkage)
        return;
    const CDBRpc::SchemaAnswer& answer = read->answer;
    if (!answer.read) {
        // Both texts first: the hub may be gone when the first box closes.
        const std::string warning =
            m_host.LoadText(kOpenDatabaseFailText) + "\n(" + read->request.dsn + ": " + answer.reason + ")";
        if (!answer.error.empty())
            platform::Ui().ShowMessage(answer.error, "Error", platform::kMbIconError);
        platform::Ui().ShowMessage(warning, "Warning", platform::kMbIconWarning);
        return;
    }
    // The answer fills the lists the pages offer; what was typed meanwhile is kept through the
    // reload.
    m_model.KeepCurrentEdits();
    database->ApplySchemaRead(read->request, answer);
    if (m_dbSettings && read->request.listTables && read->request.dsn == database->GetDsn())
        m_dbSettings->SetSourceTables(answer.tableNames);
    m_model.ReloadLinkagePages();
}

void CMainTabPage::LetSchemaReadGo()
{
    if (!m_read)
        return;
    const std::shared_ptr<SchemaRead> read = std::move(m_read);
    {
        std::lock_guard<std::mutex> lock(read->hubLock);
        read->hub = nullptr;
    }
    // A read that waits on sockets ends at once when they are shut down; any other (a locked
    // SQLite file) goes on until its time-out, on its own.
    if (const int id = read->worker.load(); id && !read->done.load())
        platform::ShutDownSocketsWaitedOn(id);
    ReadsLeft& left = Left();
    std::lock_guard<std::mutex> lock(left.lock);
    JoinEndedReads(left.reads);
    left.reads.push_back(read);
    JoinEndedReads(left.reads);
}

bool CMainTabPage::EndReadsLeftGoing(const WaitDeadline& deadline)
{
    ReadsLeft& left = Left();
    std::vector<std::shared_ptr<SchemaRead>> reads;
    {
        std::lock_guard<std::mutex> lock(left.lock);
        reads.swap(left.reads);
    }
    bool allEnded = true;
    for (const std::shared_ptr<SchemaRead>& read : reads) {
        // Its sockets are shut down again for each call it goes on to, until it is done.
        while (!read->finished.Wait(std::min<uint32_t>(deadline.RemainingMs(), 50))) {
            if (deadline.Passed())
                break;
            if (const int id = read->worker.load())
                platform::ShutDownSocketsWaitedOn(id);
        }
        if (read->done.load()) {
            read->thread.join();
        } else {
            // It keeps its own share of the read; the process ends under it.
            read->thread.detach();
            allEnded = false;
        }
    }
    if (!allEnded)
        WriteRpcLog("A read of a data source's tables was still going at the end");
    return allEnded;
}

bool CMainTabPage::WaitForSchemaAnswer(uint32_t ms) const
{
    return m_read && m_read->finished.Wait(ms);
}

size_t CMainTabPage::ReadsLeftGoing()
{
    ReadsLeft& left = Left();
    std::lock_guard<std::mutex> lock(left.lock);
    JoinEndedReads(left.reads);
    return left.reads.size();
}

void CMainTabPage::SetLinkage(CCRpc* linkage)
{
    LetSchemaReadGo();
    m_linkage = linkage;
    ReadTableColumns();
    m_model.SetLinkage(linkage);
}

bool CMainTabPage::FinishSchemaRead()
{
    if (!m_read)
        return true;
    // The read is bounded by the linkage's time-outs; the window goes on answering meanwhile, and
    // Cancel ends the wait at once, shutting down the sockets the read waits on. The answer is
    // taken here, and the notice it posted finds nothing left to take.
    const std::shared_ptr<SchemaRead> read = m_read;
    m_finishing = true;
    const bool finished = m_host.WaitForDatabase(
        "Reading the tables of the data source " + read->request.dsn + " ...", [read] { read->waitOver.Wait(); },
        [read] {
            read->waitOver.Set();
            if (const int id = read->worker.load())
                platform::ShutDownSocketsWaitedOn(id);
        });
    m_finishing = false;
    if (!finished || !read->done.load()) {
        if (m_read == read)
            LetSchemaReadGo();
        return false;
    }
    OnSchemaRead(read->serial);
    return true;
}

bool CMainTabPage::Validate()
{
    // A check right after the open (an autorun's Run, a quick Save) compares the pages with the
    // data source: it needs the columns the read brings, not the empty lists before them.
    if (!FinishSchemaRead())
        return false;
    return m_model.Validate();
}

void CMainTabPage::SaveToLinkage()
{
    m_model.SaveToLinkage();
}

QWidget* CMainTabPage::GetPage(int index) const
{
    return index >= 0 && index < static_cast<int>(m_pages.size()) ? m_pages[static_cast<size_t>(index)] : nullptr;
}

void CMainTabPage::OnSelectTab()
{
    if (!m_strip)
        return;
    const int wanted = m_strip->GetSelectedItem();
    // The strip shows the current tab until its page has committed.
    m_strip->SelectItem(m_model.CurrentTab());
    if (wanted >= 0 && m_model.SelectTab(wanted))
        m_strip->SelectItem(wanted);
    m_host.RefreshMenuBar();
}

void CMainTabPage::keyPressEvent(QKeyEvent* event)
{
    // Escape never closes or leaves the settings.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
