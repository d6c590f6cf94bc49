// CHmi: the tag map, the tag records the project readers hand in, and the tag address form
// "{CommName}station@device".
#include "hmi/hmi.h"

#include <algorithm>
#include <cstring>

#include "hmi/node_text.h"
#include "core/hmi_address.h"
#include "core/text_helpers.h"
#include "platform/text_encoding.h"

namespace {

// Fixed tag record: name, address and comment, each zero-terminated in its field.
constexpr size_t kFixedRecordSize = 564;
// The fields lie back to back: name in bytes 0 to 256, address in 257 to 304, comment in 305 to
// 559. The last four bytes of the 564 are taken with the record but not read.
constexpr size_t kFixedNameOffset = 0, kFixedNameWidth = 257;
constexpr size_t kFixedAddressOffset = 257, kFixedAddressWidth = 48;
constexpr size_t kFixedCommentOffset = 305, kFixedCommentWidth = 255;
// Each text of a length-prefixed record was taken into a 512-byte area.
constexpr size_t kBlockTextMax = 511;
// Characters of the station of a tag address.
constexpr size_t kStationDigitsMax = 3;
// A plain (non-tag) address handed to ResolveTagAddress came in a 48-byte buffer.
constexpr size_t kResolveTextMax = 47;

// A field with no zero byte is used at its full width, because find then gives npos and min picks
// the field size. The cut is made on the ANSI bytes, so the UTF-8 result may be longer than the
// width.
std::string FixedField(std::string_view record, size_t offset, size_t width)
{
    const std::string_view field = record.substr(offset, width);
    return platform::AnsiToUtf8(field.substr(0, std::min(field.size(), field.find('\0'))));
}

// Bytes are folded in from the last to the first, so 34 12 00 00 gives 0x1234. On a short cursor
// the value is left as it was.
bool ReadLE32(TextCursor& cursor, uint32_t& value)
{
    std::string_view bytes;
    if (!cursor.Take(4, bytes))
        return false;
    value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[static_cast<size_t>(i)]);
    return true;
}

// The cursor moves by the full stored length even when the text is cut: a 600-byte text keeps 511
// bytes, and the next field is still read from its right place.
bool ReadCountedText(TextCursor& cursor, std::string& text)
{
    uint32_t length = 0;
    std::string_view bytes;
    if (!ReadLE32(cursor, length) || !cursor.Take(length, bytes))
        return false;
    text = platform::AnsiToUtf8(bytes.substr(0, std::min<size_t>(bytes.size(), kBlockTextMax)));
    return true;
}

// The kind starts at -1, so a text the classifier sets no kind for does not pass as a PLC address.
bool IsPlcAddress(std::string_view text)
{
    int kind = -1;
    ClassifyHmiAddress(text, kind);
    return kind == kHmiAddrPlc;
}

} // namespace

// The map keeps ownership. The pointer dies when AddTagItem replaces that key or CopyTagsTo clears
// this map.
CTagItem* CHmi::FindTagList(std::string_view key) const
{
    auto it = m_tagItems.find(std::string(key));
    return it == m_tagItems.end() ? nullptr : it->second.get();
}

// The list is created only while the map is wholly empty. A map that holds just lists under other
// keys gives nullptr here, so callers must check.
CTagItem* CHmi::GetNewVerTagItem()
{
    if (m_tagItems.empty())
        m_tagItems.emplace(std::string(kNewVerTagKey), std::make_unique<CTagItem>());
    return FindTagList(kNewVerTagKey);
}

// Index 0 is the list under kNewVerTagKey; index n above 0 is the list of controller n - 1, found
// by its CommName. A negative index or a missing controller gives nullptr.
CTagItem* CHmi::GetTagItem(int index) const
{
    if (index == 0)
        return FindTagList(kNewVerTagKey);
    const CONTROLLERENTRY* entry = index > 0 ? FindController(index - 1) : nullptr;
    return entry ? FindTagList(entry->CommName) : nullptr;
}

// An existing list under the same key is destroyed and replaced, not merged. A null list is
// refused, so the map's readers can use each list without a check.
int CHmi::AddTagItem(std::string_view key, std::unique_ptr<CTagItem> list)
{
    if (!list)
        return 0;
    m_tagItems[std::string(key)] = std::move(list);
    return 1;
}

bool CHmi::CopyTagsTo(CHmi& other) const
{
    // Without this test, copying a node onto itself would clear the very map it is about to read.
    if (&other == this)
        return true;
    other.m_tagItems.clear();
    // Each list is copied as an object of its own, so later changes in one node do not reach the
    // other.
    for (const auto& [key, list] : m_tagItems)
        other.m_tagItems.emplace(key, std::make_unique<CTagItem>(*list));
    return true;
}

