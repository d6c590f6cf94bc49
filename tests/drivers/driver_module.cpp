/*
 * Calls the C exports of a loaded driver module and turns their raw outputs into values a test can
 * compare. Output buffers are filled beforehand with one guard byte, which reveals both a write
 * past the documented size and an output the driver left alone. The module methods look up an
 * export, run it on such buffers and copy the answers into result structs. The table runners feed
 * cases through those methods and compare the structs field by field. The fixed-value and null
 * checks call exports directly, since they need arguments the methods do not pass on.
 */
#include "tests/drivers/driver_module.h"

#include <algorithm>
#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace drvtest {

namespace {
// Also the fill of the documented part, so a one-byte output still holding this value counts as
// not written.
constexpr unsigned char kGuard = 0xA5;
constexpr size_t kGuardBytes = 64;
} // namespace

// The whole vector gets the guard value, not just the tail: Text() relies on finding no NUL in an
// untouched buffer.
GuardedBuffer::GuardedBuffer(size_t size) : size_(size), bytes_(size + kGuardBytes, kGuard) {}

bool GuardedBuffer::GuardKept() const
{
    // The guard starts at size_, so a driver that fills a 16-byte output exactly passes, and one
    // more byte, such as a NUL at index 16, fails.
    return std::all_of(bytes_.begin() + static_cast<std::ptrdiff_t>(size_), bytes_.end(),
                       [](unsigned char b) { return b == kGuard; });
}

std::optional<std::string> GuardedBuffer::Text() const
{
    const auto end = bytes_.begin() + static_cast<std::ptrdiff_t>(size_);
    // The search ends at the documented size, so a terminator that landed in the guard does not
    // make the text count as written.
    const auto nul = std::find(bytes_.begin(), end, 0);
    if (nul == end)
        return std::nullopt;
    // An empty string here means the driver wrote a NUL first, which the tables keep apart from
    // nullopt.
    return std::string(bytes_.begin(), nul);
}

// A macro rather than a function, so gtest reports the line of the method that made the call. The
// check is non-fatal, and the remaining outputs are still examined.
#define EXPECT_KEPT(buffer, call) EXPECT_TRUE((buffer).GuardKept()) << "wrote past its size: " << call

DriverModule::DriverModule(const std::string& file, size_t recordSize) : recordSize_(recordSize)
{
    // The outcome is not examined here. Loaded() and Error() expose it, and DriverSuite::SetUp
    // asserts on it before each test.
    library_.Load(testsupport::BinDir() / "Controller" / file);
}

static std::pair<int, std::string> DeviceNames(const platform::DynamicLibrary& lib, const char* name)
{
    // The word signature serves the bit list too; the two callers differ just in the export name.
    const auto fn = lib.Function<PFN_GetWordDevice>(name);
    if (!fn) {
        ADD_FAILURE() << "no export " << name;
        return {0, ""};
    }
    GuardedBuffer out(PLCDRV_DEVICE_LIST_SIZE);
    const int count = fn(out.text());
    EXPECT_KEPT(out, name);
    // The placeholder keeps a list that was never written apart from an empty one.
    return {count, out.Text().value_or("<untouched>")};
}

std::pair<int, std::string> DriverModule::WordDevices() const { return DeviceNames(library_, PLCDRV_GET_WORD_DEVICE); }
std::pair<int, std::string> DriverModule::BitDevices() const { return DeviceNames(library_, PLCDRV_GET_BIT_DEVICE); }

static std::vector<PLCDEVICEENTRY> Table(const platform::DynamicLibrary& lib, const char* tableName,
                                         const char* lengthName)
{
    // Word and bit tables are both read through the word function types, so the two pairs of
    // exports must keep the same signatures.
    const auto table = lib.Function<PFN_GetWordDeviceTable>(tableName);
    const auto length = lib.Function<PFN_GetWordDeviceTableLength>(lengthName);
    if (!table || !length) {
        ADD_FAILURE() << "no export " << tableName << " or " << lengthName;
        return {};
    }
    const PLCDEVICEENTRY* entries = table();
    const int n = length();
    // A null table gives an empty vector whatever the length says. A test that cares about the
    // null itself has to call the export.
    if (!entries)
        return {};
    // Copies the entries out of the driver's array. A negative length is raised to 0, because an
    // end pointer before the start would be an invalid range.
    return {entries, entries + std::max(n, 0)};
}

