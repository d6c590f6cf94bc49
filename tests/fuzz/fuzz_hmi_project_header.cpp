// The head of an HMI project file (.qzm, .qzb, .qzs): the file as it lies on disk when it is a
// container, else its unpacked text, read for the panel's address and remote-access port. A
// refused head leaves both outputs as they were.
#include <string>

#include "linkage/hmi_project_header.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::SetUpProcess();
    const std::string text = fuzzsupport::UnpackedOrPlain(fuzzsupport::AsText(data, size));
    std::string ip = "unchanged";
    uint16_t port = 1;
    // Either port of a panel with two: the choice alternates with the input's length.
    const auto choose = [size](const std::string& first, const std::string& second, std::string& chosen) {
        chosen = size % 2 ? first : second;
        return size % 3 != 0;
    };
    if (!ReadHmiProjectText(text, ip, port, choose) && (ip != "unchanged" || port != 1))
        __builtin_trap();
    return 0;
}
