// Shared file functions: folder chains, the recent-address history "domain.log" and the error box
// of the file routines.
#pragma once
#include <cerrno>
#include <deque>
#include <filesystem>
#include <string>
#include <string_view>

// Creates the folder with every missing level of its path. 1 when the path is a folder
// afterwards (also when it already was), 0 at the first level that cannot be made.
int CreateDirectoryChain(const std::filesystem::path& path);

// Replaces the file's contents so that a failure never costs the old contents: the bytes go
// to a new file beside it (".<name>.<random>"), are synced and renamed over it; an existing
// file's permission bits are kept. 1, or 0 with errno set and the old file untouched.
int ReplaceFileContents(const std::filesystem::path& path, std::string_view bytes);

// A new empty file in the process's private temp folder, "<prefix>XXXXXX<suffix>" with a unique
// middle; empty when it cannot be made.
std::filesystem::path MakeTempFile(std::string_view prefix, std::string_view suffix = {});
// The bytes into a new temp file as MakeTempFile names it; empty (and no file left) on failure.
std::filesystem::path WriteTempFile(std::string_view prefix, std::string_view suffix, std::string_view bytes);

// <per-user folder>/domain.log; empty when the per-user folder is unknown.
std::filesystem::path DomainLogPath();

// Rewrites the history file: each entry (UTF-8) in the code page, followed by CR LF. 1 / 0.
int SaveDomainLog(const std::deque<std::string>& history);
// Appends each line of the history file that ends with CR LF to `history`, in file order (a
// last line without CR LF is dropped); a missing file is created empty. 1 / 0.
int LoadDomainLog(std::deque<std::string>& history);

// The file routines' error box: caption "Error", error icon, the system's text of `error`.
void ShowLastErrorMessage(int error = errno);
