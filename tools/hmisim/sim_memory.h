// SimMemory: the simulated HMI memory, one byte string per 20-byte address record.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "hmi/rpc_message.h"

namespace hmisim {

class SimMemory {
public:
    // `count` bytes from the address; bytes never written read as zero.
    std::vector<uint8_t> Read(const AddressRecord& address, size_t count) const;
    // Overwrites the first bytes at the address and keeps any longer tail.
    void Write(const AddressRecord& address, std::span<const uint8_t> bytes);
    void Clear();
    std::map<AddressRecord, std::vector<uint8_t>> Snapshot() const;

    // Addresses that the HMI refuses (status 1, no payload) until allowed again.
    void SetRefused(const AddressRecord& address, bool refused);
    bool IsRefused(const AddressRecord& address) const;

    // Text file, one cell a line: "<address record in hex> = <bytes in hex>", spaces allowed
    // inside the hex, '#' starts a comment. A record shorter than 20 bytes is padded with zeros.
    bool LoadFile(const std::filesystem::path& path, std::string* error);
    bool SaveFile(const std::filesystem::path& path) const;

private:
    mutable std::mutex mutex_;
    std::map<AddressRecord, std::vector<uint8_t>> cells_;
    std::set<AddressRecord> refused_;
};

// Hex digits to bytes, spaces ignored; false on an odd count or another character.
bool ParseHexBytes(const std::string& text, std::vector<uint8_t>* out);
std::string FormatHexBytes(std::span<const uint8_t> bytes);

} // namespace hmisim
