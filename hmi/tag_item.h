// CTagItem: a list of tags (names given to HMI or PLC addresses) that an HMI project brought.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CTagItem {
public:
    struct TAGITEM {
        std::string name;
        std::string address;
        std::string comment;
        int32_t flag = 1; // 1 for a new record

        void Reset();
    };

    // The address FindAddress hands out came from a 48-byte field.
    static constexpr size_t kAddressMax = 47;

    CTagItem() = default;
    virtual ~CTagItem() = default;
    CTagItem(const CTagItem& other);
    CTagItem& operator=(const CTagItem& other);

    // The record at a 0-based index, nullptr outside the list. Pointers stay valid until the
    // record is removed.
    const TAGITEM* GetAt(int index) const;
    int GetCount() const { return static_cast<int>(m_items.size()); }
    // Appends a copy of all four fields; 1.
    int Add(const TAGITEM& record);
    // 1 and a copy of the record at the index, else 0.
    int GetItem(int index, TAGITEM& out) const;
    // The first record whose name equals `name` ignoring case: 1 and a copy of it, else 0.
    int Lookup(std::string_view name, TAGITEM& out) const;
    // As Lookup, giving the record's address cut to kAddressMax bytes and its index; -1 when none.
    int FindAddress(std::string_view name, std::string& address) const;
    // As FindAddress with the whole address.
    int FindAddressString(std::string_view name, std::string& address) const;
    void RemoveAll() { m_items.clear(); }
    // Appends copies of this list's records to `other` (which keeps its own); 1.
    int AppendTo(CTagItem& other) const;

    // Length-prefixed record: three texts each after its 4-byte length, the 4-byte flag, CR LF
    // (little-endian; texts in the code page, no terminator).
    static std::string SerializeRecord(const TAGITEM& record);
    // Bytes the first `count` records take in that form.
    size_t GetSerializedSize(int count) const;
    size_t GetSerializedSize() const { return GetSerializedSize(GetCount()); }

private:
    int Find(std::string_view name) const;

    std::vector<std::unique_ptr<TAGITEM>> m_items;
};

using TAGITEM = CTagItem::TAGITEM;
