// Where the program's files live: the per-user folder, the program folder, the private temp folder.
#pragma once
#include <filesystem>
#include <string_view>
#include <sys/types.h>

namespace platform {

// Names of the per-user folder below the application-data folder.
inline constexpr std::string_view kCompanyFolder = "Tovra Industrial Automation";
inline constexpr std::string_view kProductFolder = "QZM Telvium";
inline constexpr std::string_view kVersionText = "1.00.21";

// $XDG_DATA_HOME, else $HOME/.local/share; created when missing. Empty when neither is known
// or the folder cannot be made.
std::filesystem::path AppDataFolder();
// <AppDataFolder>/Tovra Industrial Automation/QZM Telvium/1.00.21 (not created here).
std::filesystem::path UserFolder();

// The folder of the running executable (/proc/self/exe), unless a test set another.
std::filesystem::path ProgramFolder();
void SetProgramFolder(const std::filesystem::path& folder);

// One private folder per process (mkdtemp below $TMPDIR or /tmp), removed at exit.
std::filesystem::path PrivateTempFolder();

// A new file in `folder` named `prefix`, eight random letters or digits and `suffix`, created
// exclusively (never an existing file, nor through a link); open for writing, close-on-exec.
// The descriptor and `path`, or -1 with errno.
int CreateUniqueFile(const std::filesystem::path& folder, std::string_view prefix, std::string_view suffix,
                     mode_t mode, std::filesystem::path& path);

} // namespace platform
