/*
 * Turns an address text into dialog choices and back, and judges whether a run can read the
 * result. Open reads the inputs stored by the setters, picks link, kind, station and device, and
 * hands over to OpenPlc or OpenInternal, which rebuild the device list; SelectLink and ChooseKind
 * go through the same two. Enter composes the choices, or takes the picked tag, and has the node
 * check it. Typed cells reach that check through TakeTypedReadable, which runs Open on a temporary
 * model first. Controllers are numbered from 1 here, with 0 for HMI memory, while most node calls
 * take an index from 0, hence the many "- 1".
 */
#include "ui/pages/address_entry_model.h"

#include <algorithm>
#include <cstring>

#include "core/hmi_address.h"
#include "core/system_registers.h"
#include "hmi/node_text.h"
#include "drivers/include/plc_driver.h"
#include "hmi/controller_entry.h"
#include "hmi/hmi.h"
#include "linkage/ccrpc.h"
#include "linkage/item_descriptor.h"
#include "platform/dynamic_library.h"
#include "platform/ui_hooks.h"

namespace {

// Room for a driver's whole device list, well above what any driver writes.
constexpr size_t kDeviceBufferSize = 4096;
// Register numbers from here on are the HMI's own and not offered.
constexpr int32_t kFirstHiddenRegister = 0xFF00;

// These two devices stand without a number: Enter accepts them with an empty address, and Open has
// to take their unit from the mode because no ".bit" part can show it.
bool IsRecipeDevice(std::string_view device)
{
    return device == "RCPNO" || device == "RCPG";
}

} // namespace

// Works on copies and writes `text` and `controller` only after the last test, so a refused
// address leaves the caller's row as it was.
bool CheckRunAddress(const CHmi& hmi, const void* window, std::string& text, int& controller, int type, int count)
{
    // A null `window` makes the refusal silent; the return value is the same either way.
    auto illegal = [window] {
        if (window)
            platform::Ui().ShowMessage(std::string(CHmi::kIllegalAddressText), "Error",
                                       platform::kMbOk | platform::kMbIconError);
        return false;
    };
    std::string checked = text;
    int judgedBy = controller;
    std::string tagAddress;
    const bool tag = hmi.LookupTag(checked, tagAddress);
    // Shared names come first because for them the caller's controller decides, and `judgedBy`
    // keeps it. For a tag that is not shared, the tag itself decides.
    if (tag && SharedTag(hmi, checked)) {
        // A name two ports share is the row's controller's tag; with none of them picked it
        // names no PLC.
        if (!hmi.LookupTagOn(checked, controller, tagAddress)) {
            if (window)
                platform::Ui().ShowMessage(AmbiguousTagText(hmi, checked), "Error",
                                           platform::kMbOk | platform::kMbIconError);
            return false;
        }
    } else if (tag) {
        // The run finds a tag's controller by the tag itself.
        std::string resolved = tagAddress;
        // The kind is read from the resolved address, not from the tag's name. A tag that stands
        // for anything but a PLC address is judged with controller 0, which also exempts it from
        // the comparison with the run's controller below.
        hmi.ResolveTagAddress(checked, &resolved);
        int kind = kHmiAddrPlc;
        ClassifyHmiAddress(resolved, kind);
        judgedBy = kind == kHmiAddrPlc ? hmi.FindAddressController(checked, type) : 0;
        // A row of one controller whose tag is now another's (the tag left its port): that PLC
        // is not the one the row picked.
        if (controller > 0 && judgedBy > 0 && judgedBy != controller)
            return illegal();
    }
    // A tag's text is never rewritten: judged as the run reads it, with the row's part in front.
    std::string judged = tag ? ItemAddressPart(hmi, judgedBy, checked) : checked;
    // The check may rewrite `judged` to its normal form, which is why it is handed a copy.
    if (!hmi.CheckAddress(window, judged, judgedBy, type, AddressEntryModel::kRefuseControlBlock))
        return false;
    // For a tag, `judged` is the name with a controller part added. Copying it back would replace
    // the bare name in the row.
    if (!tag)
        checked = judged;
    // What the check lets through (numbers, "Var..." texts, a register as a bit, a controller part
    // the driver reads past) must still be what the run converts, through the same controller.
    int kind = kHmiAddrPlc;
    // A tag keeps the PLC kind set above, so its controller is still compared below when
    // `judgedBy` is above 0.
    if (!tag) {
        kind = kHmiAddrNone; // what "Var..." texts keep, as in the check
        ClassifyHmiAddress(checked, kind);
    }
    // From here on the text is handled as an item would store it, with the controller part added,
    // so the run's own lookup is tested and not the row's idea of it.
    const std::string stored = ItemAddressPart(hmi, judgedBy, checked);
    const int runController = hmi.FindAddressController(stored, type);
    // A lookup below 1 is refused for any kind. For a PLC address the two must also agree: judged
    // by controller 2 but found on controller 1 is refused, since the run would read the other
    // PLC.
    if (runController < 1 || ((!tag || judgedBy > 0) && kind == kHmiAddrPlc && runController != judgedBy))
        return illegal();
    // A trial conversion: only the return value matters, and the record is dropped. The conversion
    // gets its own copy of the text, so `checked` stays as judged.
    std::string converted = stored, record;
    uint8_t recordKind = 0;
    if (hmi.GetAddrData(converted, runController - 1, type, count, record, recordKind, 0) <= 0)
        return illegal();
    text = checked;
    controller = judgedBy;
    return true;
}

