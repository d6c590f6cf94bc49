/*
 * Carries a serial driver's address text either into the fields of a short record or through a
 * step to another address. For a record, ReadSerialAddress parses the text, ShortRecordOf fills in
 * the head and SetRecordNumbers adds the numbers once they are known. For a step, ParseStepText
 * finds where the number begins and StepAnswer puts a new number in its place.
 */
#include "drivers/core/serial_address.h"

#include "drivers/core/driver_text.h"
#include "drivers/include/plc_driver.h"

namespace plcdrv {

std::optional<SerialAddress> ReadSerialAddress(char* text, int defPort, int defStation, unsigned char type,
                                               int count, const DriverDescription& driver)
{
    const auto prefix = SplitSerialPrefix(PrepareAddrText(text), defPort);
    if (!prefix)
        return std::nullopt;
    const DeviceList list = driver.List(type);
    auto parsed = ParseAddressText(prefix->rest, list, defStation, driver.maxStation, driver.parseCheck);
    if (!parsed)
        return std::nullopt;
    SerialAddress address;
    address.port = prefix->port;
    address.parsed = std::move(*parsed);
    address.bits = list.bits;
    // Widened before doubling: a count of 2000000000 double words gives 4000000000 units, which an
    // int could not hold.
    address.units = type == PLCDRV_TYPE_DWORD ? int64_t{count} * 2 : int64_t{count};
    return address;
}

ShortRecord ShortRecordOf(const SerialAddress& address)
{
    ShortRecord fields;
    fields.port = address.port;
    fields.station = static_cast<uint8_t>(address.parsed.stationValue);
    fields.code = static_cast<uint8_t>(address.parsed.entry->code);
    return fields;
}

void SetRecordNumbers(ShortRecord& fields, const AddressNumbers& numbers)
{
    // Only the low 16 bits of each number are kept, so ranges must be checked beforehand. The
    // secondary number goes low byte first: 0x0123 is stored as 0x23, 0x01.
    fields.primary = static_cast<uint16_t>(numbers.primary);
    fields.tail[0] = static_cast<uint8_t>(numbers.secondary);
    fields.tail[1] = static_cast<uint8_t>(numbers.secondary >> 8);
}

bool ElementsFit(uint64_t first, int64_t elements, uint64_t max)
{
    if (elements <= 0)
        return true;
    // `first <= max` guards the unsigned subtraction against wrapping. From 10 with a maximum of
    // 14, five elements fit (4 >= 4) and six do not (4 >= 5).
    return first <= max && max - first >= static_cast<uint64_t>(elements) - 1;
}

std::optional<StepTarget> ParseStepText(std::string_view text, size_t maxText, DeviceList list, int defaultStation,
                                        unsigned maxStation, NumberCheck check)
{
    if (text.empty() || text.size() > maxText)
        return std::nullopt;
    auto parsed = ParseAddressText(text, list, defaultStation, maxStation, check);
    if (!parsed)
        return std::nullopt;
    // The number is the tail of the text.
    const size_t numberAt = text.size() - parsed->number.size();
    return StepTarget{std::move(*parsed), numberAt};
}

int StepAnswer(char* out, std::string_view input, size_t numberAt, const std::optional<std::string>& moved)
{
    if (moved && numberAt <= input.size()) {
        // Keeping the head unchanged preserves the caller's own prefix: "3@D100" with `moved`
        // "101" becomes "3@D101".
        const std::string answer = std::string(input.substr(0, numberAt)) + *moved;
        if (WriteText(out, PLCDRV_ADDRESS_TEXT_SIZE, answer))
            return 1;
    }
    CopyInputOrClear(out, input);
    return 0;
}

} // namespace plcdrv
