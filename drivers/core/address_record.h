// Controller prefixes of GetAddrData texts and the writers of the binary address records.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace plcdrv {

// The caller's text for GetAddrData: leading spaces skipped, the rest upper-cased in place.
std::string_view PrepareAddrText(char* text);

// Network prefix "P:L#", required: P and L decimal (L may be empty, read as 0), each at most
// 65535 because the record holds 16 bits of each.
struct NetworkPrefix {
    uint16_t network = 0;
    uint16_t link = 0;
    std::string_view rest; // behind the "#"
};
std::optional<NetworkPrefix> SplitNetworkPrefix(std::string_view text);

// Serial prefix "N#", optional: N decimal digits from 0 to 127; without it `defaultPort`, which
// must lie in the same range.
struct SerialPrefix {
    uint8_t port = 0;
    std::string_view rest; // behind the "#", or the whole text
};
std::optional<SerialPrefix> SplitSerialPrefix(std::string_view text, int defaultPort);

inline constexpr unsigned kMaxSerialPort = 127;

// The 20-byte record of the network driver, little-endian:
// 0x71, network, link, station, code, 0, primary (24 bits), 0, secondary, five zero bytes.
struct NetworkRecord {
    uint16_t network = 0;
    uint16_t link = 0;
    uint16_t station = 0;
    uint8_t code = 0;
    uint32_t primary = 0; // low 24 bits kept
    uint16_t secondary = 0;
};
inline constexpr uint8_t kNetworkRecordKind = 0x71;
void WriteNetworkRecord(unsigned char* record, const NetworkRecord& fields);

// The 7-byte record of the serial drivers: port, station, code, primary (16 bits), and two
// bytes that each driver fills its own way.
struct ShortRecord {
    uint8_t port = 0;
    uint8_t station = 0;
    uint8_t code = 0;
    uint16_t primary = 0;
    uint8_t tail[2] = {0, 0};
};
void WriteShortRecord(unsigned char* record, const ShortRecord& fields);

} // namespace plcdrv
