/*
 * Sorts HMI address texts into kinds and takes them apart, encodes internal ones as bytes, and
 * steps them forward or back. Classify decides the kind for ClassifyHmiAddress and
 * SplitHmiDeviceAddress, and StepHmiAddress builds on the split. ParseInternalAddress goes its own
 * way: it upper-cases the text and strips prefixes by its own table, so "$m10" is a "$M" address
 * there, while the split sees "$" followed by "m10". System registers come from one shared table,
 * which is read here and not changed.
 */
#include "core/hmi_address.h"


#include "core/system_registers.h"
#include "core/text_helpers.h"

namespace {

// Internal-memory prefixes in the order they are tested: longer prefixes of the same start first.
constexpr std::string_view kInternalPrefixes[] = {"$M", "$", "*$", "RCPNO", "RCPG", "RCP"};
constexpr std::string_view kControlPrefix = "CTRL";

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    return EqualsAsciiNoCase(a, b);
}

// A linear scan, because the table's own find compares exactly. The pointer leads to the entry
// inside the table; nullptr means no such name.
const SystemRegisterTable::value_type* FindRegisterNoCase(std::string_view name)
{
    for (const auto& entry : GetSystemRegisterTable())
        if (EqualsNoCase(entry.first, name))
            return &entry;
    return nullptr;
}

// A constant: decimal digits (with points before digits), hexadecimal digits ending in 'H', or
// '-' before a decimal number. Every form needs at least one digit.
bool IsNumberText(std::string_view text)
{
    const int n = static_cast<int>(text.size());
    if (n == 0)
        return false;
    if (IsDecimalNumber(text, 0, n))
        return true;
    // The 'H' must be a capital. A text of hexadecimal letters such as "ABH" is therefore a
    // constant too, even though it holds no decimal digit.
    if (n >= 2 && text.back() == 'H' && IsHexDigits(text, 0, n - 1))
        return true;
    if (n >= 2 && text.front() == '-' && IsDecimalNumber(text, 1, n - 1))
        return true;
    return false;
}

std::string_view InternalPrefix(std::string_view text, bool withControl)
{
    for (std::string_view prefix : kInternalPrefixes)
        if (text.starts_with(prefix))
            return prefix;
    if (withControl && text.starts_with(kControlPrefix))
        return kControlPrefix;
    return {};
}

// Kind of a text, -1 for "Var..." (kind left unchanged).
int Classify(std::string_view text, bool withControl, std::string_view& prefix,
             const SystemRegisterTable::value_type*& reg)
{
    // The order of the tests decides overlapping cases: constants come before prefixes, and
    // prefixes before register names. `prefix` is filled for the internal kind alone and `reg` for
    // the register kind alone, so callers may use each just in its own case.
    prefix = {};
    reg = nullptr;
    if (text == "None")
        return kHmiAddrNone;
    if (text.starts_with("Var"))
        return -1;
    if (IsNumberText(text))
        return kHmiAddrNumber;
    prefix = InternalPrefix(text, withControl);
    if (!prefix.empty())
        return kHmiAddrInternal;
    reg = FindRegisterNoCase(text);
    if (reg)
        return kHmiAddrRegister;
    return kHmiAddrPlc;
}

// Parses all-decimal text into a value no greater than `limit`.
bool ParseBounded(std::string_view digits, uint32_t limit, uint32_t& value)
{
    if (digits.empty() || !IsDecimalDigits(digits, 0, static_cast<int>(digits.size())))
        return false;
    uint64_t v = 0;
    for (char c : digits) {
        // Checking the limit after each digit keeps `v` small, so a digit string of any length
        // cannot overflow it. `value` is written on success only.
        v = v * 10 + static_cast<uint64_t>(c - '0');
        if (v > limit)
            return false;
    }
    value = static_cast<uint32_t>(v);
    return true;
}

} // namespace

int ClassifyHmiAddress(std::string_view text, int& kind)
{
    std::string_view prefix;
    const SystemRegisterTable::value_type* reg;
    // "CTRL" is not taken as a prefix here, unlike in SplitHmiDeviceAddress: such a text goes on
    // to the register and PLC tests.
    int k = Classify(text, false, prefix, reg);
    if (k >= 0)
        kind = k;
    return 1;
}

int SplitHmiDeviceAddress(std::string_view text, std::string& device, std::string& address, int& kind)
{
    // The outs are cleared before `text` is read, so `text` must not be a view of either string.
    device.clear();
    address.clear();
    if (text.empty()) {
        kind = kHmiAddrPlc;
        return 0;
    }
    std::string_view prefix;
    const SystemRegisterTable::value_type* reg;
    int k = Classify(text, true, prefix, reg);
    if (k >= 0)
        kind = k;
    switch (k) {
    case kHmiAddrInternal:
        device.assign(prefix);
        address.assign(text.substr(prefix.size()));
        break;
    case kHmiAddrRegister:
        // The table's spelling is returned, which may differ in case from the caller's; the
        // address stays empty.
        device = reg->first;
        break;
    case kHmiAddrPlc: {
        // The device and number stand after a station ("1@D100") or controller ("0:1#D100") part.
        std::string_view rest = text;
        size_t cut = rest.find_last_of("@#");
        if (cut != std::string_view::npos)
            rest.remove_prefix(cut + 1);
        size_t digit = 0;
        while (digit < rest.size() && !(rest[digit] >= '0' && rest[digit] <= '9'))
            ++digit;
        // "1@D100" is cut to "D100" and gives device "D" and address "100". Everything from the
        // first digit on belongs to the address, letters included; without a digit the address is
        // empty.
        device.assign(rest.substr(0, digit));
        address.assign(rest.substr(digit));
        break;
    }
    default:
        // Constants, "None" and "Var..." have no device part, so the whole text becomes the
        // address.
        address.assign(text);
        break;
    }
    return 1;
}

