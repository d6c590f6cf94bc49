// Scrambling of the log-in payload (four key bytes, then the password) and its reversal.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

constexpr size_t kLoginKeySize = 4;

// Scrambles `length` bytes in place: the first four are overwritten with fresh key bytes from
// rand(), the rest is the password. Nothing happens when `length` is below 4.
void ScramblePassword(uint8_t* buffer, size_t length);
// The same with the key bytes given.
void ScramblePasswordWithKey(uint8_t* buffer, size_t length, const std::array<uint8_t, kLoginKeySize>& key);
// The password that a scrambled payload carries; false when it is shorter than the key.
bool UnscramblePassword(const uint8_t* buffer, size_t length, std::string* password);
