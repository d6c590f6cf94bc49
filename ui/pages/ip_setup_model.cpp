/*
 * Turns discovery answers into NEIGHBOR records, and turns either a selected record or typed text
 * into the Choice handed back at OK. Both accept functions fill the Choice only after their checks
 * pass, so a refusal shows a message and leaves the caller's values as they were. Those functions
 * are static; the object's own state is the address history, which LoadHistory fills and
 * KeepInHistory updates through the domain-log helpers.
 */
#include "ui/pages/ip_setup_model.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "core/file_helpers.h"
#include "hmi/hmi_discovery.h"
#include "platform/ui_hooks.h"

std::vector<NEIGHBOR> IpSetupModel::FromDiscovery(const std::vector<HMIINFO>& answers)
{
    std::vector<NEIGHBOR> found;
    for (const HMIINFO& answer : answers) {
        NEIGHBOR record;
        // The record's texts are zero-terminated within their arrays; never read past them.
        auto text = [](const char* field, size_t size) { return std::string(field, strnlen(field, size)); };
        record.localAddress = text(answer.localAddress, sizeof answer.localAddress);
        record.ipAddress = text(answer.hmiAddress, sizeof answer.hmiAddress);
        record.name = text(answer.name, sizeof answer.name);
        record.model = text(answer.model, sizeof answer.model);
        record.word1 = answer.word1;
        record.word2 = answer.word3;
        record.port = answer.port;
        found.push_back(std::move(record));
    }
    return found;
}

uint16_t IpSetupModel::ListPort(const NEIGHBOR& neighbor)
{
    return neighbor.port == 0 ? kDefaultPort : neighbor.port;
}

bool IpSetupModel::IsDottedAddress(std::string_view text)
{
    int parts = 0;
    size_t at = 0;
    for (;;) {
        // For the last part find gives npos, and min cuts that to the text's size, so the part
        // runs to the end.
        const size_t end = std::min(text.find('.', at), text.size());
        const std::string_view part = text.substr(at, end - at);
        unsigned value = 0;
        const auto [stop, error] = std::from_chars(part.data(), part.data() + part.size(), value);
        if (part.empty() || part.size() > 3 || error != std::errc() || stop != part.data() + part.size() || value > 255)
            return false;
        if (++parts > 4)
            return false;
        if (end == text.size())
            return parts == 4;
        at = end + 1;
    }
}

bool IpSetupModel::AcceptFound(const std::vector<NEIGHBOR>& found, int row, Choice& choice)
{
    if (row < 0 || row >= static_cast<int>(found.size())) {
        platform::Ui().ShowMessage(kSelectText, "Warning", platform::kMbIconWarning);
        return false;
    }
    const NEIGHBOR& neighbor = found[static_cast<size_t>(row)];
    choice.ip = neighbor.ipAddress.substr(0, 63);
    choice.port = ListPort(neighbor);
    choice.name = neighbor.name;
    choice.fromSearch = true;
    return true;
}

bool IpSetupModel::AcceptTyped(const std::string& ip, const std::string& port, Choice& choice,
                               const std::string& ipFaultText)
{
    if (!IsDottedAddress(ip)) {
        platform::Ui().ShowMessage(ipFaultText, "Warning", platform::kMbIconWarning);
        return false;
    }
    unsigned value = 0;
    // For an unsigned value from_chars takes no sign and skips no blanks, so "-1" and " 80" are
    // refused. "70000" parses but fails the range test, which must come before the cast to 16
    // bits.
    const auto [stop, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    // A port that does not fit 16 bits would name another one.
    if (port.empty() || error != std::errc() || stop != port.data() + port.size() || value < 1 || value > 0xFFFF) {
        platform::Ui().ShowMessage(kPortText, "Warning", platform::kMbIconWarning);
        return false;
    }
    choice.ip = ip;
    choice.port = static_cast<uint16_t>(value);
    choice.name = kManualName;
    choice.fromSearch = false;
    return true;
}

void IpSetupModel::LoadHistory()
{
    m_history.clear();
    LoadDomainLog(m_history);
}

void IpSetupModel::KeepInHistory(const std::string& ip)
{
    KeepInDomainLog(m_history, ip);
}
