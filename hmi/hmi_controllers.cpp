// CHmi: the controller list, the port:link numbering and the choice of controller for an address.
#include "hmi/hmi.h"

#include <algorithm>

#include "hmi/node_text.h"
#include "core/text_helpers.h"

namespace {

// Works on a copy, so the caller's entry keeps its full text while the stored one stays within
// kControllerTextMax.
std::string Bounded(const std::string& text)
{
    std::string copy = text;
    TruncateText(copy, kControllerTextMax);
    return copy;
}

// Changes the letters a to z alone; digits, signs and the bytes of multi-byte characters pass
// through, whatever the locale.
std::string UpperAscii(std::string_view text)
{
    std::string upper(text);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

} // namespace

// Stores a copy of the caller's entry, with its texts cut before the driver load sees them. The
// list holds its entries by pointer, so the returned address stays valid while more controllers
// are added, until FreeControllers.
const CONTROLLERENTRY* CHmi::AddController(const CONTROLLERENTRY& entry)
{
    auto added = std::make_unique<CONTROLLERENTRY>();
    added->CommName = Bounded(entry.CommName);
    added->ControllerSection = Bounded(entry.ControllerSection);
    added->ControllerName = Bounded(entry.ControllerName);
    LoadControllerDriver(*added);
    // The station number always comes from the template (the project), never from the driver.
    added->PortNr = entry.PortNr;
    added->Interface = entry.Interface;
    added->DefPLCStationNr = entry.DefPLCStationNr;
    added->PLCIP = entry.PLCIP;
    added->PLCPort = entry.PLCPort;
    // The index counts from 0, while the controller numbers handed out by the Find...By... methods
    // are index + 1, which leaves 0 free to mean "none".
    added->index = m_nextControllerIndex++;
    m_controllers.push_back(std::move(added));
    return m_controllers.back().get();
}

// Matches the stored index, not the position in the list; null when no entry has it.
const CONTROLLERENTRY* CHmi::FindController(int index) const
{
    for (const auto& entry : m_controllers)
        if (entry->index == index)
            return entry.get();
    return nullptr;
}

CONTROLLERENTRY* CHmi::FindEntry(int index)
{
    // Casting const away is sound here: the list owns non-const entries and this method is itself
    // non-const.
    return const_cast<CONTROLLERENTRY*>(FindController(index));
}

// The result tells whether the controller exists, not whether the selector was understood: an
// unknown selector also gives 1 and leaves the text as the caller had it.
int CHmi::GetControllerInfo(int index, int selector, std::string& text) const
{
    const CONTROLLERENTRY* entry = FindController(index);
    if (!entry)
        return 0;
    switch (selector) {
    case kInfoCommName: text = entry->CommName; break;
    case kInfoControllerName: text = entry->ControllerName; break;
    case kInfoControllerSection: text = entry->ControllerSection; break;
    default: break;
    }
    return 1;
}

int CHmi::GetControllerInfo(int index, int selector, uint32_t& number) const
{
    const CONTROLLERENTRY* entry = FindController(index);
    if (!entry)
        return 0;
    switch (selector) {
    case kInfoDefPLCStationNr: number = entry->DefPLCStationNr; break;
    case kInfoPortNr: number = entry->PortNr; break;
    case kInfoInterface: number = static_cast<uint32_t>(entry->Interface); break;
    default: break;
    }
    return 1;
}

// A controller without a driver gives 1 with a null module, so the caller has to test the pointer
// as well as the result. The entry keeps ownership of the library.
int CHmi::GetControllerInfo(int index, int selector, const platform::DynamicLibrary*& module) const
{
    const CONTROLLERENTRY* entry = FindController(index);
    if (!entry)
        return 0;
    if (selector == kInfoDriverModule)
        module = entry->HasDriver() ? entry->driver.get() : nullptr;
    return 1;
}

int CHmi::SetControllerPLCIP(int index, uint32_t plcIp)
{
    CONTROLLERENTRY* entry = FindEntry(index);
    if (!entry)
        return 0;
    entry->PLCIP = plcIp;
    return 1;
}

int CHmi::SetControllerPLCPort(int index, uint32_t plcPort)
{
    CONTROLLERENTRY* entry = FindEntry(index);
    if (!entry)
        return 0;
    entry->PLCPort = plcPort;
    return 1;
}

// Numbering starts again at 0, so an index or entry pointer kept from before this call must not be
// used afterwards: the same index can then belong to another controller.
void CHmi::FreeControllers()
{
    m_controllers.clear(); // each entry unloads its own driver
    m_nextControllerIndex = 0;
}

// Each network controller name once, in order of first appearance. A name's position here is the
// port half of a port:link number, so GetPortLink and FindControllerByPortLink must both take
// their list from this method.
std::vector<std::string> CHmi::NetworkControllerNames() const
{
    std::vector<std::string> names;
    for (const auto& entry : m_controllers)
        if (entry->IsNetwork() && std::find(names.begin(), names.end(), entry->ControllerName) == names.end())
            names.push_back(entry->ControllerName);
    return names;
}

// Takes a number counted from 1 and packs the port into the high byte, the link into the low one.
// With network controllers named A, B, A, number 2 gives 0x0100 and number 3 gives 0x0001: port 0,
// second entry of that name.
uint16_t CHmi::GetPortLink(int number) const
{
    const std::vector<std::string> names = NetworkControllerNames();
    const CONTROLLERENTRY* target = FindController(number - 1);
    // One past the last port, kept when the number names no controller; FindControllerByPortLink
    // answers such a port with 0.
    size_t port = names.size();
    size_t link = 0;
    if (target) {
        // A name missing from the network list makes the search stop at its end, which again gives
        // the port past the last one.
        port = static_cast<size_t>(std::find(names.begin(), names.end(), target->ControllerName) - names.begin());
        for (const auto& entry : m_controllers) {
            if (entry.get() == target)
                break;
            if (entry->ControllerName == target->ControllerName)
                ++link;
        }
    }
    return static_cast<uint16_t>(((port & 0xFF) << 8) | (link & 0xFF));
}

// Reverses GetPortLink: with controllers A, B, A, 0x0001 skips the first A and returns 3, the
// number of the second.
int CHmi::FindControllerByPortLink(uint16_t portLink) const
{
    const std::vector<std::string> names = NetworkControllerNames();
    const size_t port = portLink >> 8;
    if (port >= names.size())
        return 0;
    const int wanted = portLink & 0xFF;
    int seen = 0;
    for (const auto& entry : m_controllers) {
        if (entry->ControllerName != names[port])
            continue;
        // Compares before counting, so link 0 is the first entry of that name.
        if (seen++ == wanted)
            return entry->index + 1;
    }
    // A link past the entries of that model names a PLC this HMI does not have: taking another
    // entry of the model would read and write a PLC nobody picked.
    return 0;
}

int CHmi::FindControllerByPortAndLink(uint8_t port, uint8_t link) const
{
    return FindControllerByPortLink(static_cast<uint16_t>((port << 8) | link));
}

uint8_t CHmi::FindControllerByCommName(std::string_view commName) const
{
    for (const auto& entry : m_controllers)
        if (EqualsNoCase(entry->CommName, commName))
            return static_cast<uint8_t>(entry->index + 1);
    return 0;
}

// Returns a controller number from 1, or 0 when the text names a controller that is not in the
// list. The form decides: braces name it by CommName, a prefix before '#' goes to
// FindPrefixController, and plain text is offered to the drivers in list order.
int CHmi::FindAddressController(std::string_view address, int type) const
{
    // A tag name stands for its address only when looking for a tag-table form.
    std::string tagAddress;
    const std::string_view tagText = LookupTag(address, tagAddress) ? std::string_view(tagAddress) : address;
    if (tagText.find('{') != std::string_view::npos) {
        std::string commName, device;
        int station = 0;
        SplitTagAddress(tagText, commName, station, device);
        if (commName.empty())
            return 1;
        return FindControllerByCommName(commName); // a name no controller has: none
    }

    // Searches the text as given, not the tag's address. A '#' in first place has no prefix before
    // it, so the text is treated as plain.
    const size_t hash = address.find('#');
    if (hash == std::string_view::npos || hash == 0) {
        const std::string text(address);
        // The first controller whose driver reads it: one whose parser takes the text but whose
        // range refuses the number does not read it, and a later one may.
        for (const auto& entry : m_controllers) {
            std::string station, device, number;
            // The parse has to come first, since it fills the device and number that the range
            // check needs.
            if (DriverParseAddress(*entry, text, type, static_cast<int>(entry->DefPLCStationNr), &station, &device,
                                   &number) > 0 &&
                DriverCheckValueRange(*entry, device, number, type))
                return entry->index + 1;
        }
        // Plain text names no controller, so an unread one falls to number 1 instead of 0;
        // RegisterItems then tries the conversion and does not report a missing controller.
        return 1;
    }

    return FindPrefixController(address.substr(0, hash));
}

// Without a colon the prefix is tried as a CommName first and as a port number second, so a
// controller named "5" wins over one whose PortNr is 5. With a colon it is port:link: "1:2" looks
// up 0x0102.
int CHmi::FindPrefixController(std::string_view prefix) const
{
    const size_t colon = prefix.find(':');
    if (colon == std::string_view::npos || colon == 0) {
        if (uint8_t number = FindControllerByCommName(prefix))
            return number;
        const int port = TextToInt(prefix);
        // Compared in 64 bits, so a negative number in the text cannot equal a large port number
        // through sign conversion.
        for (const auto& entry : m_controllers)
            if (static_cast<int64_t>(entry->PortNr) == port)
                return entry->index + 1;
        // A port or name no controller has: the text's PLC is not on this HMI, and no other
        // controller stands in for it.
        return 0;
    }
    const int port = TextToInt(prefix.substr(0, colon));
    const int link = TextToInt(prefix.substr(colon + 1));
    return static_cast<uint8_t>(
        FindControllerByPortAndLink(static_cast<uint8_t>(port), static_cast<uint8_t>(link)));
}

// Gives the part of the address that names the absent controller, for the log: "{X}D10" gives "X"
// and "X#D10" gives "X". Empty when FindAddressController does find one.
std::string CHmi::MissingControllerPart(std::string_view address, int type) const
{
    if (FindAddressController(address, type) != 0)
        return {};
    std::string tagAddress;
    const std::string_view text = LookupTag(address, tagAddress) ? std::string_view(tagAddress) : address;
    const size_t open = text.find('{');
    if (open != std::string_view::npos) {
        const size_t close = text.find('}', open);
        // Without a closing brace the count is npos, which takes the rest of the text.
        return std::string(text.substr(open + 1, close == std::string_view::npos ? close : close - open - 1));
    }
    return std::string(text.substr(0, text.find('#')));
}

void CHmi::LogMissingController(std::string_view address, int type) const
{
    LogF("%15s, Item %s refused: controller %s is not on this HMI", IpText(), std::string(address).c_str(),
         MissingControllerPart(address, type).c_str());
}

// Takes the index from 0, not the controller number. Driver errors below zero are folded into 0,
// so a caller has one failure value to test; unlike FindAddressController, it does not check the
// number against the driver's range.
int CHmi::ParseAddressForController(int index, std::string_view text, int type, std::string& station,
                                    std::string& device, std::string& number) const
{
    const CONTROLLERENTRY* entry = FindController(index);
    if (!entry || !entry->HasDriver())
        return 0;
    const int result = DriverParseAddress(*entry, UpperAscii(text), type, static_cast<int>(entry->DefPLCStationNr),
                                          &station, &device, &number);
    return result < 0 ? 0 : result;
}
