// tagXCell and tagRpcCache: the items a linkage reads or writes on an HMI, and the read requests
// of the node's read blocks.
#pragma once
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hmi/rpc_message.h"

// Format codes of an item; 10 to 12 are the condition kinds.
enum CellFormat : uint8_t {
    kFormatBcd = 0,
    kFormatSigned = 1,
    kFormatUnsigned = 2,
    kFormatHex = 3,
    kFormatFloating = 5,
    kFormatChar = 6,
    kConditionLevel = 10,
    kConditionRising = 11,
    kConditionFalling = 12,
};

// Data types of an item: how its count of units is measured.
enum CellDataType : uint8_t {
    kCellBit = 0,
    kCellWord = 1,
    kCellDoubleWord = 2, // two words per count
    kCellWords = 3,      // counted in words
    kCellBytes = 4,      // counted in bytes, two per word
};

// The address text of an item that has none.
inline constexpr const char* kNoAddress = "None";

// Where a placed item finds its value in the node's block buffers.
struct CachePlace {
    uint16_t offset = 0; // word index in the word-block or bit-block buffer
    uint8_t bit = 0;     // bit places only
    uint8_t isBit = 0;   // 0 a word place, 1 a bit place
};

// The comparison of a condition item and what the readers and the trigger handler leave on it.
// The flags are written by worker threads and the server thread and read by the ticks.
struct ConditionRecord {
    std::string op;    // one of ">=", "<=", "!=", ">", "=", "<"; empty for an edge item
    std::string value; // the comparison value as decimal text
    std::atomic<int32_t> setFlag{1};
    std::atomic<int32_t> edgeCounter{0};
    // When each mark still counted came (local time in ms), the oldest first; under the trigger
    // lock. An edge's row is judged by when its answers came against the next edge's time.
    std::deque<int64_t> markMs;
};

struct tagXCell {
    uint32_t wordIndex = 0;   // first word of the item's value in the linkage's word buffer
    uint32_t index = 0;       // the linkage's own number for the item (target or column index)
    std::string name;         // table, sheet or group name that the trigger tests look for
    std::string cellName;     // the linkage's cell name ("R1C1" form)
    // The item's own request: set by CHmi::InitCacheItem (write items of the linkages, items of
    // the HMI's own memory, and items that no read block covers). A placed item is read through
    // its block; one of the HMI's own memory keeps its request (and its address text) all the same.
    std::unique_ptr<RPCHEADER> header;
    std::vector<uint8_t> packet;
    // The address text; once the cache is built, a placed controller item's text is its place in
    // the block buffers ("bf..." for a word, "ff..." for a bit).
    std::string address{kNoAddress};
    std::optional<CachePlace> place;
    uint8_t conditionKind = 0; // format code (CellFormat)
    uint8_t dataType = kCellWord;
    uint8_t addressKind = 0;   // as CHmi::GetAddrData reports it
    uint8_t activeFlag = 0;    // only 1 takes part in the cache
    int32_t digits = 0;
    int32_t decimals = 0;
    uint32_t count = 0;        // units to read (low 16 bits used)
    int32_t ownNumber = 0;     // the linkage's own use (sheet number, row type, direction)
    std::unique_ptr<ConditionRecord> condition; // condition items only
    // Identifies the item on the wire (edge registration and trigger requests) during a run.
    uint32_t token = 0;
    // The HMI refused the item's address on the last read (its block's, for a placed item): the
    // words in the linkage's buffer are an older read's, and a row gets no value for the item.
    std::atomic<bool> refused{false};
};

// One read request of a read block.
struct tagRpcCache {
    RPCHEADER header;
    std::array<uint8_t, kBlockRequestSize> packet{};
    uint32_t offset = 0; // first word of the block in its value buffer
    uint32_t words = 0;  // words the block reads
    bool refused = false; // the HMI refused it on the last read (the reader's own)
};

// Resets every field of an item as a new one has it.
void InitCacheItemStruct(tagXCell& item);

// The 16-bit words that an item's value takes in a buffer: 1 for a bit, else by its data type.
uint32_t CellWordCount(const tagXCell& item);

// True for the edge conditions, which the HMI reports by itself.
inline bool IsEdgeCondition(uint8_t kind) { return kind == kConditionRising || kind == kConditionFalling; }

// Item tokens name condition items to the HMIs, and a trigger request fires an item only when it
// echoes the item's token. A source hands out a permutation of the 32-bit numbers under a key
// drawn from the system's random source when it is made, so its tokens never repeat, and neither
// a token of an earlier run of the program nor one next to a known token names an item.
class ItemTokenSource {
public:
    // No token is below this: the small numbers a counter gives are easy to guess.
    static constexpr uint32_t kFirstToken = 0x10000;
    static constexpr uint32_t kLastToken = 0xFFFFFFFEu;

    ItemTokenSource();
    // Any thread may call it.
    uint32_t Next();

private:
    uint32_t Permute(uint32_t value) const;

    std::array<uint64_t, 6> m_keys{};
    std::atomic<uint32_t> m_counter{0};
};

// A fresh item token from the process's source.
uint32_t NextItemToken();