// A text with '#' is ruled out at once, because it carries a controller part and needs no help
// from the row.
bool SharedTag(const CHmi& hmi, std::string_view text)
{
    return text.find('#') == std::string_view::npos && hmi.TagControllers(text).size() > 1;
}

// Lists the port names in the order TagControllers gives them, for example "Tag Speed is on more
// than one controller (COM1, COM2). Pick the row's controller first."
std::string AmbiguousTagText(const CHmi& hmi, std::string_view tag)
{
    std::string ports;
    for (int controller : hmi.TagControllers(tag)) {
        std::string name;
        hmi.GetControllerInfo(controller - 1, CHmi::kInfoCommName, name);
        ports += (ports.empty() ? "" : ", ") + name;
    }
    return "Tag " + std::string(tag) + " is on more than one controller (" + ports +
           "). Pick the row's controller first.";
}

std::string GoneControllerText(const CHmi& hmi, std::string_view part)
{
    return "HMI " + hmi.GetName() + " has no controller " + std::string(part) + ". Pick its controller again.";
}

std::string NoControllerText(const CHmi& hmi, std::string_view row, std::string_view part)
{
    if (part.empty())
        return {};
    return "Item " + std::string(row) + ": " + GoneControllerText(hmi, part);
}

// An empty part from the node passes through as an empty text, so a caller can test the result for
// emptiness to learn whether the row is in order.
std::string MissingControllerText(const CHmi& hmi, std::string_view row, std::string_view address, int type)
{
    return NoControllerText(hmi, row, hmi.MissingControllerPart(address, type));
}

// The tag lookup is needed because a tag's own name may contain '#', and such a name is not a
// controller part.
bool HoldsControllerPart(const CHmi& hmi, std::string_view text)
{
    std::string tag;
    return text.find('#') != std::string_view::npos && !hmi.LookupTag(text, tag);
}

std::string ControllerLinkText(const CHmi& hmi, int controller)
{
    std::string comm, name;
    hmi.GetControllerInfo(controller - 1, CHmi::kInfoCommName, comm);
    hmi.GetControllerInfo(controller - 1, CHmi::kInfoControllerName, name);
    return comm + " - " + name;
}

// A missing controller is tested first, so its cell text wins even when `controller` still points
// at an existing one. Otherwise the longer name appears only on a clash: with "Modbus ASCII" on
// COM1 and COM2, controller 2 gives "COM2 - Modbus ASCII", while a model used once keeps `shown`.
std::string ControllerCellText(const CHmi& hmi, int controller, std::string_view address, int type,
                               std::string_view shown)
{
    if (const std::string part = hmi.MissingControllerPart(address, type); !part.empty())
        return GoneControllerCellText(part);
    // Controller 0, or a number the node has no entry for, leaves `entry` null and the cell
    // unchanged.
    const CONTROLLERENTRY* entry = controller >= 1 ? hmi.FindController(controller - 1) : nullptr;
    if (!entry)
        return std::string(shown);
    for (int c = 0; c < hmi.GetControllerCount(); ++c)
        if (const CONTROLLERENTRY* other = hmi.FindController(c);
            c != controller - 1 && other && other->ControllerName == entry->ControllerName)
            return ControllerLinkText(hmi, controller);
    return std::string(shown);
}

std::string GoneControllerCellText(std::string_view part)
{
    return "No controller " + std::string(part);
}

