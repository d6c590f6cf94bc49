/*
 * Finds a panel's IP address and remote port from the leading sections of its project text and
 * stops at the first section that does not belong to them. [Application] gives the major version,
 * [Ethernet] two candidate addresses with their usable flags, and [RemoteCtrl] the port and the
 * interface that picks between them. Each choice rests on what was read before it, so the sections
 * have to come in that order for an address to be found. Raw blocks in between are stepped over
 * with the layout helpers, and results stay in locals until the whole head has been read.
 */
#include "linkage/hmi_project_header.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "linkage/hmi_layout_blocks.h"
#include "linkage/project_container.h"
#include "core/record_readers.h"
#include "core/settings_text.h"
#include "core/text_helpers.h"
#include "platform/text_encoding.h"
#include "platform/ui_hooks.h"

namespace {

constexpr size_t kMaxPathCharacters = 260;

// Folds only A to Z, so the result does not depend on the locale and other bytes must match
// exactly.
bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// An address as the panel editor stores it: decimal, read wide and kept modulo 2^32 so that the
// signed form of a high address gives the same bytes as the unsigned one.
uint32_t AddressValue(const std::string& text)
{
    // "-1" and "4294967295" both give 0xFFFFFFFF. A 32-bit parse would clamp the second one.
    return static_cast<uint32_t>(std::strtoll(text.c_str(), nullptr, 10));
}

// Reads the key lines up to the next '[' line: `apply` gets each key and value. False for a line
// over the limit.
template <typename Apply>
bool ReadSectionKeys(TextCursor& cursor, Apply apply)
{
    std::string line, key, value;
    // The bracket is looked for before a line is taken, so the caller's loop still gets the
    // section line itself.
    while (!cursor.Rest().starts_with('[')) {
        const LineRead read = ReadCrLfLine(cursor, line);
        if (read == LineRead::kTooLong)
            return false;
        if (read == LineRead::kEnd)
            break;
        SplitKeyValue(line, key, value);
        apply(key, value);
    }
    return true;
}

// Major version of the panel project: for every character before the first full stop, ten times
// what was there plus the number the text starts with from that character on ("3.00.00.03"
// gives 3). A text without a full stop is taken whole.
uint32_t MajorVersion(std::string_view version)
{
    // A missing full stop gives npos, the largest size_t, which min turns into the length of the
    // text.
    const size_t stop = std::min(version.find('.'), version.size());
    uint32_t major = 0;
    for (size_t i = 0; i < stop; ++i)
        major = major * 10u + static_cast<uint32_t>(TextToInt(version.substr(i)));
    return major;
}

} // namespace

std::string FormatHmiAddress(uint32_t address)
{
    // The longest result has four parts of three digits, three dots and the line feed: 16
    // characters and the terminator.
    char text[24];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u\n", (address >> 24) & 0xFF, (address >> 16) & 0xFF,
                  (address >> 8) & 0xFF, address & 0xFF);
    return text;
}

int ReadHmiEthernetSection(TextCursor& cursor, std::string& address1, std::string& address2,
                           int& port1Usable, int& port2Usable)
{
    // Starting at 0 means that a port without its write key stays unusable, while a missing DHCP
    // key counts as no DHCP.
    int writeIp1 = 0, writeIp2 = 0, dhcp1 = 0, dhcp2 = 0;
    const bool ok = ReadSectionKeys(cursor, [&](const std::string& key, const std::string& value) {
        if (EqualsNoCase(key, "EthIP"))
            address1 = FormatHmiAddress(AddressValue(value));
        else if (EqualsNoCase(key, "EthIP01"))
            address2 = FormatHmiAddress(AddressValue(value));
        else if (EqualsNoCase(key, "bWriteIP"))
            writeIp1 = TextToInt(value);
        else if (EqualsNoCase(key, "bWriteIP01"))
            writeIp2 = TextToInt(value);
        else if (EqualsNoCase(key, "DHCP"))
            dhcp1 = TextToInt(value);
        else if (EqualsNoCase(key, "DHCP01"))
            dhcp2 = TextToInt(value);
    });
    // Decided only after the last key, because the write and DHCP keys may come in either order.
    if (writeIp1 == 1 && dhcp1 == 0)
        port1Usable = 1;
    if (writeIp2 == 1 && dhcp2 == 0)
        port2Usable = 1;
    return ok ? 1 : 0;
}

int ReadHmiRemoteSection(TextCursor& cursor, uint16_t& port, uint16_t& hwInterface)
{
    return ReadSectionKeys(cursor, [&](const std::string& key, const std::string& value) {
        if (EqualsNoCase(key, "RemoPort"))
            port = static_cast<uint16_t>(TextToInt(value));
        else if (EqualsNoCase(key, "RemoHWInf"))
            hwInterface = static_cast<uint16_t>(TextToInt(value));
    }) ? 1 : 0;
}

