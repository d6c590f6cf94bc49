#include "linkage/project.h"

#include <mutex>

#include "linkage/application_section.h"
#include "core/file_helpers.h"
#include "core/memory_file.h"
#include "linkage/project_container.h"
#include "linkage/old_project_reader.h"
#include "linkage/project_reader.h"
#include "core/rpc_log.h"
#include "core/settings_text.h"
#include "core/value_format.h"
#include "platform/text_encoding.h"
#include "platform/ui_hooks.h"

namespace fs = std::filesystem;

namespace {

// The two texts whose presence near the start tells a project of ours and its layout.
constexpr int kHeadSearchLength = 128;

struct OldReaderHolder {
    std::mutex mutex;
    OldProjectReader reader;
};

OldReaderHolder& OldReader()
{
    static OldReaderHolder holder;
    return holder;
}

void ShowError(std::string_view text, const char* caption)
{
    platform::Ui().ShowMessage(std::string(text), caption, platform::kMbIconError);
}

// A project that is not opened is always said so, in the log with its reason (an unattended
// start has no one to read a box) and to the user.
void ReportNotOpened(std::string_view path, std::string_view problem, std::string_view message, const char* caption)
{
    WriteRpcLog("Project open: " + std::string(path) + " not opened: " + std::string(problem));
    if (!message.empty())
        ShowError(message, caption);
}

} // namespace

CProject::CProject() = default;
CProject::~CProject() = default;

int CProject::AddLinkage(std::unique_ptr<CCRpc> linkage)
{
    const int before = m_linkages.GetCount();
    m_linkages.AddTail(std::move(linkage));
    return before;
}

void CProject::SetProjectNameFromPath(std::string_view path)
{
    m_name = fs::path(std::string(path)).stem().string();
}

bool CProject::IsModified() const
{
    if (m_modified)
        return true;
    LinkagePosition position = GetLinkageHeadPosition();
    while (position)
        if (const CCRpc* linkage = GetNextLinkage(position); linkage && linkage->IsModified())
            return true;
    return false;
}

void CProject::ClearModified()
{
    LinkagePosition position = GetLinkageHeadPosition();
    while (position)
        if (CCRpc* linkage = GetNextLinkage(position))
            linkage->SetModified(0);
    m_modified = 0;
}

void CProject::Swap(CProject& other)
{
    m_linkages.Swap(other.m_linkages);
    std::swap(m_options, other.m_options);
    m_path.swap(other.m_path);
    m_name.swap(other.m_name);
    m_versionText.swap(other.m_versionText);
    std::swap(m_modified, other.m_modified);
    std::swap(m_textSizeHint, other.m_textSizeHint);
}

int CProject::BuildSettingsText(std::string& text)
{
    MemoryFile memory(m_textSizeHint + m_textSizeHint / 16);
    std::FILE* file = memory.File();
    if (!file)
        return 0;
    WriteApplicationSection(file, m_options, m_path, m_name);
    LinkagePosition position = GetLinkageHeadPosition();
    while (position)
        if (CCRpc* linkage = GetNextLinkage(position))
            // A linkage that cannot write its section (its template unreadable) would be lost
            // from the file: nothing is written instead.
            if (linkage->WriteSettings(file) != 1)
                return 0;
    WriteFileLine(file, "[END]");
    std::string out;
    if (!memory.Take(out))
        return 0;
    m_textSizeHint = out.size();
    text.swap(out);
    return 1;
}

