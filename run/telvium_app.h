// CTelviumApp: the application object's services over the open project: the linkage list with
// its lookups, the run rule, the mail address book, the project path, name and options, the
// message texts in the chosen language and the flags that start-up and Run keep.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/address_book_file.h"
#include "linkage/ccrpc.h"
#include "linkage/project.h"
#include "platform/dynamic_library.h"

class CTelviumApp {
public:
    using ADDRESSBOOKITEM = AddressBookEntry;

    static constexpr std::string_view kEnglish = "English";
    static constexpr int kRunRuleText = 174;

    CTelviumApp();
    ~CTelviumApp();
    CTelviumApp(const CTelviumApp&) = delete;
    CTelviumApp& operator=(const CTelviumApp&) = delete;

    CProject& Project() { return m_project; }
    const CProject& Project() const { return m_project; }

    // ---- Message texts ------------------------------------------------------------------------
    // The text of a string id from the language module, else from the built-in English table.
    // Each call gives its own copy, so two texts can be used in one expression.
    std::string LoadText(int id) const;
    // "English" uses the built-in table; another name loads "Language/<name>" of the program
    // folder. A module that does not load leaves the built-in table in use; the name is kept.
    void SetLanguage(std::string_view name);
    const std::string& GetLanguageName() const { return m_languageName; }
    bool HasLanguageModule() const { return m_languageModule.IsLoaded(); }

    // ---- Linkage list (project order; the project owns the linkages) ---------------------------
    CCRpc* GetLinkage(int index) const { return m_project.GetLinkage(index); }
    CCRpc* FindLinkageByName(std::string_view name) const;
    // The number of linkages before the append.
    int AddLinkage(std::unique_ptr<CCRpc> linkage) { return m_project.AddLinkage(std::move(linkage)); }
    int GetLinkageCount() const { return m_project.GetLinkageCount(); }
    // Deletes the linkage when it is in the list; nothing otherwise.
    void RemoveLinkage(const CCRpc* linkage);
    // Deletes every linkage and clears the image-transfer-running flag.
    void CloseProjectLinkages();
    CProject::LinkagePosition GetLinkageHeadPosition() const { return m_project.GetLinkageHeadPosition(); }
    CCRpc* GetNextLinkage(CProject::LinkagePosition& position) const { return m_project.GetNextLinkage(position); }
    // The first linkage whose active flag is not 0.
    CCRpc* GetFirstActiveLinkage() const;
    // The first linkage whose active flag is 1 and whose kind is `kind` (the ticks use it).
    CCRpc* GetActiveLinkageOfKind(int kind) const;
    CCRpc* GetFirstActiveExcelLinkage() const;
    // Each HMI that an active linkage uses and may connect to, with its linkage, in the
    // project's order: the rows of the questions for the HMIs' passwords.
    void ForEachLoginHmi(const std::function<void(CCRpc&, CHmi&)>& step) const;
    // 1 when at least one linkage is active and no two active linkages have the same kind;
    // otherwise 0, with string 174 shown unless the project has no linkage at all.
    int CheckRunRule() const;
    // Ends the workbook of every Excel linkage (its place in the project is its handle).
    void AbortExcelWorkbooks();
    // 1 when the application window of some Excel linkage is visible.
    int IsAnyExcelVisible() const;

    // ---- Address book ---------------------------------------------------------------------------
    // The book is read from its file in the per-user folder when the application starts, and the
    // file is rewritten after every change; a write that fails is shown and leaves the old file.
    void AddAddressBookItem(std::string_view name, std::string_view address);
    // nullptr past the end.
    const std::string* GetAddressBookName(int index) const;
    const std::string* GetAddressBookAddress(int index) const;
    int GetAddressBookCount() const { return static_cast<int>(m_addressBook.size()); }
    void ClearAddressBook();
    // The whole book replaced and written once; 1, or 0 when the file could not be written
    // (shown; the book held is the new one, the file the old one).
    int ReplaceAddressBook(std::vector<ADDRESSBOOKITEM> book);
    const std::vector<ADDRESSBOOKITEM>& GetAddressBook() const { return m_addressBook; }
    // Reads the book from its file in place of the one held. 1, or 0 (the book unchanged) for a
    // file that cannot be read or is damaged.
    int LoadAddressBook() { return LoadAddressBookFile(m_addressBook); }

