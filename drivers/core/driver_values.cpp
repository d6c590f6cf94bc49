/*
 * Copies a driver's fixed settings into whichever outputs the caller supplied. Null outputs are
 * skipped and the two writers report 1 regardless, so their result says nothing about which values
 * were delivered.
 */
#include "drivers/core/driver_values.h"

#include "drivers/core/driver_text.h"
#include "drivers/include/plc_driver.h"

namespace plcdrv {

int WriteComProperties(const ComProperties& values, int* port, int* interfaceKind, int* baudRate,
                       unsigned char* dataBits, unsigned char* stopBits, unsigned char* parity, int* last)
{
    if (port)
        *port = values.port;
    if (interfaceKind)
        *interfaceKind = values.interfaceKind;
    if (baudRate)
        *baudRate = values.baudRate;
    if (dataBits)
        *dataBits = values.dataBits;
    if (stopBits)
        *stopBits = values.stopBits;
    if (parity)
        *parity = values.parity;
    if (last)
        *last = values.last;
    return 1;
}

int WriteDefaultParameters(const char* firstText, const char* secondText, char* first, char* second,
                           unsigned char* value)
{
    // WriteText's result is dropped: a null or too small output is left as it was and the answer
    // is still 1. The source texts must not be null, since they are converted to string views.
    WriteText(first, PLCDRV_ADDRESS_TEXT_SIZE, firstText);
    WriteText(second, PLCDRV_ADDRESS_TEXT_SIZE, secondText);
    if (value)
        *value = 2;
    return 1;
}

int OptimizeValue(std::span<const int> table, int index, int other)
{
    // The negative test has to come first, as the cast would turn -1 into a huge index. With three
    // entries, 0 to 2 read the table and 3 gives `other`.
    if (index < 0 || static_cast<size_t>(index) >= table.size())
        return other;
    return table[static_cast<size_t>(index)];
}

} // namespace plcdrv
