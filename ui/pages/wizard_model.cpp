/*
 * Drives a wizard's pages without any widgets, and holds the rules its steps share for naming,
 * adding and checking linkages. WizardModel calls the pages' hooks and keeps the state of the
 * Back, Next and Finish buttons; a hook that refuses stops the move. Pages are added first, then
 * Start() shows the first one, and Next(), Back() and Finish() work from the active page. The
 * other functions build the resulting linkage and put it into the project, or check one step's
 * input.
 */
#include "ui/pages/wizard_model.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>

#include "linkage/project.h"
#include "linkages/database/db_rpc.h"
#include "linkages/excel/xl_rpc.h"
#include "platform/folders.h"
#include "platform/ui_hooks.h"
#include "ui/pages/node_page_model.h"

// Only the pointer is kept, so the page must outlive its use here. Both lists grow together,
// because a page and its created flag share one index.
void WizardModel::AddPage(WizardPageHooks* page)
{
    m_pages.push_back(page);
    m_created.push_back(false);
}

bool WizardModel::IsCreated(int index) const
{
    return index >= 0 && index < PageCount() && m_created[static_cast<size_t>(index)];
}

// Creates the page on its first visit, then asks the old page to let go, and only then switches. A
// refusal at either point leaves the old page active. If the old page refuses, the new one still
// counts as created, so Finish() and Cancel() will ask it too.
bool WizardModel::Activate(int index)
{
    if (index < 0 || index >= PageCount())
        return false;
    WizardPageHooks* page = m_pages[static_cast<size_t>(index)];
    if (!m_created[static_cast<size_t>(index)]) {
        if (!page->OnCreatePage())
            return false;
        m_created[static_cast<size_t>(index)] = true;
    }
    if (m_active >= 0 && m_active != index && !m_pages[static_cast<size_t>(m_active)]->OnKillActive())
        return false;
    m_active = index;
    page->OnSetActive();
    return true;
}

// A single page offers Finish at once; with two or more, Finish waits until the last page is
// reached.
bool WizardModel::Start()
{
    if (m_pages.empty())
        return false;
    if (PageCount() < 2) {
        m_finish = true;
        m_next = false;
    } else {
        m_finish = false;
        m_next = true;
    }
    m_back = false;
    return Activate(0);
}

// The buttons change only after the move has succeeded. With three pages, going from index 1 to 2
// turns Next off and Finish on.
bool WizardModel::Next()
{
    if (m_active < 0 || !m_next || m_pages[static_cast<size_t>(m_active)]->OnWizardNext() == kStay)
        return false;
    if (!Activate(m_active + 1))
        return false;
    if (m_active == PageCount() - 1) {
        m_next = false;
        m_finish = true;
    }
    m_back = true;
    return true;
}

bool WizardModel::Back()
{
    if (m_active <= 0 || m_pages[static_cast<size_t>(m_active)]->OnWizardBack() == kStay)
        return false;
    if (!Activate(m_active - 1))
        return false;
    // Finish goes off only on the first page. With three pages, going back from the last to the
    // middle one leaves it on.
    if (m_active == 0) {
        m_back = false;
        m_finish = false;
    }
    m_next = true;
    return true;
}

bool WizardModel::Finish()
{
    if (m_active < 0 || !m_finish)
        return false;
    WizardPageHooks* shown = m_pages[static_cast<size_t>(m_active)];
    // The shown page keeps what it shows only on Next: without this, edits made after a Back
    // would be lost and the linkage built from what the page held before.
    if (shown->OnWizardNext() == kStay || !shown->OnKillActive())
        return false;
    // Pages never visited are skipped. The first refusal ends the loop, but the pages before it
    // have already run OnWizardFinish() and will run it again on the next try.
    for (int i = 0; i < PageCount(); ++i)
        if (m_created[static_cast<size_t>(i)] && !m_pages[static_cast<size_t>(i)]->OnWizardFinish())
            return false;
    return true;
}

// Each created page is asked in order, and the first that refuses keeps the wizard open.
bool WizardModel::Cancel()
{
    for (int i = 0; i < PageCount(); ++i)
        if (m_created[static_cast<size_t>(i)] && !m_pages[static_cast<size_t>(i)]->OnQueryCancel())
            return false;
    return true;
}

