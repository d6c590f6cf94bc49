// Reads the head of an HMI project file (.qzm, .qzb, .qzs) for the panel's IP address and its
// remote-access port, without importing the rest.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/text_cursor.h"

// Asks the user to choose between the addresses of the panel's two Ethernet ports. True and the
// chosen address in `chosen` when confirmed, false when cancelled. The GUI supplies its dialog;
// without one the first address is taken, as the dialog preselects it.
using SelectIpAddressCallback =
    std::function<bool(const std::string& first, const std::string& second, std::string& chosen)>;

// 1 when the head was read; 0 for an empty path or one of 260 characters or more, a file that
// cannot be read or unpacked, or a damaged head (a line over the line limit, a block running
// past the end). No message is shown. `ipAddress` ("%d.%d.%d.%d" and a line feed) and `port`
// are written only on success and only when the file supplies them.
int ReadHmiProjectInfo(const std::filesystem::path& path, std::string& ipAddress, uint16_t& port,
                       const SelectIpAddressCallback& selectIp = {});
// The same on the unpacked, unscrambled text.
int ReadHmiProjectText(std::string_view text, std::string& ipAddress, uint16_t& port,
                       const SelectIpAddressCallback& selectIp = {});

// Read the key lines of [Ethernet] / [RemoteCtrl] up to the next line that starts with '[' (left
// unread) or the end of the text; key names match in any letter case. Each usable flag is set to
// 1 when its port has a fixed address and no DHCP, else left as it was; the remote outputs are
// set by the keys present. 0 for a line over the line limit, else 1.
int ReadHmiEthernetSection(TextCursor& cursor, std::string& address1, std::string& address2,
                           int& port1Usable, int& port2Usable);
int ReadHmiRemoteSection(TextCursor& cursor, uint16_t& port, uint16_t& hwInterface);

// The panel address text of a 32-bit address, most significant byte first, with its line feed.
std::string FormatHmiAddress(uint32_t address);
