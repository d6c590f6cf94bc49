#include "tools/hmisim/sim_memory.h"

#include <algorithm>
#include <fstream>

namespace hmisim {

std::vector<uint8_t> SimMemory::Read(const AddressRecord& address, size_t count) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<uint8_t> out(count, 0);
    auto it = cells_.find(address);
    if (it != cells_.end())
        std::copy_n(it->second.begin(), std::min(count, it->second.size()), out.begin());
    return out;
}

void SimMemory::Write(const AddressRecord& address, std::span<const uint8_t> bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto& cell = cells_[address];
    if (cell.size() < bytes.size())
        cell.resize(bytes.size(), 0);
    std::copy(bytes.begin(), bytes.end(), cell.begin());
}

void SimMemory::Clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    cells_.clear();
    refused_.clear();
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

bool ParseHexBytes(const std::string& text, std::vector<uint8_t>* out)
{
    out->clear();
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

bool SimMemory::LoadFile(const std::filesystem::path& path, std::string* error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot open " + path.string();
        return false;
    }
    std::map<AddressRecord, std::vector<uint8_t>> cells;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (const auto hash = line.find('#'); hash != std::string::npos)
            line.erase(hash);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos)
            continue;
        const auto eq = line.find('=');
        std::vector<uint8_t> record;
        std::vector<uint8_t> data;
        if (eq == std::string::npos || !ParseHexBytes(line.substr(0, eq), &record) ||
            !ParseHexBytes(line.substr(eq + 1), &data) || record.empty() || record.size() > kAddressRecordSize) {
            *error = path.string() + ":" + std::to_string(number) + ": expected <address hex> = <bytes hex>";
            return false;
        }
        auto& cell = cells[MakeAddressRecord(record)];
        cell = std::move(data);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [address, data] : cells)
        cells_[address] = std::move(data);
    return true;
}

bool SimMemory::SaveFile(const std::filesystem::path& path) const
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    for (const auto& [address, data] : Snapshot())
        out << FormatHexBytes(address) << " = " << FormatHexBytes(data) << "\n";
    return static_cast<bool>(out);
}

} // namespace hmisim