// The whole text is tried as a tag name first, so a name that itself contains '#' is found before
// the text is split. Only then is "prefix#Motor" read as tag Motor on the controller the prefix
// names.
int CHmi::LookupTag(std::string_view text, std::string& address) const
{
    for (const auto& [key, list] : m_tagItems)
        if (list->FindAddressString(text, address) >= 0)
            return 1;
    // A row stores a name two ports share with its controller in front: that port's tag.
    const size_t hash = text.find('#');
    if (hash == std::string_view::npos || hash == 0)
        return 0;
    return LookupTagOn(text.substr(hash + 1), FindPrefixController(text.substr(0, hash)), address);
}

// For "{Line1}2@D100" the name looked up is Line1. Controller numbers count from 1 here, and 0
// stands for an address that names none.
int CHmi::TagAddressController(std::string_view address) const
{
    if (address.empty() || address.front() != '{')
        return 0;
    const size_t close = address.find('}');
    return close == std::string_view::npos ? 0 : FindControllerByCommName(address.substr(1, close - 1));
}

int CHmi::LookupTagOn(std::string_view name, int controller, std::string& address) const
{
    // TagAddressController gives 0 for an address without braces, so a search for controller 0
    // would match such tags by name alone.
    if (controller < 1)
        return 0;
    for (const auto& [key, list] : m_tagItems)
        for (int i = 0; i < list->GetCount(); ++i) {
            const TAGITEM* tag = list->GetAt(i);
            if (EqualsNoCase(tag->name, name) && TagAddressController(tag->address) == controller) {
                address = tag->address;
                return 1;
            }
        }
    return 0;
}

// Logs only when the name is a tag on some controller but not on the one the prefix names. A plain
// device address behind the '#' is no tag name, so TagControllers comes back empty and nothing is
// logged.
void CHmi::LogGoneTag(std::string_view address) const
{
    const size_t hash = address.find('#');
    if (hash == std::string_view::npos || hash == 0)
        return;
    const std::string_view name = address.substr(hash + 1);
    const int controller = FindPrefixController(address.substr(0, hash));
    std::string tag;
    if (controller < 1 || LookupTagOn(name, controller, tag) || TagControllers(name).empty())
        return;
    std::string comm;
    GetControllerInfo(controller - 1, kInfoCommName, comm);
    LogF("%15s, Item %s refused: controller %s has no tag %s", IpText(), std::string(address).c_str(), comm.c_str(),
         std::string(name).c_str());
}

// Gives each controller number once, in ascending order, however many lists hold the name. Tags
// whose address leads to no controller are left out.
std::vector<int> CHmi::TagControllers(std::string_view name) const
{
    std::vector<int> controllers;
    for (const auto& [key, list] : m_tagItems)
        for (int i = 0; i < list->GetCount(); ++i) {
            const TAGITEM* tag = list->GetAt(i);
            if (!EqualsNoCase(tag->name, name))
                continue;
            const int controller = TagAddressController(tag->address);
            if (controller > 0 && std::find(controllers.begin(), controllers.end(), controller) == controllers.end())
                controllers.push_back(controller);
        }
    std::sort(controllers.begin(), controllers.end());
    return controllers;
}

// With convert set, the lists are counted across calls, and that count tells which controller a
// list belongs to. SetTagLinkList sets the count back to 0, so it must run before the first list
// of a new set.
void CHmi::ReadTagLinks(TextCursor& cursor, int count, bool convert)
{
    if (convert)
        ++m_tagLinkListsRead;
    CTagItem* list = GetNewVerTagItem();
    for (int i = 0; i < count; ++i) {
        std::string_view record;
        if (!cursor.Take(kFixedRecordSize, record))
            break; // a short text holds no more whole records
        // The record has already been taken, so the cursor ends behind the records even when there
        // is no list to hold them.
        if (!list)
            continue;
        TAGITEM tag;
        tag.name = FixedField(record, kFixedNameOffset, kFixedNameWidth);
        tag.address = FixedField(record, kFixedAddressOffset, kFixedAddressWidth);
        tag.comment = FixedField(record, kFixedCommentOffset, kFixedCommentWidth);
        tag.flag = 1;
        std::string device, number;
        int kind = -1;
        if (SplitHmiDeviceAddress(tag.address, device, number, kind) && kind == kHmiAddrInternal) {
            // A bit address has its bit after a point; the check leaves the tag's text alone.
            std::string checked = tag.address;
            // The fourth argument follows the form of the number: "100" passes 1, "100.3" passes
            // 0. The flag stays 1 for addresses that are not internal or that fail the check.
            if (CheckAddress(nullptr, checked, 0, number.find('.') == std::string::npos ? 1 : 0, 0))
                tag.flag = 0;
        }
        // The first list keeps its addresses as they are. The second is converted for controller
        // 1, the third for controller 2, and so on.
        if (convert && m_tagLinkListsRead > 1) {
            std::string converted;
            if (ConvertTagAddress(tag.address, m_tagLinkListsRead - 1, static_cast<uint8_t>(tag.flag), converted))
                tag.address = converted;
        }
        list->Add(tag);
    }
}

