#include "hmi/read_block.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "core/text_helpers.h"

namespace {

// Serial ports are 1 to 3; only their controllers' addresses are read in blocks.
constexpr uint32_t kFirstSerialPort = 1;
constexpr uint32_t kLastSerialPort = 3;
constexpr uint8_t kBitCode = 0x80;
constexpr uint8_t kExtensionCode = 0x40;

// The fields of a serial driver's short record that the grouping reads.
struct RecordFields {
    uint8_t port = 0;
    uint8_t station = 0;
    uint8_t code = 0;
    uint16_t address = 0;
    uint16_t bit = 0;
    uint8_t ext = 0;
};

std::optional<RecordFields> ShortFields(const AddressUse& use)
{
    const std::vector<uint8_t>& r = use.record;
    if (!use.valid || r.size() < 7 || (r[0] & 0x80))
        return std::nullopt;
    RecordFields f;
    f.port = r[0];
    f.station = r[1];
    f.code = r[2];
    f.address = static_cast<uint16_t>(r[3] | (r[4] << 8));
    if (f.code & kExtensionCode) {
        f.bit = r[5];
        f.ext = r[6];
    } else {
        f.bit = static_cast<uint16_t>(r[5] | (r[6] << 8));
    }
    return f;
}

// The tables of a serial port: those of the first controller on it.
const ControllerTables* TablesForPort(const std::vector<ControllerTables>& controllers, uint32_t portNr)
{
    if (portNr < kFirstSerialPort || portNr > kLastSerialPort)
        return nullptr;
    for (const ControllerTables& c : controllers)
        if (c.portNr == portNr)
            return &c;
    return nullptr;
}

const DeviceTableEntry* FindEntry(const std::vector<DeviceTableEntry>& table, uint8_t code)
{
    for (const DeviceTableEntry& e : table)
        if (e.code == code)
            return &e;
    return nullptr;
}

uint32_t AtLeastOne(uint8_t factor) { return factor ? factor : 1u; }

uint32_t Window(uint8_t base, uint8_t cap, uint8_t divisor)
{
    if (divisor == 0)
        return cap;
    return std::min<uint32_t>(base * 2u / divisor, cap);
}

// The sorted units of one (port, station, extension) with their use counts.
using KeyList = std::map<uint32_t, uint32_t>;
using GroupKey = std::array<uint8_t, 3>;
using Groups = std::map<GroupKey, KeyList>;

// A unit of a multi-unit item enters with use count 2, so the limited merge keeps it whole.
void InsertRun(KeyList& keys, uint32_t first, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i) {
        auto [it, inserted] = keys.try_emplace(first + i, n < 2 ? 1u : 2u);
        if (!inserted)
            ++it->second;
    }
}

// Runs of keys: the window from the first key (gaps allowed), then, when the run goes on
// directly at the window's edge, every directly following key (with `optLimit` only those of a
// multi-unit item). No run holds more than `maxKeys` keys.
template <typename Emit> void Merge(const KeyList& keys, uint32_t window, uint32_t maxKeys, int optLimit, Emit emit)
{
    window = std::max<uint32_t>(window, 1);
    maxKeys = std::max<uint32_t>(maxKeys, 1);
    auto it = keys.begin();
    while (it != keys.end()) {
        const uint32_t s = it->first;
        uint32_t last = s;
        ++it;
        const auto fits = [&](uint32_t key) { return key - s + 1 <= maxKeys; };
        while (it != keys.end() && it->first < s + window && fits(it->first)) {
            last = it->first;
            ++it;
        }
        if (it != keys.end() && it->first == s + window && it->first == last + 1) {
            while (it != keys.end() && it->first == last + 1 && fits(it->first) && (optLimit == 0 || it->second > 1)) {
                last = it->first;
                ++it;
            }
        }
        emit(s, last - s + 1);
    }
}

