// CHmi: item descriptors, address checks and the conversion of addresses into address records.
#include "hmi/hmi.h"

#include <algorithm>
#include <array>

#include "hmi/node_text.h"
#include "core/hmi_address.h"
#include "core/text_helpers.h"
#include "platform/ui_hooks.h"

namespace {

// The value of an all-digit text, held at a ceiling far above every limit checked here.
uint64_t DigitsValue(std::string_view digits)
{
    uint64_t value = 0;
    for (char c : digits) {
        value = value * 10 + static_cast<uint64_t>(c - '0');
        if (value > 0xFFFFFFFFull)
            return 0xFFFFFFFFull + 1;
    }
    return value;
}

std::string NormalFormat(std::string format)
{
    if (EqualsNoCase(format, "BCD"))
        return "BCD";
    format = AsciiLower(format);
    if (!format.empty())
        format[0] = AsciiUpper(format[0]);
    return format;
}

// Internal memory of the given device: 1 valid, 0 illegal, -1 a device these rules do not cover.
int CheckInternal(const std::string& device, std::string& number, int type, int refuseControlBlock)
{
    if (device == "RCPNO" || device == "RCPG") {
        if (!number.empty() && !EqualsNoCase(number, "None"))
            return 0;
        number.clear();
        return 1;
    }
    const bool dollar = device == "$", dollarM = device == "$M", star = device == "*$", control = device == "CTRL";
    const bool recipe = device == "RCP";
    if (!dollar && !dollarM && !star && !control && !recipe)
        return -1;
    if (control && refuseControlBlock == 1)
        return 0;
    // Recipe and control-block numbers go into the same 16-bit field of the address record as
    // the other areas' numbers, so they are held to the same ceiling.
    const uint64_t lastWord = dollarM ? 1023 : 65535;
    if (type == 0) {
        const size_t dot = number.find('.');
        if (dot == std::string::npos || dot == 0)
            return 0;
        const std::string_view word = std::string_view(number).substr(0, dot);
        const std::string_view bit = std::string_view(number).substr(dot + 1);
        // The word as long as a word address may be, so the address entry never cuts it.
        if (bit.empty() || bit.size() > 16 || word.size() > 6 || !AllDigits(word) || !AllDigits(bit))
            return 0;
        const uint64_t bitValue = DigitsValue(bit);
        if (bit.size() >= 2 && bitValue < 10) // "05" is not a bit number
            return 0;
        // "*$" bits may go past a word's 16, but the address record holds the word in 16 bits
        // and the bit in a byte: what does not fit there could never be read.
        if (DigitsValue(word) > lastWord || bitValue > (star ? 255u : 15u))
            return 0;
        return 1;
    }
    if (type == 1 || type == 2) {
        if (!AllDigits(number))
            return 0;
        // A double word needs its second word too, except in "*$".
        const uint64_t last = type == 2 && !star ? lastWord - 1 : lastWord;
        if (number.size() > 6 || DigitsValue(number) > last)
            return 0;
    }
    return 1;
}

} // namespace

int CHmi::ParseDataType(std::string_view descriptor, ItemParts& parts, bool withCondition) const
{
    parts = ItemParts{};
    std::string text(descriptor);
    // "<name>:" of this node in front.
    if (!m_name.empty() && text.size() > m_name.size() && text.starts_with(m_name) && text[m_name.size()] == ':')
        text.erase(0, m_name.size() + 1);

    if (withCondition) {
        parts.decimalFlag = 1;
        const size_t close = text.find(']');
        if (close != std::string::npos) {
            for (std::string_view op : {">=", "<=", "!=", ">", "=", "<"}) {
                const size_t at = text.find(op, close + 1);
                if (at == std::string::npos)
                    continue;
                parts.op = op;
                parts.value = text.substr(at + op.size());
                text.resize(close + 1);
                if (!parts.value.empty() && parts.value.back() == 'X') {
                    parts.decimalFlag = 0; // a hexadecimal value
                    parts.value.pop_back();
                }
                break;
            }
        }
    }

    parts.wordCount.assign(1, '1');
    if (!text.empty() && text.front() == '[') {
        parts.unit = "Word";
    } else if (!text.empty() && text.front() == 'B') {
        parts.unit = "Bit";
        text.erase(0, 1);
    } else {
        parts.unit = "Word";
        if (!text.empty())
            text.erase(0, 1);
        const size_t open = std::min(text.find('['), text.size());
        const std::string count = text.substr(0, open);
        if (!count.empty() && count != "0")
            parts.wordCount = count;
        text.erase(0, open);
    }
    if (!text.empty() && text.front() == '[')
        text.erase(0, 1);
    if (!text.empty() && text.back() == ']')
        text.pop_back();

    parts.digits.assign(1, '4');
    parts.decimals.assign(1, '0');
    const size_t bar = text.find('|');
    if (bar == std::string::npos) {
        parts.format = "Unsigned";
    } else {
        parts.address = text.substr(bar + 1);
        const std::string head = text.substr(0, bar);
        const size_t percent = head.find('%');
        parts.format = head.substr(0, percent);
        const size_t dot = percent == std::string::npos ? std::string::npos : head.find('.', percent);
        if (dot != std::string::npos) {
            parts.digits = head.substr(percent + 1, dot - percent - 1);
            parts.decimals = head.substr(dot + 1);
        }
    }
    parts.format = NormalFormat(parts.format);

    const int controller = FindAddressController(parts.address, parts.unit == "Bit" ? 0 : 1);

    int kind = 0;
    std::string tagAddress;
    if (LookupTag(parts.address, tagAddress)) {
        std::string resolved;
        ClassifyHmiAddress(ResolveTagAddress(parts.address, &resolved) ? resolved : tagAddress, kind);
    } else {
        ClassifyHmiAddress(parts.address, kind);
    }
    parts.kind = static_cast<uint8_t>(kind);

    if (kind == kHmiAddrInternal || kind == kHmiAddrRegister)
        parts.controllerName = kInternalMemory;
    else if (controller == 0)
        return 0; // its controller is not here: the text keeps the part that names it
    else
        GetControllerInfo(controller - 1, kInfoControllerName, parts.controllerName);

    const size_t hash = parts.address.find('#');
    if (hash != std::string::npos)
        parts.address.erase(0, hash + 1);
    return controller;
}