int ReadHmiProjectText(std::string_view text, std::string& ipAddress, uint16_t& port,
                       const SelectIpAddressCallback& selectIp)
{
    enum class Section { kNone, kApplication, kLayout };
    Section section = Section::kNone;
    std::string layoutSection;
    HmiLayoutState layout;
    uint32_t major = 0;
    std::string address1, address2;
    int usable1 = 0, usable2 = 0;
    // Staged so that a damaged file leaves the caller's values as they were.
    std::optional<std::string> ipOut;
    // Starts as the caller's port, so a head without a RemoPort key hands the same number back.
    uint16_t portOut = port;

    TextCursor cursor(text);
    std::string line, key, value;
    for (;;) {
        const LineRead read = ReadCrLfLine(cursor, line);
        if (read == LineRead::kTooLong)
            return 0;
        if (read == LineRead::kEnd)
            break;
        if (IsSectionLine(line)) {
            std::string name = line;
            StripBrackets(name);
            if (name == "Application") {
                section = Section::kApplication;
            } else if (name == "Multi-Language" || name == "Recipe" || name == "Recipe32") {
                // Only these layout sections are stepped over here; another one, such as [Screen],
                // ends the loop in the last branch.
                section = Section::kLayout;
                layoutSection = name;
            } else if (name == "Ethernet") {
                // Takes all key lines of the section at once, so the next line this loop sees is a
                // section line or the end, and `section` needs no value for it.
                if (!ReadHmiEthernetSection(cursor, address1, address2, usable1, usable2))
                    return 0;
                // Major version 3 takes the first port's address at once. Version 4 waits for
                // [RemoteCtrl], and with other versions, or none read yet, only the port can be
                // delivered.
                if (major == 3 && usable1 && !address1.empty())
                    ipOut = address1;
            } else if (name == "RemoteCtrl") {
                uint16_t hwInterface = 0;
                if (!ReadHmiRemoteSection(cursor, portOut, hwInterface))
                    return 0;
                // Interface 0 leaves the choice between both ports open, 1 and 2 name one of them.
                // If the named port is not usable there is no fallback: interface 2 with only port
                // 1 usable sets no address.
                if (major == 4) {
                    std::string chosen;
                    if (hwInterface == 0 && usable1 && usable2) {
                        // Calling an empty std::function would throw, so it is tested first. When
                        // the user cancels, no address is set, but the reading goes on and the
                        // port is still delivered.
                        if (!selectIp)
                            ipOut = address1;
                        else if (selectIp(address1, address2, chosen))
                            ipOut = chosen;
                    } else if (hwInterface == 0 && usable1) {
                        ipOut = address1;
                    } else if (hwInterface == 0 && usable2) {
                        ipOut = address2;
                    } else if (hwInterface == 1 && usable1) {
                        ipOut = address1;
                    } else if (hwInterface == 2 && usable2) {
                        ipOut = address2;
                    }
                    // A port can be flagged usable although its address key was absent; the empty
                    // text must not replace the caller's address.
                    if (ipOut && ipOut->empty())
                        ipOut.reset();
                }
            } else {
                break; // the screen part begins: the head is read
            }
            continue;
        }

        SplitKeyValue(line, key, value);
        // Checked after the switch, because a break inside it leaves only the switch and not the
        // reading loop.
        bool ok = true;
        switch (section) {
        case Section::kApplication:
            if (key == "Version")
                major = MajorVersion(value);
            else
                ok = SkipHmiApplicationBlock(key, value, cursor) != 0;
            break;
        case Section::kLayout:
            ok = SkipHmiLayoutBlock(layoutSection, key, value, cursor, layout) != 0;
            break;
        case Section::kNone:
            break;
        }
        if (!ok)
            return 0;
    }

    // Nothing can fail from here on, so a failed read never changes just one of the two outputs.
    if (ipOut)
        ipAddress = *ipOut;
    port = portOut;
    return 1;
}

int ReadHmiProjectInfo(const std::filesystem::path& path, std::string& ipAddress, uint16_t& port,
                       const SelectIpAddressCallback& selectIp)
{
    platform::WaitCursor wait;
    // The limit counts UTF-16 units, not bytes: 200 characters of two UTF-8 bytes each are 400
    // bytes but still pass.
    const std::u16string characters = platform::Utf8ToUtf16(path.string());
    if (characters.empty() || characters.size() >= kMaxPathCharacters)
        return 0;
    std::string text;
    if (!ReadProjectFile(path, text, false))
        return 0;
    return ReadHmiProjectText(text, ipAddress, port, selectIp);
}
