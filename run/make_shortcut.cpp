/*
 * Carries out the work of the runtime shortcut dialog on a desktop entry and on the HMIs'
 * passwords. The constructor copies names and passwords into rows; Install checks the project, the
 * name and both paths, asks before replacing, writes the entry and then calls StorePasswords.
 * Uninstall builds its path the same way, so it finds an entry only under the same name and place.
 * Rows hold plain pointers to linkages and HMIs, which must outlive the model.
 */
#include "run/make_shortcut.h"

#include <cerrno>
#include <cstring>
#include <system_error>
#include <unistd.h>

#include "run/telvium_app.h"
#include "core/text_table.h"
#include "hmi/hmi.h"
#include "platform/folders.h"
#include "platform/ui_hooks.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kCaption = "Telvium";

// Error 0 means a failure that left no reason; it is shown with the text of EIO. An empty path
// gets no line.
void ShowFailure(std::string_view head, const fs::path& path, int error)
{
    std::string text(head);
    if (!path.empty())
        text.append(1, '\n').append(path.string());
    text.append(1, '\n').append(std::strerror(error ? error : EIO));
    platform::Ui().ShowMessage(text, kCaption, platform::kMbIconError);
}

// symlink_status does not follow a link, so a dangling link of that name counts as there too. A
// status that can't be read counts as absent.
bool Exists(const fs::path& path)
{
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

} // namespace

MakeShortcutModel::MakeShortcutModel(CTelviumApp& app) : m_app(app)
{
    app.ForEachLoginHmi([this](CCRpc& linkage, CHmi& hmi) {
        rows.push_back({linkage.GetLinkageName(), hmi.GetName(), hmi.GetPassword(), &linkage, &hmi});
    });
}

fs::path MakeShortcutModel::Folder() const
{
    return place == Place::kStartup ? shell_shortcut::StartupFolder() : shell_shortcut::DesktopFolder();
}

fs::path MakeShortcutModel::EntryPath() const
{
    const fs::path folder = Folder();
    return folder.empty() ? fs::path() : shell_shortcut::EntryPath(folder, name);
}

shell_shortcut::ShortcutEntry MakeShortcutModel::Entry() const
{
    const fs::path program = platform::ProgramFolder();
    return {name,
            {(program / kProgramName).string(), m_app.GetProjectPath(), std::string(kAutorunArgument)},
            program.string()};
}

bool MakeShortcutModel::CheckName(std::string_view failText) const
{
    if (shell_shortcut::IsUsableName(name))
        return true;
    platform::Ui().ShowMessage(std::string(failText) + "\n" + m_app.LoadText(kBadNameText), kCaption,
                               platform::kMbIconError);
    return false;
}

int MakeShortcutModel::Install()
{
    const std::string& project = m_app.GetProjectPath();
    std::error_code ec;
    // The error_code overload keeps a file system error from throwing; a folder or an unreadable
    // file is refused like a missing one.
    if (project.empty() || !fs::is_regular_file(project, ec) || ::access(project.c_str(), R_OK) != 0) {
        platform::Ui().ShowMessage(std::string(kNoProjectText), kCaption, platform::kMbIconError);
        return 0;
    }
    if (!CheckName(kInstallFailText))
        return 0;
    // An entry holds nothing else: a path that is no entry text would make one that starts nothing.
    for (const auto& [text, what] : {std::pair<std::string, const char*>{project, "the project's path"},
                                     {platform::ProgramFolder().string(), "the program folder"}}) {
        if (!shell_shortcut::IsEntryText(text)) {
            platform::Ui().ShowMessage(std::string(kInstallFailText) + "\n" +
                                           FormatText(kNotEntryText, {what}),
                                       kCaption, platform::kMbIconError);
            return 0;
        }
    }
    const fs::path path = EntryPath();
    if (path.empty()) {
        ShowFailure(kInstallFailText, path, ENOENT);
        return 0;
    }
    if (Exists(path) &&
        platform::Ui().ShowMessage(m_app.LoadText(kExistsText), kCaption,
                                   platform::kMbYesNo | platform::kMbIconQuestion) != platform::kIdYes)
        return 0;
    // Cleared so that an errno left by earlier calls is not shown as the cause; if it is still 0
    // after a failure, ShowFailure falls back to EIO.
    errno = 0;
    if (!shell_shortcut::CreateShellShortcut(Entry(), path)) {
        ShowFailure(kInstallFailText, path, errno);
        return 0;
    }
    platform::Ui().ShowMessage(m_app.LoadText(kInstalledText), kCaption, platform::kMbIconInformation);
    StorePasswords();
    return 1;
}

int MakeShortcutModel::Uninstall()
{
    int removed = 0;
    if (CheckName(kUninstallFailText)) {
        const fs::path path = EntryPath();
        // With no entry there, neither the question nor a message appears and the result stays 0.
        if (!path.empty() && Exists(path) &&
            platform::Ui().ShowMessage(m_app.LoadText(kRemoveQuestionText), kCaption,
                                       platform::kMbYesNo | platform::kMbIconQuestion) == platform::kIdYes) {
            std::error_code ec;
            // Removes a link itself, not its target.
            if (fs::remove(path, ec)) {
                removed = 1;
                platform::Ui().ShowMessage(m_app.LoadText(kRemovedText), kCaption, platform::kMbIconInformation);
            } else {
                ShowFailure(kUninstallFailText, path, ec.value());
            }
        }
    }
    // Stands outside the name check, so a bad name does not skip it. deleteExcelState is tested
    // because calling an empty std::function throws.
    if (CCRpc* excel = m_app.GetFirstActiveExcelLinkage(); excel && deleteExcelState)
        deleteExcelState(*excel, m_app.GetProjectName());
    return removed;
}

int MakeShortcutModel::StorePasswords()
{
    int changed = 0;
    for (const Row& row : rows) {
        // The comparison keeps a linkage whose passwords were not edited from being marked
        // modified.
        if (!row.node || row.node->GetPassword() == row.password)
            continue;
        row.node->SetPassword(row.password);
        if (row.owner)
            row.owner->SetModified(1);
        ++changed;
    }
    return changed;
}