int CProject::SaveProject(const fs::path& target, bool clearModified)
{
    std::string text;
    if (!BuildSettingsText(text)) {
        WriteRpcLog("Project save: the settings text of " + target.string() + " could not be made");
        return 0;
    }
    FileReplacement how;
    if (!WriteProjectFile(target, text, kVersionedMagic, true, &how)) {
        WriteRpcLog("Project save: " + target.string() + " could not be written; " +
                    (how.damaged ? DamagedFileNote(how.written) : "the file stays as it was"));
        return 0;
    }
    if (how.throughLink)
        WriteRpcLog("Project save: " + target.string() + " is a link; saved to the file it names, " +
                    how.written.string());
    // Which way it was written: a save in place is not safe against a failure half-way.
    if (how.inPlace)
        WriteRpcLog("Project save: the folder of " + how.written.string() +
                    " allows no new file; the file was written in place");
    else
        WriteRpcLog("Project save: " + how.written.string() + " written through a new file renamed over it");
    if (clearModified)
        ClearModified();
    return 1;
}

int CProject::ReadCheckedProjectFile(const fs::path& path, std::string& text)
{
    const std::string pathText = path.string();
    if (pathText.empty()) {
        ReportNotOpened(pathText, "no file was named", kSelectFileMessage, "Error");
        return 0;
    }
    if (platform::Utf8ToUtf16(pathText).size() >= kMaxPathCharacters) {
        std::string message(kPathTooLongMessage);
        message.replace(message.find("%d"), 2, std::to_string(kMaxPathCharacters));
        ReportNotOpened(pathText, "the path is too long", message, "Warning");
        return 0;
    }
    std::string problem;
    if (!ReadProjectFile(path, text, true, &problem)) {
        ReportNotOpened(pathText, problem, kOpenFailMessage, "Error");
        return 0;
    }
    return 1;
}

int CProject::OpenProject(const fs::path& path)
{
    platform::WaitCursor wait;
    std::string text;
    if (!ReadCheckedProjectFile(path, text))
        return 0;
    return OpenProjectText(text, path.string());
}

int CProject::OpenProjectText(std::string_view text, std::string_view path)
{
    if (text.empty()) {
        ReportNotOpened(path, "its settings text is empty", kOpenFailMessage, "Error");
        return 0;
    }
    const int length = static_cast<int>(std::min<size_t>(text.size(), kHeadSearchLength));
    if (FindInBuffer(text, "Application", 0, length) < 0) {
        ReportNotOpened(path, "no \"Application\" near its start: not a project of this program", kOpenFailMessage,
                        "Error");
        return 0;
    }

    // The new project starts from the options of the open one: those the file does not name
    // keep their values.
    CProject fresh;
    fresh.m_options = m_options;
    // The reader sets the formatters' decimal point as it meets it; a refused file must not.
    const char decimalPoint = DecimalPointSeparator();

    int result = 0;
    if (FindInBuffer(text, "Version", 0, length) < 0) {
        OldProjectReader reader;
        {
            std::lock_guard lock(OldReader().mutex);
            reader = OldReader().reader;
        }
        TextCursor cursor(text);
        result = reader ? reader(fresh, cursor) : OpenOldProject(fresh, cursor);
    } else {
        ProjectReader reader(fresh);
        const ProjectTextRead read = reader.Read(text);
        result = read == ProjectTextRead::kOk ? 1 : 0;
        // A newer file has had its own box; any other failure says so as for a file that cannot
        // be unpacked.
        if (!result) {
            std::string message(read == ProjectTextRead::kRefused ? std::string_view() : kOpenFailMessage);
            if (read == ProjectTextRead::kUnsafe)
                message = reader.Problem() + " The project is not opened.";
            ReportNotOpened(path, reader.Problem(), message, "Error");
        }
    }
    if (!result) {
        SetDecimalPointSeparator(decimalPoint);
        return 0;
    }

    fresh.m_path = path;
    fresh.m_textSizeHint = text.size();
    fresh.SetProjectNameFromPath(path);
    fresh.ClearModified();
    Swap(fresh);
    // `fresh` now holds the old project, whose linkages go with it.
    return 1;
}

int CProject::MakeDirectoryPath(const fs::path& folder)
{
    return CreateDirectoryChain(folder);
}

void CProject::SetOldProjectReader(OldProjectReader reader)
{
    std::lock_guard lock(OldReader().mutex);
    OldReader().reader = std::move(reader);
}
