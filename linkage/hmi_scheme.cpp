#include "linkage/hmi_scheme.h"

#include <algorithm>
#include <string>
#include <vector>

#include "hmi/node_text.h"
#include "linkage/controller_list.h"
#include "linkage/settings_text.h"
#include "linkage/text_helpers.h"

namespace {

bool StartsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

uint32_t ToWord(std::string_view value)
{
    return static_cast<uint32_t>(TextToInt(value));
}

} // namespace

int WriteHmiScheme(std::FILE* file, const CHmi& hmi)
{
    constexpr size_t kLimit = kHmiSchemeLineBuffer - 1;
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
    ok &= hmi.WriteControllerSection(file);
    ok &= hmi.WriteTagLinks(file);
    return ok;
}

HmiSchemeRead HmiSchemeReader::ReadKey(TextCursor& cursor, std::string_view key, std::string_view value)
{
    if (!m_hmi)
        return HmiSchemeRead::kOk;
    CHmi& hmi = *m_hmi;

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
        hmi.AddLanguageName(name);
    } else if (StartsWith(key, "CommName")) {
        if (m_entry) {
            m_entry->CommName = value;
            TruncateText(m_entry->CommName, kControllerTextMax);
        }
    } else if (StartsWith(key, "ControllerSection")) {
        // A section line while an entry is open starts afresh; the open one is dropped.
        m_entry.emplace();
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
        // The writer puts the network address after the line that closes the entry: it belongs
        // to the controller added last.
        if (m_entry)
            m_entry->PLCIP = ToWord(value);
        else if (m_lastAdded >= 0)
            hmi.SetControllerPLCIP(m_lastAdded, ToWord(value));
    } else if (StartsWith(key, "PLCPort")) {
        if (m_entry)
            m_entry->PLCPort = ToWord(value);
        else if (m_lastAdded >= 0)
            hmi.SetControllerPLCPort(m_lastAdded, ToWord(value));
    } else if (StartsWith(key, "CommOptEnable")) {
        return CloseEntry();
    } else if (StartsWith(key, "TagLinkCount")) {
        hmi.DeleteTagItems();
        std::vector<std::string> links{std::string(CHmi::kInternalMemory)};
        for (int i = 0; i < hmi.GetControllerCount(); ++i) {
            std::string commName;
            if (hmi.GetControllerInfo(i, CHmi::kInfoCommName, commName))
                links.push_back(commName);
        }
        hmi.SetTagLinkList(links);
    } else if (StartsWith(key, "TagLinkSize")) {
        const int size = std::max(TextToInt(value), 0);
        if (m_fileVersion <= kLastTagRecordVersion)
            hmi.ReadTagLinks(cursor, size, true);
        else
            hmi.ReadTagLinkBlock(cursor, static_cast<size_t>(size));
    }
    return HmiSchemeRead::kOk;
}

void HmiSchemeReader::SetHmi(CHmi* hmi)
{
    m_hmi = hmi;
    m_lastAdded = -1;
}

HmiSchemeRead HmiSchemeReader::CloseEntry()
{
    if (!m_entry)
        return HmiSchemeRead::kOk;
    CONTROLLERENTRY entry = std::move(*m_entry);
    m_entry.reset();
    if (!ResolveListController(GetControllerList(), entry.ControllerSection, entry.ControllerName))
        return HmiSchemeRead::kUnknownController;
    const CONTROLLERENTRY* added = m_hmi->AddController(entry);
    m_lastAdded = added ? added->index : -1;
    return HmiSchemeRead::kOk;
}
