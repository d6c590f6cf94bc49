// The exports every driver module answers from its description; compiled into each module.
#include "drivers/core/driver_description.h"
#include "drivers/core/driver_text.h"

using plcdrv::kDriverDescription;

extern "C" {

// The caller's buffer must hold PLCDRV_DEVICE_LIST_SIZE bytes; no size is passed in, so that
// constant is the only bound on the write.
int GetWordDevice(char* out) { return plcdrv::WriteDeviceList(out, kDriverDescription.wordList); }
int GetBitDevice(char* out) { return plcdrv::WriteDeviceList(out, kDriverDescription.bitList); }

// Length and pointer describe the same table and belong together. A driver without a table answers
// 0 here, and the pointer must then not be read.
int GetWordDeviceTableLength(void) { return static_cast<int>(kDriverDescription.wordTable.size()); }
const PLCDEVICEENTRY* GetWordDeviceTable(void) { return kDriverDescription.wordTable.data(); }
int GetBitDeviceTableLength(void) { return static_cast<int>(kDriverDescription.bitTable.size()); }
const PLCDEVICEENTRY* GetBitDeviceTable(void) { return kDriverDescription.bitTable.data(); }

int GetOptimizeTable(int index)
{
    return plcdrv::OptimizeValue(kDriverDescription.optimize, index, kDriverDescription.optimizeOther);
}

int GetDefaultParameter(char* first, char* second, unsigned char* value)
{
    return plcdrv::WriteDefaultParameters(kDriverDescription.firstDefault, kDriverDescription.secondDefault, first,
                                          second, value);
}

unsigned char GetDefPLCStationNr(void) { return kDriverDescription.plcStation; }

int GetCOMProperties(int* port, int* interfaceKind, int* baudRate, unsigned char* dataBits,
                     unsigned char* stopBits, unsigned char* parity, int* last)
{
    return plcdrv::WriteComProperties(kDriverDescription.com, port, interfaceKind, baudRate, dataBits, stopBits,
                                      parity, last);
}

// The same answer for every module; the description is not consulted.
int IsFlowControl(void) { return 0; }

int ParseAddress(const char* text, int type, int defStation, char* station, char* device, char* number)
{
    // Tested before the call because building a string view from a null pointer is undefined.
    if (!text)
        return 0;
    // Without a number output the first name that stands there answers.
    const auto parsed = plcdrv::ParseAddressText(text, kDriverDescription.List(type), defStation,
                                                 kDriverDescription.maxStation,
                                                 number ? kDriverDescription.parseCheck : nullptr);
    // The result can still be 0 after a successful parse, when a piece is too long for its output
    // buffer.
    return parsed ? plcdrv::WriteParsedAddress(*parsed, station, device, number) : 0;
}

int CheckPLCValueRange(const char* device, const char* number, int type)
{
    if (!device || !number)
        return 0;
    // Any type other than the bit type selects the word list, so an unknown type is checked as a
    // word.
    const plcdrv::DeviceList list = kDriverDescription.List(type);
    size_t index = 0;
    // The order matters: FindRange sets `index`, and the driver's range check runs only once the
    // name is found. The name must match exactly, including case, and `index` counts within the
    // list chosen above.
    return plcdrv::FindRange(list, device, &index) && kDriverDescription.rangeCheck(list.bits, index, number) ? 1
                                                                                                            : 0;
}

int GetRelateDevice(const char* text, unsigned char type, unsigned char* unitFactor, unsigned char* elementFactor,
                    char* out)
{
    // Word and bit devices share one table here, so `type` is passed on instead of choosing a list
    // first.
    return plcdrv::RelateDevice(kDriverDescription.related, text, type, unitFactor, elementFactor, out);
}

int GetNextAlarm(const char* text, unsigned char type, unsigned char count, const int* maxLength, char* out)
{
    // The module's own exports are handed over as function pointers, so the shared walk steps,
    // parses and checks by this driver's rules. A change to any of those three exports therefore
    // also affects the alarm walk.
    return plcdrv::NextAlarm(text, type, count, maxLength, out, GetNextAddr, ParseAddress, CheckPLCValueRange);
}

} // extern "C"
