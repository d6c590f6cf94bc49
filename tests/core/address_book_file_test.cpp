// The address book's file: what goes in comes back whole, a missing file is an empty book, and a
// damaged one is refused without touching the book held.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/address_book_file.h"
#include "tests/support/test_support.h"

using namespace std::string_literals;

TEST(AddressBookFile, EntriesComeBackWhole)
{
    std::vector<AddressBookEntry> none{{"stale", "x"}};
    ASSERT_EQ(LoadAddressBookFile(none), 1);
    EXPECT_TRUE(none.empty());

    const std::vector<AddressBookEntry> book{
        {"Ann", "ann@plant.local"},
        {"", ""},
        // Line ends, a section line and characters outside the 8-bit code page stay in the blocks.
        {"J\xC3\xBCrgen \xF0\x9F\x98\x80", "a@b.c;\r\n[END]\r\nX=1"},
    };
    ASSERT_EQ(SaveAddressBookFile(book), 1);
    std::vector<AddressBookEntry> back;
    ASSERT_EQ(LoadAddressBookFile(back), 1);
    ASSERT_EQ(back.size(), book.size());
    for (size_t i = 0; i < book.size(); ++i) {
        EXPECT_EQ(back[i].name, book[i].name);
        EXPECT_EQ(back[i].address, book[i].address);
    }
    // Saved again over the old file, a shorter book leaves nothing of the longer one.
    ASSERT_EQ(SaveAddressBookFile({{"Bo", "bo@plant.local"}}), 1);
    ASSERT_EQ(LoadAddressBookFile(back), 1);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].name, "Bo");
}

TEST(AddressBookFile, DamagedFilesAreRefused)
{
    std::filesystem::create_directories(AddressBookPath().parent_path());
    const std::string head = "[AddressBook]\r\n";
    const std::string name = "NameLen00000=4\r\nA\0\0\0\r\n"s;
    for (const std::string& text : {head + "NameLen00000=400\r\nA\0\0\0\r\n"s, head + "AddressLen00000=4\r\nA\0\0\0\r\n"s,
                                    head + name + "AddressLen00000=3\r\nabc\r\n", head + name + std::string(900, 'x') + "\r\n"}) {
        testsupport::WriteFile(AddressBookPath(), text);
        std::vector<AddressBookEntry> held{{"kept", "k@plant.local"}};
        EXPECT_EQ(LoadAddressBookFile(held), 0);
        ASSERT_EQ(held.size(), 1u);
        EXPECT_EQ(held[0].name, "kept");
    }
}
