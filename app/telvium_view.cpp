/*
 * Keeps at most one settings hub, for the linkage now chosen, and serves as the host its pages
 * call back into. ShowLinkage decides whether the hub is kept, rebuilt or removed, and the other
 * linkage calls act on whatever hub it left. Without a hub the check passes and the stores do
 * nothing. Host calls that need the program look up the frame anew each time; with no frame they
 * fall back to the PageHost base, return an empty value or do nothing.
 */
#include "app/telvium_view.h"

#include <QPixmap>
#include <QVBoxLayout>

#include "app/main_frame.h"
#include "app/pictures.h"
#include "app/project_tree.h"
#include "app/scan_time_dialog.h"
#include "app/trigger_warning_dialog.h"
#include "linkage/ccrpc.h"
#include "linkages/database/db_ex_rpc.h"
#include "ui/kindpages/db_list_tab_page.h"
#include "ui/pages/condition_page_model.h"
#include "platform/ui_hooks.h"
#include "ui/pages/main_tab_page.h"

namespace {
constexpr int kOdbcUpdateText = 232;
}

// Fills only the entries still empty, so dialogs a caller supplied stay in force. The kindPage
// entry captures this view, so a set filled here must not be called after the view is gone.
void CTelviumView::AddProgramDialogs(PageDialogs& dialogs)
{
    // The build stops if the page's and the dialog's shortest times ever drift apart.
    static_assert(ConditionPageModel::kMinimumScanMs == ScanTime::kMinimumMs, "one floor for every schedule");
    if (!dialogs.scanTime)
        dialogs.scanTime = [](QWidget* parent, long long& ms) {
            CScanTimeDialog dialog(nullptr, parent);
            dialog.SetTime(ms);
            if (dialog.exec() != QDialog::Accepted)
                return false;
            // The caller's value is written only after OK; a cancelled dialog leaves it as it was.
            ms = dialog.GetTime();
            return true;
        };
    if (!dialogs.warnTriggers)
        dialogs.warnTriggers = [](QWidget* parent, const std::string& hmi) {
            CTriggerWarningDialog dialog(nullptr, parent);
            dialog.SetText(hmi);
            dialog.exec();
            return dialog.ShowAgain() != 0;
        };
    // The hub sits below the kinds' own pages, so the program hands them in.
    if (!dialogs.kindPage)
        dialogs.kindPage = [this](HubPageId id, CCRpc* linkage, QWidget* parent) -> std::pair<QWidget*, HubPage*> {
            // The second cast turns away a linkage that is a CDBExRpc as well; it gets the null
            // pair below, as every other page id does.
            if (id == HubPageId::kSqlBrowser && dynamic_cast<CDBRpc*>(linkage) && !dynamic_cast<CDBExRpc*>(linkage)) {
                auto* browser = new CDBListTabPage(parent);
                // The browser's query waits behind the frame's busy window, which can cancel it.
                browser->SetDatabaseWait(DatabaseWait());
                // One object fills both places: the widget to show and the page interface to
                // drive.
                return {browser, browser};
            }
            return {nullptr, nullptr};
        };
}

void CTelviumView::SetPageDialogs(PageDialogs dialogs)
{
    // The gaps are filled before the move, so m_dialogs never holds the incomplete set.
    AddProgramDialogs(dialogs);
    m_dialogs = std::move(dialogs);
}

CTelviumView::CTelviumView(QWidget* parent) : QWidget(parent), m_dialogs(PageDialogs::Defaults())
{
    // Whatever Defaults() already set wins, since only empty entries are filled.
    AddProgramDialogs(m_dialogs);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
}

CTelviumView::~CTelviumView()
{
    // The hub holds this view as its host, so it goes while the view is whole. Left to QWidget's
    // destructor, it would outlive m_dialogs and the PageHost part.
    DestroyHub();
}

CMainFrame* CTelviumView::Frame() const
{
    // Null when the top-level window is not a CMainFrame, so callers must test the result.
    return qobject_cast<CMainFrame*>(window());
}

void CTelviumView::DestroyHub()
{
    delete m_hub;
    m_hub = nullptr;
}

