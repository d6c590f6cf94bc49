/*
 * Binds a controller entry to its driver module and wraps the module's exports in calls on C++
 * strings and vectors. LoadControllerDriver has to run first: until it succeeds, each wrapper
 * finds no function and returns its fallback answer. Driver output lands in zeroed local buffers
 * and reaches the caller only after the driver accepts.
 */
#include "hmi/controller_entry.h"

#include <array>
#include <cstring>

#include "core/controller_list.h"
#include "platform/folders.h"

namespace {

// Generous output areas: the header promises far less, and a driver gets a zeroed area that it
// cannot overrun by a few bytes.
constexpr size_t kDriverTextArea = 260;

template <typename Fn> Fn Export(const CONTROLLERENTRY& entry, const char* name)
{
    return entry.HasDriver() ? entry.driver->Function<Fn>(name) : nullptr;
}

std::string FromArea(const std::array<char, kDriverTextArea>& area)
{
    return std::string(area.data(), strnlen(area.data(), area.size()));
}

} // namespace

void LoadControllerDriver(CONTROLLERENTRY& entry)
{
    // Dropped first, so an entry whose reload fails ends with no driver instead of keeping the
    // earlier one.
    entry.driver.reset();
    std::string file;
    if (GetIniField(GetControllerList(), entry.ControllerSection, entry.ControllerName, 0, file) != 1 || file.empty())
        return;
    auto library = std::make_unique<platform::DynamicLibrary>();
    if (library->Load(platform::ProgramFolder() / "Controller" / file))
        entry.driver = std::move(library);
}

int DriverParseAddress(const CONTROLLERENTRY& entry, const std::string& text, int type, int defStation,
                       std::string* station, std::string* device, std::string* number)
{
    auto parse = Export<PFN_ParseAddress>(entry, PLCDRV_PARSE_ADDRESS);
    if (!parse)
        return -1;
    std::array<char, kDriverTextArea> s{}, d{}, n{};
    int result = parse(text.c_str(), type, defStation, s.data(), d.data(), n.data());
    // Caps each text at 259 bytes even when the driver filled the area to its end.
    s.back() = d.back() = n.back() = '\0';
    if (result) {
        if (station)
            *station = FromArea(s);
        if (device)
            *device = FromArea(d);
        if (number)
            *number = FromArea(n);
    }
    return result;
}

int DriverCheckValueRange(const CONTROLLERENTRY& entry, const std::string& device, const std::string& number, int type)
{
    auto check = Export<PFN_CheckPLCValueRange>(entry, PLCDRV_CHECK_PLC_VALUE_RANGE);
    // A 0 can mean a missing export or the driver's own answer; the caller cannot tell them apart.
    return check ? check(device.c_str(), number.c_str(), type) : 0;
}

int DriverGetAddrData(const CONTROLLERENTRY& entry, const std::string& text, int type, int count,
                      std::vector<uint8_t>& record)
{
    auto getAddrData = Export<PFN_GetAddrData>(entry, PLCDRV_GET_ADDR_DATA);
    if (!getAddrData)
        return 0;
    std::vector<char> work(text.begin(), text.end());
    work.push_back('\0'); // the driver upper-cases its input in place
    std::array<uint8_t, 64> area{};
    uint8_t length = 0;
    if (!getAddrData(work.data(), 0, 0, static_cast<unsigned char>(type), count, area.data(), &length))
        return 0;
    // The length comes back in one byte and could read up to 255 for a 64-byte area, so it is
    // checked before the copy; on refusal `record` keeps its old content.
    if (length == 0 || length > PLCDRV_RECORD_SIZE)
        return 0;
    record.assign(area.begin(), area.begin() + length);
    return 1;
}
