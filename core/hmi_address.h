// Classifying HMI address texts (internal memory, numbers, system registers, PLC addresses) and
// encoding internal addresses into the binary code the HMI reads.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// Address kinds.
enum HmiAddressKind : int {
    kHmiAddrInternal = 0, // "$M", "$", "*$", "RCPNO", "RCPG", "RCP" (and "CTRL" for the splitter)
    kHmiAddrPlc = 1,
    kHmiAddrNumber = 2,
    kHmiAddrNone = 3,     // exactly "None"
    kHmiAddrRegister = 4, // a system-register name, any case
};

// Always 1. A text that begins with "Var" leaves `kind` as it was.
int ClassifyHmiAddress(std::string_view text, int& kind);

// Classifies like ClassifyHmiAddress with "CTRL" as one more internal prefix, and splits:
// internal memory into its prefix and the rest; a system register into its name as the table
// holds it and an empty address; a PLC address into the device letters and the number after an
// optional "station@" or "prefix#" part; numbers, "None" and "Var..." into an empty device and
// the whole text. 0 (kind PLC, outputs empty) for an empty text, else 1.
int SplitHmiDeviceAddress(std::string_view text, std::string& device, std::string& address, int& kind);

// The number of the system register named `name` (any case), -1 when none.
int LookupTagIndex(std::string_view name);

// Results of ParseInternalAddress.
enum InternalAddressResult : int { kNotInternal = 0, kInternalValid = 1, kInternalInvalid = 2 };

// Encodes an internal address. `text` is upper-cased in place. `wordAddress` non-zero asks for a
// word address ('<n>', 3 code bytes: type | 0x80, number low, high), zero for a bit address
// ('<n>.<b>', 4 code bytes: type | 0xC0, number low, high, bit). Types: "$M" 4, "$" 0, "*$" 5,
// "RCPNO" 2, "RCPG" 6, "RCP" 3, "CTRL" 1, a system-register name 7 (word only). A word number
// that does not fit 16 bits or a bit number that does not fit a byte is invalid.
int ParseInternalAddress(std::string& text, std::array<uint8_t, 4>& code, int& length, int wordAddress);

// Steps an internal-memory address ("$", "$M", "*$") by `count` steps of `step` units of its data
// type (0 bit, 1 word, 2 double word, 3 another word type), forwards when `forward` is 1.
// "RCPNO", "RCPG" and register names are copied unchanged into `out` (result 1). A new address
// gives result 0 with `out` set; anything else (PLC addresses, numbers, "None", other devices, a
// type above 3) gives 0 with `out` empty. A step that would leave the device's memory ($ and *$
// words 0-65535, $M 0-1023; a double word needs its second word too) writes nothing either, so a
// run of addresses stops there instead of repeating its last address.
int StepHmiAddress(std::string_view address, int dataType, int step, int forward, int count, std::string& out);