void CTelviumView::ShowLinkage(CCRpc* linkage)
{
    if (!linkage) {
        DestroyHub();
        m_linkage = nullptr;
        return;
    }
    // The hub stays while the kind does; it binds to the new linkage and loads again.
    if (m_hub && m_linkage && m_linkage->GetKind() == linkage->GetKind()) {
        m_linkage = linkage;
        m_hub->SetLinkage(linkage);
        return;
    }
    DestroyHub();
    m_linkage = linkage;
    // The view is passed twice, as the host for callbacks and as the parent widget.
    m_hub = new CMainTabPage(*this, this);
    m_hub->AttachLinkage(linkage);
    m_hub->Create();
    layout()->addWidget(m_hub);
    // A child added to a parent that is already visible stays hidden until it is shown.
    m_hub->show();
}

// Call this before the linkage is deleted: a stale m_linkage would be read at the next
// ShowLinkage. Any other linkage leaves the pages alone.
void CTelviumView::ForgetLinkage(const CCRpc* linkage)
{
    if (m_linkage == linkage)
        ShowLinkage(nullptr);
}

bool CTelviumView::ValidateLinkage()
{
    return !m_hub || m_hub->Validate();
}

void CTelviumView::CommitLinkage()
{
    if (m_hub)
        m_hub->SaveToLinkage();
}

void CTelviumView::KeepShownEdits()
{
    if (m_hub)
        m_hub->KeepCurrentEdits();
}

bool CTelviumView::ConfirmOdbcUpdate(const CCRpc& linkage)
{
    // Linkages are compared by address; if this one's pages are not shown, there is nothing to ask
    // or store.
    if (!m_hub || m_linkage != &linkage)
        return true;
    if (platform::Ui().ShowMessage(LoadText(kOdbcUpdateText), "Warning", platform::kMbOkCancel) != platform::kIdOk)
        return false;
    // What was typed on the pages goes into the linkage before the pages load again.
    if (!ValidateLinkage())
        return false;
    // Reached only after OK and a passed check, so refused pages are not stored.
    CommitLinkage();
    return true;
}

QString CTelviumView::PageText() const
{
    return m_linkage ? QString::fromStdString(m_linkage->GetLinkageName()) : QString();
}

std::string CTelviumView::LoadText(int id)
{
    CMainFrame* frame = Frame();
    // The qualified call reaches the base version; a plain LoadText(id) would call this override
    // again without end.
    return frame ? frame->App().LoadText(id) : PageHost::LoadText(id);
}

bool CTelviumView::RunBehindBusyWindow(const std::string& text, const std::function<void()>& work,
                                       const std::function<void()>& cancel)
{
    CMainFrame* frame = Frame();
    return frame ? frame->Run().WaitForWorker(text, work, cancel) : PageHost::RunBehindBusyWindow(text, work, cancel);
}

char CTelviumView::CsvSeparator()
{
    CMainFrame* frame = Frame();
    return frame ? frame->App().GetCSVSeparator() : PageHost::CsvSeparator();
}

void CTelviumView::RefreshMenuBar()
{
    if (CMainFrame* frame = Frame())
        frame->UpdateCommandStates();
}

void CTelviumView::SetHmiText(const CCRpc& linkage, const CHmi& hmi, const std::string& text)
{
    if (CMainFrame* frame = Frame())
        if (CProjectTreeWnd* tree = frame->GetProjectTree())
            tree->SetHmiText(linkage, hmi, text);
}

std::string CTelviumView::ProjectName()
{
    CMainFrame* frame = Frame();
    return frame ? frame->App().GetProjectName() : std::string();
}

void CTelviumView::UpdateProjectTree()
{
    if (CMainFrame* frame = Frame())
        if (CProjectTreeWnd* tree = frame->GetProjectTree())
            tree->UpdateProjectTree();
}

QPixmap CTelviumView::WizardPicture(WizardPictureId id, bool database)
{
    return pictures::WizardPicture(id, database);
}

const PageDialogs& CTelviumView::Dialogs()
{
    return m_dialogs;
}

std::vector<AddressBookEntry> CTelviumView::AddressBook()
{
    CMainFrame* frame = Frame();
    return frame ? frame->App().GetAddressBook() : PageHost::AddressBook();
}

bool CTelviumView::StoreAddressBook(const std::vector<AddressBookEntry>& book)
{
    CMainFrame* frame = Frame();
    // Only a result of exactly 1 counts as stored.
    return frame ? frame->App().ReplaceAddressBook(book) == 1 : PageHost::StoreAddressBook(book);
}