std::vector<PLCDEVICEENTRY> DriverModule::WordTable() const
{
    return Table(library_, PLCDRV_GET_WORD_DEVICE_TABLE, PLCDRV_GET_WORD_DEVICE_TABLE_LENGTH);
}

std::vector<PLCDEVICEENTRY> DriverModule::BitTable() const
{
    return Table(library_, PLCDRV_GET_BIT_DEVICE_TABLE, PLCDRV_GET_BIT_DEVICE_TABLE_LENGTH);
}

ParseResult DriverModule::Parse(const std::string& text, int type, int defStation, bool withNumber) const
{
    ParseResult r;
    const auto fn = Required<PFN_ParseAddress>(PLCDRV_PARSE_ADDRESS);
    // The default result looks like a refusal (0 and no texts), but Required has already failed
    // the test.
    if (!fn)
        return r;
    GuardedBuffer station(PLCDRV_STATION_TEXT_SIZE), device(PLCDRV_DEVICE_TEXT_SIZE), number(PLCDRV_NUMBER_TEXT_SIZE);
    // Without withNumber the driver gets a null number pointer; the buffer then keeps its fill and
    // r.number comes out as nullopt.
    r.result = fn(text.c_str(), type, defStation, station.text(), device.text(), withNumber ? number.text() : nullptr);
    const std::string call = "ParseAddress(" + text + ")";
    EXPECT_KEPT(station, call);
    EXPECT_KEPT(device, call);
    EXPECT_KEPT(number, call);
    r.station = station.Text();
    r.device = device.Text();
    r.number = number.Text();
    return r;
}

int DriverModule::Check(const std::string& device, const std::string& number, int type) const
{
    const auto fn = Required<PFN_CheckPLCValueRange>(PLCDRV_CHECK_PLC_VALUE_RANGE);
    if (!fn)
        return -1;
    return fn(device.c_str(), number.c_str(), type);
}

RecordResult DriverModule::AddrData(const std::string& text, int type, int count, int defPort, int defStation) const
{
    RecordResult r;
    const auto fn = Required<PFN_GetAddrData>(PLCDRV_GET_ADDR_DATA);
    if (!fn)
        return r;
    // The export takes a writable text, so it gets a private copy with its own NUL; r.text later
    // shows what the driver left in it.
    std::vector<char> in(text.begin(), text.end());
    in.push_back('\0');
    GuardedBuffer record(recordSize_), length(1);
    // The default port and station come before type and count here, unlike in this method's own
    // parameter list.
    r.result = fn(in.data(), defPort, defStation, static_cast<unsigned char>(type), count, record.bytes(),
                  length.bytes());
    EXPECT_KEPT(record, "GetAddrData(" + text + ")");
    EXPECT_KEPT(length, "GetAddrData(" + text + ")");
    // A length byte still equal to the fill leaves r.length at -1, the value ExpectRecords demands
    // for a refused text.
    if (length.bytes()[0] != kGuard)
        r.length = length.bytes()[0];
    if (r.result && r.length > 0)
        r.record = record.Bytes(std::min<size_t>(static_cast<size_t>(r.length), recordSize_));
    r.text = in.data();
    return r;
}

// Runs `call` on a guarded output text of `size` bytes.
template <typename Call> static TextResult GuardedText(const std::string& what, size_t size, Call call)
{
    TextResult r;
    GuardedBuffer out(size);
    // The call runs at once, so the lambdas passed in may capture their caller's locals by
    // reference.
    r.result = call(out.text());
    EXPECT_KEPT(out, what);
    r.out = out.Text();
    return r;
}

TextResult DriverModule::NextAddr(const std::string& text, int type, int count, int direction) const
{
    const auto fn = Required<PFN_GetNextAddr>(PLCDRV_GET_NEXT_ADDR);
    if (!fn)
        return {};
    return GuardedText("GetNextAddr(" + text + ")", PLCDRV_ADDRESS_TEXT_SIZE, [&](char* out) {
        // The count is narrowed to a byte, so a case amount of 256 would reach the driver as 0.
        return fn(text.c_str(), static_cast<unsigned char>(type), static_cast<unsigned char>(count), direction, out);
    });
}

