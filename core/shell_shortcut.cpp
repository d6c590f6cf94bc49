/*
 * Builds the text of a desktop entry, writes it to disk, and finds the folders such entries go to.
 * Text passes through two layers: arguments are quoted for Exec first, then the joined line is
 * escaped like the other string values. The folder functions read the environment on each call,
 * keep nothing between calls, and return an empty path for an unknown folder. CreateShellShortcut
 * checks the entry's texts before it touches the disk and reports failure through errno.
 */
#include "core/shell_shortcut.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "core/file_helpers.h"
#include "platform/folders.h"
#include "platform/text_encoding.h"

namespace fs = std::filesystem;

namespace shell_shortcut {

namespace {

constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
// These four are all in kReserved too, so an argument that needs a backslash is sure to get the
// quotes around it.
constexpr std::string_view kEscapedInQuotes = "\"`$\\";

std::string Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// The value of XDG_DESKTOP_DIR on one line of user-dirs.dirs, as the line's own quoting gives
// it; false when the line does not set it in the one form the file may use.
bool ReadDesktopLine(std::string_view line, const std::string& home, fs::path& folder)
{
    auto skipBlanks = [&line] {
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
    };
    skipBlanks();
    constexpr std::string_view key = "XDG_DESKTOP_DIR";
    if (line.substr(0, key.size()) != key)
        return false;
    line.remove_prefix(key.size());
    skipBlanks();
    if (line.empty() || line.front() != '=')
        return false;
    line.remove_prefix(1);
    skipBlanks();
    if (line.empty() || line.front() != '"')
        return false;
    line.remove_prefix(1);
    bool underHome = false;
    constexpr std::string_view homeVariable = "$HOME";
    if (line.substr(0, homeVariable.size()) == homeVariable) {
        underHome = true;
        line.remove_prefix(homeVariable.size());
        // The slash goes because joining an absolute path to the home folder would discard the
        // home folder: "$HOME/Work" leaves "Work", which is joined to the home folder below.
        if (!line.empty() && line.front() == '/')
            line.remove_prefix(1);
    } else if (line.empty() || line.front() != '/') {
        return false;
    }
    std::string value;
    bool closed = false;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) {
            value += line[++i];
        } else if (line[i] == '"') {
            closed = true;
            break;
        } else {
            value += line[i];
        }
    }
    // Text after the closing quote is ignored, but a line without one is refused and leaves
    // `folder` untouched.
    if (!closed)
        return false;
    if (!underHome) {
        folder = value;
    } else if (value.empty()) {
        folder = home;
    } else {
        folder = fs::path(home) / value;
    }
    return true;
}

} // namespace

std::string QuoteExecArgument(std::string_view argument)
{
    // Without quotes an empty argument would vanish between the blanks of the line.
    const bool quote = argument.empty() || argument.find_first_of(kReserved) != std::string_view::npos;
    std::string out;
    if (quote)
        out += '"';
    for (char c : argument) {
        // A percent sign is not in kReserved, so it does not by itself cause quotes: 50% becomes
        // 50%%.
        if (c == '%') {
            out += "%%";
            continue;
        }
        if (quote && kEscapedInQuotes.find(c) != std::string_view::npos)
            out += '\\';
        out += c;
    }
    if (quote)
        out += '"';
    return out;
}

std::string EscapeValue(std::string_view value)
{
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case ' ':
            out += i == 0 ? "\\s" : " ";
            break;
        default: out += c; break;
        }
    }
    return out;
}

std::string ExecValue(const std::vector<std::string>& command)
{
    std::string line;
    for (const std::string& argument : command) {
        if (!line.empty())
            line += ' ';
        line += QuoteExecArgument(argument);
    }
    // One backslash in an argument ends up as four: a\b is "a\\b" after quoting and "a\\\\b" after
    // the string escapes.
    return EscapeValue(line);
}