std::string ControllerCellText(const CCRpc* linkage, std::string_view hmi, int controller, std::string_view address,
                               int type, std::string_view shown)
{
    const CHmi* node = linkage ? linkage->FindHmi(hmi) : nullptr;
    return node ? ControllerCellText(*node, controller, address, type, shown) : std::string(shown);
}

// Splits at each bar and drops empty names: "D|M||X|" gives D, M, X. The last name counts with or
// without a closing bar, and a null buffer gives an empty list.
std::vector<std::string> AddressEntryModel::SplitDeviceList(const char* buffer, size_t size)
{
    std::vector<std::string> names;
    // strnlen stops at `size`, so a buffer filled to the end without a terminator is not read
    // past.
    const size_t length = buffer ? strnlen(buffer, size) : 0;
    std::string_view text(buffer ? buffer : "", length);
    while (!text.empty()) {
        // Without a further bar `find` gives npos, and substr(0, npos) then takes the whole
        // remainder as the last name.
        const size_t bar = text.find('|');
        const std::string_view name = text.substr(0, bar);
        if (!name.empty())
            names.emplace_back(name);
        if (bar == std::string_view::npos)
            break;
        text.remove_prefix(bar + 1);
    }
    return names;
}

// Asks the driver's module for its list on each call; nothing is cached. A controller below 1, a
// missing module or a missing export gives an empty list, which OpenPlc turns into "no device
// selected".
std::vector<std::string> AddressEntryModel::DriverDevices(const CHmi& hmi, int controller, bool word)
{
    const platform::DynamicLibrary* module = nullptr;
    if (controller < 1 || !hmi.GetControllerInfo(controller - 1, CHmi::kInfoDriverModule, module) || !module)
        return {};
    // The word and the bit export are called through the same function type; only the exported
    // name differs.
    const auto list = module->Function<PFN_GetWordDevice>(word ? PLCDRV_GET_WORD_DEVICE : PLCDRV_GET_BIT_DEVICE);
    if (!list)
        return {};
    // The zero fill makes a driver that writes nothing yield an empty list.
    std::vector<char> buffer(kDeviceBufferSize, '\0');
    list(buffer.data());
    return SplitDeviceList(buffer.data(), buffer.size());
}

// Only stores the inputs; the controls change when Open runs. An empty text becomes "None" so that
// Open has a single case for "no address yet".
void AddressEntryModel::SetInitialAddress(uint32_t mode, std::string_view text, int wordFirst)
{
    m_mode = mode;
    m_initial = text.empty() ? std::string(kNone) : std::string(text);
    m_wordFirst = wordFirst;
}

// The order fixes the meaning of a link index: 0 is HMI memory, 1 the parameters, and controller n
// sits at n + 1, so controller 1 is index 2. SelectLink, OpenPlc and FillTags all count on this.
std::vector<std::string> AddressEntryModel::LinkItems() const
{
    std::vector<std::string> items = {kInternalMemory, kInternalParameter};
    if (m_hmi)
        for (int i = 1; i <= m_hmi->GetControllerCount(); ++i)
            items.push_back(ControllerLinkText(*m_hmi, i));
    return items;
}

// A button needs both the link's side and its mode bit. The default mode ends in 0x2C, that is
// 0x20 + 0x8 + 0x4: internal word, internal bit and tags, but no PLC kind. Set m_link before
// calling, since the bit button depends on it.
void AddressEntryModel::EnableRadios(bool plc, bool internal)
{
    m_radios[0] = plc && (m_mode & kAllowPlcWord);
    m_radios[1] = plc && (m_mode & kAllowPlcBit);
    m_radios[2] = internal && (m_mode & kAllowInternalWord);
    // The internal parameters are words only.
    m_radios[3] = internal && m_link != 1 && (m_mode & kAllowInternalBit);
}

bool AddressEntryModel::IsKindEnabled(int kind) const
{
    // Internal word and parameter share one button; the link tells them apart, as ChooseKind does.
    switch (kind) {
    case kPlcWord: return m_radios[0];
    case kPlcBit: return m_radios[1];
    case kInternalWord:
    case kParameter: return m_radios[2];
    case kInternalBit: return m_radios[3];
    default: return false;
    }
}