void CHmi::ReadTagLinkBlock(TextCursor& cursor, size_t byteSize)
{
    std::string_view block;
    // The outer cursor passes the whole block before anything in it is parsed, so a damaged record
    // or a missing list does not shift what is read next.
    cursor.Take(std::min(byteSize, cursor.Remaining()), block);
    CTagItem* list = GetNewVerTagItem();
    if (!list)
        return;
    TextCursor records(block);
    // A whole record takes at least 18 bytes: three lengths and the flag at 4 each, plus the 2
    // skipped. A shorter tail ends the loop through the break.
    while (!records.AtEnd()) {
        TAGITEM tag;
        uint32_t flag = 0;
        // A record that runs past the block is damaged: keep what came before it.
        if (!ReadCountedText(records, tag.name) || !ReadCountedText(records, tag.address) ||
            !ReadCountedText(records, tag.comment) || !ReadLE32(records, flag) || !records.Skip(2))
            break;
        tag.flag = static_cast<int32_t>(flag);
        list->Add(tag);
    }
}

size_t CHmi::SetTagLinkList(const std::vector<std::string>& links)
{
    m_tagLinks = links;
    // Controller numbering in ReadTagLinks starts over with the new set of links.
    m_tagLinkListsRead = 0;
    return m_tagLinks.size();
}

// Searches only the list under kNewVerTagKey. When that list does not exist, names is left
// untouched; otherwise it is cleared first, and 0 then means no tag matched.
int CHmi::GetTagNames(std::string_view controllerName, std::vector<std::string>& names) const
{
    const CTagItem* list = FindTagList(kNewVerTagKey);
    if (!list)
        return 0;
    names.clear();
    for (int i = 0; i < list->GetCount(); ++i) {
        const TAGITEM* tag = list->GetAt(i);
        std::string device, number;
        int kind = -1;
        SplitHmiDeviceAddress(tag->address, device, number, kind);
        if (kind == kHmiAddrInternal) {
            // Internal addresses carry no controller name, so their tags are listed under the name
            // kInternalMemory.
            if (EqualsNoCase(controllerName, kInternalMemory))
                names.push_back(tag->name);
        } else if (kind == kHmiAddrPlc) {
            std::string commName;
            int station = 0;
            SplitTagAddress(tag->address, commName, station, device);
            if (EqualsNoCase(commName, controllerName))
                names.push_back(tag->name);
        }
    }
    return names.empty() ? 0 : 1;
}

// "{Line1}2@D100" gives Line1, station 2 and device D100. The outputs are reset first and filled
// step by step, so commName can be set although the result is 0, as when the '@' is missing.
int CHmi::SplitTagAddress(std::string_view text, std::string& commName, int& station, std::string& device) const
{
    commName.clear();
    device.clear();
    station = -1;
    if (!text.empty() && text.front() == '#')
        return 0;
    std::string address(text);
    std::string tagAddress;
    if (LookupTagString(text, tagAddress))
        address = tagAddress;
    if (!IsPlcAddress(address))
        return 0;
    const size_t open = address.find('{');
    const size_t close = address.rfind('}');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return 0;
    commName = address.substr(open + 1, close - open - 1);
    // The search starts at the brace, so an '@' inside the controller name is not taken for the
    // separator.
    const size_t at = address.find('@', close);
    if (at == std::string::npos)
        return 0;
    station = TextToInt(std::string_view(address).substr(close + 1, at - close - 1));
    device = address.substr(at + 1);
    return 1;
}

