/*
 * Writes one HMI node as a section of key lines and applies such lines to a node again. On
 * reading, ReadKey passes plain settings straight to the node, while controller keys gather in one
 * open entry that CloseEntry checks against the controller list and adds. Network lines that come
 * after the close find their controller through a map from key number to index. Tag links come
 * last: one key rebuilds the link list from the controllers added so far, another reads the raw
 * data at the cursor. The node and the file version must be set before the keys that depend on
 * them.
 */
#include "linkage/hmi_scheme.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

#include "hmi/node_text.h"
#include "core/controller_list.h"
#include "core/rpc_log.h"
#include "core/settings_text.h"
#include "core/text_helpers.h"

namespace {

uint32_t ToWord(std::string_view value)
{
    // The cast wraps a negative number modulo 2^32, so -1 becomes 4294967295.
    return static_cast<uint32_t>(TextToInt(value));
}

// The decimal number the writer put behind a key's name ("PLCIP1" -> 1); none when the rest is
// not a plain number.
std::optional<int> KeyNumber(std::string_view key, std::string_view prefix)
{
    // The key must begin with the prefix; a key shorter than the prefix would make substr throw.
    const std::string_view digits = key.substr(prefix.size());
    int number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // The whole rest has to be consumed: "PLCIP1x" parses 1 but stops at the "x", so it gives no
    // number. from_chars accepts a minus sign, hence the separate test for negatives.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || number < 0)
        return std::nullopt;
    return number;
}

// Size of one tag-link record in project files up to kLastTagRecordVersion.
constexpr size_t kTagLinkRecordSize = 564;

} // namespace

int WriteHmiScheme(std::FILE* file, const CHmi& hmi)
{
    // Leaves 259 bytes for a line, the last byte of the buffer being the NUL.
    constexpr size_t kLimit = kHmiSchemeLineBuffer - 1;
    // A failed write does not stop the later ones; it only clears the result. As &= works on bits,
    // each helper has to return exactly 1 for success.
    int ok = WriteFileLine(file, kHmiSchemeHead);
    ok &= WriteKeyLine(file, "DefaultValue", hmi.GetDefaultValue(), kLimit);
    ok &= WriteKeyLine(file, "EnableConnect", hmi.GetEnableConnect(), kLimit);
    ok &= WriteKeyLine(file, "HMIName", hmi.GetName(), kLimit);
    ok &= WriteKeyLine(file, "LogIPAddress", hmi.GetIPAddress(), kLimit);
    ok &= WriteKeyLine(file, "LogIPPort", hmi.GetPort(), kLimit);
    ok &= WriteKeyLine(file, "RpcPassword", hmi.GetPassword(), kLimit);
    ok &= WriteKeyLine(file, "EnableRcp", hmi.GetEnableRcp(), kLimit);
    ok &= WriteKeyLine(file, "EnableRcp32", hmi.GetEnableRcp32(), kLimit);
    ok &= WriteKeyLine(file, "OptEnable", hmi.GetOptEnable(), kLimit);
    ok &= WriteKeyLine(file, "OptLimit", hmi.GetOptLimit(), kLimit);
    for (int i = 0; i < hmi.GetLanguageCount(); ++i)
        ok &= WriteWideBlock(file, "wLanguageNameLen" + std::to_string(i), *hmi.GetLanguageName(i));
    // Controllers go before the tag links because the reader builds its link list from the
    // controllers the node already holds.
    ok &= hmi.WriteControllerSection(file);
    ok &= hmi.WriteTagLinks(file);
    return ok;
}

void RebuildTagLinkList(CHmi& hmi)
{
    hmi.DeleteTagItems();
    std::vector<std::string> links{std::string(CHmi::kInternalMemory)};
    for (int i = 0; i < hmi.GetControllerCount(); ++i) {
        std::string commName;
        // A controller whose comm name cannot be fetched gets no place in the list, so a list
        // position need not match a controller index.
        if (hmi.GetControllerInfo(i, CHmi::kInfoCommName, commName))
            links.push_back(commName);
    }
    hmi.SetTagLinkList(links);
}