TextResult DriverModule::OffsetAddr(const std::string& text, int type, int offset, int direction) const
{
    const auto fn = Required<PFN_GetOffsetAddr>(PLCDRV_GET_OFFSET_ADDR);
    if (!fn)
        return {};
    return GuardedText("GetOffsetAddr(" + text + ")", PLCDRV_ADDRESS_TEXT_SIZE, [&](char* out) {
        // The offset is narrowed to 16 bits, which limits case amounts to 0 through 65535.
        return fn(text.c_str(), static_cast<unsigned char>(type), static_cast<unsigned short>(offset), direction,
                  out);
    });
}

RelateResult DriverModule::RelateDevice(const std::string& text, int type) const
{
    RelateResult r;
    const auto fn = Required<PFN_GetRelateDevice>(PLCDRV_GET_RELATE_DEVICE);
    if (!fn)
        return r;
    // The two factors are single bytes, so each gets a buffer of size 1 whose fill marks it as
    // unwritten.
    GuardedBuffer out(PLCDRV_ADDRESS_TEXT_SIZE), unit(1), element(1);
    r.result = fn(text.c_str(), static_cast<unsigned char>(type), unit.bytes(), element.bytes(), out.text());
    EXPECT_KEPT(out, "GetRelateDevice(" + text + ")");
    // An untouched factor stays at -1, a value no byte can hold.
    if (unit.bytes()[0] != kGuard)
        r.unitFactor = unit.bytes()[0];
    if (element.bytes()[0] != kGuard)
        r.elementFactor = element.bytes()[0];
    r.out = out.Text();
    return r;
}

TextResult DriverModule::NextAlarm(const std::string& text, int type, int count, int maxLength) const
{
    const auto fn = Required<PFN_GetNextAlarm>(PLCDRV_GET_NEXT_ALARM);
    if (!fn)
        return {};
    // The caller's bound is its buffer: length plus the NUL.
    const size_t size = static_cast<size_t>(std::min(maxLength, PLCDRV_ADDRESS_TEXT_SIZE - 1)) + 1;
    return GuardedText("GetNextAlarm(" + text + ")", size, [&](char* out) {
        // The driver gets the address of the uncapped bound. It is this method's own copy, so a
        // write through the pointer does not reach the caller.
        return fn(text.c_str(), static_cast<unsigned char>(type), static_cast<unsigned char>(count), &maxLength, out);
    });
}

static std::optional<std::string> Expected(const char* text)
{
    // A null in a case table becomes nullopt and matches an untouched output; "" matches an output
    // written as empty.
    return text ? std::optional<std::string>(text) : std::nullopt;
}

void ExpectParses(const DriverModule& module, std::initializer_list<ParseCase> cases)
{
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " type " + std::to_string(c.type));
        const ParseResult r = module.Parse(c.text, c.type, c.defStation);
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.station, Expected(c.station));
        EXPECT_EQ(r.device, Expected(c.device));
        EXPECT_EQ(r.number, Expected(c.number));
    }
}

void ExpectChecks(const DriverModule& module, std::initializer_list<CheckCase> cases)
{
    for (const CheckCase& c : cases)
        EXPECT_EQ(module.Check(c.device, c.number, c.type), c.result)
            << c.device << " " << c.number << " type " << c.type;
}

void ExpectRecords(const DriverModule& module, std::initializer_list<RecordCase> cases)
{
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " type " + std::to_string(c.type) + " count " + std::to_string(c.count));
        const RecordResult r = module.AddrData(c.text, c.type, c.count, c.defPort, c.defStation);
        // An empty expected record marks a refusal. The loop goes on to the next case, as there
        // are no bytes to compare.
        if (c.record.empty()) {
            EXPECT_EQ(r.result, 0);
            EXPECT_EQ(r.length, -1);
            continue;
        }
        EXPECT_EQ(r.result, 1);
        // Compares the length as the driver reported it, before AddrData's clamp, so too large a
        // claim fails here even if the leading bytes agree.
        EXPECT_EQ(r.length, static_cast<int>(c.record.size()));
        EXPECT_EQ(r.record, c.record);
    }
}

void ExpectSteps(std::initializer_list<StepCase> cases, const std::function<TextResult(const StepCase&)>& step)
{
    for (const StepCase& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " type " + std::to_string(c.type) + " by " + std::to_string(c.amount) +
                     " direction " + std::to_string(c.direction));
        // The step is passed in because both stepping exports share the case layout and the
        // checks, and differ just in the method called.
        const TextResult r = step(c);
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.out, Expected(c.out));
    }
}

