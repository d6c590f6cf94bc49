/*
 * Keeps simulated device memories as growing byte arrays and maps address records onto bit
 * positions in them. Locate splits a record into a device key and a bit offset; Read, Write and
 * their bit forms look the key up in cells_, and the writing ones grow the array through Reserve,
 * which charges the growth to totalBytes_. mutex_ guards the memory, the factors and the refused
 * addresses and is not recursive, so Locate, which may take it, has to be called before a method
 * locks it. The text functions parse and print hex lines and go through Write and Snapshot.
 */
#include "tools/hmisim/sim_memory.h"

#include "tools/hmisim/recipe_tables.h"

#include <algorithm>
#include <fstream>

namespace hmisim {

namespace {

constexpr uint8_t kNetworkRecordKind = 0x71;
// The HMI's own memory: 0x80 | area for a word, 0xC0 | area for a bit (word, bit at byte 3).
constexpr uint8_t kMemoryRecordFlag = 0x80;
constexpr uint8_t kMemoryBitKind = 0xC0;
constexpr uint8_t kBitCode = 0x80;
constexpr uint8_t kExtensionCode = 0x40;

// Bits count from the lowest bit of byte 0, so position 35 is bit 3 of byte 4. A position past the
// end reads as 0, so unwritten memory is zero without growing the cell.
bool GetBit(const std::vector<uint8_t>& cell, uint64_t position)
{
    const uint64_t byte = position / 8;
    return byte < cell.size() && ((cell[byte] >> (position % 8)) & 1);
}

// The cell is already long enough (SimMemory::Reserve).
void SetBit(std::vector<uint8_t>& cell, uint64_t position, bool value)
{
    const uint64_t byte = position / 8;
    const uint8_t mask = static_cast<uint8_t>(1u << (position % 8));
    cell[byte] = value ? static_cast<uint8_t>(cell[byte] | mask) : static_cast<uint8_t>(cell[byte] & ~mask);
}

// "<record hex> = <bytes hex>"; false with a reason otherwise. An empty or comment line gives
// true with no record.
bool ParseLine(std::string line, std::vector<uint8_t>* record, std::vector<uint8_t>* data, bool* empty)
{
    if (const auto hash = line.find('#'); hash != std::string::npos)
        line.erase(hash);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    *empty = line.find_first_not_of(" \t") == std::string::npos;
    if (*empty)
        return true;
    const auto eq = line.find('=');
    return eq != std::string::npos && ParseHexBytes(line.substr(0, eq), record) &&
           ParseHexBytes(line.substr(eq + 1), data) && !record->empty() && record->size() <= kAddressRecordSize;
}

} // namespace

// A factor of 0 counts as unset and gives the default. This reads factors_ without locking, so the
// caller holds mutex_.
uint8_t SimMemory::FactorOf(uint8_t code) const
{
    const auto it = factors_.find(code);
    if (it != factors_.end() && it->second != 0)
        return it->second;
    return (code & kBitCode) ? 16 : 1;
}

void SimMemory::SetDeviceFactors(uint8_t code, uint8_t factor)
{
    std::lock_guard<std::mutex> lock(mutex_);
    factors_[code] = factor;
}

SimLocation SimMemory::Locate(const AddressRecord& r) const
{
    SimLocation at;
    at.device = r;
    uint8_t code;
    uint64_t number;
    uint64_t bit;
    if (r[0] & kMemoryRecordFlag) {
        // The HMI's own memory: each area is one run of words, its bits those of its words.
        const bool isBit = (r[0] & kMemoryBitKind) == kMemoryBitKind;
        number = static_cast<uint64_t>(r[1] | (r[2] << 8));
        bit = isBit ? r[3] : 0;
        at.device = AddressRecord{};
        // A bit record and its word record end up with one key: C5 02 00 03 and 85 02 00 both give
        // device 85, at bits 2 * 16 + 3 = 35 and 32.
        at.device[0] = static_cast<uint8_t>((r[0] & ~kMemoryBitKind) | kMemoryRecordFlag); // the area's word record
        at.bit = number * 16 + bit;
        return at;
    }
    if (r[0] == kNetworkRecordKind) {
        code = r[7];
        number = r[9] | (r[10] << 8) | (static_cast<uint64_t>(r[11]) << 16);
        bit = static_cast<uint64_t>(r[13] | (r[14] << 8));
        // The number bytes are zeroed in the key so that a device's words share one cell; the
        // other bytes still tell devices apart.
        for (int i : {9, 10, 11, 13, 14})
            at.device[static_cast<size_t>(i)] = 0;
    } else {
        code = r[2];
        number = static_cast<uint64_t>(r[3] | (r[4] << 8));
        // With bit 6 set, byte 6 is no part of the bit number and stays in the key, so records
        // with different extension bytes get separate cells.
        const bool extended = code & kExtensionCode;
        bit = extended ? r[5] : static_cast<uint64_t>(r[5] | (r[6] << 8));
        at.device[3] = at.device[4] = at.device[5] = 0;
        if (!extended)
            at.device[6] = 0;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    const uint64_t factor = FactorOf(code);
    // With default factors, a bit device's unit 3, bit 5 lies at 3 * 16 + 5 = 53, and a word
    // device's word 100 at 100 * 1 * 16 = 1600, which is byte 200. The bit number of a word device
    // is ignored.
    at.bit = (code & kBitCode) ? number * factor + bit : number * factor * 16;
    return at;
}

std::vector<uint8_t> SimMemory::Read(const AddressRecord& address, size_t count) const
{
    const SimLocation at = Locate(address);
    std::vector<uint8_t> out(count, 0);
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = cells_.find(at.device);
    if (it == cells_.end())
        return out;
    const std::vector<uint8_t>& cell = it->second;
    if (at.bit % 8 == 0) {
        const uint64_t first = at.bit / 8;
        if (first < cell.size())
            std::copy_n(cell.begin() + static_cast<std::ptrdiff_t>(first), std::min<uint64_t>(count, cell.size() - first),
                        out.begin());
        return out;
    }
    // Off a byte boundary each byte is put together from eight bits, lowest first; from bit 35,
    // out[0] takes bits 35 to 42.
    for (size_t i = 0; i < count; ++i) {
        uint8_t byte = 0;
        for (int b = 0; b < 8; ++b)
            if (GetBit(cell, at.bit + i * 8 + static_cast<uint64_t>(b)))
                byte = static_cast<uint8_t>(byte | (1u << b));
        out[i] = byte;
    }
    return out;
}

std::vector<uint8_t>* SimMemory::Reserve(const AddressRecord& device, uint64_t bytes)
{
    if (bytes > kMaxDeviceBytes)
        return nullptr;
    const auto it = cells_.find(device);
    const uint64_t held = it != cells_.end() ? it->second.size() : 0;
    // A new device of 10 bytes costs 10 + 64 = 74; growing it to 12 later costs 2, and a write
    // within the 12 costs 0.
    const uint64_t cost = (bytes > held ? bytes - held : 0) + (it == cells_.end() ? kDeviceOverheadBytes : 0);
    // The cost is compared with the limit first, because totalLimit_ - cost is unsigned and would
    // wrap. Both refusals come before cells_ is touched, so a refused write leaves no empty device
    // behind.
    if (cost > totalLimit_ || totalBytes_ > totalLimit_ - cost)
        return nullptr;
    std::vector<uint8_t>& cell = it != cells_.end() ? it->second : cells_[device];
    if (cell.size() < bytes)
        cell.resize(bytes, 0);
    totalBytes_ += cost;
    return &cell;
}

bool SimMemory::Write(const AddressRecord& address, std::span<const uint8_t> bytes)
{
    const SimLocation at = Locate(address);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Rounds the end up to whole bytes: one byte at bit 35 needs (35 + 8 + 7) / 8 = 6 bytes.
        std::vector<uint8_t>* reserved = Reserve(at.device, (at.bit + bytes.size() * 8 + 7) / 8);
        if (!reserved)
            return false;
        std::vector<uint8_t>& cell = *reserved;
        const uint64_t first = at.bit / 8;
        if (at.bit % 8 == 0) {
            std::copy(bytes.begin(), bytes.end(), cell.begin() + static_cast<std::ptrdiff_t>(first));
        } else {
            for (size_t i = 0; i < bytes.size(); ++i)
                for (int b = 0; b < 8; ++b)
                    SetBit(cell, at.bit + i * 8 + static_cast<uint64_t>(b), (bytes[i] >> b) & 1);
        }
    }
    // The lock is released by now, so the observer may read the memory without blocking itself.
    Changed();
    return true;
}

std::vector<uint8_t> SimMemory::ReadBits(const AddressRecord& address, size_t count) const
{
    const SimLocation at = Locate(address);
    std::vector<uint8_t> out(count, 0);
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = cells_.find(at.device);
    if (it != cells_.end())
        for (size_t i = 0; i < count; ++i)
            out[i] = GetBit(it->second, at.bit + i) ? 1 : 0;
    return out;
}

bool SimMemory::WriteBits(const AddressRecord& address, std::span<const uint8_t> bits)
{
    const SimLocation at = Locate(address);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<uint8_t>* reserved = Reserve(at.device, (at.bit + bits.size() + 7) / 8);
        if (!reserved)
            return false;
        for (size_t i = 0; i < bits.size(); ++i)
            SetBit(*reserved, at.bit + i, bits[i] != 0);
    }
    Changed();
    return true;
}

