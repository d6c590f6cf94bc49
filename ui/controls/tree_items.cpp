/*
 * Turns two kinds of text into data for trees: a cell's option text into a flat list with parent
 * indexes, and a settings section into its keys. ParseTreeOptionText first collects the parts in a
 * map sorted by key, then walks that map to link each item to its parent. Malformed parts are
 * passed over without an error, and a section that is not found gives an empty list.
 */
#include "ui/controls/tree_items.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace {

// The key without its last character (a whole UTF-8 sequence).
std::string ParentKey(const std::string& key)
{
    size_t end = key.size();
    if (end == 0)
        return key;
    --end;
    while (end > 0 && (static_cast<unsigned char>(key[end]) & 0xC0) == 0x80)
        --end;
    return key.substr(0, end);
}

} // namespace

std::vector<GridTreeItem> ParseTreeOptionText(std::string_view option)
{
    std::map<std::string, GridTreeItem> byKey;   // ascending byte order = character-code order
    size_t start = 0;
    // The last part sets start to size + 1, which ends the loop; an empty option runs it once and
    // adds nothing.
    while (start <= option.size()) {
        size_t bar = option.find('|', start);
        if (bar == std::string_view::npos)
            bar = option.size();
        const std::string_view part = option.substr(start, bar - start);
        start = bar + 1;
        const size_t equals = part.find('=');
        if (equals == std::string_view::npos || equals == 0)
            continue;
        const size_t tilde = part.find('~', equals + 1);
        if (tilde == std::string_view::npos)
            continue;
        const std::string numbers(part.substr(tilde + 1));
        GridTreeItem item;
        if (std::sscanf(numbers.c_str(), "%d~%d~%lld", &item.image, &item.selectedImage, &item.data) != 3)
            continue;
        item.key = std::string(part.substr(0, equals));
        item.text = std::string(part.substr(equals + 1, tilde - equals - 1));
        byKey.emplace(item.key, std::move(item));
    }
    std::vector<GridTreeItem> items;
    std::map<std::string, int> indexOf;
    // A key sorts after its own prefix, so the parent is already indexed. With "a" and "ab", "a"
    // gets index 0 and "ab" gets parent 0; "abc" without "ab" stays at the root even if "a"
    // exists.
    for (auto& [key, item] : byKey) {
        // A one-character key has an empty parent key, which no item bears.
        auto parent = indexOf.find(ParentKey(key));
        if (parent != indexOf.end())
            item.parent = parent->second;
        indexOf.emplace(key, static_cast<int>(items.size()));
        items.push_back(item);
    }
    return items;
}

std::vector<std::string> GetIniSectionKeys(std::string_view text, std::string_view section)
{
    std::vector<std::string> keys;
    const size_t header = text.find(section);
    // Searching for an empty section would succeed at position 0, so it is refused here.
    if (header == std::string_view::npos || section.empty())
        return keys;
    size_t line = text.find("\r\n", header);
    if (line == std::string_view::npos)
        return keys;
    line += 2;
    while (line < text.size()) {
        size_t end = text.find("\r\n", line);
        const bool last = end == std::string_view::npos;
        if (last)
            end = text.size();
        const std::string_view content = text.substr(line, end - line);
        // An empty line goes on to the "=" test and ends the section there, as the next section's
        // header does when it holds no "=".
        if (content.empty() || content[0] != ';') {
            const size_t equals = content.find('=');
            if (equals == std::string_view::npos)
                break;
            keys.emplace_back(content.substr(0, equals));
        }
        if (last)
            break;
        line = end + 2;
    }
    return keys;
}
