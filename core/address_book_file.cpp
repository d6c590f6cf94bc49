/*
 * Saves and loads the address book as one settings section whose keys announce raw text blocks.
 * Saving composes the complete text in a MemoryFile and hands it to ReplaceFileContents in one
 * piece, so an error while composing leaves the disk file alone. Loading walks the same layout and
 * collects entries in a local vector, which replaces the caller's once the whole walk has
 * succeeded. Both directions take the path from AddressBookPath and give up when it is empty.
 */
#include "core/address_book_file.h"

#include <cerrno>
#include <fstream>
#include <iterator>

#include "core/file_helpers.h"
#include "core/memory_file.h"
#include "core/settings_text.h"
#include "platform/folders.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSection = "AddressBook";
constexpr std::string_view kNameKey = "NameLen";
constexpr std::string_view kAddressKey = "AddressLen";

} // namespace

fs::path AddressBookPath()
{
    const fs::path folder = platform::UserFolder();
    return folder.empty() ? fs::path{} : folder / "AddressBook.dat";
}

int SaveAddressBookFile(const std::vector<AddressBookEntry>& entries)
{
    const fs::path path = AddressBookPath();
    if (path.empty()) {
        errno = ENOENT;
        return 0;
    }
    if (!CreateDirectoryChain(path.parent_path()))
        return 0;
    MemoryFile memory;
    std::FILE* file = memory.File();
    int ok = file ? WriteFileLine(file, SectionLine(kSection)) : 0;
    // The loop stops after the first entry that fails. The name goes before the address because
    // loading starts an entry at each name and gives an address to the latest one.
    for (size_t i = 0; ok && i < entries.size(); ++i) {
        ok &= WriteWideBlock(file, IndexedKey(kNameKey, i), entries[i].name);
        ok &= WriteWideBlock(file, IndexedKey(kAddressKey, i), entries[i].address);
    }
    if (ok)
        ok = WriteFileLine(file, "[END]");
    std::string text;
    if (!ok || !memory.Contents(text)) {
        errno = EIO;
        return 0;
    }
    return ReplaceFileContents(path, text);
}

int LoadAddressBookFile(std::vector<AddressBookEntry>& entries)
{
    const fs::path path = AddressBookPath();
    if (path.empty())
        return 0;
    std::error_code error;
    // A missing file leaves `error` clear and counts as an empty book. A check that itself fails
    // sets `error` and must not pass for an empty book, since a later save would then replace
    // entries nobody saw.
    if (!fs::exists(path, error)) {
        if (error)
            return 0;
        entries.clear();
        return 1;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return 0;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return 0;

    std::vector<AddressBookEntry> read;
    bool inBook = false, damaged = false;
    TextCursor cursor(bytes);
    const SettingsWalk walk = WalkSettingsLines(
        cursor,
        [&](std::string_view section) {
            inBook = section == kSection;
            return true;
        },
        [&](std::string_view key, std::string_view value) {
            if (!inBook)
                return true;
            // The index behind the prefix is not looked at: file order alone pairs names with
            // addresses.
            const bool name = key.starts_with(kNameKey);
            if (!name && !key.starts_with(kAddressKey))
                return true;
            std::string text;
            // An address before any name belongs to no entry: the file is not one we wrote.
            if (!ReadWideBlock(cursor, value, text) || (!name && read.empty())) {
                damaged = true;
                return false;
            }
            if (name)
                read.push_back({std::move(text), {}});
            else
                read.back().address = std::move(text);
            return true;
        });
    if (damaged || walk != SettingsWalk::kDone)
        return 0;
    entries = std::move(read);
    return 1;
}
