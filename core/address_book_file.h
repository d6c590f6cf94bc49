// The mail address book's file in the per-user folder, so the book outlives the program: each
// entry's name and address as raw UTF-16 blocks of a small settings text, rewritten whole
// through a temporary file that is renamed over the old one.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

struct AddressBookEntry {
    std::string name;
    std::string address;
};

// <per-user folder>/AddressBook.dat; empty when the per-user folder is unknown.
std::filesystem::path AddressBookPath();

// Replaces the file by the entries; a failed write leaves the old file whole. 1, or 0 with errno.
int SaveAddressBookFile(const std::vector<AddressBookEntry>& entries);
// The entries of the file in file order in place of `entries`. 1 also for a missing file (an
// empty book); 0 for a file that cannot be read or is damaged, with `entries` untouched.
int LoadAddressBookFile(std::vector<AddressBookEntry>& entries);
