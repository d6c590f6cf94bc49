/*
 * Reads a zip archive wholly into memory and writes one back, both as a list of name and bytes
 * pairs. Reading takes entries in directory order and checks each one's name, flags and declared
 * size against the caller's limits before inflating it, then checks the inflated bytes against the
 * declared size. Writing builds the archive in a temporary file beside the target and renames it
 * over the target as the last step, so a failure before that leaves the old file as it was. Both
 * report failure by returning false with a reason in the error string.
 */
#include "bridges/sheetbridge/zip_archive.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include <minizip/unzip.h>
#include <minizip/zip.h>

namespace sheetbridge {

// Accepts only relative names with forward slashes and no empty, "." or ".." segment, so a name
// cannot climb out of the package root. Backslash, colon and NUL are refused anywhere in the name.
bool SafeName(const std::string& name, size_t maxBytes)
{
    if (name.empty() || name.size() > maxBytes || name.front() == '/' || name.back() == '/')
        return false;
    if (name.find('\\') != std::string::npos || name.find('\0') != std::string::npos || name.find(':') != std::string::npos)
        return false;
    size_t start = 0;
    // The last segment sets start to size + 1, which ends the loop. For "xl/a.xml" (8 bytes) the
    // segments are "xl" and "a.xml", and start goes 0, 3, 9; "a//b" fails on its empty middle
    // segment.
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        std::string_view segment(name.data() + start, end - start);
        if (segment.empty() || segment == "." || segment == "..")
            return false;
        start = end + 1;
    }
    return true;
}

namespace {

// Closes the archive on every return path of ReadZip; the handle is null when opening failed.
struct UnzipCloser {
    unzFile file;
    ~UnzipCloser()
    {
        if (file)
            unzClose(file);
    }
};

} // namespace

// The entries are complete only when this returns true; after a failure the list may hold those
// read so far.
bool ReadZip(const std::filesystem::path& path, const ZipLimits& limits, ZipEntries& entries, std::string& error)
{
    entries.clear();
    std::error_code ec;
    auto fileSize = std::filesystem::file_size(path, ec);
    if (ec) {
        error = "cannot read the file";
        return false;
    }
    if (fileSize > limits.maxFileBytes) {
        error = "the file is too large";
        return false;
    }
    UnzipCloser zip{unzOpen64(path.c_str())};
    if (!zip.file) {
        error = "not a zip archive";
        return false;
    }
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(zip.file, &global) != UNZ_OK || global.number_entry > limits.maxEntries) {
        error = "too many entries or a damaged directory";
        return false;
    }
    std::set<std::string> seen;
    size_t total = 0;
    std::vector<char> nameBuffer(limits.maxNameBytes + 1);
    for (int rc = unzGoToFirstFile(zip.file); rc != UNZ_END_OF_LIST_OF_FILE; rc = unzGoToNextFile(zip.file)) {
        if (rc != UNZ_OK) {
            error = "damaged directory";
            return false;
        }
        if (entries.size() >= limits.maxEntries) {
            error = "too many entries";
            return false;
        }
        unz_file_info64 info{};
        // The library reports the name's full length even when it did not fit the buffer, so the
        // length must be checked before the name is built from it.
        if (unzGetCurrentFileInfo64(zip.file, &info, nameBuffer.data(), nameBuffer.size(), nullptr, 0, nullptr, 0) != UNZ_OK
            || info.size_filename > limits.maxNameBytes) {
            error = "damaged or overlong entry name";
            return false;
        }
        // Built by length rather than up to the first NUL, so that SafeName sees a NUL inside the
        // name.
        std::string name(nameBuffer.data(), info.size_filename);
        if (!name.empty() && name.back() == '/' && info.uncompressed_size == 0)
            continue;  // a folder entry carries nothing
        if (!SafeName(name, limits.maxNameBytes) || !seen.insert(name).second) {
            error = "entry name outside the package or repeated: " + name;
            return false;
        }
        if (info.flag & 1u) {
            error = "encrypted entry";
            return false;
        }
        // The single-entry limit is tested first, so a huge declared size is refused before it can
        // enter the sum.
        if (info.uncompressed_size > limits.maxEntryBytes || total + info.uncompressed_size > limits.maxTotalBytes) {
            error = "entry too large: " + name;
            return false;
        }
        if (unzOpenCurrentFile(zip.file) != UNZ_OK) {
            error = "unreadable entry: " + name;
            return false;
        }
        // The declared size is only a hint: the inflated bytes are counted as they come.
        std::string bytes;
        bytes.reserve(static_cast<size_t>(info.uncompressed_size));
        char chunk[65536];
        int n = 0;
        bool tooLarge = false;
        while ((n = unzReadCurrentFile(zip.file, chunk, sizeof chunk)) > 0) {
            if (bytes.size() + static_cast<size_t>(n) > info.uncompressed_size) {
                tooLarge = true;
                break;
            }
            bytes.append(chunk, static_cast<size_t>(n));
        }
        // Closing also reports a checksum mismatch once the whole entry has been read, so its
        // result counts as much as that of the reads.
        int closed = unzCloseCurrentFile(zip.file);
        if (tooLarge || n < 0 || closed != UNZ_OK || bytes.size() != info.uncompressed_size) {
            error = "damaged entry: " + name;
            return false;
        }
        total += bytes.size();
        entries.emplace_back(std::move(name), std::move(bytes));
    }
    return true;
}