HmiSchemeRead ReadTagLinksAt(CHmi& hmi, TextCursor& cursor, std::string_view sizeText, bool records)
{
    // A negative number counts as 0, which also keeps the casts to size_t below from turning it
    // into a huge size.
    const int size = std::max(TextToInt(sizeText), 0);
    // The count or size is checked against the text here: the node's readers take what there
    // is, and a text that ends early is damaged, not a shorter list.
    if (records) {
        // Dividing the remaining bytes avoids an overflow that multiplying the count could cause.
        // With 1200 bytes left, 1200 / 564 gives 2, so a count of 3 is damaged.
        if (static_cast<size_t>(size) > cursor.Remaining() / kTagLinkRecordSize)
            return HmiSchemeRead::kDamaged;
        hmi.ReadTagLinks(cursor, size, true);
    } else {
        if (static_cast<size_t>(size) > cursor.Remaining())
            return HmiSchemeRead::kDamaged;
        hmi.ReadTagLinkBlock(cursor, static_cast<size_t>(size));
    }
    return HmiSchemeRead::kOk;
}

bool HmiSchemeReader::IsControllerKey(std::string_view key)
{
    // These are the same prefixes that ReadKey handles for entries; a new entry key has to be
    // added in both places.
    for (std::string_view prefix : {"CommName", "ControllerSection", "ControllerName", "DefPLCStationNr", "PortNr",
                                    "Interface", "PLCIP", "PLCPort", "CommOptEnable"})
        if (StartsWith(key, prefix))
            return true;
    return false;
}

HmiSchemeRead HmiSchemeReader::ReadKey(TextCursor& cursor, std::string_view key, std::string_view value)
{
    if (!m_hmi)
        return HmiSchemeRead::kOk;
    CHmi& hmi = *m_hmi;

    // Plain settings are compared whole, so "EnableRcp" does not catch "EnableRcp32". Keys that
    // carry a number are compared by prefix further down.
    if (key == "DefaultValue") {
        hmi.SetDefaultValue(value);
    } else if (key == "EnableConnect") {
        hmi.SetEnableConnect(TextToInt(value));
    } else if (key == "HMIName") {
        hmi.SetName(value);
    } else if (key == "LogIPAddress") {
        hmi.SetIPAddress(value);
    } else if (key == "LogIPPort") {
        hmi.SetPort(static_cast<uint16_t>(TextToInt(value)));
    } else if (key == "RpcPassword") {
        hmi.SetPassword(value);
    } else if (key == "EnableRcp") {
        hmi.SetEnableRcp(TextToInt(value));
    } else if (key == "EnableRcp32") {
        hmi.SetEnableRcp32(TextToInt(value));
    } else if (key == "OptEnable") {
        hmi.SetOptEnable(TextToInt(value));
    } else if (key == "OptLimit") {
        hmi.SetOptLimit(TextToInt(value));
    } else if (StartsWith(key, "wLanguageNameLen")) {
        std::string name;
        if (!ReadWideBlock(cursor, value, name))
            return HmiSchemeRead::kDamaged;
        // The number in the key is not used: names are appended in the order of the file.
        hmi.AddLanguageName(name);
    } else if (StartsWith(key, "CommName")) {
        // Entry fields count only after a ControllerSection line has opened an entry; without one
        // the line is ignored.
        if (m_entry) {
            m_entry->CommName = value;
            TruncateText(m_entry->CommName, kControllerTextMax);
        }
    } else if (StartsWith(key, "ControllerSection")) {
        // A section line while an entry is open starts afresh; the open one is dropped.
        m_entry.emplace();
        // Without a plain number the controller can still be added, but no later network line can
        // reach it.
        m_entryNumber = KeyNumber(key, "ControllerSection");
        m_entry->ControllerSection = value;
        TruncateText(m_entry->ControllerSection, kControllerTextMax);
    } else if (StartsWith(key, "ControllerName")) {
        if (m_entry) {
            m_entry->ControllerName = value;
            TruncateText(m_entry->ControllerName, kControllerTextMax);
        }
    } else if (StartsWith(key, "DefPLCStationNr")) {
        if (m_entry)
            m_entry->DefPLCStationNr = ToWord(value);
    } else if (StartsWith(key, "PortNr")) {
        if (m_entry)
            m_entry->PortNr = ToWord(value);
    } else if (StartsWith(key, "Interface")) {
        if (m_entry)
            m_entry->Interface = TextToInt(value);
    } else if (StartsWith(key, "PLCIP")) {
        // An open entry takes the value itself; once it is closed, the number in the key picks the
        // controller already added.
        if (m_entry)
            m_entry->PLCIP = ToWord(value);
        else
            SetNetworkField(key, "PLCIP", ToWord(value));
    } else if (StartsWith(key, "PLCPort")) {
        if (m_entry)
            m_entry->PLCPort = ToWord(value);
        else
            SetNetworkField(key, "PLCPort", ToWord(value));
    } else if (StartsWith(key, "CommOptEnable")) {
        return CloseEntry();
    } else if (StartsWith(key, "TagLinkCount")) {
        // The stored count is not used; the list comes from the node's controllers, so their
        // entries must be closed by now.
        RebuildTagLinkList(hmi);
    } else if (StartsWith(key, "TagLinkSize")) {
        // The file version decides what the value means: up to kLastTagRecordVersion, 3 stands for
        // three records (1692 bytes), later for 3 bytes.
        return ReadTagLinksAt(hmi, cursor, value, m_fileVersion <= kLastTagRecordVersion);
    }
    return HmiSchemeRead::kOk;
}