void ExpectNextAddrs(const DriverModule& module, std::initializer_list<StepCase> cases)
{
    ExpectSteps(cases, [&](const StepCase& c) { return module.NextAddr(c.text, c.type, c.amount, c.direction); });
}

void ExpectOffsetAddrs(const DriverModule& module, std::initializer_list<StepCase> cases)
{
    ExpectSteps(cases, [&](const StepCase& c) { return module.OffsetAddr(c.text, c.type, c.amount, c.direction); });
}

void ExpectRelated(const DriverModule& module, std::initializer_list<RelateCase> cases)
{
    for (const RelateCase& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " type " + std::to_string(c.type));
        const RelateResult r = module.RelateDevice(c.text, c.type);
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.unitFactor, c.unit);
        EXPECT_EQ(r.elementFactor, c.element);
        EXPECT_EQ(r.out, Expected(c.out));
    }
}

void ExpectAlarms(const DriverModule& module, std::initializer_list<AlarmCase> cases)
{
    for (const AlarmCase& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " type " + std::to_string(c.type));
        const TextResult r = module.NextAlarm(c.text, c.type, c.count, c.maxLength);
        EXPECT_EQ(r.result, c.result);
        // The case holds an optional already, so it is compared without Expected().
        EXPECT_EQ(r.out, c.out);
    }
}

void ExpectEntries(const std::vector<PLCDEVICEENTRY>& table, const std::vector<EntryRow>& rows)
{
    // Fatal, because the loop indexes both vectors by the row count. It leaves this function, not
    // the calling test.
    ASSERT_EQ(table.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("entry " + std::to_string(i));
        EXPECT_EQ(table[i].code, rows[i].code);
        EXPECT_EQ(table[i].unitFactor, rows[i].unit);
        EXPECT_EQ(table[i].elementFactor, rows[i].element);
    }
}

void ExpectFixedValues(const DriverModule& module, const FixedValues& values)
{
    const auto optimize = module.Export<PFN_GetOptimizeTable>(PLCDRV_GET_OPTIMIZE_TABLE);
    const auto station = module.Export<PFN_GetDefPLCStationNr>(PLCDRV_GET_DEF_PLC_STATION_NR);
    const auto flow = module.Export<PFN_IsFlowControl>(PLCDRV_IS_FLOW_CONTROL);
    const auto defaults = module.Export<PFN_GetDefaultParameter>(PLCDRV_GET_DEFAULT_PARAMETER);
    const auto com = module.Export<PFN_GetCOMProperties>(PLCDRV_GET_COM_PROPERTIES);
    // Fatal, because the pointers are called below and a null one would crash the test program.
    ASSERT_TRUE(optimize && station && flow && defaults && com);

    for (size_t i = 0; i < values.optimize.size(); ++i)
        EXPECT_EQ(optimize(static_cast<int>(i)), values.optimize[i]) << "optimize index " << i;
    EXPECT_EQ(station(), values.plcStation);
    // Fixed here rather than in FixedValues: each module run through this function must answer 0.
    EXPECT_EQ(flow(), 0);

    GuardedBuffer first(PLCDRV_ADDRESS_TEXT_SIZE), second(PLCDRV_ADDRESS_TEXT_SIZE);
    unsigned char value = 0;
    EXPECT_EQ(defaults(first.text(), second.text(), &value), 1);
    EXPECT_EQ(first.Text(), values.firstDefault);
    EXPECT_EQ(second.Text(), values.secondDefault);
    EXPECT_EQ(value, 2);
    EXPECT_TRUE(first.GuardKept() && second.GuardKept());

    int port = 0, interfaceKind = 0, baud = 0, last = 0;
    // Parity starts at 9, so an expected parity of 0 is not met by an export that leaves it alone.
    unsigned char dataBits = 0, stopBits = 0, parity = 9;
    com(&port, &interfaceKind, &baud, &dataBits, &stopBits, &parity, &last);
    // Comparing all seven as one vector prints the full set when any of them differs.
    EXPECT_EQ(std::vector<int>({port, interfaceKind, baud, dataBits, stopBits, parity, last}), values.com);
}