int LookupTagIndex(std::string_view name)
{
    const auto* reg = FindRegisterNoCase(name);
    return reg ? reg->second : -1;
}

int ParseInternalAddress(std::string& text, std::array<uint8_t, 4>& code, int& length, int wordAddress)
{
    text = AsciiUpper(text);

    // Each prefix is tested on what the earlier ones left, as the HMI's own editor does.
    static constexpr std::pair<std::string_view, int> kPrefixTypes[] = {
        {"$M", 4}, {"$", 0}, {"*$", 5}, {"RCPNO", 2}, {"RCPG", 6}, {"RCP", 3}, {"CTRL", 1},
    };
    std::string_view rest = text;
    int type = -1;
    for (const auto& [prefix, prefixType] : kPrefixTypes) {
        if (rest.starts_with(prefix)) {
            type = prefixType;
            rest.remove_prefix(prefix.size());
        }
    }
    const SystemRegisterTable::value_type* reg = nullptr;
    // The lookup uses what the prefixes left and overrides the type they set. It is an exact match
    // on upper-cased text.
    if (auto it = GetSystemRegisterTable().find(std::string(rest)); it != GetSystemRegisterTable().end()) {
        reg = &*it;
        type = 7;
    }
    if (type < 0)
        return kNotInternal;

    uint32_t number = 0;
    uint32_t bit = 0;
    // Registers exist as words only and take their number from the table. Types 2 and 6 stand
    // alone without a number, which stays 0. The others need a number up to 65535, and for a bit
    // address also a point and a bit number up to 255.
    if (type == 7) {
        if (!wordAddress)
            return kInternalInvalid;
        number = static_cast<uint32_t>(reg->second);
    } else if (type == 2 || type == 6) {
        if (!rest.empty())
            return kInternalInvalid;
    } else if (wordAddress) {
        if (!ParseBounded(rest, 0xFFFF, number))
            return kInternalInvalid;
    } else {
        size_t dot = rest.find('.');
        if (dot == std::string_view::npos || !ParseBounded(rest.substr(0, dot), 0xFFFF, number) ||
            !ParseBounded(rest.substr(dot + 1), 0xFF, bit))
            return kInternalInvalid;
    }

    code = {};
    // The top bits tell word from bit addresses and the low bits hold the type; the number follows
    // low byte first. As a word, "$M300" becomes 84 2C 01 (hex); as a bit, "$M300.5" becomes C4 2C
    // 01 05. On the failing paths `code` and `length` keep their old values.
    code[0] = static_cast<uint8_t>(type | (wordAddress ? 0x80 : 0xC0));
    code[1] = static_cast<uint8_t>(number & 0xFF);
    code[2] = static_cast<uint8_t>((number >> 8) & 0xFF);
    if (wordAddress) {
        length = 3;
    } else {
        code[3] = static_cast<uint8_t>(bit);
        length = 4;
    }
    return kInternalValid;
}

int StepHmiAddress(std::string_view address, int dataType, int step, int forward, int count, std::string& out)
{
    out.clear();
    std::string device, number;
    // "Var..." leaves the kind unset, so this start value sends it to the rejection of unsupported
    // kinds below.
    int kind = kHmiAddrPlc;
    if (!SplitHmiDeviceAddress(address, device, number, kind))
        return 0;
    if (kind == kHmiAddrRegister || (kind == kHmiAddrInternal && (device == "RCPNO" || device == "RCPG"))) {
        out.assign(address);
        return 1;
    }
    if (kind != kHmiAddrInternal || (device != "$" && device != "$M" && device != "*$"))
        return 0;
    if (dataType < 0 || dataType > 3 || step < 0 || count < 0)
        return 0;
    const long long lastWord = device == "$M" ? 1023 : 65535;
    auto parse = [](std::string_view digits, long long& value) {
        // Nine digits at most keep the value, and the sums made from it, far inside 64 bits.
        if (digits.empty() || digits.size() > 9)
            return false;
        value = 0;
        for (char c : digits) {
            if (c < '0' || c > '9')
                return false;
            value = value * 10 + (c - '0');
        }
        return true;
    };
    const size_t point = number.find('.');
    long long word = 0, bit = 0;
    if (dataType != 0) {
        // A bit part after a point plays no part for a word.
        if (!parse(std::string_view(number).substr(0, point), word))
            return 0;
        // Type 2 covers two words: its last start is one word earlier (1022 for "$M") and each
        // step counts double. "$M10" with step 1 and count 3 goes forward to "$M16".
        const long long last = dataType == 2 ? lastWord - 1 : lastWord;
        const long long distance = static_cast<long long>(step) * count * (dataType == 2 ? 2 : 1);
        word += forward == 1 ? distance : -distance;
        if (word < 0 || word > last)
            return 0;
        out = device + std::to_string(word);
        return 0;
    }
    // Without a point the whole number is a bit index counted from word 0, so "$20" means word 1,
    // bit 4.
    if (point == std::string::npos) {
        if (!parse(number, bit))
            return 0;
    } else if (!parse(std::string_view(number).substr(0, point), word) || !parse(std::string_view(number).substr(point + 1), bit)) {
        return 0;
    }
    // Words and bits become one running bit position, so steps carry across words: "$10.14" plus 3
    // is 160 + 14 + 3 = 177, written as "$11.1".
    long long position = word * 16 + bit + (forward == 1 ? 1 : -1) * static_cast<long long>(step) * count;
    if (position < 0 || position > lastWord * 16 + 15)
        return 0;
    out = device + std::to_string(position / 16) + "." + std::to_string(position % 16);
    return 0;
}
