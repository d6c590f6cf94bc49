// The mail address book's file as it may lie in the per-user folder (another version's, a
// damaged one): the input is the file.
//   - A file that is refused leaves the book that was held as it was.
//   - A book that loaded is saved; the saved file loads the same entries, and saving them again
//     writes the same bytes.
#include <cstdlib>
#include <string>
#include <vector>

#include "core/address_book_file.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

bool Same(const std::vector<AddressBookEntry>& a, const std::vector<AddressBookEntry>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].name != b[i].name || a[i].address != b[i].address)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool home = [] {
        // The book lives in the per-user folder: give it one in the scratch folder.
        fuzzsupport::SetUpProcess();
        setenv("XDG_DATA_HOME", fuzzsupport::ScratchFolder().c_str(), 1);
        std::filesystem::create_directories(AddressBookPath().parent_path());
        return true;
    }();
    (void)home;
    const std::filesystem::path path = AddressBookPath();
    if (path.empty() || !fuzzsupport::WriteFileBytes(path, fuzzsupport::AsText(data, size)))
        fuzzsupport::Fail("the address book file cannot be written");

    const std::vector<AddressBookEntry> held{{"kept", "kept@plant.local"}, {"", "second"}};
    std::vector<AddressBookEntry> book = held;
    if (!LoadAddressBookFile(book)) {
        if (!Same(book, held))
            fuzzsupport::Fail("a refused address book file changed the book held");
        return 0;
    }
    if (!SaveAddressBookFile(book))
        fuzzsupport::Fail("a loaded address book cannot be saved");
    const std::string saved = fuzzsupport::ReadFileBytes(path);
    std::vector<AddressBookEntry> again;
    if (!LoadAddressBookFile(again) || !Same(again, book))
        fuzzsupport::Fail("a saved address book does not load the same entries", saved);
    if (!SaveAddressBookFile(again))
        fuzzsupport::Fail("a loaded address book cannot be saved");
    if (const std::string resaved = fuzzsupport::ReadFileBytes(path); resaved != saved)
        fuzzsupport::Fail("a saved address book changed on the way through the file", saved, resaved);
    return 0;
}
