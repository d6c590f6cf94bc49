// Test access to a driver module loaded from the program folder, with guarded output buffers.
#pragma once
#include <cstdint>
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
// call checks that the driver stayed inside the documented output sizes.
class DriverModule {
public:
    explicit DriverModule(const std::string& file);
    bool Loaded() const { return library_.IsLoaded(); }
    const std::string& Error() const { return library_.LastError(); }
    void* Symbol(const char* name) const { return library_.Symbol(name); }
    template <typename Fn> Fn Export(const char* name) const { return library_.Function<Fn>(name); }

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
};

} // namespace drvtest
