// The open project as the application object owns it: its linkages in project order, the options
// of its [Application] section, its path and name and its modified flag; saved to and opened
// from .tdx files. The application object keeps the rest of what it owns (the mail address book,
// the language module, the run flags) beside it.
#pragma once
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "linkage/ccrpc.h"
#include "linkage/project_options.h"
#include "core/ptr_list.h"
#include "core/text_cursor.h"

class CProject;

// Reads a text of the older project layout (no "Version" near its start) into a new project:
// 1 when it was read, 0 when it is refused. The project is taken only on 1.
using OldProjectReader = std::function<int(CProject& project, TextCursor& cursor)>;

class CProject {
public:
    using LinkageList = PtrList<CCRpc>;
    using LinkagePosition = LinkageList::Position;

    // A project path has fewer characters than this.
    static constexpr size_t kMaxPathCharacters = 260;
    static constexpr std::string_view kSelectFileMessage = "Please select a file from disk !";
    static constexpr std::string_view kPathTooLongMessage = "The length of filepath must be less than %d";
    static constexpr std::string_view kOpenFailMessage = "Open File Fail!";

    CProject();
    ~CProject();
    CProject(const CProject&) = delete;
    CProject& operator=(const CProject&) = delete;

    // ---- Linkages (0-based indexes, project order; the project owns them) -------------------
    // Appends; gives the number of linkages before the append.
    int AddLinkage(std::unique_ptr<CCRpc> linkage);
    CCRpc* GetLinkage(int index) const { return m_linkages.GetAtIndex(index); }
    int GetLinkageCount() const { return m_linkages.GetCount(); }
    LinkagePosition GetLinkageHeadPosition() const { return m_linkages.GetHeadPosition(); }
    CCRpc* GetNextLinkage(LinkagePosition& position) const { return m_linkages.GetNext(position); }
    // Deletes every linkage in list order.
    void CloseProjectLinkages() { m_linkages.RemoveAll(); }
    // Deletes the linkage when it is one of the project's; 1 then, else 0.
    int RemoveLinkage(const CCRpc* linkage)
    {
        const LinkagePosition position = m_linkages.Find(linkage);
        if (!position)
            return 0;
        m_linkages.Detach(position);
        return 1;
    }

    // ---- Options, path and name ---------------------------------------------------------------
    ProjectOptions& Options() { return m_options; }
    const ProjectOptions& Options() const { return m_options; }
    // The full path of the project file (UTF-8); empty for a project never saved.
    const std::string& GetProjectPath() const { return m_path; }
    void SetProjectPath(std::string_view path) { m_path = path; }
    // The file name of the path without folder and extension.
    const std::string& GetProjectName() const { return m_name; }
    void SetProjectNameFromPath(std::string_view path);
    // The `Version` text of the file the project was opened from; empty for a new project.
    const std::string& GetVersionText() const { return m_versionText; }
    void SetVersionText(std::string_view text) { m_versionText = text; }

    // ---- Modified flags -----------------------------------------------------------------------
    // The project's own flag (the document's) and the linkages' flags are kept apart; the
    // project counts as changed when any of them is set.
    int GetModifiedFlag() const { return m_modified; }
    void SetModifiedFlag(int flag) { m_modified = flag; }
    bool IsModified() const;
    // Clears the flag of every linkage and the project's own.
    void ClearModified();

    // ---- Project files ------------------------------------------------------------------------
    // The whole settings text: [Application], every linkage's sections in project order, [END].
    // 0 when the text could not be held. The writers' own results are not failures: a linkage
    // without HMIs gives 0 from WriteHmiSchemes, and a line that cannot be read back as one line
    // is left out by its writer.
    int BuildSettingsText(std::string& text);
    // Writes the project to `target` through a temporary file beside it that is renamed over it.
    // 1, or 0 when the text could not be built or the file not written: the old file then stays
    // as it was, and so do the modified flags. With `clearModified` (a plain Save, not Save As)
    // a successful save clears every modified flag.
    int SaveProject(const std::filesystem::path& target, bool clearModified = false);
    // Reads a project file into a new project and takes it in place of this one only when the
    // whole file was read: linkages, options, version, path and name (from `path`), with every
    // modified flag clear. 0 when the path is refused, the file cannot be read or unpacked, is
    // not a project of ours, comes from a newer program, names an unknown controller or is
    // damaged; this project, its path and the decimal point of the formatters then stay as they
    // were. Shows the wait cursor while it works.
    int OpenProject(const std::filesystem::path& path);
    // The path checks and the file read of an open, with their messages: an empty path, one of
    // kMaxPathCharacters or more, a file that cannot be read or unpacked. 1 and the unpacked,
    // unscrambled text, else 0 with `text` untouched.
    static int ReadCheckedProjectFile(const std::filesystem::path& path, std::string& text);
    // The same from the unpacked, unscrambled settings text (`path` becomes the project path).
    int OpenProjectText(std::string_view text, std::string_view path);
    // Makes the folder of a new project with every missing level: 1 when it exists afterwards.
    static int MakeDirectoryPath(const std::filesystem::path& folder);

    // Replaces the reader of older project texts (OpenOldProject); an empty one restores it.
    static void SetOldProjectReader(OldProjectReader reader);

    // Exchanges everything a project file carries: linkages, options, version, path, name and
    // the project's own modified flag.
    void Swap(CProject& other);

private:
    LinkageList m_linkages;
    ProjectOptions m_options;
    std::string m_path;
    std::string m_name;
    std::string m_versionText;
    int m_modified = 0;
    // The size of the last text built or opened: room for the next one is made at once.
    size_t m_textSizeHint = 0;
};