// Gives 1 with the driver form, "{Line1}2@D100" becoming "2@D100", or 1 with the text as it stands
// when it is no PLC address. On 0 nothing is written to out, which may be null when only the check
// is wanted.
int CHmi::ResolveTagAddress(std::string_view text, std::string* out) const
{
    std::string address;
    if (!LookupTag(text, address)) {
        address = text;
        TruncateText(address, kResolveTextMax);
    }
    if (!IsPlcAddress(address)) {
        if (out)
            *out = address;
        return 1;
    }
    if (address.empty() || address.front() != '{')
        return 0;
    const size_t close = address.rfind('}');
    if (close == std::string::npos)
        return 0;
    const std::string commName = address.substr(1, close - 1);
    // A tag may name a controller this node does not have; such an address is refused.
    if (std::none_of(m_controllers.begin(), m_controllers.end(),
                     [&](const auto& entry) { return EqualsNoCase(entry->CommName, commName); }))
        return 0;
    const size_t at = address.find('@', close);
    if (at == std::string::npos)
        return 0;
    const std::string station = address.substr(close + 1, at - close - 1);
    // The station is kept as text, so "007" keeps its zeros, while "1000" or an empty station is
    // refused.
    if (station.empty() || station.size() > kStationDigitsMax || !AllDigits(station))
        return 0;
    if (out)
        *out = station + "@" + address.substr(at + 1);
    return 1;
}

// The suggested controller is asked first, so it wins when several drivers accept the same
// address. After that the controllers are tried in order, and 1 is the answer when none accepts
// it.
int CHmi::FindControllerForAddress(std::string_view text, int controller, uint8_t station) const
{
    const std::string address(text);
    // The station byte goes where the driver takes the data type, as the older readers passed it.
    const CONTROLLERENTRY* named = FindController(controller - 1);
    if (named && named->HasDriver() &&
        DriverParseAddress(*named, address, station, static_cast<int>(named->DefPLCStationNr), nullptr, nullptr,
                           nullptr) != 0)
        return controller;
    for (int i = 0; i < GetControllerCount(); ++i) {
        const CONTROLLERENTRY* entry = FindController(i);
        if (!entry)
            return 0;
        if (DriverParseAddress(*entry, address, station, static_cast<int>(entry->DefPLCStationNr), nullptr, nullptr,
                               nullptr) > 0)
            return entry->index + 1;
    }
    return 1;
}

// With Line1 on port 1, link 2, "1:2#3@D100" becomes "{Line1}3@D100". Tag names and texts that are
// not PLC addresses are passed through unchanged with result 1; on 0 out is not written.
int CHmi::ConvertTagAddress(std::string_view text, int controller, uint8_t station, std::string& out) const
{
    std::string tagAddress;
    if (LookupTag(text, tagAddress) || !IsPlcAddress(text)) {
        out = text;
        return 1;
    }
    const CONTROLLERENTRY* target = nullptr;
    std::string_view rest = text;
    const size_t hash = text.find('#');
    if (hash == std::string_view::npos) {
        // With no prefix to name the controller, the drivers decide by which of them can parse the
        // address.
        target = FindController(FindControllerForAddress(text, controller, station) - 1);
    } else {
        const std::string_view prefix = text.substr(0, hash);
        rest = text.substr(hash + 1);
        const size_t colon = prefix.find(':');
        if (colon == std::string_view::npos) {
            // A prefix without a colon is a port alone. A number outside 1 to 3 counts as port 1,
            // and the first controller on that port is taken.
            int port = TextToInt(prefix);
            if (port < 1 || port > 3)
                port = 1;
            for (const auto& entry : m_controllers)
                if (entry->PortNr == static_cast<uint32_t>(port)) {
                    target = entry.get();
                    break;
                }
        } else {
            const int number = FindControllerByPortAndLink(static_cast<uint8_t>(TextToInt(prefix.substr(0, colon))),
                                                           static_cast<uint8_t>(TextToInt(prefix.substr(colon + 1))));
            target = FindController(number - 1);
        }
        // A controller this node does not have: the tag keeps its text, and no other controller's
        // name stands in for it.
        if (!target)
            return 0;
    }
    // The first controller supplies the name when the search above gave no target or one without a
    // name.
    const CONTROLLERENTRY* first = m_controllers.empty() ? nullptr : m_controllers.front().get();
    std::string commName = target ? target->CommName : std::string();
    if (commName.empty() && first)
        commName = first->CommName;

    // This station is used when the text has no '@': with a default of 1, "D100" becomes
    // "{Line1}1@D100".
    long long stationNumber = first ? first->DefPLCStationNr : 0;
    std::string_view device = rest;
    const size_t at = rest.find('@');
    if (at != std::string_view::npos) {
        stationNumber = TextToInt(rest.substr(0, at));
        device = rest.substr(at + 1);
    }
    // A node without controllers has no name to put in the braces, and "3@" has no device; neither
    // makes a tag address.
    if (commName.empty() || device.empty())
        return 0;
    out = "{" + commName + "}" + std::to_string(stationNumber) + "@" + std::string(device);
    return 1;
}