// Offsets follow the list order from `offset`; a block that would lie past what a 16-bit place
// can name is left out, and its items get requests of their own.
template <typename Block> void NumberBlocks(std::vector<Block>& blocks, uint32_t offset = 0)
{
    std::vector<Block> kept;
    for (Block& b : blocks) {
        if (offset + b.length > 0x10000u)
            continue;
        b.offset = static_cast<uint16_t>(offset);
        offset += b.length;
        kept.push_back(b);
    }
    blocks = std::move(kept);
}

void BuildBitBlocks(const std::vector<ControllerTables>& controllers, const std::vector<const AddressUse*>& uses,
                    int optLimit, std::vector<ReadBlock>& out)
{
    for (uint32_t port = kFirstSerialPort; port <= kLastSerialPort; ++port) {
        const ControllerTables* tables = TablesForPort(controllers, port);
        if (!tables || tables->bits.empty())
            continue;
        const uint32_t window = Window(tables->optimize[3], tables->optimize[1], tables->optimize[4]);
        for (const DeviceTableEntry& entry : tables->bits) {
            if (!(entry.code & kBitCode))
                continue;
            const uint32_t b = AtLeastOne(entry.unitFactor);
            Groups groups;
            for (const AddressUse* use : uses) {
                const auto f = ShortFields(*use);
                if (!f || f->port != port - 1 || f->code != entry.code || use->typePlusOne != 1 || use->count != 1)
                    continue;
                const uint32_t position = f->address * b + f->bit;
                InsertRun(groups[{f->port, f->station, f->ext}], position / 16, 1);
            }
            // Named references, not a structured binding: the lambda below captures the key.
            for (const auto& group : groups) {
                const auto& key = group.first;
                const auto& keys = group.second;
                Merge(keys, window, kMaxBlockUnits, optLimit, [&](uint32_t s, uint32_t n) {
                    const uint32_t h = entry.elementFactor;
                    const uint32_t start = h == 0 ? 0 : s * 16 / h;
                    const uint32_t bitOffset = h == 0 ? s * 16 : s * 16 % h;
                    const bool extended = entry.code & kExtensionCode;
                    if (start > 0xFFFF || bitOffset > (extended ? 0xFFu : 0xFFFFu))
                        return; // not expressible in the request: its bits are read one by one
                    ReadBlock block;
                    block.port = key[0];
                    block.station = key[1];
                    block.code = entry.code;
                    block.start = static_cast<uint16_t>(start);
                    block.bitField = static_cast<uint16_t>(extended ? key[2] * 256u + bitOffset : bitOffset);
                    block.length = static_cast<uint16_t>(n);
                    out.push_back(block);
                });
            }
        }
    }
}

void BuildWordBlocks(const std::vector<ControllerTables>& controllers, const std::vector<const AddressUse*>& uses,
                     int optLimit, std::vector<ReadBlock>& out)
{
    for (uint32_t port = kFirstSerialPort; port <= kLastSerialPort; ++port) {
        const ControllerTables* tables = TablesForPort(controllers, port);
        if (!tables || tables->words.empty())
            continue;
        const uint32_t window = Window(tables->optimize[2], tables->optimize[0], tables->optimize[4]);
        for (const DeviceTableEntry& entry : tables->words) {
            if (entry.code & kBitCode)
                continue;
            const uint32_t b = AtLeastOne(entry.unitFactor);
            const uint32_t w = AtLeastOne(entry.elementFactor);
            Groups groups;
            for (const AddressUse* use : uses) {
                const auto f = ShortFields(*use);
                if (!f || f->port != port - 1 || f->code != entry.code || f->address % b != 0)
                    continue;
                const uint32_t n = WordRunLength(use->typePlusOne, use->count, entry.elementFactor);
                if (n == 0)
                    continue;
                const uint8_t ext = (entry.code & kExtensionCode) ? f->ext : 0;
                InsertRun(groups[{f->port, f->station, ext}], f->address / b, n);
            }
            // Named references, not a structured binding: the lambda below captures the key.
            for (const auto& group : groups) {
                const auto& key = group.first;
                const auto& keys = group.second;
                Merge(keys, window / w, kMaxBlockUnits / w, optLimit, [&](uint32_t s, uint32_t n) {
                    if (s * b > 0xFFFF)
                        return;
                    ReadBlock block;
                    block.port = key[0];
                    block.station = key[1];
                    block.code = entry.code;
                    block.start = static_cast<uint16_t>(s * b);
                    block.bitField = static_cast<uint16_t>((entry.code & kExtensionCode) ? key[2] * 256u : 0u);
                    block.length = static_cast<uint16_t>(n * w);
                    out.push_back(block);
                });
            }
        }
    }
}

