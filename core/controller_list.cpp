/*
 * Holds the controller list as one UTF-8 text and answers lookups by scanning it afresh each time,
 * with no parsed form kept. LoadControllerList fills the process-wide holder and GetControllerList
 * lends out its text, which callers pass to GetIniField or ResolveListController. Those two work
 * on the text they are given and never touch the holder. ResolveListController is built from
 * repeated GetIniField calls, first for the stored names and then through the ghost sections.
 */
#include "core/controller_list.h"

#include <fstream>
#include <iterator>
#include <optional>

#include "platform/text_encoding.h"

namespace {

// Loaded at start-up and read from then on; never changed while worker threads run.
std::optional<std::string> g_controllerList;

constexpr std::string_view kLineEnd = "\r\n";

// "[END]" and the like: a ']' with no '[' after it, and "END" right after the first character.
bool IsSectionEnd(std::string_view line)
{
    size_t close = line.find(']');
    if (close == std::string_view::npos || line.find('[', close) != std::string_view::npos)
        return false;
    return line.size() >= 4 && line.substr(1, 3) == "END";
}

// With "a,b,c", index 1 gives "b" and index 5 gives "c". The result is a view into `value`.
std::string_view Field(std::string_view value, int index)
{
    for (int i = 0; i < index; ++i) {
        size_t comma = value.find(',');
        if (comma == std::string_view::npos)
            break; // past the last field: the last one
        value.remove_prefix(comma + 1);
    }
    return value.substr(0, value.find(','));
}

std::string Bracketed(std::string_view name)
{
    std::string head = "[";
    head.append(name);
    head += ']';
    return head;
}

// Field 0 is fetched just to learn whether the key exists, so a key with an empty value still
// counts as known.
bool Knows(const char* text, const std::string& section, const std::string& name)
{
    std::string ignored;
    return GetIniField(text, Bracketed(section), name, 0, ignored) == 1;
}

} // namespace

int LoadControllerList(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return 0;
    g_controllerList.reset();
    std::error_code ec;
    // The size is compared with the bytes read so that a short read is noticed; binary mode keeps
    // the two counts comparable.
    const auto size = std::filesystem::file_size(path, ec);
    if (ec)
        return 0;
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad() || bytes.size() != size)
        return 0;
    g_controllerList = platform::AnsiToUtf8(bytes);
    return 1;
}

// The pointer leads into the holder, so the next successful open in LoadControllerList, or
// FreeControllerList, ends its life.
const char* GetControllerList() { return g_controllerList ? g_controllerList->c_str() : nullptr; }

void FreeControllerList() { g_controllerList.reset(); }

int GetIniField(const char* text, std::string_view section, std::string_view key, int field, std::string& out)
{
    if (!text)
        return 0;
    const std::string_view all(text);
    const size_t at = all.find(section);
    if (at == std::string_view::npos)
        return 0;
    size_t end = all.find(kLineEnd, at);
    if (end == std::string_view::npos)
        return 0;
    size_t pos = end + kLineEnd.size();
    // Only lines ended by CR LF count; a last line without one is not examined.
    while ((end = all.find(kLineEnd, pos)) != std::string_view::npos) {
        const std::string_view line = all.substr(pos, end - pos);
        if (IsSectionEnd(line))
            return 0;
        const size_t equals = line.find('=');
        // A line without '=' has an empty key, so its text never matches a named key.
        const std::string_view lineKey = equals == std::string_view::npos ? std::string_view() : line.substr(0, equals);
        if (lineKey == key) {
            const std::string_view value = equals == std::string_view::npos ? std::string_view() : line.substr(equals + 1);
            out.assign(Field(value, field < 0 ? 0 : field));
            return 1;
        }
        pos = end + kLineEnd.size();
    }
    return 0;
}

int ResolveListController(const char* text, std::string& section, std::string& name)
{
    if (!text)
        return 0;
    if (Knows(text, section, name))
        return 1;
    // Work on copies, so that a failure leaves both arguments unchanged. For a stored Old/X1 with
    // the mappings Old=New and X1=X2, the tries are Old/X1, New/X1 and New/X2; a mapped name is
    // not mapped a second time.
    std::string newSection = section;
    std::string mapped;
    if (GetIniField(text, kGhostSectionHead, section, 0, mapped))
        newSection = mapped;
    if (!Knows(text, newSection, name)) {
        if (!GetIniField(text, kGhostControllerHead, name, 0, mapped) || !Knows(text, newSection, mapped))
            return 0;
        name = mapped;
    }
    section = newSection;
    return 1;
}