    // ---- Project path, name, folder -------------------------------------------------------------
    void SetProjectPath(std::string_view path) { m_project.SetProjectPath(path); }
    const std::string& GetProjectPath() const { return m_project.GetProjectPath(); }
    void SetProjectNameFromPath(std::string_view path) { m_project.SetProjectNameFromPath(path); }
    const std::string& GetProjectName() const { return m_project.GetProjectName(); }
    // The path up to its last folder separator; the whole path when it has none.
    std::string GetProjectFolder() const;

    // ---- Project options ------------------------------------------------------------------------
    ProjectOptions& Options() { return m_project.Options(); }
    const ProjectOptions& Options() const { return m_project.Options(); }
    void SetDefaultOptions() { m_project.Options() = ProjectOptions{}; }
    void SetLocalHostPortNum(uint16_t port) { Options().LocalHostPortNum = port; }
    uint16_t GetLocalHostPortNum() const { return Options().LocalHostPortNum; }
    int GetSyncEnable() const { return Options().NeedSynchro; }
    int GetSyncFlags() const { return Options().SyncTiming; }
    void GetSyncTime(int& day, int& hour, int& minute) const;
    void SetSyncTime(int day, int hour, int minute);
    // Day x 86400000 + hour x 3600000 + minute x 60000 ms, in 64 bits so large settings never wrap.
    int64_t GetSyncPeriod() const;
    const std::string& GetSyncFromRpc() const { return Options().SyncFromRpc; }
    void SetSyncFromRpc(std::string_view name) { Options().SyncFromRpc = name; }
    const std::string& GetSyncFromHMI() const { return Options().SyncFromHMI; }
    void SetSyncFromHMI(std::string_view name) { Options().SyncFromHMI = name; }
    char GetDecimalPointSeparator() const { return Options().DecimalPointSeparator; }
    char GetCSVSeparator() const { return Options().CSVSeparator; }

    // ---- Flags and handles ----------------------------------------------------------------------
    int GetAutorun() const { return m_autorun; }
    void SetAutorun(int flag) { m_autorun = flag; }
    int GetRestartFlag() const { return m_restartFlag; }
    void SetRestartFlag(int flag) { m_restartFlag = flag; }
    const std::string& GetRestartProject() const { return m_restartProject; }
    void SetRestartProject(std::string_view path) { m_restartProject = path; }
    int GetImageTransferRunning() const { return m_imageTransferRunning; }
    void SetImageTransferRunning(int flag) { m_imageTransferRunning = flag; }
    // The module asked for the firmware an HMI needs ("GetHMIVersion"); not loaded unless a
    // firmware-version module was given.
    const platform::DynamicLibrary& GetHmiVersionModule() const { return m_hmiVersionModule; }
    bool LoadHmiVersionModule(const std::filesystem::path& path) { return m_hmiVersionModule.Load(path); }
    // The linkage a wizard is filling; the application owns it until it is handed over.
    CCRpc* GetPendingLinkage() const { return m_pendingLinkage.get(); }
    void SetPendingLinkage(std::unique_ptr<CCRpc> linkage) { m_pendingLinkage = std::move(linkage); }
    std::unique_ptr<CCRpc> TakePendingLinkage() { return std::move(m_pendingLinkage); }

private:
    int SaveAddressBook() const;

    CProject m_project;
    platform::DynamicLibrary m_languageModule;
    std::string m_languageName;
    std::vector<ADDRESSBOOKITEM> m_addressBook;
    std::unique_ptr<CCRpc> m_pendingLinkage;
    platform::DynamicLibrary m_hmiVersionModule;
    int m_autorun = 0;
    int m_restartFlag = 0;
    std::string m_restartProject;
    int m_imageTransferRunning = 0;
};
