#include "linkage/item_descriptor.h"

#include <array>

#include "core/text_helpers.h"
#include "hmi/cache_item.h"
#include "hmi/controller_entry.h"
#include "hmi/hmi.h"

namespace {

constexpr std::array<std::string_view, 6> kComparisonOperators = {">=", "<=", "!=", ">", "=", "<"};

struct OldParts {
    std::string size;      // "B" or "W"
    int count = 1;         // words
    std::string format = "UNSIGNED";
    std::string digits = "4";
    std::string decimals = "0";
    std::string address;
};

// Reads the part after the HMI name of an older descriptor; false when it is not of that layout.
bool ReadOldRest(std::string rest, OldParts& parts)
{
    const size_t close = rest.find(']');
    if (close == std::string::npos)
        return false;
    // A stored comparison after the brackets is not carried over.
    for (std::string_view op : kComparisonOperators) {
        const size_t at = rest.find(op, close + 1);
        if (at == std::string::npos)
            continue;
        const std::string_view value = std::string_view(rest).substr(at + op.size());
        if (!value.empty() && value.back() == 'X')
            return false; // a hexadecimal comparison: such items were never rewritten
        rest.resize(at);
        break;
    }
    const size_t open = rest.find('[');
    if (open == std::string::npos || open > 6 || open > close || close + 1 != rest.size())
        return false;

    if (rest.front() == '[') {
        parts.size.assign(1, 'W');
    } else if (rest.front() == 'B') {
        parts.size.assign(1, 'B');
    } else {
        parts.size.assign(1, 'W');
        const std::string_view count = std::string_view(rest).substr(1, open - 1);
        if (!count.empty())
            parts.count = TextToInt(count);
    }

    const std::string bracket = rest.substr(open + 1, close - open - 1);
    const size_t bar = bracket.find('|');
    if (bar == std::string::npos) {
        parts.address = bracket;
        return true;
    }
    parts.address = bracket.substr(0, bar);
    const size_t percent = bracket.find('%', bar + 1);
    if (percent == std::string::npos) {
        parts.format = bracket.substr(bar + 1);
        return true;
    }
    parts.format = bracket.substr(bar + 1, percent - bar - 1);
    // The point is looked for after the '%': a bit address has a point of its own.
    const size_t dot = bracket.find('.', percent + 1);
    if (dot != std::string::npos) {
        parts.digits = bracket.substr(percent + 1, dot - percent - 1);
        parts.decimals = bracket.substr(dot + 1);
    }
    return true;
}

} // namespace

size_t CountCharacters(std::string_view text)
{
    size_t count = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++count;
    return count;
}

std::string ItemSizeText(bool bit, int words)
{
    if (bit)
        return "B";
    return std::string(1, 'W').append(words == 1 ? std::string() : std::to_string(words));
}

std::string SerialItemAddress(int station, std::string_view device)
{
    return std::to_string(station) + "#" + std::string(device);
}

std::string NetworkItemAddress(int high, int low, std::string_view device)
{
    return std::to_string(high) + ":" + std::to_string(low) + "#" + std::string(device);
}

std::string MemoryItemDescriptor(std::string_view hmiName, std::string_view size, std::string_view format,
                                 int digits, int decimals, std::string_view address)
{
    std::string text(hmiName);
    text += ':';
    text += size;
    text += '[';
    text += format;
    text += '%';
    text += std::to_string(digits);
    text += '.';
    text += std::to_string(decimals);
    text += '|';
    text += address;
    text += ']';
    return text;
}

std::string ConditionItemDescriptor(std::string_view hmiName, char unit, std::string_view kind,
                                    std::string_view address, std::string_view suffix)
{
    std::string text(hmiName);
    text += ':';
    text += unit;
    text += '[';
    text += kind;
    text += '|';
    text += address;
    text += ']';
    text += suffix;
    return text;
}

void ConvertAddressText(uint32_t fileVersion, std::string_view descriptor, std::string& out)
{
    const size_t colon = descriptor.find(':');
    OldParts parts;
    if (fileVersion > kLastOldDescriptorVersion || colon == std::string_view::npos ||
        !ReadOldRest(std::string(descriptor.substr(colon + 1)), parts)) {
        out.assign(descriptor);
        return;
    }
    std::string text(descriptor.substr(0, colon));
    text += ':';
    text += parts.size;
    if (parts.count != 1)
        text += std::to_string(parts.count);
    text += '[' + parts.format + '%' + parts.digits + '.' + parts.decimals + '|' + parts.address + ']';
    out = std::move(text);
}

uint8_t ItemFormatCode(std::string_view name)
{
    const std::string upper = AsciiUpper(name);
    if (upper == "BCD") return kFormatBcd;
    if (upper == "SIGNED") return kFormatSigned;
    if (upper == "UNSIGNED") return kFormatUnsigned;
    if (upper == "HEX") return kFormatHex;
    if (upper == "FLOATING") return kFormatFloating;
    if (upper == "CHAR") return kFormatChar;
    if (upper == "LEVEL") return kConditionLevel;
    if (upper == "RISING EDGE") return kConditionRising;
    if (upper == "FALLING EDGE") return kConditionFalling;
    return kFormatUnsigned;
}

bool SplitDescriptorShape(std::string_view rest, DescriptorShape& shape)
{
    shape = DescriptorShape{};
    const size_t close = rest.find(']');
    if (close != std::string_view::npos) {
        for (std::string_view candidate : kComparisonOperators) {
            const size_t at = rest.find(candidate, close + 1);
            if (at == std::string_view::npos)
                continue;
            const std::string_view value = rest.substr(at + candidate.size());
            // A value written in hexadecimal ("10X") is not taken by the readers.
            if (!value.empty() && value.back() == 'X')
                return false;
            shape.op = candidate;
            shape.value = value;
            rest = rest.substr(0, at);
            break;
        }
    }
    const size_t open = rest.find('[');
    if (open == std::string_view::npos || open > kLastDescriptorBracket || close == std::string_view::npos ||
        close != rest.size() - 1 || close < open)
        return false;
    if (rest[0] == 'B') {
        shape.word = false;
    } else if (rest[0] != '[') {
        const std::string_view count = rest.substr(1, open - 1);
        if (!count.empty()) {
            // A word count is checked before it sizes anything.
            for (char c : count)
                if (!IsAsciiDigit(c))
                    return false;
            shape.words = TextToInt(count);
            if (shape.words < 1 || shape.words > kMaxDescriptorWords)
                return false;
        }
    }
    shape.inside = rest.substr(open + 1, close - open - 1);
    return true;
}

std::string ItemAddressPart(const CHmi& hmi, int controller, std::string_view address)
{
    std::string tag;
    // A tag names its own controller. Where the bare name reads another controller than the
    // row's (two ports have a tag of that name, or the tag left the row's port after it was
    // picked), the row's controller goes in front, so the run reads the row's PLC or nothing. The
    // bare name keeps standing for the port it always read, so files that held it are written as
    // they were.
    const bool shared = controller > 0 && address.find('#') == std::string_view::npos &&
                        !hmi.TagControllers(address).empty() && hmi.FindAddressController(address, 1) != controller;
    if ((!shared && hmi.LookupTag(address, tag)) || controller <= 0)
        return std::string(address);
    const CONTROLLERENTRY* entry = hmi.FindController(controller - 1);
    if (!entry)
        return std::string(address);
    if (CHmi::IsNetworkPort(entry->PortNr)) {
        const uint16_t link = hmi.GetPortLink(controller);
        return NetworkItemAddress(link >> 8, link & 0xFF, address);
    }
    return SerialItemAddress(static_cast<int>(entry->PortNr), address);
}
