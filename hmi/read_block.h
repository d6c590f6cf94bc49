// Read blocks: merging the serial PLC addresses of an HMI's items into few block reads, by the
// device and optimisation tables of the controllers' drivers, and placing items in the blocks.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hmi/cache_item.h"

// One entry of a driver's word or bit device table, as the grouping reads it.
struct DeviceTableEntry {
    uint8_t code = 0;
    uint8_t unitFactor = 0;    // address units per 16-bit word (b)
    uint8_t elementFactor = 0; // words per element (w), or for bits the width of the holding word (h)
};

// The tables of one controller; empty tables and a zero optimisation table when its driver
// gives none.
struct ControllerTables {
    uint32_t portNr = 0;
    std::vector<DeviceTableEntry> words;
    std::vector<DeviceTableEntry> bits;
    // [0], [1] caps of the word and bit windows; [2], [3] their bases; [4] the bases' divisor.
    std::array<uint8_t, 5> optimize{};
};

// One converted address of a registered item.
struct AddressUse {
    std::vector<uint8_t> record; // the driver's address record (at most 20 bytes)
    uint8_t typePlusOne = 0;     // the item's data type + 1
    uint16_t count = 0;
    bool valid = true;
    std::optional<CachePlace> place;
};

// A run of units of one device and station that one request reads.
struct ReadBlock {
    uint8_t port = 0;
    uint8_t station = 0;
    uint8_t code = 0;
    uint16_t start = 0;
    uint16_t bitField = 0; // for a code with bit 6 set: extension byte * 256 + bit offset
    uint16_t length = 0;   // in words
    uint16_t offset = 0;   // first word in the value buffer
};

// Set in the first byte of every address record of the HMI's own memory, and of no driver's.
inline constexpr uint8_t kMemoryRecordFlag = 0x80;

// A run of one area of the HMI's own memory that one request reads: the HMI serves any words of
// it without a driver, as many as the request's count byte holds.
struct MemoryBlock {
    uint8_t area = 0;    // the first byte of the area's word records (0x80 | the area's type)
    uint16_t start = 0;  // first word
    uint16_t length = 0; // in words
    uint16_t offset = 0; // first word in the value buffer
};

struct ReadBlockPlan {
    std::vector<ReadBlock> wordBlocks;
    std::vector<ReadBlock> bitBlocks;
    // The HMI's own memory, in the same buffers after the controllers' blocks: words of word
    // items, and the words that hold bit items.
    std::vector<MemoryBlock> memoryWordBlocks;
    std::vector<MemoryBlock> memoryBitBlocks;
};

// A block never reads more than this many units: the request carries its count in one byte.
inline constexpr uint32_t kMaxBlockUnits = 255;

// Groups the addresses that serial controllers with tables can read in blocks (ports 1 to 3).
// `optLimit` non-zero lets a block grow past its window only through multi-unit or shared units.
ReadBlockPlan BuildReadBlocks(const std::vector<ControllerTables>& controllers,
                              const std::vector<const AddressUse*>& uses, int optLimit);

// Groups the items of the HMI's own "$" and "$M" areas into blocks of adjacent or shared words,
// an item never split between two, in the fewest requests of at most kMaxBlockUnits words each;
// the blocks follow the plan's others in their buffers. Other internal devices are read alone.
void AddMemoryBlocks(ReadBlockPlan& plan, const std::vector<const AddressUse*>& uses);

// The place of an item of the HMI's own memory in the memory blocks; none when no block holds
// all of it.
std::optional<CachePlace> PlaceMemoryAddress(const ReadBlockPlan& plan, const AddressUse& use);

// The request of a memory block: the area's word record at the block's start, its words.
tagRpcCache MakeMemoryBlockRequest(const MemoryBlock& block);

// The block place of an address: a word item whose every word lies in one word block, or a
// single bit inside a bit block. None when no block covers it.
std::optional<CachePlace> PlaceAddress(const ReadBlockPlan& plan, const std::vector<ControllerTables>& controllers,
                                       const AddressUse& use);

// The request of a block (command 21, parameter 1 the block's bytes, payload 29 bytes).
tagRpcCache MakeBlockRequest(const ReadBlock& block);

// A place as text: "bf" + offset low + offset high for a word, "ff" + offset low + offset high
// + bit for a bit (lower-case hexadecimal bytes).
std::string PlaceText(const CachePlace& place);

// The run of keys that a word item of `typePlusOne` and `count` units takes on a device of
// `elementFactor` words per key; 0 for bit items.
uint32_t WordRunLength(uint8_t typePlusOne, uint32_t count, uint8_t elementFactor);