void AddressEntryModel::SelectLink(int index)
{
    // Without an HMI there are just two items, so an index of 2 or more gets past this test only
    // when m_hmi is set. The branch below relies on that when it uses m_hmi unchecked.
    const int count = static_cast<int>(LinkItems().size());
    if (index < 0 || index >= count)
        return;
    m_link = index;
    m_controller = std::max(0, index - 1);
    m_stationEnabled = m_defaultEnabled = false;
    m_tagFlag = false;
    m_kind = kNoKind;
    m_devices.clear();
    m_device = -1;
    if (index >= 2) {
        std::string section;
        m_hmi->GetControllerInfo(index - 2, CHmi::kInfoControllerSection, section);
        m_controller = index - 1;
        EnableRadios(false, false);
        // Such a controller offers nothing to address: the kind stays kNoKind and the device -1,
        // so Enter refuses until another link is chosen.
        if (section == "NULL") {
            m_devicesEnabled = m_addressEnabled = false;
            return;
        }
        m_devicesEnabled = m_addressEnabled = true;
        EnableRadios(true, false);
        uint32_t station = 0;
        m_hmi->GetControllerInfo(index - 2, CHmi::kInfoDefPLCStationNr, station);
        m_defaultStationNumber = static_cast<int>(station);
        m_station = m_defaultStationNumber;
        m_defaultStation = true;
        m_defaultEnabled = true;
        // The preferred unit wins if its button is enabled, else the other one. With word
        // preferred and only bits allowed, this is false || !true, so bit opens. If neither is
        // allowed, word opens.
        const bool word = m_wordFirst ? m_radios[0] || !m_radios[1] : !m_radios[1];
        OpenPlc(word);
        return;
    }
    m_controller = 0;
    m_devicesEnabled = m_addressEnabled = true;
    EnableRadios(false, true);
    // As for a PLC, the preferred unit gives way to the one that is enabled, and internal word
    // opens when neither is.
    if (index == 1)
        OpenInternal(kParameter);
    else
        OpenInternal(m_wordFirst ? (m_radios[2] || !m_radios[3] ? kInternalWord : kInternalBit)
                                 : (m_radios[3] ? kInternalBit : kInternalWord));
}

// Rebuilds everything that depends on controller and unit but keeps the station number and the
// "Default" tick. It clears the written station text, so Open may set that only afterwards.
// FillTags comes last because it reads the link, controller and kind set here.
void AddressEntryModel::OpenPlc(bool word)
{
    if (m_controller < 1)
        m_controller = 1;
    m_link = m_controller + 1;
    m_devices = m_hmi ? DriverDevices(*m_hmi, m_controller, word) : std::vector<std::string>{};
    m_device = m_devices.empty() ? -1 : 0;
    m_devicesEnabled = true;
    m_addressEnabled = true;
    m_kind = word ? kPlcWord : kPlcBit;
    m_defaultEnabled = true;
    m_stationEnabled = !m_defaultStation;
    m_stationText.clear();
    FillTags();
}

// Sets the link from the kind, so the two cannot disagree, and puts the controller to 0. FillTags
// has to run after that: with controller 0, TagIsOfKind turns down PLC addresses.
void AddressEntryModel::OpenInternal(int kind)
{
    m_devices.clear();
    const bool recipes = m_hmi && (m_hmi->GetEnableRcp() || m_hmi->GetEnableRcp32());
    if (kind == kParameter) {
        m_link = 1;
        // Parameters are picked by name alone, so the address field and the tags are switched off
        // for them.
        for (const auto& [name, number] : GetSystemRegisterTable())
            if (number < kFirstHiddenRegister)
                m_devices.push_back(name);
        m_addressEnabled = false;
        m_tagsEnabled = false;
        m_tags.clear();
        m_radios[3] = false;
    } else {
        m_link = 0;
        if (kind == kInternalWord) {
            m_devices = {"$", "$M", "*$"};
            // Either recipe setting offers RCP for words, but the bit list below asks for the
            // first one only.
            if (recipes)
                m_devices.emplace_back("RCP");
        } else {
            m_devices = {"$", "$M"};
            if (m_hmi && m_hmi->GetEnableRcp())
                m_devices.emplace_back("RCP");
        }
        m_addressEnabled = true;
    }
    m_devicesEnabled = true;
    m_device = m_devices.empty() ? -1 : 0;
    m_kind = kind;
    m_stationEnabled = m_defaultEnabled = false;
    m_controller = 0;
    if (kind != kParameter)
        FillTags();
}