// Drops the contents and the refusals but keeps the device factors and the total limit.
void SimMemory::Clear()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        cells_.clear();
        refused_.clear();
        totalBytes_ = 0;
    }
    Changed();
}

void SimMemory::SetTotalLimit(uint64_t bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    totalLimit_ = bytes;
}

uint64_t SimMemory::TotalBytes() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return totalBytes_;
}

std::map<AddressRecord, std::vector<uint8_t>> SimMemory::Snapshot() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return cells_;
}

void SimMemory::SetRefused(const AddressRecord& address, bool refused)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (refused)
        refused_.insert(address);
    else
        refused_.erase(address);
}

bool SimMemory::IsRefused(const AddressRecord& address) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return refused_.count(address) != 0;
}

bool SimMemory::RefusesRead(const AddressRecord& address, uint64_t bits) const
{
    if (IsRefused(address))
        return true;
    if (!(address[0] & kMemoryRecordFlag))
        return false;
    std::set<AddressRecord> refused;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        refused = refused_;
    }
    const SimLocation at = Locate(address);
    for (const AddressRecord& record : refused) {
        if (!(record[0] & kMemoryRecordFlag))
            continue;
        const SimLocation word = Locate(record);
        // Only the first bit of a refused record counts. A read of 4 words from word 10 covers
        // bits 160 to 223, so a refused word 12 (bit 192) stops it and word 14 (bit 224) does not.
        if (word.device == at.device && word.bit >= at.bit && word.bit < at.bit + bits)
            return true;
    }
    return false;
}

