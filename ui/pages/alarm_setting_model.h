// The mail server and address-book page without its window: the linkage's mail settings and
// the application's address book as the page edits them, their check and their store.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "core/address_book_file.h"

class CADRpc;

class AlarmSettingModel {
public:
    enum Text : int { kServerText = 177, kEntryText = 178 };
    static constexpr int kServerMax = 128;
    static constexpr int kUserMax = 64;
    static constexpr int kPortMax = 65535;

    using TextSource = std::function<std::string(int id)>;
    explicit AlarmSettingModel(TextSource texts = {});

    void SetLinkage(CADRpc* linkage) { m_linkage = linkage; }
    CADRpc* Linkage() const { return m_linkage; }
    // The linkage's settings and the book as the application holds it now.
    void Load(const std::vector<AddressBookEntry>& book);

    std::string server;
    int port = 25;
    std::string user;
    std::string password;
    std::vector<AddressBookEntry> book;

    // An empty row at the end; marks the linkage.
    void AddEntry();
    // False without such a row; marks the linkage.
    bool RemoveEntry(int row);

    // The server named and every row with a name and an address; the first fault shown. `row`
    // gets the faulty row, -1 for the server.
    bool Validate(int* row = nullptr) const;
    // The mail settings into the linkage; the book is the caller's to hand to the application.
    void Apply();

private:
    std::string Text(int id) const;

    TextSource m_texts;
    CADRpc* m_linkage = nullptr;
};