// Changes the unit within the current link and never the link itself, since EnableRadios enables
// the buttons of one side at a time.
bool AddressEntryModel::ChooseKind(int kind)
{
    if (!IsKindEnabled(kind))
        return false;
    // On the parameter link the shared word button reopens the parameters, whichever of the two
    // kinds was passed.
    if (kind == kPlcWord || kind == kPlcBit)
        OpenPlc(kind == kPlcWord);
    else if (kind == kInternalWord || kind == kParameter)
        OpenInternal(m_link == 1 ? kParameter : kInternalWord);
    else
        OpenInternal(kInternalBit);
    return true;
}

void AddressEntryModel::SelectDevice(int index)
{
    if (index >= 0 && index < static_cast<int>(m_devices.size()))
        m_device = index;
}

// Cuts the text to kAddressMax characters, the same limit Key keeps.
void AddressEntryModel::SetAddress(std::string_view text)
{
    m_address.assign(text.substr(0, kAddressMax));
}

void AddressEntryModel::Key(char key)
{
    if (key == '\b') {
        if (!m_address.empty())
            m_address.pop_back();
        return;
    }
    if (key >= '0' && key <= '9')
        m_tagFlag = false;
    if (m_address.size() < kAddressMax)
        m_address.push_back(key);
}

void AddressEntryModel::Clear()
{
    m_result.clear();
    m_address.clear();
}

// Dropping the written station text makes Compose use the number again. Unticking keeps the
// current number as the starting value for editing.
void AddressEntryModel::SetDefaultStation(bool on)
{
    if (!m_defaultEnabled)
        return;
    m_defaultStation = on;
    m_stationEnabled = !on;
    m_stationText.clear();
    if (on)
        m_station = m_defaultStationNumber;
}

// Ignored while "Default" is ticked. Values are pulled into 0 to 255, so 300 becomes 255, and the
// written form is dropped because it no longer matches.
void AddressEntryModel::SetStation(int station)
{
    if (m_stationEnabled) {
        m_station = std::clamp(station, 0, kStationMax);
        m_stationText.clear();
    }
}

// The generic splitter runs first to learn the kind. For a PLC address with a controller, the
// driver's reading then replaces device and number, because what counts as a device name depends
// on the driver. `station` stays empty for other kinds.
bool AddressEntryModel::SplitShown(const std::string& text, std::string& station, std::string& device,
                                   std::string& number, int& kind) const
{
    station.clear();
    kind = kHmiAddrPlc;
    SplitHmiDeviceAddress(text, device, number, kind);
    if (kind != kHmiAddrPlc || !m_hmi || m_controller < 1)
        return true;
    return m_hmi->ParseAddressForController(m_controller - 1, text, SizeCode(), station, device, number) != 0;
}

// HMI memory shows its unit in the text: "$10.3" is a bit, "$10" a word. A PLC address does not,
// so it fits if the current controller's driver can read it in the current unit. Internal
// registers are refused.
bool AddressEntryModel::TagIsOfKind(const std::string& address) const
{
    const bool bitKind = m_kind == kPlcBit || m_kind == kInternalBit;
    std::string device, number;
    int kind = kHmiAddrPlc;
    SplitHmiDeviceAddress(address, device, number, kind);
    if (kind == kHmiAddrInternal)
        return (number.find('.') != std::string::npos) == bitKind;
    if (kind != kHmiAddrPlc || !m_hmi || m_controller < 1)
        return false;
    std::string resolved = address, station;
    m_hmi->ResolveTagAddress(address, &resolved);
    return m_hmi->ParseAddressForController(m_controller - 1, resolved, bitKind ? 0 : 1, station, device, number) != 0;
}

// Depends on m_link, m_controller and m_kind, so it must run again after any of them changes;
// OpenPlc and OpenInternal do this as their last step.
void AddressEntryModel::FillTags()
{
    m_tags.clear();
    m_tagsEnabled = false;
    if (!(m_mode & kAllowTags) || !m_hmi || m_hmi->GetTagItemCount() == 0)
        return;
    // A controller's tags name it by its port's name ("{COM2}1@D100"): two controllers of one
    // model share the model's name, and a tag never carries that.
    std::string link = kInternalMemory;
    if (m_link >= 2)
        m_hmi->GetControllerInfo(m_link - 2, CHmi::kInfoCommName, link);
    std::vector<std::string> names;
    m_hmi->GetTagNames(link, names);
    // The empty first entry stands for "no tag"; picking it makes PickTag empty the address.
    m_tags.emplace_back();
    for (const std::string& name : names) {
        // Each port's own tag of a name two ports share; a name of HMI memory that also names a
        // PLC's address is not offered as HMI memory.
        std::string address;
        bool own = false;
        if (m_link >= 2) {
            own = m_hmi->LookupTagOn(name, m_controller, address) != 0;
        } else {
            std::string owner, device;
            int station = 0;
            own = !m_hmi->SplitTagAddress(name, owner, station, device) && m_hmi->LookupTag(name, address);
        }
        if (own && TagIsOfKind(address))
            m_tags.push_back(name);
    }
    m_tagsEnabled = true;
}

