// CHmi: the controller and tag-link lines that close the node's [HMIScheme] section.
#include "hmi/hmi.h"

#include <string>

#include "core/settings_text.h"

namespace {

int WriteKey(std::FILE* file, const char* key, size_t number, const std::string& value)
{
    // The number is joined straight to the key, so "PortNr" with 1 and the value 2 becomes
    // PortNr1=2.
    return WriteFileLine(file, std::string(key) + std::to_string(number) + "=" + value);
}

int WriteKey(std::FILE* file, const char* key, size_t number, int32_t value)
{
    // to_string() makes the value a std::string, which selects the overload above rather than this
    // one again.
    return WriteKey(file, key, number, std::to_string(value));
}

} // namespace

int CHmi::WriteControllerSection(std::FILE* file) const
{
    // Results are gathered with &=, so one failed line makes the result 0 while the remaining
    // lines are still attempted.
    int ok = 1;
    // Keys are numbered by position, so the reader meets 0, 1, 2 ... whatever the stored indexes.
    for (size_t i = 0; i < m_controllers.size(); ++i) {
        const CONTROLLERENTRY& entry = *m_controllers[i];
        ok &= WriteKey(file, "ControllerSection", i, entry.ControllerSection);
        ok &= WriteKey(file, "ControllerName", i, entry.ControllerName);
        ok &= WriteKey(file, "DefPLCStationNr", i, static_cast<int32_t>(entry.DefPLCStationNr));
        ok &= WriteKey(file, "CommName", i, entry.CommName);
        ok &= WriteKey(file, "PortNr", i, static_cast<int32_t>(entry.PortNr));
        ok &= WriteKey(file, "Interface", i, entry.Interface);
        ok &= WriteKey(file, "CommOptEnable", i, 0);
        // These keys keep the controller's position, so their numbers may have gaps: if only the
        // second controller is on a network, PLCIP1 appears without PLCIP0.
        if (entry.IsNetwork()) {
            // Written as a signed decimal: the bits 0xC0A80001 come out as -1062731775.
            ok &= WriteKey(file, "PLCIP", i, static_cast<int32_t>(entry.PLCIP));
            ok &= WriteKey(file, "PLCPort", i, static_cast<int32_t>(entry.PLCPort));
        }
    }
    return ok;
}

int CHmi::WriteTagLinks(std::FILE* file) const
{
    // Counts the lists, not their items: lists of 3 and 2 items give TagLinkCount=2, then a size
    // line with 3 records and a size line with 2.
    int ok = WriteFileLine(file, "TagLinkCount=" + std::to_string(m_tagItems.size()));
    for (const auto& [key, list] : m_tagItems) {
        ok &= WriteFileLine(file, "TagLinkSize=" + std::to_string(list->GetSerializedSize()));
        for (int i = 0; i < list->GetCount(); ++i) {
            // Each record carries its own CR LF.
            const std::string record = CTagItem::SerializeRecord(*list->GetAt(i));
            ok &= WriteRawBlock(file, record.data(), record.size(), false);
        }
    }
    return ok;
}
