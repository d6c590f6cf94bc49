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

// How ReplaceFileContents wrote (or failed to), for the callers' logs and messages.
struct FileReplacement {
    std::filesystem::path written; // the file written: the path, or the file its link names
    bool throughLink = false;      // the path was a symbolic link (which stays as it was)
    bool inPlace = false;          // written over the old bytes: the folder allows no new file
    bool damaged = false;          // failed after old bytes were written over: the file is neither
};

// Replaces the file's contents so that a failure never costs the old contents: the bytes go
// to a new file beside it (".<name>.<random>"), are synced and renamed over it; an existing
// file's permission bits are kept. A symbolic link is followed to the file it names, which is
// the one replaced. When the folder does not allow a new file (or the rename) but the file
// itself is writable, the bytes are written over the file in place and synced, after room for
// all of them was reserved: a full disk or a size limit fails with the file unchanged. On a
// copy-on-write file system (btrfs), where every block written over takes new room, that room is
// asked of the file system first and given back, which is a check and not a reservation: a writer
// that takes the room in between can still make the write fail part-way. Only a failure after
// that (an I/O error, or such a race) leaves the file damaged; `damaged` then says so and the RPC
// log names the file. Where no room can be reserved at all (a file system without fallocate and a
// file that may be written but not read) the bytes are written over it unreserved, and the RPC
// log says that a full disk would damage the file. 1, or 0 with errno set; `how` is filled
// either way.
int ReplaceFileContents(const std::filesystem::path& path, std::string_view bytes,
                        FileReplacement* how = nullptr);

// The sentence that tells the user the file was damaged by a failed write in place.
std::string DamagedFileNote(const std::filesystem::path& path);

// Appends the bytes to the file (made when missing) and syncs them to the disk. 1, or 0 with
// errno set; after a failure part of the bytes may be in the file.
int AppendFileContents(const std::filesystem::path& path, std::string_view bytes);

// A new file (mode 0666 less the umask) beside `target` under a name nobody else uses:
// ".<name>.<random>". Its descriptor, or -1 with errno set; `temp` names it.
int CreateSiblingTemp(const std::filesystem::path& target, std::filesystem::path& temp);

// Whether a new file can be made in the folder: 1 when a probe file could be made there (it is
// removed again), or 0 with errno set (ENOENT for a missing folder, ENOTDIR, EACCES, EROFS ...).
int FolderTakesNewFiles(const std::filesystem::path& folder);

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
// The history holds this many addresses at most.
inline constexpr size_t kDomainLogMax = 10;
// Moves `ip` to the end of the history, dropping the oldest entry when a new address would make
// more than kDomainLogMax, and rewrites the history file. 1 / 0 as SaveDomainLog.
int KeepInDomainLog(std::deque<std::string>& history, const std::string& ip);

// The file routines' error box: caption "Error", error icon, the system's text of `error`, and
// `more` on a line of its own when given.
void ShowLastErrorMessage(int error = errno, const std::string& more = {});