// Keeps to the rule FillTags offers tags by, so that on a PLC link a shared name gives this
// controller's address and not another port's.
bool AddressEntryModel::TagOfLink(std::string_view name, std::string& address) const
{
    if (m_hmi && m_link >= 2 && SharedTag(*m_hmi, name))
        return m_hmi->LookupTagOn(name, m_controller, address) != 0;
    return m_hmi && m_hmi->LookupTag(name, address);
}

// A name that cannot be found changes nothing. Device and address are filled in for display only:
// while the tag flag is set, Enter checks the tag's name, not the composed text.
void AddressEntryModel::PickTag(std::string_view name)
{
    if (name.empty() || !m_hmi) {
        m_address.clear();
        return;
    }
    std::string address;
    if (!TagOfLink(name, address))
        return;
    std::string resolved = address;
    m_hmi->ResolveTagAddress(address, &resolved);
    std::string station, device, number;
    int kind = kHmiAddrPlc;
    SplitShown(resolved, station, device, number, kind);
    // If the list lacks the tag's device, the earlier selection stays; the tag is still the
    // result.
    const auto found = std::find(m_devices.begin(), m_devices.end(), device);
    if (found != m_devices.end())
        m_device = static_cast<int>(found - m_devices.begin());
    m_address = number.substr(0, kAddressMax);
    m_tagFlag = true;
    m_result.assign(name);
}