std::string DesktopEntryText(const ShortcutEntry& entry)
{
    std::string text = "[Desktop Entry]\n"
                       "Type=Application\n"
                       "Version=1.0\n";
    text += "Name=" + EscapeValue(entry.name) + "\n";
    text += "Exec=" + ExecValue(entry.command) + "\n";
    if (!entry.workingFolder.empty())
        text += "Path=" + EscapeValue(entry.workingFolder) + "\n";
    text += "Terminal=false\n";
    return text;
}

fs::path ConfigFolder()
{
    const std::string config = Environment("XDG_CONFIG_HOME");
    // A relative value is not to be used: the base directory rules ask for absolute paths.
    if (!config.empty() && config.front() == '/')
        return config;
    const std::string home = Environment("HOME");
    return home.empty() ? fs::path() : fs::path(home) / ".config";
}

fs::path StartupFolder()
{
    const fs::path config = ConfigFolder();
    return config.empty() ? fs::path() : config / "autostart";
}

fs::path DesktopFolder()
{
    const std::string home = Environment("HOME");
    if (home.empty())
        return {};
    fs::path folder = fs::path(home) / "Desktop";
    const fs::path config = ConfigFolder();
    if (config.empty())
        return folder;
    // A file that cannot be opened yields no lines, so the default set above stands; a line that
    // ReadDesktopLine refuses leaves the earlier choice in place.
    std::ifstream dirs(config / "user-dirs.dirs");
    std::string line;
    // The last line that sets it counts, as the desktop's own reader takes it.
    while (std::getline(dirs, line)) {
        fs::path named;
        if (ReadDesktopLine(line, home, named))
            folder = named;
    }
    return folder;
}

bool IsEntryText(std::string_view text)
{
    // A NUL is refused here; bytes from 0x80 up pass this loop and are judged by the round trip
    // below.
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\t' && c != '\n' && c != '\r') || byte == 0x7F)
            return false;
    }
    // Invalid sequences come back from the round trip as U+FFFD, so only UTF-8 comes back whole.
    return platform::Utf16ToUtf8(platform::Utf8ToUtf16(text)) == text;
}

bool IsUsableName(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           IsEntryText(name);
}

fs::path EntryPath(const fs::path& folder, std::string_view name)
{
    // The extension is appended as text, so a dot in the name stays: v1.2 gives v1.2.desktop.
    return folder / (std::string(name) + std::string(kEntryExtension));
}

int CreateShellShortcut(const ShortcutEntry& entry, const fs::path& path)
{
    if (path.empty() || !path.has_parent_path()) {
        errno = ENOENT;
        return 0;
    }
    bool fit = IsEntryText(entry.name) && IsEntryText(entry.workingFolder);
    for (const std::string& argument : entry.command)
        fit = fit && IsEntryText(argument);
    if (!fit) {
        errno = EILSEQ;
        return 0;
    }
    if (!CreateDirectoryChain(path.parent_path())) {
        if (errno == 0)
            errno = ENOTDIR;
        return 0;
    }
    // The new file lies beside the target because rename works only within one file system. It
    // replaces the name in one step, so a reader sees the old entry or the whole new one.
    fs::path temp;
    const int fd = CreateSiblingTemp(path, temp);
    if (fd < 0)
        return 0;
    // The mode of the entry it replaces (a file there, not what a link there names), else the
    // new file's own; executable for whoever may read it.
    struct stat info{};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        ::fstat(fd, &info);
    const mode_t mode = info.st_mode & 07777;
    const std::string text = DesktopEntryText(entry);
    // The read bits moved down two places become the execute bits: 0644 gives 0755 and 0600 gives
    // 0700. A short write counts as failure, and fsync comes before the rename so that the final
    // name is not given to text still waiting to reach the disk.
    bool ok = ::fchmod(fd, mode | ((mode & 0444) >> 2)) == 0 &&
              ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    // close stands first in the test so that the descriptor is released even when an earlier step
    // failed.
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(temp.c_str(), path.c_str()) == 0)
        return 1;
    // Kept before unlink, which may change errno; EIO is reported when errno was left at zero.
    const int error = errno;
    ::unlink(temp.c_str());
    errno = error ? error : EIO;
    return 0;
}

} // namespace shell_shortcut
