// The one reader of item descriptors into read cells (see read_item_parser.h).

#include "core/text_helpers.h"
#include "hmi/rpc_message.h"
#include "linkage/ccrpc.h"
#include "linkage/read_item_parser.h"

namespace {

// The "[" of a descriptor stands within the first characters (HMI unit and word count).
constexpr size_t kLastBracketPosition = 6;
// A cell's request counts its units in one byte.
constexpr int kMaxItemWords = 255;

uint8_t FormatCode(std::string name)
{
    name = AsciiUpper(name);
    if (name == "BCD") return kFormatBcd;
    if (name == "SIGNED") return kFormatSigned;
    if (name == "UNSIGNED") return kFormatUnsigned;
    if (name == "HEX") return kFormatHex;
    if (name == "FLOATING") return kFormatFloating;
    if (name == "CHAR") return kFormatChar;
    if (name == "LEVEL") return kConditionLevel;
    if (name == "RISING EDGE") return kConditionRising;
    if (name == "FALLING EDGE") return kConditionFalling;
    return kFormatUnsigned;
}

bool AllDigits(std::string_view text)
{
    if (text.empty())
        return false;
    for (char c : text) {
        if (!IsAsciiDigit(c))
            return false;
    }
    return true;
}

} // namespace

std::unique_ptr<tagXCell> ParseReadItem(const CCRpc& linkage, std::string_view descriptor, CHmi*& hmi, bool countsBytes)
{
    hmi = nullptr;
    std::string hmiName, rest;
    if (linkage.SplitHmiAddress(descriptor, hmiName, rest) < 0)
        return nullptr;
    hmi = linkage.FindHmi(hmiName);
    if (!hmi)
        return nullptr;

    // A comparison after the "]": the first operator in the search order, and its value.
    std::string op, value;
    const size_t close = rest.find(']');
    if (close != std::string::npos) {
        for (std::string_view candidate : CCRpc::kOperators) {
            const size_t at = rest.find(candidate, close + 1);
            if (at == std::string::npos)
                continue;
            value = rest.substr(at + candidate.size());
            // A value written in hexadecimal ("10X") is not taken by this reader.
            if (!value.empty() && value.back() == 'X')
                return nullptr;
            op = candidate;
            rest.resize(at);
            break;
        }
    }
    const size_t open = rest.find('[');
    if (open == std::string::npos || open > kLastBracketPosition || close == std::string::npos ||
        close != rest.size() - 1 || close < open)
        return nullptr;

    bool word = true;
    int words = 1;
    if (rest[0] == 'B') {
        word = false;
    } else if (rest[0] != '[') {
        const std::string_view count = std::string_view(rest).substr(1, open - 1);
        if (!count.empty()) {
            // A word count is checked before it sizes anything.
            if (!AllDigits(count))
                return nullptr;
            words = TextToInt(count);
            if (words < 1 || words > kMaxItemWords)
                return nullptr;
        }
    }
    const std::string inside = rest.substr(open + 1, close - open - 1);

    std::string format = "UNSIGNED", digits = "4", decimals = "0", address = inside;
    const size_t bar = inside.find('|');
    if (bar != std::string::npos) {
        const std::string head = inside.substr(0, bar);
        address = inside.substr(bar + 1);
        const size_t percent = head.find('%');
        if (percent == std::string::npos) {
            format = head;
        } else {
            format = head.substr(0, percent);
            const std::string spec = head.substr(percent + 1);
            const size_t point = spec.find('.');
            if (point != std::string::npos) {
                digits = spec.substr(0, point);
                decimals = spec.substr(point + 1);
            } else {
                digits = spec.substr(0, 1);
                decimals = spec.size() > 1 ? spec.substr(1, 1) : std::string();
            }
        }
    }

    const uint8_t dataType = word ? kCellWord : kCellBit;
    // The driver gets the number as written; the cell's size is in words.
    const int count = word ? words : 1;
    const int cellCount = word && countsBytes ? (words + 1) / 2 : count;
    const int controller = hmi->FindAddressController(address, dataType);
    if (controller == 0) {
        hmi->LogMissingController(address, dataType);
        return nullptr;
    }
    std::string text = address, record;
    uint8_t kind = 0;
    if (hmi->GetAddrData(text, controller - 1, dataType, count, record, kind, 0) == 0) {
        hmi->LogGoneTag(address);
        return nullptr;
    }

    auto cell = std::make_unique<tagXCell>();
    InitCacheItemStruct(*cell);
    cell->conditionKind = FormatCode(format);
    cell->dataType = dataType;
    cell->addressKind = kind;
    cell->digits = TextToInt(digits);
    cell->decimals = TextToInt(decimals);
    cell->count = static_cast<uint32_t>(cellCount);
    cell->activeFlag = 1;
    cell->address = address;
    const bool edge = IsEdgeCondition(cell->conditionKind);
    // Edge cells are registered with the HMI by their own request; without optimised reads, and
    // for HMI memory and registers, every cell is read alone. Other cells go into read blocks.
    if (hmi->GetOptEnable() != 1 || edge || kind == 0 || kind == 4) {
        if (!hmi->InitCacheItem(*cell, kRpcReadBlock, reinterpret_cast<const uint8_t*>(record.data()), record.size(),
                                static_cast<uint32_t>(cellCount)))
            return nullptr;
    }
    if (!op.empty() || edge) {
        cell->condition = std::make_unique<ConditionRecord>();
        cell->condition->op = op;
        cell->condition->value = value;
        cell->condition->setFlag = 1;
        cell->condition->edgeCounter = 0;
    }
    return cell;
}


size_t AddConditionItems(CCRpc& linkage, bool countsBytes)
{
    uint32_t number = 0, offset = 0;
    size_t total = 0;
    for (int i = 0; i < linkage.GetLogCondCount(); ++i) {
        const MEMCELL* item = linkage.GetLogCond(i);
        if (!item || item->Descriptor.empty())
            continue;
        CHmi* hmi = nullptr;
        std::unique_ptr<tagXCell> cell = ParseReadItem(linkage, item->Descriptor, hmi, countsBytes);
        if (!cell || !hmi)
            continue;
        const uint32_t words = CellWordCount(*cell);
        cell->wordIndex = offset;
        cell->index = number++;
        cell->name = item->TableName;
        cell->ownNumber = item->Number1; // a kind's own use, e.g. the exchange's direction
        hmi->AddItem(std::move(cell));
        offset += words;
        total += words;
    }
    return total;
}
