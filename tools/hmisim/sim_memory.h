// SimMemory: the simulated HMI memory. An address record names a place in a device's memory:
// records that differ only in their word and bit numbers share the device's memory, so a block
// read sees what was written at the addresses inside it.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "hmi/rpc_message.h"

namespace hmisim {

// Where a record points: the device memory (the record with its numbers zeroed) and the bit
// position in it. Serial drivers' 7-byte records: port, station, code, word number (16 bits),
// bit or, for codes with bit 6 set, bit byte and extension byte. Records whose first byte is
// 0x71 are the network driver's: code at byte 7, word number (24 bits) at 9, bit at 13. Records
// whose first byte has bit 7 set are the HMI's own memory (0x80 | area, word number; 0xC0 | area,
// word number, bit): an area's words follow each other, and its bits are its words'.
// A word device's word n begins at bit n * 16 * (words per element); a bit device's unit n,
// bit b lies at n * (bits per unit) + b.
struct SimLocation {
    AddressRecord device{};
    uint64_t bit = 0;
};

class SimMemory {
public:
    // No one device grows past this; no test or demo comes near it.
    static constexpr uint64_t kMaxDeviceBytes = 64ull * 1024 * 1024;
    // All devices together: writes that would grow the memory past it are refused.
    static constexpr uint64_t kDefaultTotalBytes = 256ull * 1024 * 1024;
    // What a device costs beside its bytes, counted against the total.
    static constexpr uint64_t kDeviceOverheadBytes = 64;

    SimLocation Locate(const AddressRecord& address) const;
    // Words per element of a word device code (default 1), bits per unit of a bit device code
    // (default 16), as the driver's device tables give them.
    void SetDeviceFactors(uint8_t code, uint8_t factor);

    // `count` bytes from the address (16-bit words little-endian); never-written bytes are zero.
    std::vector<uint8_t> Read(const AddressRecord& address, size_t count) const;
    // Overwrites the bytes at the address and keeps the rest of the device's memory. False, and
    // nothing changed, when the device or the whole memory would grow past its cap.
    bool Write(const AddressRecord& address, std::span<const uint8_t> bytes);
    // `count` single bits from the address, one byte (0 or 1) each.
    std::vector<uint8_t> ReadBits(const AddressRecord& address, size_t count) const;
    // Each byte sets one bit (non-zero is 1). False as Write.
    bool WriteBits(const AddressRecord& address, std::span<const uint8_t> bits);
    void Clear();
    // The cap of the whole memory (kDefaultTotalBytes unless set), and what it holds now.
    void SetTotalLimit(uint64_t bytes);
    uint64_t TotalBytes() const;
    // Each device's memory from its first byte.
    std::map<AddressRecord, std::vector<uint8_t>> Snapshot() const;

    // Addresses that the HMI refuses (status 1, no payload) until allowed again.
    void SetRefused(const AddressRecord& address, bool refused);
    bool IsRefused(const AddressRecord& address) const;
    // Whether a read of `bits` bits from the address is refused: its own address is, or, in the
    // HMI's own memory, an address it reads over.
    bool RefusesRead(const AddressRecord& address, uint64_t bits) const;

    // Called after every change, outside the memory's lock; it must not change the memory.
    void SetChangeObserver(std::function<void()> observer);

    // Text file, one write a line: "<address record in hex> = <bytes in hex>", spaces allowed
    // inside the hex, '#' starts a comment. A record shorter than 20 bytes is padded with zeros.
    bool LoadFile(const std::filesystem::path& path, std::string* error);
    bool SaveFile(const std::filesystem::path& path) const;
    // One line of the file form applied at once; false (and `error`) when it is not one.
    bool ApplyLine(const std::string& line, std::string* error);

private:
    void Changed() const;
    uint8_t FactorOf(uint8_t code) const;
    // The device's memory grown to at least `bytes`, within both caps; nullptr (nothing made or
    // grown) past them. Called under the lock.
    std::vector<uint8_t>* Reserve(const AddressRecord& device, uint64_t bytes);

    mutable std::mutex mutex_;
    std::map<AddressRecord, std::vector<uint8_t>> cells_;
    std::set<AddressRecord> refused_;
    std::map<uint8_t, uint8_t> factors_;
    uint64_t totalLimit_ = kDefaultTotalBytes;
    uint64_t totalBytes_ = 0;
    mutable std::mutex observerMutex_;
    std::function<void()> observer_;
};

// Hex digits to bytes, spaces ignored; false on an odd count or another character.
bool ParseHexBytes(const std::string& text, std::vector<uint8_t>* out);
std::string FormatHexBytes(std::span<const uint8_t> bytes);

} // namespace hmisim
