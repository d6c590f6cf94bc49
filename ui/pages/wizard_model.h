// The wizard frame without its window: the pages in order, which one is shown, which of Back,
// Next and Finish may be pressed, and what each button asks of the pages. A page window exists
// from its first showing on, so Finish and Cancel ask every page that was ever shown.
#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class CCRpc;
class CProject;
class CXLRpc;

// The hooks a wizard page answers; the defaults let every move pass.
class WizardPageHooks {
public:
    virtual ~WizardPageHooks() = default;
    // First showing; false leaves the previous page shown.
    virtual bool OnCreatePage() { return true; }
    // Leaving the page by any button; false keeps it.
    virtual bool OnKillActive() { return true; }
    // The page was shown.
    virtual void OnSetActive() {}
    // Cancel pressed; false keeps the wizard open.
    virtual bool OnQueryCancel() { return true; }
    // Back and Next: the page checks and stores what it shows; kStay keeps it.
    virtual int OnWizardBack() { return 1; }
    virtual int OnWizardNext() { return 1; }
    // Finish pressed, after the shown page stored what it shows; false keeps the wizard open.
    virtual bool OnWizardFinish() { return true; }
};

class WizardModel {
public:
    static constexpr int kStay = -1;

    // The pages in the order they are shown (not owned).
    void AddPage(WizardPageHooks* page);
    int PageCount() const { return static_cast<int>(m_pages.size()); }
    // The shown page's index, -1 before Start.
    int ActiveIndex() const { return m_active; }
    bool IsCreated(int index) const;

    // Shows the first page. False when it could not be created.
    bool Start();
    // The buttons. Next and Back give whether the shown page changed.
    bool Next();
    bool Back();
    // The shown page stores what it shows (as for Next), is left, then every page shown so far
    // agrees; true ends the wizard with everything stored. A Finish pressed on an earlier page
    // never drops what that page shows.
    bool Finish();
    // Every page shown so far agrees; true ends the wizard.
    bool Cancel();

    bool CanBack() const { return m_back; }
    bool CanNext() const { return m_next; }
    // Once the last page has been reached, also after Back from it.
    bool CanFinish() const { return m_finish; }

private:
    bool Activate(int index);

    std::vector<WizardPageHooks*> m_pages;
    std::vector<bool> m_created;
    int m_active = -1;
    bool m_back = false;
    bool m_next = false;
    bool m_finish = false;
};

// The logging wizards' linkage name: proposed, checked like the HMI names and the tree's
// renames, and the new linkage added from the scratch linkage the pages edited.
class LoggingWizardNames {
public:
    static constexpr int kDuplicateNameText = 172;
    static constexpr int kNameMax = 32;

    // `prefix` is the kind's default name ("Excel", "ODBC"): "<prefix><linkages + 1>".
    static std::string ProposedName(const CProject& project, const std::string& prefix);
    // 1 to 32 characters, none a descriptor reserves, no linkage with exactly this name;
    // otherwise message 172 (text given) shown as a warning.
    static bool CheckName(const CProject& project, const std::string& name, const std::string& duplicateText);
    // Appends a copy of the scratch linkage (a workbook or database logging linkage) under the
    // name, active when no linkage is; gives it, or null for another kind.
    static CCRpc* AddLinkage(CProject& project, const CCRpc& scratch, const std::string& name);
};

// Appends a wizard's new linkage to the project under the name, active when no linkage is;
// gives it.
CCRpc* AddWizardLinkage(CProject& project, std::unique_ptr<CCRpc> linkage, const std::string& name);

// The workbook wizard's last step, "Log Setting": what it starts with, and its question before
// the wizard is left once it was shown.
class LogSettingStep {
public:
    static constexpr int kExitQuestionText = 109;

    // "Repeat" when a sheet is full, and output into a folder that exists: `documents` when it
    // is one, else the per-user data folder.
    static void SetDefaults(CXLRpc& linkage, const std::string& documents);
    // Message 109 (text given); true when answered Yes.
    static bool ConfirmExit(const std::string& text);
};

// The workbook wizard's template step: a new workbook, or one of the user's files. No Qt.
class TemplateStep {
public:
    static constexpr int kNoNameText = 115;
    static constexpr int kNoFileText = 116;
    static constexpr int kNameMax = 27;
    static constexpr int kPathMax = 259;
    static constexpr const char* kDefaultName = "NewFile";

    bool newFile = true;
    std::string name = kDefaultName;
    std::string path;

    // 0 when the step may go on; else the message to show (caption "Error"): a new workbook
    // without a name, or a file that is not there.
    int Check() const;
    // Where the new workbook is kept in `folder`: its name (a path separator in it made "_")
    // with ".xlsx".
    std::filesystem::path NewFilePath(const std::filesystem::path& folder) const;
};
