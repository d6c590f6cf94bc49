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

class CHmi;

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
// The address part of an item's descriptor for an address of controller `controller` (1-based, 0
// the HMI's own memory): a tag or an internal address as it is, "<a>:<b>#<address>" for a
// controller on a network port, "<port>#<address>" for one on a serial port. A tag name that the
// tags of two ports share gets the controller's part as well where the bare name reads another.
std::string ItemAddressPart(const CHmi& hmi, int controller, std::string_view address);
// "<HMI>:<size>[<FORMAT>%<digits>.<decimals>|<address>]".
std::string MemoryItemDescriptor(std::string_view hmiName, std::string_view size, std::string_view format,
                                 int digits, int decimals, std::string_view address);
// "<HMI>:<unit>[<kind>|<address>]<suffix>", the suffix being the comparison or nothing.
std::string ConditionItemDescriptor(std::string_view hmiName, char unit, std::string_view kind,
                                    std::string_view address, std::string_view suffix);

// What every reader takes the same way from a descriptor once "<HMI>:" is split off:
// <unit>[<inside>]<operator><value>.
struct DescriptorShape {
    bool word = true;   // false for the unit "B"
    int words = 1;      // the n of "W<n>"
    std::string inside; // the text between the brackets
    std::string op;     // the comparison operator; empty when none follows the "]"
    std::string value;  // the comparison value
};
// The "[" of a descriptor stands within the first characters (unit letter and word count).
inline constexpr size_t kLastDescriptorBracket = 6;
// A cell's request counts its units in one byte.
inline constexpr int kMaxDescriptorWords = 255;
// Splits `rest` into its shape. The operator is the first of ">=", "<=", "!=", ">", "=", "<"
// found after the "]", the value all after it. False for a value written in hexadecimal (ending
// in "X"), a missing bracket, a "[" past kLastDescriptorBracket, text after the "]" that is no
// comparison, and a word count that is not a number from 1 to kMaxDescriptorWords.
bool SplitDescriptorShape(std::string_view rest, DescriptorShape& shape);

// The format code (CellFormat) of a format or condition-kind text, compared in upper case:
// "BCD", "SIGNED", "UNSIGNED", "HEX", "FLOATING", "CHAR", "LEVEL", "RISING EDGE", "FALLING EDGE";
// any other text is UNSIGNED.
uint8_t ItemFormatCode(std::string_view name);

// Rewrites a descriptor stored by a project file of `fileVersion` into the current layout:
// 'Press:W3[100|SIGNED%5.2]' becomes 'Press:W3[SIGNED%5.2|100]', 'Press:[100]' becomes
// 'Press:W[UNSIGNED%4.0|100]', a stored comparison ('>=5') is dropped. Newer files, and texts
// that cannot be read as the older layout, come out as they went in.
void ConvertAddressText(uint32_t fileVersion, std::string_view descriptor, std::string& out);
