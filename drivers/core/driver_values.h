// The fixed answers every driver gives: serial settings, default addresses and read-grouping limits.
#pragma once
#include <cstdint>
#include <span>

namespace plcdrv {

struct ComProperties {
    int port;
    int interfaceKind; // 128 and above: a network controller
    int baudRate;
    uint8_t dataBits;
    uint8_t stopBits;
    uint8_t parity;
    int last;
};

// GetCOMProperties: writes each value whose pointer is given; gives 1.
int WriteComProperties(const ComProperties& values, int* port, int* interfaceKind, int* baudRate,
                       unsigned char* dataBits, unsigned char* stopBits, unsigned char* parity, int* last);

// GetDefaultParameter: the two default address texts and the byte 2; gives 1.
int WriteDefaultParameters(const char* firstText, const char* secondText, char* first, char* second,
                           unsigned char* value);

// GetOptimizeTable: the value at `index`, `other` outside the table.
int OptimizeValue(std::span<const int> table, int index, int other);

} // namespace plcdrv
