/*
 * Resets cache items, sizes their values in 16-bit words, and issues the tokens that identify
 * items on the wire. A token source draws its keys and starting count from random bytes once, then
 * sends each count through a keyed permutation. Only the counter changes afterwards, and it is
 * atomic, so threads can share a source without a lock.
 */
#include "hmi/cache_item.h"

#include <sys/random.h>

#include <cerrno>
#include <random>

void InitCacheItemStruct(tagXCell& item)
{
    item.wordIndex = 0;
    item.index = 0;
    item.name.clear();
    item.cellName.clear();
    item.header.reset();
    item.packet.clear();
    item.address = kNoAddress;
    item.place.reset();
    item.conditionKind = 0;
    item.dataType = kCellWord;
    item.addressKind = 0;
    item.activeFlag = 0;
    item.digits = 0;
    item.decimals = 0;
    item.count = 0;
    item.ownNumber = 0;
    item.condition.reset();
    item.token = 0;
    item.refused.store(false);
}

uint32_t CellWordCount(const tagXCell& item)
{
    // A count of 0x10003 is taken as 3; a zero count gives 0 words, except for a bit.
    const uint32_t count = item.count & 0xFFFF;
    switch (item.dataType) {
    case kCellBit: return 1;
    case kCellDoubleWord: return count * 2;
    case kCellBytes: return (count + 1) / 2;
    default: return count;
    }
}

namespace {

// Fills the bytes from the kernel's random source.
void RandomBytes(void* out, size_t size)
{
    auto* bytes = static_cast<uint8_t*>(out);
    size_t done = 0;
    // A short delivery or a signal goes round again for the rest; another error leaves `done`
    // where the fallback continues.
    while (done < size) {
        const ssize_t got = ::getrandom(bytes + done, size - done, 0);
        if (got > 0) {
            done += static_cast<size_t>(got);
        } else if (got < 0 && errno != EINTR) {
            break;
        }
    }
    if (done == size)
        return;
    // A kernel without getrandom: the library's source.
    std::random_device device;
    for (; done < size; ++done)
        bytes[done] = static_cast<uint8_t>(device());
}

// The mix need not be reversible, because Permute only XORs its result into the other half.
uint16_t Round(uint16_t half, uint64_t key)
{
    uint64_t v = half ^ key;
    v = (v ^ (v >> 30)) * 0xBF58476D1CE4E5B9ull;
    v = (v ^ (v >> 27)) * 0x94D049BB133111EBull;
    return static_cast<uint16_t>(v ^ (v >> 31));
}

} // namespace

ItemTokenSource::ItemTokenSource()
{
    RandomBytes(m_keys.data(), sizeof m_keys);
    uint32_t start = 0;
    RandomBytes(&start, sizeof start);
    m_counter.store(start);
}

// A Feistel network over the two 16-bit halves: a bijection whatever the keys.
uint32_t ItemTokenSource::Permute(uint32_t value) const
{
    uint16_t left = static_cast<uint16_t>(value >> 16);
    uint16_t right = static_cast<uint16_t>(value);
    for (uint64_t key : m_keys) {
        const uint16_t next = static_cast<uint16_t>(left ^ Round(right, key));
        left = right;
        right = next;
    }
    return (uint32_t{left} << 16) | right;
}

uint32_t ItemTokenSource::Next()
{
    // Values outside the token range are skipped by drawing the next count; a token can recur only
    // after the 32-bit counter wraps.
    for (;;) {
        const uint32_t token = Permute(m_counter.fetch_add(1));
        if (token >= kFirstToken && token <= kLastToken)
            return token;
    }
}

uint32_t NextItemToken()
{
    static ItemTokenSource source;
    return source.Next();
}
