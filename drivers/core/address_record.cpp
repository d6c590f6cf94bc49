/*
 * Splits the controller prefix off an address text and packs parsed fields into fixed binary
 * records. The prefix functions return views into the text they were given, so that text must
 * outlive the results. The writers store byte by byte, which makes the layout independent of the
 * machine's byte order.
 */
#include "drivers/core/address_record.h"

#include <cstring>

#include "drivers/core/driver_text.h"
#include "drivers/include/plc_driver.h"

namespace plcdrv {

std::string_view PrepareAddrText(char* text)
{
    while (*text == ' ')
        ++text;
    UpperInPlace(text);
    return text;
}

std::optional<NetworkPrefix> SplitNetworkPrefix(std::string_view text)
{
    const size_t hash = text.find('#');
    // A '#' at the very start has no prefix before it and is refused like a missing one. "1:2#D10"
    // gives network 1, link 2 and rest "D10".
    if (hash == std::string_view::npos || hash == 0)
        return std::nullopt;
    const std::string_view prefix = text.substr(0, hash);
    const size_t colon = prefix.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return std::nullopt;
    const std::string_view network = prefix.substr(0, colon);
    const std::string_view link = prefix.substr(colon + 1);
    if (!IsDecDigits(network) || !IsDecDigits(link))
        return std::nullopt;
    const uint64_t n = ReadNumber(network, 10);
    const uint64_t l = ReadNumber(link, 10);
    // Checked before narrowing, since 65536 would otherwise be stored as 0.
    if (n > 0xFFFF || l > 0xFFFF)
        return std::nullopt;
    return NetworkPrefix{static_cast<uint16_t>(n), static_cast<uint16_t>(l), text.substr(hash + 1)};
}

std::optional<SerialPrefix> SplitSerialPrefix(std::string_view text, int defaultPort)
{
    const size_t hash = text.find('#');
    if (hash == std::string_view::npos || hash == 0) {
        // The negative test comes before the cast, and the default port has to pass the same limit
        // as a written one.
        if (defaultPort < 0 || static_cast<unsigned>(defaultPort) > kMaxSerialPort)
            return std::nullopt;
        return SerialPrefix{static_cast<uint8_t>(defaultPort), text};
    }
    const std::string_view port = text.substr(0, hash);
    if (!IsDecDigits(port) || ReadNumber(port, 10) > kMaxSerialPort)
        return std::nullopt;
    return SerialPrefix{static_cast<uint8_t>(ReadNumber(port, 10)), text.substr(hash + 1)};
}

void WriteNetworkRecord(unsigned char* record, const NetworkRecord& f)
{
    // Clearing first supplies the zero bytes at 8, 12 and 15 to 19, which are not written below.
    std::memset(record, 0, PLCDRV_RECORD_SIZE);
    record[0] = kNetworkRecordKind;
    record[1] = static_cast<unsigned char>(f.network);
    record[2] = static_cast<unsigned char>(f.network >> 8);
    record[3] = static_cast<unsigned char>(f.link);
    record[4] = static_cast<unsigned char>(f.link >> 8);
    record[5] = static_cast<unsigned char>(f.station);
    record[6] = static_cast<unsigned char>(f.station >> 8);
    record[7] = f.code;
    // Low byte first: 0x123456 is stored as 56 34 12.
    record[9] = static_cast<unsigned char>(f.primary);
    record[10] = static_cast<unsigned char>(f.primary >> 8);
    record[11] = static_cast<unsigned char>(f.primary >> 16);
    record[13] = static_cast<unsigned char>(f.secondary);
    record[14] = static_cast<unsigned char>(f.secondary >> 8);
}

void WriteShortRecord(unsigned char* record, const ShortRecord& f)
{
    // All seven bytes are assigned, so no clearing is needed.
    record[0] = f.port;
    record[1] = f.station;
    record[2] = f.code;
    record[3] = static_cast<unsigned char>(f.primary);
    record[4] = static_cast<unsigned char>(f.primary >> 8);
    record[5] = f.tail[0];
    record[6] = f.tail[1];
}

} // namespace plcdrv