bool SameExtension(const ReadBlock& block, const RecordFields& f)
{
    return !(f.code & kExtensionCode) || (block.bitField >> 8) == f.ext;
}

// The HMI's own memory: a word record is 0x80 | type, word (16 bits); a bit record 0xC0 | type,
// word, bit.
constexpr uint8_t kMemoryWordRecord = kMemoryRecordFlag;
constexpr uint8_t kMemoryBitRecord = 0xC0;
constexpr uint8_t kMemoryKindMask = 0xC0;

// The words of the areas read in blocks: "$" (type 0) and "$M" (type 4). The others are not
// plain runs of words ("*$" points elsewhere, recipe and control areas and registers are the
// HMI's own business) and stay read alone.
uint32_t MemoryAreaWords(uint8_t type)
{
    switch (type) {
    case 0: return 0x10000;
    case 4: return 1024;
    default: return 0;
    }
}

// What one item of the HMI's own memory reads: words [first, first + words) of an area.
struct MemorySpan {
    uint8_t area = 0;
    uint32_t first = 0;
    uint32_t words = 0;
    uint8_t bit = 0;
    bool isBit = false;
};

std::optional<MemorySpan> MemorySpanOf(const AddressUse& use)
{
    const std::vector<uint8_t>& r = use.record;
    if (!use.valid || r.size() < 3)
        return std::nullopt;
    const uint8_t kind = r[0] & kMemoryKindMask;
    if (kind != kMemoryWordRecord && kind != kMemoryBitRecord)
        return std::nullopt;
    MemorySpan span;
    span.isBit = kind == kMemoryBitRecord;
    if (r.size() != (span.isBit ? 4u : 3u))
        return std::nullopt;
    const uint8_t type = r[0] & static_cast<uint8_t>(~kMemoryKindMask);
    const uint32_t areaWords = MemoryAreaWords(type);
    if (areaWords == 0)
        return std::nullopt;
    span.area = static_cast<uint8_t>(kMemoryWordRecord | type);
    span.first = static_cast<uint32_t>(r[1] | (r[2] << 8));
    if (span.isBit) {
        // A single bit of a word; a bit past the word is no bit of it.
        if (use.typePlusOne != 1 || use.count != 1 || r[3] > 15)
            return std::nullopt;
        span.bit = r[3];
        span.words = 1;
    } else {
        span.words = WordRunLength(use.typePlusOne, use.count, 1);
    }
    // An item longer than a request, or running past its area, keeps its own request.
    if (span.words == 0 || span.words > kMaxBlockUnits || span.first + span.words > areaWords)
        return std::nullopt;
    return span;
}

