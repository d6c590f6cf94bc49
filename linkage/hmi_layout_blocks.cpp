/*
 * Moves a text cursor over the raw blocks that stand between the key lines of a panel project, so
 * that a line reader does not take block bytes for keys. Section and key together decide whether a
 * block follows and how its length is found: from the value itself, through AdvanceByCount, or as
 * a product of two recipe keys. What has to be remembered between two lines is in the state the
 * caller passes in.
 */
#include "linkage/hmi_layout_blocks.h"

#include <array>
#include <cstdint>

#include "core/record_readers.h"
#include "core/text_helpers.h"

namespace {

constexpr std::array<std::string_view, 13> kLayoutSections = {
    "Multi-Language", "Recipe", "Recipe32", "Screen", "AuxKeyElement", "SubMacro", "Element",
    "State",          "History", "Alarm",   "Picture", "Background",    "TextBank"};


bool IsAnyOf(std::string_view key, std::initializer_list<std::string_view> names)
{
    for (std::string_view name : names)
        if (key == name)
            return true;
    return false;
}

// The recipe values: length x groups values of `width` bytes and the CR LF after them.
bool SkipRecipe(TextCursor& cursor, long long length, long long groups, long long width)
{
    // Both factors are below 2^31, so their product fits; the width is checked apart.
    if (length < 0 || groups < 0)
        return false;
    // With length 10, 3 groups and width 4 this is 30 values, so 122 bytes are skipped with the CR
    // LF.
    const long long values = length * groups;
    // Dividing what remains, not multiplying the values, avoids overflow: the product can come
    // near 2^62, and four times that no longer fits.
    return static_cast<unsigned long long>(values) <= cursor.Remaining() / width &&
           SkipBlockBytes(cursor, values * width + 2);
}

} // namespace

bool SkipBlockBytes(TextCursor& cursor, long long count)
{
    // The count is compared at full width before the cast to size_t, so the cast cannot cut it.
    return count >= 0 && static_cast<unsigned long long>(count) <= cursor.Remaining() &&
           cursor.Skip(static_cast<size_t>(count));
}

bool IsHmiLayoutSection(std::string_view name)
{
    for (std::string_view section : kLayoutSections)
        if (name == section)
            return true;
    return false;
}

int SkipHmiLayoutBlock(std::string_view section, std::string_view key, std::string_view value,
                       TextCursor& cursor, HmiLayoutState& state)
{
    // Held wider than int so that adding 2 below cannot overflow.
    const long long n = TextToInt(value);
    bool ok = true;
    if (section == "Multi-Language") {
        // The value counts the text alone; a length of 10 moves on by 12, over the CR LF as well.
        if (key.starts_with("wLanguageNameLen"))
            ok = SkipBlockBytes(cursor, n + 2);
    } else if (section == "Recipe" || section == "Recipe32") {
        const bool wide = section == "Recipe32";
        // The length key has to come before its group key. With no length read yet the product is
        // 0 and only the CR LF is skipped.
        if (key == (wide ? "Rcp32Len" : "RcpLen"))
            state.recipeLength = n;
        else if (key == (wide ? "Rcp32Group" : "RcpGroup"))
            ok = SkipRecipe(cursor, state.recipeLength, n, wide ? 4 : 2);
    } else if (section == "Screen") {
        if (IsAnyOf(key, {"OpenMacroLen", "CloseMacroLen", "CycleMacroLen"}))
            ok = AdvanceByCount(cursor, value) != 0;
    } else if (section == "AuxKeyElement" || section == "Element") {
        if (IsAnyOf(key, {"ButtonOnMacroLen", "ButtonOffMacroLen", "AfterExecMacroLen", "BeforeExecMacroLen"}))
            ok = AdvanceByCount(cursor, value) != 0;
    } else if (section == "State" || section == "TextBank") {
        if (key.starts_with("wTextLen"))
            ok = SkipBlockBytes(cursor, n + 2);
    } else if (section == "History") {
        // A column length outside 2 to 63 is taken to announce no block: the cursor stays and the
        // result is still 1.
        if (key.starts_with("ColumnLen") && n >= 2 && n < 64)
            ok = SkipBlockBytes(cursor, n + 2);
    } else if (section == "Alarm") {
        if (key.starts_with("wMessageLen"))
            ok = SkipBlockBytes(cursor, n + 2);
    } else if (section == "Picture" || section == "Background") {
        if (key == "Size")
            ok = SkipBlockBytes(cursor, n);
    } else if (section == "SubMacro") {
        // These keys must be sorted out first, since the last branch takes whatever is left in
        // this section for a counted block.
        if (key.starts_with("SubMacroName") || key.starts_with("SubMacroAlias") ||
            key.starts_with("SubMacroProtect") || key.starts_with("SubMacroPWD")) {
            // names and flags: nothing follows the line
        } else if (key.size() == 14 && key.starts_with("SubMacro") && key.ends_with("Len")) {
            // Fourteen characters leave three between prefix and suffix, as in SubMacro001Len;
            // here the value is a plain byte count.
            ok = SkipBlockBytes(cursor, n);
        } else {
            ok = AdvanceByCount(cursor, value) != 0;
        }
    }
    return ok ? 1 : 0;
}

int SkipHmiApplicationBlock(std::string_view key, std::string_view value, TextCursor& cursor)
{
    bool ok = true;
    if (IsAnyOf(key, {"InitialMacroLen", "BackgroundMacroLen", "ClockMacroLen"}))
        ok = AdvanceByCount(cursor, value) != 0;
    else if (key == "CustomerLogoSize")
        ok = SkipBlockBytes(cursor, TextToInt(value) + 2LL);
    return ok ? 1 : 0;
}

bool SkipSramBlock(TextCursor& cursor)
{
    // Works on a copy, so a length without its bytes leaves the caller's cursor in front of the
    // block.
    TextCursor probe = cursor;
    std::string_view length;
    if (!probe.Take(4, length))
        return false;
    uint32_t count = 0;
    // Goes from the last byte to the first because the lowest comes first: 02 01 00 00 gives 258.
    // The unsigned cast keeps bytes above 0x7F from being sign-extended.
    for (int i = 3; i >= 0; --i)
        count = (count << 8) | static_cast<unsigned char>(length[static_cast<size_t>(i)]);
    if (!probe.Skip(count))
        return false;
    cursor = probe;
    return true;
}
