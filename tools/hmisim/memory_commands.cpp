/*
 * Turns text lines from a descriptor into changes of a simulator's memory. ReadCommandLines cuts
 * the input into lines and hands them to a callback; ApplyMemoryCommand takes one line, writes a
 * bit itself when the line starts with "bit " and leaves other forms to the memory's own line
 * parser. The two share no state.
 */
#include "tools/hmisim/memory_commands.h"

#include <cerrno>
#include <poll.h>
#include <span>
#include <unistd.h>
#include <vector>

#include "tools/hmisim/hmi_simulator.h"

namespace hmisim {

bool ApplyMemoryCommand(HmiSimulator& sim, std::string line, std::string* error)
{
    // The carriage return goes first, since only spaces and tabs may follow the bit value below.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos)
        return true;
    if (line.rfind("bit ", 0) != 0)
        return sim.Memory().ApplyLine(line, error);
    const auto eq = line.find('=');
    std::vector<uint8_t> record;
    const std::string value = eq == std::string::npos ? "" : line.substr(eq + 1);
    const auto digit = value.find_first_not_of(" \t");
    // Each test guards the next: value[digit] is read only once a digit position is known. "bit C5
    // 02 00 03 = 1" gives the record C5 02 00 03 and the bit 1.
    const bool ok = eq != std::string::npos && ParseHexBytes(line.substr(4, eq - 4), &record) && !record.empty() &&
                    record.size() <= kAddressRecordSize && digit != std::string::npos &&
                    (value[digit] == '0' || value[digit] == '1') &&
                    value.find_first_not_of(" \t", digit + 1) == std::string::npos;
    if (!ok) {
        *error = "expected bit <address hex> = 0|1";
        return false;
    }
    const uint8_t bit = value[digit] == '1' ? 1 : 0;
    sim.Memory().WriteBits(MakeAddressRecord(record), std::span<const uint8_t>(&bit, 1));
    return true;
}

void ReadCommandLines(int fd, int wake, const std::function<void(const std::string&)>& onLine)
{
    std::string pending;
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Tested before the input, so a wake ends the loop even when lines are waiting.
        if (fds[1].revents)
            return;
        if (!fds[0].revents)
            continue;
        char buffer[512];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return;
        pending.append(buffer, static_cast<size_t>(n));
        for (size_t eol; (eol = pending.find('\n')) != std::string::npos;) {
            onLine(pending.substr(0, eol));
            pending.erase(0, eol + 1);
        }
    }
}

} // namespace hmisim
