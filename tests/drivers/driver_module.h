// Test access to a driver module loaded from the program folder, with guarded output buffers.
#pragma once
#include <cstdint>
#include <gtest/gtest.h>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "drivers/include/plc_driver.h"
#include "platform/dynamic_library.h"

namespace drvtest {

// A caller buffer of a documented size with guard bytes behind it; the driver must never touch
// the guard.
class GuardedBuffer {
public:
    explicit GuardedBuffer(size_t size);
    char* text() { return reinterpret_cast<char*>(bytes_.data()); }
    unsigned char* bytes() { return bytes_.data(); }
    bool GuardKept() const;
    // The text written, or nullopt when no NUL stands inside the documented size (untouched).
    std::optional<std::string> Text() const;
    std::vector<uint8_t> Bytes(size_t count) const { return {bytes_.begin(), bytes_.begin() + count}; }

private:
    size_t size_;
    std::vector<unsigned char> bytes_;
};

struct ParseResult {
    int result = 0;
    std::optional<std::string> station, device, number;
};

struct RecordResult {
    int result = 0;
    std::vector<uint8_t> record; // the bytes written, as many as the length byte says
    int length = -1;             // -1 when the length byte was not written
    std::string text;            // the caller's text afterwards
};

struct TextResult {
    int result = 0;
    std::optional<std::string> out;
};

struct RelateResult {
    int result = 0;
    int unitFactor = -1;
    int elementFactor = -1;
    std::optional<std::string> out;
};

// Loads <program folder>/Controller/<file> as the program does and calls its exports; every
// call checks that the driver stayed inside the documented output sizes (`recordSize`: the
// length of the driver's address record).
class DriverModule {
public:
    explicit DriverModule(const std::string& file, size_t recordSize = PLCDRV_RECORD_SIZE);
    bool Loaded() const { return library_.IsLoaded(); }
    const std::string& Error() const { return library_.LastError(); }
    void* Symbol(const char* name) const { return library_.Symbol(name); }
    template <typename Fn> Fn Export(const char* name) const { return library_.Function<Fn>(name); }
    // An export the module must have: a missing one fails the test and answers null.
    template <typename Fn> Fn Required(const char* name) const
    {
        const Fn fn = Export<Fn>(name);
        if (!fn)
            ADD_FAILURE() << "no export " << name;
        return fn;
    }

    // The name list and its count.
    std::pair<int, std::string> WordDevices() const;
    std::pair<int, std::string> BitDevices() const;
    std::vector<PLCDEVICEENTRY> WordTable() const;
    std::vector<PLCDEVICEENTRY> BitTable() const;

    ParseResult Parse(const std::string& text, int type, int defStation = 0, bool withNumber = true) const;
    int Check(const std::string& device, const std::string& number, int type) const;
    RecordResult AddrData(const std::string& text, int type, int count, int defPort = 0, int defStation = 0) const;
    TextResult NextAddr(const std::string& text, int type, int count, int direction) const;
    TextResult OffsetAddr(const std::string& text, int type, int offset, int direction) const;
    RelateResult RelateDevice(const std::string& text, int type) const;
    TextResult NextAlarm(const std::string& text, int type, int count, int maxLength) const;

private:
    platform::DynamicLibrary library_;
    size_t recordSize_;
};

// ---- Case tables: each runner checks every case of its table and names the failing one. ----

// ParseAddress; a null output is one the driver must leave untouched.
struct ParseCase {
    const char* text;
    int type;
    int defStation;
    int result;
    const char *station, *device, *number;
};
void ExpectParses(const DriverModule& module, std::initializer_list<ParseCase> cases);

struct CheckCase {
    const char* device;
    const char* number;
    int type;
    int result;
};
void ExpectChecks(const DriverModule& module, std::initializer_list<CheckCase> cases);

// GetAddrData: `record` is every byte of the record written; empty when the text is refused,
// which must leave the length byte untouched.
struct RecordCase {
    const char* text;
    int type;
    int count;
    int defPort;
    int defStation;
    std::vector<uint8_t> record;
};
void ExpectRecords(const DriverModule& module, std::initializer_list<RecordCase> cases);

// GetNextAddr (`amount` is the count) or GetOffsetAddr (`amount` is the offset).
struct StepCase {
    const char* text;
    int type, amount, direction;
    int result;
    const char* out;
};
void ExpectSteps(std::initializer_list<StepCase> cases, const std::function<TextResult(const StepCase&)>& step);
void ExpectNextAddrs(const DriverModule& module, std::initializer_list<StepCase> cases);
void ExpectOffsetAddrs(const DriverModule& module, std::initializer_list<StepCase> cases);

// GetRelateDevice; -1 for a factor left unwritten.
struct RelateCase {
    const char* text;
    int type;
    int result, unit, element;
    const char* out;
};
void ExpectRelated(const DriverModule& module, std::initializer_list<RelateCase> cases);

struct AlarmCase {
    const char* text;
    int type, count, maxLength;
    int result;
    std::optional<std::string> out;
};
void ExpectAlarms(const DriverModule& module, std::initializer_list<AlarmCase> cases);

// A device table as code, unit factor and element factor of each entry.
struct EntryRow {
    uint32_t code, unit, element;
};
void ExpectEntries(const std::vector<PLCDEVICEENTRY>& table, const std::vector<EntryRow>& rows);

// The answers of the simple exports.
struct FixedValues {
    const char *firstDefault, *secondDefault;
    int plcStation;
    std::vector<int> com;      // GetCOMProperties in argument order
    std::vector<int> optimize; // GetOptimizeTable from index 0
};
void ExpectFixedValues(const DriverModule& module, const FixedValues& values);

// Null texts and outputs are refused without touching memory: `address` is a valid GetAddrData
// text of a word device `device`, `stepText` a text for the stepping exports.
void ExpectNullsRefused(const DriverModule& module, const std::string& address, const char* device,
                        const char* stepText);

// A serial driver given texts far longer than any output: `device` and `number` form a valid
// address of `type`. Numbers of that length are refused by every export; stations and ports
// padded with zeros are read at full width by GetAddrData, and refused where they would have to
// be copied into an output. The guards of the calls catch any write past an output.
void ExpectLongTextsBounded(const DriverModule& module, const std::string& device, const std::string& number,
                            int type);

} // namespace drvtest
