// What the runtime-shortcut dialog does, without its widgets: a desktop entry that starts the
// program with the open project and /Autorun, in the autostart folder (the project runs when the
// user's session starts) or on the desktop; its removal; and the log-in passwords the HMI
// password question uses unattended under /Autorun.
#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/shell_shortcut.h"

class CCRpc;
class CHmi;
class CTelviumApp;

class MakeShortcutModel {
public:
    static constexpr std::string_view kDefaultName = "QZM Telvium Runtime";
    static constexpr int kNameLimit = 32;
    static constexpr std::string_view kProgramName = "telvium";
    static constexpr std::string_view kAutorunArgument = "/Autorun";
    // Message texts by string id, and the ones without an id.
    static constexpr int kExistsText = 202;
    static constexpr int kInstalledText = 203;
    static constexpr int kRemovedText = 204;
    static constexpr int kRemoveQuestionText = 205;
    static constexpr int kBadNameText = 187;
    static constexpr std::string_view kNoProjectText = "The Project file is not exist !!";
    static constexpr std::string_view kInstallFailText = "Install runtime shortcut fail !";
    static constexpr std::string_view kUninstallFailText = "Uninstall runtime shortcut fail !";
    static constexpr const char* kNotEntryText =
        "A desktop entry holds UTF-8 text without control characters only, and %s is not such text.";

    enum class Place { kStartup, kDesktop };

    // One password row: an HMI that an active linkage uses and may connect to.
    struct Row {
        std::string linkage;
        std::string hmi;
        std::string password;
        CCRpc* owner = nullptr;
        CHmi* node = nullptr;
    };

    // The rows of every active linkage's used, connectable HMIs in project order, each with its
    // stored password.
    explicit MakeShortcutModel(CTelviumApp& app);

    std::string name{kDefaultName};
    Place place = Place::kStartup;
    std::vector<Row> rows;
    // Deletes the state files of the project's active Excel linkage (the Excel kind's own
    // step; the dialog gives it). Uninstall calls it whether or not a shortcut was removed.
    std::function<void(CCRpc& excel, const std::string& projectName)> deleteExcelState;

    // The folder of the chosen place and the entry of the typed name in it; empty when the home
    // folder is unknown.
    std::filesystem::path Folder() const;
    std::filesystem::path EntryPath() const;
    // The program, the open project's path and /Autorun, started in the program folder.
    shell_shortcut::ShortcutEntry Entry() const;

    // Writes the entry (asking first when one of the name is there) and then stores the
    // passwords. 1 when the entry was written; 0 when the user declined or it failed, with the
    // reason shown, and no password stored.
    int Install();
    // Removes the entry of the typed name after a question, then deletes the Excel state files.
    // 1 when an entry was removed.
    int Uninstall();
    // Each row's password into its node; a linkage whose node changed is marked modified, so
    // the passwords are saved with the project. The number of nodes changed.
    int StorePasswords();

private:
    bool CheckName(std::string_view failText) const;

    CTelviumApp& m_app;
};
