// A discovery reply as it comes off the UDP socket, of any length up to the largest taken.
#include <cstring>
#include <vector>

#include "hmi/hmi_discovery.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::SetUpProcess();
    if (size > kHmiReplyMax)
        return 0;
    // Exactly the reply's bytes on the heap, so a read past its end is caught.
    std::vector<uint8_t> reply(data, data + size);
    HMIINFO info{};
    if (ParseHmiReply(reply, &info)) {
        // Every text of the record is terminated inside its field.
        for (const char* text : {info.localAddress, info.hmiAddress})
            if (std::memchr(text, '\0', sizeof info.hmiAddress) == nullptr)
                __builtin_trap();
        if (std::memchr(info.name, '\0', sizeof info.name) == nullptr ||
            std::memchr(info.model, '\0', sizeof info.model) == nullptr)
            __builtin_trap();
        (void)HmiInfoPort(info);
    }
    return 0;
}
