// Shortcuts that start the program: freedesktop desktop entries ("<name>.desktop") in the
// autostart folder, which the desktop session starts at log-in, or in the user's desktop folder.
// The entry's Exec line is quoted by the Desktop Entry rules, so paths with blanks, quotes,
// backslashes, dollars or percent signs reach the program as they are.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace shell_shortcut {

// The file name extension of an entry.
inline constexpr std::string_view kEntryExtension = ".desktop";

// One argument as the Exec line takes it: double-quoted when it holds a reserved character
// (blank, tab, newline, quotes, backslash, < > ~ | & ; $ * ? # ( ) `, or is empty), with the
// double quote, backtick, dollar and backslash escaped by a backslash inside the quotes; every
// '%' doubled, since a single one starts a field code.
std::string QuoteExecArgument(std::string_view argument);

// A value of type string: backslash, newline, tab and carriage return escaped (\\ \n \t \r),
// and a leading blank as \s so it is not taken for the blank after "=".
std::string EscapeValue(std::string_view value);

// The Exec value of a command: each argument quoted, separated by blanks, then escaped as a
// string value (quoting first, the string escapes over it, as readers undo them in the other
// order).
std::string ExecValue(const std::vector<std::string>& command);

// What a shortcut holds: the name shown, the program and its arguments, the folder it starts in.
struct ShortcutEntry {
    std::string name;
    std::vector<std::string> command; // the program first
    std::string workingFolder;        // empty: none
};

// The whole entry: "[Desktop Entry]" with Type, Version, Name, Exec, Path and Terminal.
std::string DesktopEntryText(const ShortcutEntry& entry);

// $XDG_CONFIG_HOME (when absolute), else $HOME/.config; empty when neither is known.
std::filesystem::path ConfigFolder();
// <config folder>/autostart: entries the session starts when the user logs in.
std::filesystem::path StartupFolder();
// The user's desktop: XDG_DESKTOP_DIR of <config folder>/user-dirs.dirs ("$HOME/..." or an
// absolute path), else $HOME/Desktop; empty when the home folder is unknown.
std::filesystem::path DesktopFolder();

// Whether a text can be a string value of an entry: UTF-8 (all an entry may hold), with no
// control character but the tab, newline and carriage return that the escapes stand for.
bool IsEntryText(std::string_view text);

// A shortcut name that makes exactly one file in the folder and can be the entry's Name: not
// empty, not "." or "..", no '/', entry text.
bool IsUsableName(std::string_view name);
// <folder>/<name>.desktop.
std::filesystem::path EntryPath(const std::filesystem::path& folder, std::string_view name);

// Writes `entry` to `path` as a desktop file: the folder made when missing, the text into a new
// file beside it, marked executable for whoever may read it (file managers launch only such
// desktop files), then renamed over whatever was at the path; a link there is replaced, never
// followed. 1 when the file holds the entry, else 0 with errno (EILSEQ: a value is no entry
// text).
int CreateShellShortcut(const ShortcutEntry& entry, const std::filesystem::path& path);

} // namespace shell_shortcut