void SimMemory::SetChangeObserver(std::function<void()> observer)
{
    std::lock_guard<std::mutex> lock(observerMutex_);
    observer_ = std::move(observer);
}

// An observer that writes to the memory or sets another observer would lock observerMutex_ again
// on the same thread, so it may do neither.
void SimMemory::Changed() const
{
    // Held while the observer runs, so one that is being removed is never called afterwards.
    std::lock_guard<std::mutex> lock(observerMutex_);
    if (observer_)
        observer_();
}

bool ParseHexBytes(const std::string& text, std::vector<uint8_t>* out)
{
    out->clear();
    // Holds the first digit of a pair, or -1 when none waits. Spaces are skipped between digits
    // too, so "1 2" gives the one byte 0x12.
    int high = -1;
    for (char c : text) {
        if (c == ' ' || c == '\t')
            continue;
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else
            return false;
        if (high < 0) {
            high = v;
        } else {
            out->push_back(static_cast<uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    return high < 0;
}

std::string FormatHexBytes(std::span<const uint8_t> bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i)
            s += ' ';
        s += digits[bytes[i] >> 4];
        s += digits[bytes[i] & 15];
    }
    return s;
}

bool SimMemory::ApplyLine(const std::string& line, std::string* error)
{
    std::vector<uint8_t> record;
    std::vector<uint8_t> data;
    bool empty = false;
    // Unlike in LoadFile, a line with only blanks or a comment is an error here, since it holds no
    // write to apply.
    if (!ParseLine(line, &record, &data, &empty) || empty) {
        *error = "expected <address hex> = <bytes hex>";
        return false;
    }
    if (!Write(MakeAddressRecord(record), data)) {
        *error = "more memory than the simulator holds";
        return false;
    }
    return true;
}

bool SimMemory::LoadFile(const std::filesystem::path& path, std::string* error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot open " + path.string();
        return false;
    }
    // The whole file is checked before any of it is applied.
    std::vector<std::pair<AddressRecord, std::vector<uint8_t>>> writes;
    std::string line;
    // Counts recipe, blank and comment lines too, so the number in an error is the line's place in
    // the file.
    for (int number = 1; std::getline(in, line); ++number) {
        std::vector<uint8_t> record;
        std::vector<uint8_t> data;
        bool empty = false;
        if (IsRecipeLine(line))
            continue; // the recipe tables read their own lines
        if (!ParseLine(line, &record, &data, &empty)) {
            *error = path.string() + ":" + std::to_string(number) + ": expected <address hex> = <bytes hex>";
            return false;
        }
        if (!empty)
            writes.emplace_back(MakeAddressRecord(record), std::move(data));
    }
    // Runs in file order, so a later line overwrites an earlier one at the same address. A refused
    // write ends the load with the earlier ones kept, and each applied write calls the observer.
    for (const auto& [address, data] : writes) {
        if (!Write(address, data)) {
            *error = path.string() + ": more memory than the simulator holds";
            return false;
        }
    }
    return true;
}

bool SimMemory::SaveFile(const std::filesystem::path& path) const
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    // Each key has its numbers zeroed, so Locate maps it to bit 0 and LoadFile puts the bytes back
    // where they were.
    for (const auto& [address, data] : Snapshot())
        out << FormatHexBytes(address) << " = " << FormatHexBytes(data) << "\n";
    return static_cast<bool>(out);
}

} // namespace hmisim
