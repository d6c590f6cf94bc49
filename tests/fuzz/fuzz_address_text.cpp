// Address texts as users and projects write them: the classification into internal memory,
// numbers, system registers and PLC addresses, the internal address code, and a node's checks
// and conversions over its controllers' drivers, its tags and item descriptors.
#include <array>
#include <string>

#include "hmi/hmi.h"
#include "core/hmi_address.h"
#include "tests/fuzz/fixture_node.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static const std::unique_ptr<CHmi> node = fuzzsupport::FixtureNode();
    const uint8_t options = data[0];
    const std::string text(fuzzsupport::AsText(data + 1, size - 1));
    const int type = options % 3;             // bit, word, double word
    const int controller = (options >> 2) % 4; // 0 none, 1 and 2 the node's, 3 past them

    int kind = -1;
    ClassifyHmiAddress(text, kind);
    std::string device, address;
    SplitHmiDeviceAddress(text, device, address, kind);
    LookupTagIndex(text);
    for (int word = 0; word < 2; ++word) {
        std::string upper = text;
        std::array<uint8_t, 4> code{};
        int length = 0;
        const int result = ParseInternalAddress(upper, code, length, word);
        if (result == kInternalValid && length != (word ? 3 : 4))
            __builtin_trap();
    }

    std::string checked = text;
    node->CheckAddress(nullptr, checked, controller, type, options >> 7);
    std::string record = text;
    std::string out;
    uint8_t recordKind = 0;
    node->GetAddrData(record, controller, type, 1 + (options >> 4), out, recordKind, options & 0x40);
    node->FindAddressController(text, type);
    CHmi::ItemParts parts;
    node->ParseDataType(text, parts, (options & 0x20) != 0);
    std::string station, plcDevice, number, converted;
    node->ParseAddressForController(controller, text, type, station, plcDevice, number);
    node->ConvertTagAddress(text, controller, static_cast<uint8_t>(options), converted);
    node->ResolveTagAddress(text, &converted);
    return 0;
}
