// Reading and writing the zip packages of workbooks, with limits that keep a damaged or hostile
// archive from taking unbounded memory.
#pragma once
#include <cstddef>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace sheetbridge {

struct ZipLimits {
    size_t maxFileBytes = 256u << 20;   // the archive file itself
    size_t maxEntries = 10000;
    size_t maxEntryBytes = 64u << 20;   // one part, uncompressed
    size_t maxTotalBytes = 256u << 20;  // all parts, uncompressed
    size_t maxNameBytes = 1024;
};

// Parts in archive order: name, uncompressed bytes.
using ZipEntries = std::vector<std::pair<std::string, std::string>>;

// Whether ReadZip takes an entry of that name: a relative path of named segments, without "..",
// ".", backslashes, colons or NUL, within `maxBytes`.
bool SafeName(const std::string& name, size_t maxBytes = ZipLimits{}.maxNameBytes);

// Reads every entry. false with a reason in `error` on anything that is not a sound archive
// within the limits: not a zip, encrypted or unreadable entries, bad checksums, names that
// leave the package ("..", absolute, backslashes) or repeat, sizes or counts past the limits.
bool ReadZip(const std::filesystem::path& path, const ZipLimits& limits, ZipEntries& entries, std::string& error);

// Writes the entries (deflated) to a new file beside `path` and renames it over `path`, so a
// failure leaves an existing file as it was. false with `error` set.
bool WriteZip(const std::filesystem::path& path, const ZipEntries& entries, std::string& error);

} // namespace sheetbridge