// Call it after the setters: it reads the controller they gave to settle shared tag names, before
// opening a link overwrites that number.
void AddressEntryModel::Open()
{
    m_tagFlag = false;
    m_goneText.clear();
    // The missing controller is recorded but does not stop the opening; a link is still shown, and
    // the caller can read the message from GoneText.
    if (m_hmi && !EqualsNoCase(m_initial, kNone))
        if (const std::string part = m_hmi->MissingControllerPart(m_initial, (m_mode & kAllowPlcWord) ? 1 : 0);
            !part.empty())
            m_goneText = GoneControllerText(*m_hmi, part);
    m_result.clear();
    m_address.clear();
    m_defaultStation = true;
    m_stationText.clear();
    const int controllers = m_hmi ? m_hmi->GetControllerCount() : 0;
    auto openPlcLink = [&](int controller, bool word) {
        // Brings the number into range: with two controllers, 0 becomes 1 and 5 becomes 2.
        m_controller = std::clamp(controller, 1, std::max(1, controllers));
        m_link = m_controller + 1;
        uint32_t station = 0;
        if (m_hmi)
            m_hmi->GetControllerInfo(m_controller - 1, CHmi::kInfoDefPLCStationNr, station);
        m_defaultStationNumber = static_cast<int>(station);
        m_station = m_defaultStationNumber;
        EnableRadios(true, false);
        OpenPlc(word);
    };
    auto openInternalLink = [&](int kind) {
        // The link has to be set before EnableRadios, which keeps the bit button off for the
        // parameters.
        m_link = kind == kParameter ? 1 : 0;
        EnableRadios(false, true);
        OpenInternal(kind);
    };

    if (EqualsNoCase(m_initial, kNone)) {
        // A mode with both units of one side follows m_wordFirst. A mode ending in 0x25 allows PLC
        // word and internal word but no full pair, so it opens PLC word on controller 1, or
        // internal word if the HMI has no controllers.
        const bool plcWord = m_mode & kAllowPlcWord, plcBit = m_mode & kAllowPlcBit;
        const bool inWord = m_mode & kAllowInternalWord, inBit = m_mode & kAllowInternalBit;
        // A PLC kind needs a controller to ask; without one the internal kinds open.
        if (plcWord && plcBit && controllers > 0)
            openPlcLink(1, m_wordFirst != 0);
        else if (inWord && inBit)
            openInternalLink(m_wordFirst ? kInternalWord : kInternalBit);
        else if (plcWord && controllers > 0)
            openPlcLink(1, true);
        else if (plcBit && controllers > 0)
            openPlcLink(1, false);
        else if (inWord)
            openInternalLink(kInternalWord);
        else
            openInternalLink(kInternalBit);
        return;
    }

    std::string text = m_initial;
    std::string tagAddress;
    // The row's own controller's tag of a name two ports share; the first port's when the row
    // has none of them.
    const bool ownTag = m_hmi && SharedTag(*m_hmi, text) && m_hmi->LookupTagOn(text, m_controller, tagAddress);
    // The tag's name is kept as the result while `text` goes on as the plain address, so the
    // controls show where the tag points and an unchanged confirm still returns the tag.
    if (ownTag || (m_hmi && m_hmi->LookupTag(text, tagAddress))) {
        m_tagFlag = true;
        m_result = text;
        std::string resolved = tagAddress;
        m_hmi->ResolveTagAddress(tagAddress, &resolved);
        text = resolved;
    }
    std::string station, device, number;
    int kind = kHmiAddrPlc;
    SplitHmiDeviceAddress(text, device, number, kind);
    if (kind == kHmiAddrRegister) {
        openInternalLink(kParameter);
    } else if (kind == kHmiAddrInternal) {
        // The recipe number and group have no number that tells the unit: they open in the one the
        // mode allows, so confirming a bit row's keeps it a bit.
        const bool bit = number.find('.') != std::string::npos ||
                         (IsRecipeDevice(device) && !(m_mode & kAllowInternalWord) && (m_mode & kAllowInternalBit));
        openInternalLink(bit ? kInternalBit : kInternalWord);
    } else if (kind == kHmiAddrPlc && controllers > 0) {
        int controller = m_controller;
        // A tag, and a text with a controller part in front, name their own controller.
        if (controller < 1 || controller > controllers || (m_tagFlag && !ownTag) || text.find('#') != std::string::npos)
            controller = m_hmi->FindAddressController(m_tagFlag ? m_result : text, (m_mode & kAllowPlcWord) ? 1 : 0);
        // The unit comes from the mode, not from the text: a mode allowing PLC words opens as
        // word.
        const bool word = (m_mode & kAllowPlcWord) != 0;
        openPlcLink(controller, word);
        // Must follow openPlcLink: the driver's reading needs the controller and unit set there,
        // and OpenPlc would wipe the station text stored below.
        if (SplitShown(text, station, device, number, kind)) {
            // The station goes back as the text wrote it; the spin box shows its value.
            uint64_t value = 0;
            // Capping at 256 in each step keeps a long digit string from overflowing while still
            // marking it as out of range. "00100" gives 100; "999" gives 256, so the box shows 255
            // while the text still composes as "999".
            for (char c : station)
                value = std::min<uint64_t>(value * 10 + static_cast<uint64_t>(c - '0'), kStationMax + 1);
            m_stationText = station;
            if (value != static_cast<uint64_t>(m_defaultStationNumber)) {
                m_defaultStation = false;
                m_stationEnabled = true;
                m_station = static_cast<int>(std::min<uint64_t>(value, kStationMax));
            }
        } else {
            device.clear(); // not an address of this controller: nothing to select
        }
    } else {
        openInternalLink(m_wordFirst ? kInternalWord : kInternalBit);
        return;
    }
    // Runs after the link is open, since the device list belongs to the chosen controller and
    // unit.
    const auto found = std::find(m_devices.begin(), m_devices.end(), device);
    if (found != m_devices.end()) {
        m_device = static_cast<int>(found - m_devices.begin());
    } else if (m_kind == kPlcWord || m_kind == kPlcBit || device.empty()) {
        // A PLC device the driver does not list is left unselected, so Enter refuses until one is
        // picked.
        m_device = -1;
    } else {
        // HMI memory this list does not offer (the control block, the recipe areas, a hidden
        // register) stays what it is: confirming must not turn it into the first device.
        m_devices.push_back(device);
        m_device = static_cast<int>(m_devices.size()) - 1;
    }
    // A parameter is complete with its name, so there is no number to show.
    if (m_kind != kParameter)
        m_address = number.substr(0, kAddressMax);
}

int AddressEntryModel::SizeCode() const
{
    return m_kind == kPlcBit || m_kind == kInternalBit ? 0 : 1;
}