// Blocks over the spans of one kind (words or bits): runs of adjacent or shared words only, the
// unread gaps between items being no item's. A block starts at the first word not yet read and
// takes every item of its run that ends within kMaxBlockUnits of it: whatever block holds the
// first item can hold no other of these, so no split needs fewer requests.
void GroupMemory(std::vector<MemorySpan> spans, std::vector<MemoryBlock>& out)
{
    std::sort(spans.begin(), spans.end(), [](const MemorySpan& a, const MemorySpan& b) {
        return std::tie(a.area, a.first, a.words) < std::tie(b.area, b.first, b.words);
    });
    std::vector<bool> taken(spans.size(), false);
    for (size_t i = 0; i < spans.size(); ++i) {
        if (taken[i])
            continue;
        const MemorySpan& head = spans[i];
        const uint32_t limit = head.first + kMaxBlockUnits;
        uint32_t end = head.first;   // the block reads up to here
        uint32_t reach = head.first; // the run goes on without a gap up to here
        for (size_t j = i; j < spans.size() && spans[j].area == head.area && spans[j].first <= reach &&
                           spans[j].first < limit;
             ++j) {
            const uint32_t itemEnd = spans[j].first + spans[j].words;
            reach = std::max(reach, itemEnd);
            if (!taken[j] && itemEnd <= limit) {
                taken[j] = true;
                end = std::max(end, itemEnd);
            }
        }
        MemoryBlock block;
        block.area = head.area;
        block.start = static_cast<uint16_t>(head.first);
        block.length = static_cast<uint16_t>(end - head.first);
        out.push_back(block);
    }
}

template <typename Block> uint32_t BufferWords(const std::vector<Block>& blocks)
{
    return blocks.empty() ? 0u : uint32_t{blocks.back().offset} + blocks.back().length;
}

} // namespace

uint32_t WordRunLength(uint8_t typePlusOne, uint32_t count, uint8_t elementFactor)
{
    const uint32_t w = AtLeastOne(elementFactor);
    switch (typePlusOne) {
    case 2:
    case 4: return (count + w - 1) / w;
    case 3: return (count * 2 + w - 1) / w;
    case 5: return ((count + 1) / 2 + w - 1) / w;
    default: return 0;
    }
}

ReadBlockPlan BuildReadBlocks(const std::vector<ControllerTables>& controllers,
                              const std::vector<const AddressUse*>& uses, int optLimit)
{
    ReadBlockPlan plan;
    BuildBitBlocks(controllers, uses, optLimit, plan.bitBlocks);
    NumberBlocks(plan.bitBlocks);
    BuildWordBlocks(controllers, uses, optLimit, plan.wordBlocks);
    NumberBlocks(plan.wordBlocks);
    return plan;
}

std::optional<CachePlace> PlaceAddress(const ReadBlockPlan& plan, const std::vector<ControllerTables>& controllers,
                                       const AddressUse& use)
{
    const auto f = ShortFields(use);
    if (!f)
        return std::nullopt;
    const ControllerTables* tables = TablesForPort(controllers, f->port + 1u);
    if (!tables)
        return std::nullopt;

    if (!(f->code & kBitCode)) {
        const DeviceTableEntry* entry = FindEntry(tables->words, f->code);
        if (!entry)
            return std::nullopt;
        const uint32_t b = AtLeastOne(entry->unitFactor);
        const uint32_t w = AtLeastOne(entry->elementFactor);
        const uint32_t n = WordRunLength(use.typePlusOne, use.count, entry->elementFactor);
        if (n == 0 || f->address % b != 0)
            return std::nullopt;
        for (const ReadBlock& block : plan.wordBlocks) {
            if (block.port != f->port || block.station != f->station || block.code != f->code ||
                !SameExtension(block, *f) || f->address < block.start)
                continue;
            const uint32_t key = (f->address - block.start) / b;
            const uint32_t keys = block.length / w;
            if (key >= keys)
                continue;
            // The whole item must lie in this block, or its value would run into the next one.
            if (key + n > keys)
                return std::nullopt;
            return CachePlace{static_cast<uint16_t>(block.offset + key * w), 0, 0};
        }
        return std::nullopt;
    }

    if (use.typePlusOne != 1 || use.count != 1)
        return std::nullopt;
    const DeviceTableEntry* entry = FindEntry(tables->bits, f->code);
    if (!entry)
        return std::nullopt;
    const uint32_t b = AtLeastOne(entry->unitFactor);
    const uint32_t q = f->address * b + f->bit;
    for (const ReadBlock& block : plan.bitBlocks) {
        if (block.port != f->port || block.station != f->station || block.code != f->code || !SameExtension(block, *f))
            continue;
        const uint32_t bitOffset = (f->code & kExtensionCode) ? (block.bitField & 0xFFu) : block.bitField;
        const uint32_t r = block.start * b + bitOffset;
        if (q >= r && q < r + block.length * 16u)
            return CachePlace{static_cast<uint16_t>(block.offset + (q - r) / 16), static_cast<uint8_t>((q - r) % 16), 1};
    }
    return std::nullopt;
}

