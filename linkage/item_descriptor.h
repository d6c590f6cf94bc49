// Item descriptors (the texts that name the HMI memory a linkage reads and the conditions that
// trigger it) and MEMCELL, the record a linkage keeps one of them in.
//
//   memory item     <HMI>:<size>[<FORMAT>%<digits>.<decimals>|<address>]
//   condition item  <HMI>:<B|W>[<kind or format>|<address>]<operator><value>
//   size            "B" a bit, "W" one word, "W<n>" n words
//   address         <device> | <n>#<device> (serial controller) | <a>:<b>#<device> (network)
//
// "<HMI>:" may be left out when the linkage has exactly one HMI.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct MEMCELL {
    std::string HmiName;    // the HMI the item belongs to
    std::string Descriptor; // the item descriptor
    int Number1 = 0;        // per kind (Excel column, exchange row type or direction)
    int Number2 = 0;        // per kind (Excel row)
    std::string TableName;  // the table, sheet, group or target the item feeds
    int TargetIndex = 0;    // per kind: column, sheet or group number
};

// An HMI name has at most this many characters (so it fits the descriptor readers).
inline constexpr size_t kMaxHmiNameLength = 32;
// Descriptors of project files up to this version have the older layout and are rewritten.
inline constexpr uint32_t kLastOldDescriptorVersion = 65540;

// Characters (not bytes) of a UTF-8 text.
size_t CountCharacters(std::string_view text);

// "B", "W" or "W<n>" for a bit item or an item of `words` words.
std::string ItemSizeText(bool bit, int words);
// The address part for a controller on a serial interface ("<n>#<device>") or on a network
// interface ("<a>:<b>#<device>", a and b the high and low byte of the station word).
std::string SerialItemAddress(int station, std::string_view device);
std::string NetworkItemAddress(int high, int low, std::string_view device);
// "<HMI>:<size>[<FORMAT>%<digits>.<decimals>|<address>]".
std::string MemoryItemDescriptor(std::string_view hmiName, std::string_view size, std::string_view format,
                                 int digits, int decimals, std::string_view address);
// "<HMI>:<unit>[<kind>|<address>]<suffix>", the suffix being the comparison or nothing.
std::string ConditionItemDescriptor(std::string_view hmiName, char unit, std::string_view kind,
                                    std::string_view address, std::string_view suffix);

// Rewrites a descriptor stored by a project file of `fileVersion` into the current layout:
// 'Press:W3[100|SIGNED%5.2]' becomes 'Press:W3[SIGNED%5.2|100]', 'Press:[100]' becomes
// 'Press:W[UNSIGNED%4.0|100]', a stored comparison ('>=5') is dropped. Newer files, and texts
// that cannot be read as the older layout, come out as they went in.
void ConvertAddressText(uint32_t fileVersion, std::string_view descriptor, std::string& out);