// Compares the whole mode word, not its bits, so the default mode falls through to 2. Both
// run-read modes give 1, the value that sends Enter through CheckRunAddress.
int AddressEntryModel::UsageCode(uint32_t mode)
{
    switch (mode) {
    case 0xFF00002A:
    case 0xFD000025:
    case 0xFB000025: return 0;
    case 0xFE00002A:
    case 0xFC000025:
    case 0xFA000025: return 1;
    default: return 2;
    }
}

// Station 1, device "D" and address "100" give "1@D100"; a station opened as "00100" gives
// "00100@D100" until the user changes it. With no device selected, that part is simply left out.
std::string AddressEntryModel::Compose() const
{
    const std::string device = m_device >= 0 && m_device < static_cast<int>(m_devices.size())
                                   ? m_devices[static_cast<size_t>(m_device)]
                                   : std::string();
    switch (m_kind) {
    case kPlcWord:
    case kPlcBit: return (m_stationText.empty() ? std::to_string(m_station) : m_stationText) + "@" + device + m_address;
    case kParameter: return device;
    default: return device + m_address;
    }
}

// The result is replaced only after the check succeeds, so after a refusal the dialog stays open
// with its earlier result.
bool AddressEntryModel::Enter()
{
    auto illegal = [] {
        platform::Ui().ShowMessage(kIllegalInputText, "Error", platform::kMbOk | platform::kMbIconError);
        return false;
    };
    if (m_device < 0 || m_device >= static_cast<int>(m_devices.size()) || m_kind == kNoKind)
        return illegal();
    const std::string& device = m_devices[static_cast<size_t>(m_device)];
    // An empty number is allowed only where the device name is already a whole address: the recipe
    // number and group, and the parameters.
    if (!IsRecipeDevice(device) && m_kind != kParameter && m_address.empty())
        return illegal();
    std::string text = Compose();
    if (!m_hmi)
        return illegal();
    // A tag picked and not typed over stays the result; it is checked as the tag.
    std::string checked = m_tagFlag ? m_result : text;
    if (UsageCode(m_mode) == kRefuseControlBlock) {
        // An address a run reads: the run's own rule, through the controller it reads by.
        int controller = m_controller;
        // Passing `this` as the window makes refusals visible. The controller goes in as a copy
        // and is taken over on success, as it may change, for instance to a tag's own controller.
        if (!CheckRunAddress(*m_hmi, this, checked, controller, SizeCode()))
            return false;
        m_controller = controller;
    } else if (!m_hmi->CheckAddress(this, checked, m_controller, SizeCode(), UsageCode(m_mode))) {
        return false;
    }
    m_result = checked;
    return true;
}

void AddressEntryModel::None()
{
    m_controller = 1;
    m_tagFlag = false;
    m_result = kNone;
}

int AddressEntryModel::GetAddressClass() const
{
    if (m_kind == kPlcWord || m_kind == kPlcBit)
        return 1;
    return m_kind == kParameter ? 4 : 0;
}

// The -1 is left for kNoKind, when no kind is open.
int AddressEntryModel::GetWordBitKind() const
{
    if (IsWordKind())
        return 1;
    return m_kind == kPlcBit || m_kind == kInternalBit ? 0 : -1;
}

// TakeTyped comes first because the check needs the unit and controller that the dialog's reading
// finds. Without an HMI, or for "None", there is nothing to check and the text is accepted.
bool AddressEntryRequest::TakeTypedReadable(std::string_view text)
{
    TakeTyped(text);
    if (!hmi || EqualsNoCase(result, AddressEntryModel::kNone))
        return true;
    // A text naming a controller the HMI lacks is no illegal address: its controller is the fault.
    if (const std::string part = hmi->MissingControllerPart(result, word ? 1 : 0); !part.empty()) {
        platform::Ui().ShowMessage("HMI " + hmi->GetName() + " has no controller " + part + ".", "Error",
                                   platform::kMbOk | platform::kMbIconError);
        return false;
    }
    std::string checked = result;
    // A name two ports share is looked up among the tags of the row's controller, which the
    // dialog's reading of the bare name does not know.
    int controller = (SharedTag(*hmi, result) ? this->controller : resultController) & 0xFF;
    // On a refusal `result` still holds the text as typed; only a passed check replaces it.
    if (!CheckRunAddress(*hmi, this, checked, controller, word ? 1 : 0))
        return false;
    // Taken as the dialog would give it: "1#D100" is D100 of the controller on port 1, never a
    // second controller part in front of the one the store puts there.
    result = checked;
    resultController = controller;
    return true;
}
