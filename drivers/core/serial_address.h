// The address conversion and stepping frames of the serial drivers, around each family's own
// number forms.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "drivers/core/address_record.h"
#include "drivers/core/device_range.h"
#include "drivers/core/driver_description.h"
#include "drivers/include/plc_driver.h"

namespace plcdrv {

// GetAddrData's text read up to the number: the port from the "N#" prefix (else the default
// port), the station and the device.
struct SerialAddress {
    uint8_t port = 0;
    ParsedAddress parsed;
    bool bits = false; // the device is of the bit list
    int64_t units = 0; // the count, doubled for a double word
};

// Skips leading spaces and upper-cases the caller's text in place, splits the port prefix and
// reads the rest as the driver's ParseAddress does.
std::optional<SerialAddress> ReadSerialAddress(char* text, int defPort, int defStation, unsigned char type,
                                               int count, const DriverDescription& driver);

// The start of the record: port, station and the device's code.
ShortRecord ShortRecordOf(const SerialAddress& address);

// The numbers of the record: the primary number, and the secondary number in the last two bytes.
void SetRecordNumbers(ShortRecord& fields, const AddressNumbers& numbers);

// GetAddrData of a serial driver: `complete(address, record fields)` reads the number, checks
// the transfer and fills in the rest of the record, or refuses the address with false. Writes
// the 7 bytes and their length only on success.
template <typename Complete>
int SerialAddrData(const DriverDescription& driver, char* text, int defPort, int defStation, unsigned char type,
                   int count, unsigned char* record, unsigned char* recordLength, Complete complete)
{
    if (!text || !record)
        return 0;
    const auto address = ReadSerialAddress(text, defPort, defStation, type, count, driver);
    if (!address)
        return 0;
    ShortRecord fields = ShortRecordOf(*address);
    if (!complete(*address, fields))
        return 0;
    WriteShortRecord(record, fields);
    if (recordLength)
        *recordLength = PLCDRV_SHORT_RECORD_SIZE;
    return 1;
}

// `elements` elements from `first` on stay at or below `max` (nothing to fit when `elements` is
// not above 0).
bool ElementsFit(uint64_t first, int64_t elements, uint64_t max);

// A stepping export's text read as ParseAddress reads it: at most `maxText` characters.
struct StepTarget {
    ParsedAddress parsed;
    size_t numberAt = 0; // where the number starts in the text
};
std::optional<StepTarget> ParseStepText(std::string_view text, size_t maxText, DeviceList list, int defaultStation,
                                        unsigned maxStation, NumberCheck check);

// The stepping exports' answer: the text up to `numberAt` followed by `moved`, and 1. Without
// `moved`, or when the answer would not fit, the input copied (or cleared) and 0.
int StepAnswer(char* out, std::string_view input, size_t numberAt, const std::optional<std::string>& moved);

} // namespace plcdrv