// Three linkages and the prefix "Log" give "Log4". The name comes from the count alone and may
// already be taken, which CheckName() finds out.
std::string LoggingWizardNames::ProposedName(const CProject& project, const std::string& prefix)
{
    return prefix + std::to_string(project.GetLinkageCount() + 1);
}

// Names are compared exactly, so upper and lower case make different names.
bool LoggingWizardNames::CheckName(const CProject& project, const std::string& name, const std::string& duplicateText)
{
    bool taken = false;
    for (int i = 0; i < project.GetLinkageCount(); ++i)
        if (const CCRpc* linkage = project.GetLinkage(i); linkage && linkage->GetLinkageName() == name)
            taken = true;
    // A name the tree could not find again, or one a descriptor could not carry, is refused
    // like a duplicate.
    if (!taken && NodePageModel::IsValidHmiName(name))
        return true;
    platform::Ui().ShowMessage(duplicateText, "Warning", platform::kMbIconWarning);
    return false;
}

// Copies the scratch linkage as its concrete type, because a copy through the base class would
// lose the workbook or database part. Any other kind adds nothing and gives nullptr. The scratch
// object itself stays with the caller.
CCRpc* LoggingWizardNames::AddLinkage(CProject& project, const CCRpc& scratch, const std::string& name)
{
    std::unique_ptr<CCRpc> linkage;
    if (const auto* workbook = dynamic_cast<const CXLRpc*>(&scratch))
        linkage = std::make_unique<CXLRpc>(*workbook);
    else if (const auto* database = dynamic_cast<const CDBRpc*>(&scratch))
        linkage = std::make_unique<CDBRpc>(*database);
    return linkage ? AddWizardLinkage(project, std::move(linkage), name) : nullptr;
}

// The linkage must not be null, and its name is taken unchecked. It is made active if no linkage
// in the project is; otherwise its own flag stays as it came.
CCRpc* AddWizardLinkage(CProject& project, std::unique_ptr<CCRpc> linkage, const std::string& name)
{
    bool anyActive = false;
    for (int i = 0; i < project.GetLinkageCount(); ++i)
        if (const CCRpc* other = project.GetLinkage(i); other && other->GetActiveFlag() != 0)
            anyActive = true;
    linkage->SetLinkageName(name);
    if (!anyActive)
        linkage->SetActiveFlag(1);
    linkage->SetModified(1);
    // Taken before the move empties the unique_ptr. The project owns the object from then on.
    CCRpc* added = linkage.get();
    project.AddLinkage(std::move(linkage));
    return added;
}

void LogSettingStep::SetDefaults(CXLRpc& linkage, const std::string& documents)
{
    linkage.SetLogSheetCond(0);
    // With an error code the check does not throw; a folder that cannot be examined counts as
    // missing, and the application data folder is used instead.
    std::error_code ec;
    if (!documents.empty() && std::filesystem::is_directory(documents, ec))
        linkage.SetOutputFilePath(documents);
    else
        linkage.SetOutputFilePath(platform::AppDataFolder().string());
}

bool LogSettingStep::ConfirmExit(const std::string& text)
{
    return platform::Ui().ShowMessage(text, "Warning", platform::kMbYesNo | platform::kMbIconQuestion) ==
           platform::kIdYes;
}

// Returns 0 when the step is complete, else the number of the text to show. A new file needs a
// name with more than spaces and tabs; an existing one must be a regular file.
int TemplateStep::Check() const
{
    if (newFile)
        return name.find_first_not_of(" \t") == std::string::npos ? kNoNameText : 0;
    std::error_code ec;
    return path.empty() || !std::filesystem::is_regular_file(path, ec) ? kNoFileText : 0;
}

std::filesystem::path TemplateStep::NewFilePath(const std::filesystem::path& folder) const
{
    std::string file = name;
    // A slash would be read as a folder, so "a/b" becomes "a_b.xlsx" in the given folder.
    std::replace(file.begin(), file.end(), '/', '_');
    return folder / (file + ".xlsx");
}