bool WriteZip(const std::filesystem::path& path, const ZipEntries& entries, std::string& error)
{
    std::filesystem::path folder = path.parent_path();
    if (folder.empty())
        folder = ".";
    // The temporary file shares the target's folder, since a rename replaces a file in one step
    // only within one file system. For "book.xlsx" the pattern is ".book.xlsx.XXXXXX", whose last
    // six characters mkstemp fills in.
    std::string hidden = ".";
    hidden += path.filename().string();
    hidden += ".XXXXXX";
    std::string pattern = (folder / hidden).string();
    int fd = mkstemp(pattern.data());
    if (fd < 0) {
        error = std::string("cannot create a file beside the target: ") + std::strerror(errno);
        return false;
    }
    close(fd);
    const std::string temp = pattern;
    auto fail = [&](const std::string& why) {
        unlink(temp.c_str());
        error = why;
        return false;
    };

    zipFile zip = zipOpen64(temp.c_str(), APPEND_STATUS_CREATE);
    if (!zip)
        return fail("cannot write the archive");
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    zip_fileinfo info{};
    info.tmz_date.tm_sec = static_cast<unsigned>(local.tm_sec);
    info.tmz_date.tm_min = static_cast<unsigned>(local.tm_min);
    info.tmz_date.tm_hour = static_cast<unsigned>(local.tm_hour);
    info.tmz_date.tm_mday = static_cast<unsigned>(local.tm_mday);
    info.tmz_date.tm_mon = static_cast<unsigned>(local.tm_mon);
    info.tmz_date.tm_year = static_cast<unsigned>(local.tm_year + 1900);
    bool ok = true;
    for (const auto& [name, bytes] : entries) {
        // The last argument asks for 64-bit size fields, which has to be settled before the
        // entry's data is written.
        if (zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                  Z_DEFAULT_COMPRESSION, bytes.size() >= 0xFFFFFFFFu ? 1 : 0) != ZIP_OK) {
            ok = false;
            break;
        }
        size_t done = 0;
        while (ok && done < bytes.size()) {
            // The write call takes an unsigned int length, so data goes in pieces of at most 1
            // MiB: 2.5 MiB makes three calls.
            unsigned piece = static_cast<unsigned>(std::min<size_t>(bytes.size() - done, 1u << 20));
            ok = zipWriteInFileInZip(zip, bytes.data() + done, piece) == ZIP_OK;
            done += piece;
        }
        if (zipCloseFileInZip(zip) != ZIP_OK)
            ok = false;
        if (!ok)
            break;
    }
    // Closing writes the central directory, so it can still fail after every entry succeeded; it
    // runs after an error too, to release the handle.
    if (zipClose(zip, nullptr) != ZIP_OK)
        ok = false;
    if (!ok)
        return fail("cannot write the archive");

    // Keep the permissions of a file being replaced; a new one gets the usual ones.
    struct stat st{};
    mode_t mode;
    if (stat(path.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        // The mask can only be read by setting it, so it is put back at once. A mask of 022 gives
        // 0644.
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    fd = open(temp.c_str(), O_RDWR);
    if (fd < 0)
        return fail("cannot reopen the archive");
    // mkstemp made the file private to its owner, hence the explicit mode. The data is flushed
    // before the rename, so that a crash cannot leave the target's name on unwritten contents.
    bool synced = fchmod(fd, mode) == 0 && fsync(fd) == 0;
    close(fd);
    if (!synced)
        return fail("cannot write the archive to disk");
    if (std::rename(temp.c_str(), path.c_str()) != 0)
        return fail(std::string("cannot replace the target: ") + std::strerror(errno));
    return true;
}

} // namespace sheetbridge
