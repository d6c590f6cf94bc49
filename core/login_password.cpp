/*
 * Scrambling puts the key in front, rotates each password byte and XORs it with a key byte, swaps
 * the key bytes into the payload and finally replaces every byte b by 119 - b. Unscrambling runs
 * these steps backwards, so both sides must derive the same rotation and swap offsets.
 */
#include "core/login_password.h"

#include <cstdlib>
#include <utility>
#include <vector>

namespace {

uint8_t RotateRight(uint8_t b, unsigned n)
{
    n &= 7;
    return n == 0 ? b : static_cast<uint8_t>((b >> n) | (b << (8 - n)));
}

// The rotation that the key asks for, as a right rotation.
unsigned RightRotation(const uint8_t* key)
{
    const unsigned s = (key[0] + key[1] + key[2] + key[3]) & 0xFFu;
    const unsigned r = s % 5 + 1;
    // The result is 1 to 7, so 8 minus it undoes the turn. Key bytes 1, 2, 3, 4 sum to 10, giving
    // r = 1 and a right rotation of 7.
    return (s & 16u) ? r : 8 - r;
}

std::array<size_t, 4> SwapOffsets(size_t length)
{
    return {length / 3, length / 2, 2 * length / 3, 5 * length / 6};
}

} // namespace

void ScramblePasswordWithKey(uint8_t* buffer, size_t length, const std::array<uint8_t, kLoginKeySize>& key)
{
    if (length < kLoginKeySize)
        return;
    for (size_t i = 0; i < kLoginKeySize; ++i)
        buffer[i] = key[i];
    const unsigned right = RightRotation(buffer);
    for (size_t i = kLoginKeySize; i < length; ++i) {
        buffer[i] = RotateRight(buffer[i], right);
        buffer[i] ^= key[(i - kLoginKeySize) % kLoginKeySize];
    }
    const auto offsets = SwapOffsets(length);
    for (size_t k = 0; k < 4; ++k)
        std::swap(buffer[k], buffer[offsets[k]]);
    for (size_t i = 0; i < length; ++i)
        buffer[i] = static_cast<uint8_t>(119 - buffer[i]);
}

void ScramblePassword(uint8_t* buffer, size_t length)
{
    std::array<uint8_t, kLoginKeySize> key;
    for (auto& k : key)
        k = static_cast<uint8_t>(std::rand() & 0xFF);
    ScramblePasswordWithKey(buffer, length, key);
}

bool UnscramblePassword(const uint8_t* buffer, size_t length, std::string* password)
{
    if (length < kLoginKeySize)
        return false;
    std::vector<uint8_t> b(buffer, buffer + length);
    for (auto& x : b)
        x = static_cast<uint8_t>(119 - x);
    const auto offsets = SwapOffsets(length);
    // In short payloads the swaps overlap (length 4 gives offsets 1, 2, 2, 3), so they must be
    // undone last to first.
    for (size_t k = 4; k-- > 0;)
        std::swap(b[k], b[offsets[k]]);
    const unsigned right = RightRotation(b.data());
    password->clear();
    for (size_t i = kLoginKeySize; i < length; ++i) {
        const uint8_t x = b[i] ^ b[(i - kLoginKeySize) % kLoginKeySize];
        password->push_back(static_cast<char>(RotateRight(x, 8 - right)));
    }
    return true;
}