void AddMemoryBlocks(ReadBlockPlan& plan, const std::vector<const AddressUse*>& uses)
{
    std::vector<MemorySpan> words;
    std::vector<MemorySpan> bits;
    for (const AddressUse* use : uses)
        if (const auto span = MemorySpanOf(*use))
            (span->isBit ? bits : words).push_back(*span);
    plan.memoryWordBlocks.clear();
    plan.memoryBitBlocks.clear();
    GroupMemory(std::move(words), plan.memoryWordBlocks);
    NumberBlocks(plan.memoryWordBlocks, BufferWords(plan.wordBlocks));
    GroupMemory(std::move(bits), plan.memoryBitBlocks);
    NumberBlocks(plan.memoryBitBlocks, BufferWords(plan.bitBlocks));
}

std::optional<CachePlace> PlaceMemoryAddress(const ReadBlockPlan& plan, const AddressUse& use)
{
    const auto span = MemorySpanOf(use);
    if (!span)
        return std::nullopt;
    for (const MemoryBlock& block : span->isBit ? plan.memoryBitBlocks : plan.memoryWordBlocks)
        if (block.area == span->area && span->first >= block.start &&
            span->first + span->words <= uint32_t{block.start} + block.length)
            return CachePlace{static_cast<uint16_t>(block.offset + (span->first - block.start)), span->bit,
                              static_cast<uint8_t>(span->isBit ? 1 : 0)};
    return std::nullopt;
}

namespace {

// A read of `length` words into the buffer at `offset`; the caller puts the address in front.
tagRpcCache MakeWordsRequest(uint16_t length, uint32_t offset)
{
    tagRpcCache request;
    request.header = BuildRpcHeader(kRpcReadBlock, 0, length * 2u, 0, static_cast<uint32_t>(kBlockRequestSize));
    request.packet[20] = kUnitWords; // bit items and bit blocks are read in words too
    request.packet[23] = static_cast<uint8_t>(length);
    request.offset = offset;
    request.words = length;
    return request;
}

} // namespace

tagRpcCache MakeMemoryBlockRequest(const MemoryBlock& block)
{
    tagRpcCache request = MakeWordsRequest(block.length, block.offset);
    request.packet[0] = block.area;
    PutU16LE(&request.packet[1], block.start);
    return request;
}

tagRpcCache MakeBlockRequest(const ReadBlock& block)
{
    tagRpcCache request = MakeWordsRequest(block.length, block.offset);
    request.packet[0] = block.port;
    request.packet[1] = block.station;
    request.packet[2] = block.code;
    PutU16LE(&request.packet[3], block.start);
    PutU16LE(&request.packet[5], block.bitField);
    return request;
}

std::string PlaceText(const CachePlace& place)
{
    std::string text;
    if (place.isBit) {
        const uint8_t bytes[4] = {0xFF, static_cast<uint8_t>(place.offset), static_cast<uint8_t>(place.offset >> 8),
                                  place.bit};
        BytesToHex(bytes, sizeof bytes, text);
    } else {
        const uint8_t bytes[3] = {0xBF, static_cast<uint8_t>(place.offset), static_cast<uint8_t>(place.offset >> 8)};
        BytesToHex(bytes, sizeof bytes, text);
    }
    return text;
}