void ExpectNullsRefused(const DriverModule& module, const std::string& address, const char* device,
                        const char* stepText)
{
    constexpr int kWord = PLCDRV_TYPE_WORD;
    // Starts as "x", so the empty text expected further down must have been written by a call.
    char out[PLCDRV_ADDRESS_TEXT_SIZE] = "x";
    unsigned char record[PLCDRV_RECORD_SIZE] = {};
    // GetAddrData takes a writable text, hence the copy.
    std::vector<char> text(address.begin(), address.end());
    text.push_back('\0');
    // The exports are called through Export without a null check, so the module must have all
    // those used here.
    EXPECT_EQ(module.Export<PFN_ParseAddress>(PLCDRV_PARSE_ADDRESS)(nullptr, kWord, 0, out, out, out), 0);
    EXPECT_EQ(module.Export<PFN_CheckPLCValueRange>(PLCDRV_CHECK_PLC_VALUE_RANGE)(nullptr, "1", kWord), 0);
    EXPECT_EQ(module.Export<PFN_CheckPLCValueRange>(PLCDRV_CHECK_PLC_VALUE_RANGE)(device, nullptr, kWord), 0);
    const auto addrData = module.Export<PFN_GetAddrData>(PLCDRV_GET_ADDR_DATA);
    EXPECT_EQ(addrData(nullptr, 0, 0, kWord, 1, record, nullptr), 0);
    EXPECT_EQ(addrData(text.data(), 0, 0, kWord, 1, nullptr, nullptr), 0);
    EXPECT_EQ(addrData(text.data(), 0, 0, kWord, 1, record, nullptr), 1); // the length byte is optional
    EXPECT_EQ(module.Export<PFN_GetNextAddr>(PLCDRV_GET_NEXT_ADDR)(nullptr, kWord, 1, 1, out), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(module.Export<PFN_GetNextAddr>(PLCDRV_GET_NEXT_ADDR)(stepText, kWord, 1, 1, nullptr), 0);
    EXPECT_EQ(module.Export<PFN_GetOffsetAddr>(PLCDRV_GET_OFFSET_ADDR)(nullptr, kWord, 1, 1, out), 0);
    // The factor pointers are null as well, so the export has to refuse the null text without
    // writing through them.
    EXPECT_EQ(module.Export<PFN_GetRelateDevice>(PLCDRV_GET_RELATE_DEVICE)(nullptr, PLCDRV_TYPE_BIT, nullptr, nullptr,
                                                                           out),
              0);
    // Here the missing input is the bound, and the refusal is -1, not the 0 of the other exports.
    EXPECT_EQ(module.Export<PFN_GetNextAlarm>(PLCDRV_GET_NEXT_ALARM)(stepText, kWord, 1, nullptr, out), -1);
}

void ExpectLongTextsBounded(const DriverModule& module, const std::string& device, const std::string& number,
                            int type)
{
    const std::string zeros(100000, '0');
    const std::string longNumber = device + std::string(100000, '1');
    // The zeros leave the values small: the station reads as 1 and the port below as 2, however
    // long their texts are.
    const std::string longStation = zeros + "1@" + device + number;
    const std::string longPort = zeros + "2#" + device + number;

    EXPECT_EQ(module.Parse(longNumber, type).result, 0);
    EXPECT_EQ(module.Parse(longStation, type).result, 0);
    // Cuts the device off again, leaving the 100000 digits as the number alone.
    EXPECT_EQ(module.Check(device, longNumber.substr(device.size()), type), 0);
    EXPECT_EQ(module.AddrData(longNumber, type, 1).result, 0);

    const RecordResult station = module.AddrData(longStation, type, 1);
    EXPECT_EQ(station.result, 1);
    // Byte 1 of the record is the station and byte 0 the port. The -1 stands in when the record is
    // too short to index, so a failed call is reported instead of read out of range.
    EXPECT_EQ(station.record.size() > 1 ? station.record[1] : -1, 1);
    const RecordResult port = module.AddrData(longPort, type, 1);
    EXPECT_EQ(port.result, 1);
    EXPECT_EQ(port.record.empty() ? -1 : port.record[0], 2);

    for (const std::string& text : {longNumber, longStation, longPort}) {
        // Too long to be echoed, the text must come back as a written empty string; nullopt would
        // mean the output was left alone.
        EXPECT_EQ(module.NextAddr(text, type, 1, 1).out, "");
        EXPECT_EQ(module.OffsetAddr(text, type, 1, 1).out, "");
        EXPECT_EQ(module.RelateDevice(text, PLCDRV_TYPE_BIT).out, "");
        // The bound claims far more room than the buffer has, so the refusal cannot come from a
        // small bound.
        EXPECT_EQ(module.NextAlarm(text, type, 1, 1 << 30).result, -1);
    }
}

} // namespace drvtest