void HmiSchemeReader::SetHmi(CHmi* hmi)
{
    m_hmi = hmi;
    // The indexes belong to the previous node; kept, they would send a network line to the wrong
    // controller of the new one.
    m_controllerByNumber.clear();
}

void HmiSchemeReader::SetNetworkField(std::string_view key, std::string_view prefix, uint32_t value)
{
    // The writer puts the network fields after the line that closes their entry, under the
    // entry's own number.
    const std::optional<int> number = KeyNumber(key, prefix);
    const auto it = number ? m_controllerByNumber.find(*number) : m_controllerByNumber.end();
    // An unmatched network line is logged and skipped, and the reading goes on.
    if (it == m_controllerByNumber.end()) {
        WriteRpcLog("Project open: " + std::string(key) + " of HMI \"" + m_hmi->GetName() +
                    "\" names no controller of the section; skipped");
        return;
    }
    if (prefix == "PLCIP")
        m_hmi->SetControllerPLCIP(it->second, value);
    else
        m_hmi->SetControllerPLCPort(it->second, value);
}

HmiSchemeRead HmiSchemeReader::CloseEntry()
{
    if (!m_entry)
        return HmiSchemeRead::kOk;
    // The entry is taken out and closed before the lookup, so no return path leaves it open, and
    // the PLCIP and PLCPort lines that follow go to SetNetworkField.
    CONTROLLERENTRY entry = std::move(*m_entry);
    const std::optional<int> number = m_entryNumber;
    m_entry.reset();
    m_entryNumber.reset();
    // The lookup gets the names before the fix-ups below, and a controller it does not know is
    // never added to the node.
    if (!ResolveListController(GetControllerList(), entry.ControllerSection, entry.ControllerName))
        return HmiSchemeRead::kUnknownController;
    if (m_nameFixUps) {
        if (entry.ControllerName == "Computer Link")
            entry.ControllerName = "FX Series Computer Link";
        if (entry.ControllerSection == "Allen Bradly")
            entry.ControllerSection = "Allen Bradley";
    }
    const CONTROLLERENTRY* added = m_hmi->AddController(entry);
    // Remembers where the controller landed: if the entry of ControllerSection2 gets index 0,
    // PLCIP2 goes to index 0. A repeated number points to the controller added last.
    if (added && number)
        m_controllerByNumber[*number] = added->index;
    return HmiSchemeRead::kOk;
}