int CHmi::CheckAddress(const void* window, std::string& text, int controller, int type, int refuseControlBlock) const
{
    auto illegal = [window]() {
        if (window)
            platform::Ui().ShowMessage(std::string(kIllegalAddressText), "Error", platform::kMbOk | platform::kMbIconError);
        return 0;
    };

    std::string work = text;
    TruncateText(work, kAddressTextMax);
    bool fromTag = false;
    std::string tagAddress;
    if (LookupTag(work, tagAddress)) {
        fromTag = true;
        std::string resolved;
        if (!ResolveTagAddress(work, &resolved))
            return illegal();
        work = resolved;
    }

    std::string device, number;
    int kind = kHmiAddrNone; // "Var..." texts keep this: taken as they stand
    SplitHmiDeviceAddress(work, device, number, kind);

    if (kind == kHmiAddrInternal) {
        const int internal = CheckInternal(device, number, type, refuseControlBlock);
        if (internal == 0)
            return illegal();
        if (internal == 1) {
            if (!fromTag) {
                text = device + number;
                TruncateText(text, kAddressTextMax);
            }
            return 1;
        }
        kind = kHmiAddrRegister; // another internal device: judged as a register name
    }
    if (kind != kHmiAddrPlc)
        return 1; // system registers, numbers and "None"

    if (controller <= 0)
        return illegal();
    const CONTROLLERENTRY* entry = FindController(controller - 1);
    if (!entry || !entry->HasDriver())
        return 0; // nothing to judge by; said elsewhere
    std::string station;
    // Only the driver reads its own addresses; what it cannot parse is no address of this
    // controller, whatever the generic splitter made of it.
    if (!ParseAddressForController(controller - 1, work, type, station, device, number))
        return illegal();
    if (!DriverCheckValueRange(*entry, device, number, type))
        return illegal();
    if (!fromTag) {
        text = station + "@" + device + number;
        TruncateText(text, kAddressTextMax);
    }
    return 1;
}

int CHmi::GetAddrData(std::string& text, int index, int type, int count, std::string& out, uint8_t& kind,
                      int hex) const
{
    std::string tagAddress;
    if (LookupTag(text, tagAddress)) {
        std::string resolved;
        if (!ResolveTagAddress(text, &resolved))
            return 0;
        text = resolved;
        int resolvedKind = -1;
        ClassifyHmiAddress(text, resolvedKind);
        if (resolvedKind == kHmiAddrPlc) {
            const CONTROLLERENTRY* entry = FindController(index);
            if (!entry)
                return 0;
            if (IsNetworkPort(entry->PortNr)) {
                const uint16_t portLink = GetPortLink(index + 1);
                text = std::to_string(portLink >> 8) + ":" + std::to_string(portLink & 0xFF) + "#" + text;
            } else {
                text = std::to_string(entry->PortNr) + "#" + text;
            }
        }
    }

    std::string device, number;
    int splitKind = kHmiAddrNone;
    if (!SplitHmiDeviceAddress(text, device, number, splitKind))
        return 0;
    kind = static_cast<uint8_t>(splitKind);
    if (splitKind == kHmiAddrNone)
        return 0;

    std::string record;
    if (splitKind == kHmiAddrPlc) {
        const CONTROLLERENTRY* entry = FindController(index);
        if (!entry)
            return 0;
        std::string station;
        if (!ParseAddressForController(index, text, type, station, device, number))
            return 0;
        // Network drivers take the port:link of the controller, serial ones the 0-based port.
        std::string driverText;
        if (entry->Interface > 2) {
            const uint16_t portLink = GetPortLink(index + 1);
            driverText = std::to_string(portLink >> 8) + ":" + std::to_string(portLink & 0xFF) + "#";
        } else {
            driverText = std::to_string(static_cast<int64_t>(entry->PortNr) - 1) + "#";
        }
        driverText += station + "@" + device + number;
        std::vector<uint8_t> bytes;
        if (!DriverGetAddrData(*entry, driverText, type, count, bytes))
            return 0;
        record.assign(bytes.begin(), bytes.end());
    } else {
        if (!CheckAddress(nullptr, text, index + 1, type, 1))
            return 0;
        std::string work = text;
        std::array<uint8_t, 4> code{};
        int length = 0;
        if (ParseInternalAddress(work, code, length, type != 0) != kInternalValid || length <= 0 ||
            length > static_cast<int>(code.size()))
            return 0;
        record.assign(code.begin(), code.begin() + length);
    }
    if (hex)
        BytesToHex(record.data(), record.size(), out);
    else
        out = record;
    return static_cast<int>(record.size());
}
