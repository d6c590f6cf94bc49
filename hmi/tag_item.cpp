/*
 * Keeps tag records in the order they were added, each in its own allocation, so a pointer from
 * GetAt survives growth of the list. Searches by name go through Find, a linear scan; Add accepts
 * duplicate names, and the earliest one wins. Copy construction and assignment both rest on
 * AppendTo.
 */
#include "hmi/tag_item.h"


#include "hmi/node_text.h"
#include "platform/text_encoding.h"

namespace {

void AppendLE32(std::string& out, uint32_t value)
{
    // Lowest byte first: 300 (0x12C) becomes 2C 01 00 00.
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

void AppendCounted(std::string& out, std::string_view utf8)
{
    // Converted before it is counted, since the prefix must give the code-page length, which can
    // differ from the UTF-8 length.
    const std::string ansi = platform::Utf8ToAnsi(utf8);
    AppendLE32(out, static_cast<uint32_t>(ansi.size()));
    out += ansi;
}

} // namespace

void CTagItem::TAGITEM::Reset()
{
    name.clear();
    address.clear();
    comment.clear();
    flag = 1;
}

CTagItem::CTagItem(const CTagItem& other) { other.AppendTo(*this); }

CTagItem& CTagItem::operator=(const CTagItem& other)
{
    // Without this test, self-assignment would clear the records before copying them.
    if (this != &other) {
        RemoveAll();
        other.AppendTo(*this);
    }
    return *this;
}

const TAGITEM* CTagItem::GetAt(int index) const
{
    if (index < 0 || index >= GetCount())
        return nullptr;
    return m_items[static_cast<size_t>(index)].get();
}

int CTagItem::Add(const TAGITEM& record)
{
    m_items.push_back(std::make_unique<TAGITEM>(record));
    return 1;
}

int CTagItem::GetItem(int index, TAGITEM& out) const
{
    const TAGITEM* record = GetAt(index);
    if (!record)
        return 0;
    out = *record;
    return 1;
}

int CTagItem::Find(std::string_view name) const
{
    for (size_t i = 0; i < m_items.size(); ++i)
        if (EqualsNoCase(m_items[i]->name, name))
            return static_cast<int>(i);
    return -1;
}

// A miss passes -1 to GetItem, whose range check turns it into 0 and leaves `out` untouched.
int CTagItem::Lookup(std::string_view name, TAGITEM& out) const { return GetItem(Find(name), out); }

int CTagItem::FindAddress(std::string_view name, std::string& address) const
{
    // On a miss `address` keeps what the caller had in it.
    const int index = FindAddressString(name, address);
    if (index >= 0)
        TruncateText(address, kAddressMax);
    return index;
}

int CTagItem::FindAddressString(std::string_view name, std::string& address) const
{
    const int index = Find(name);
    if (index >= 0)
        address = m_items[static_cast<size_t>(index)]->address;
    return index;
}

int CTagItem::AppendTo(CTagItem& other) const
{
    // Copy first: appending a list to itself must not walk the records it adds.
    std::vector<TAGITEM> copies;
    for (const auto& item : m_items)
        copies.push_back(*item);
    for (const TAGITEM& record : copies)
        other.Add(record);
    return 1;
}

// With name "A", address "D10" and no comment the record takes 5 + 7 + 4 bytes of text fields, 4
// of flag and 2 of line end: 22 in all.
std::string CTagItem::SerializeRecord(const TAGITEM& record)
{
    std::string bytes;
    AppendCounted(bytes, record.name);
    AppendCounted(bytes, record.address);
    AppendCounted(bytes, record.comment);
    AppendLE32(bytes, static_cast<uint32_t>(record.flag));
    bytes += "\r\n";
    return bytes;
}

size_t CTagItem::GetSerializedSize(int count) const
{
    size_t total = 0;
    // A count past the end stops at the last record, and a negative one gives 0. Each record is
    // really serialized, as its size is known only after the text conversion.
    for (int i = 0; i < count && i < GetCount(); ++i)
        total += SerializeRecord(*m_items[static_cast<size_t>(i)]).size();
    return total;
}
