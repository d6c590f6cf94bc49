// The sections of the HMI project layout (screens, recipes, macros, pictures ...) that readers of
// project and HMI project texts step over: which key announces a raw block and how long it is.
#pragma once
#include <string_view>

#include "core/text_cursor.h"

// Whether `name` (without brackets) is one of those sections.
bool IsHmiLayoutSection(std::string_view name);

// Moves on by `count` bytes; false, without moving, for a negative count or one past the end.
bool SkipBlockBytes(TextCursor& cursor, long long count);

// Reading state kept across the key lines: the recipe length that the last length key of a
// recipe section gave, which the group key after it multiplies.
struct HmiLayoutState {
    long long recipeLength = 0;
};

// Steps over the raw block that a key line of the section `section` announces, the cursor
// standing just after that line; keys that announce nothing leave it. 1, or 0 without moving
// when the count is negative or the block runs past the end of the text (a damaged text).
int SkipHmiLayoutBlock(std::string_view section, std::string_view key, std::string_view value,
                       TextCursor& cursor, HmiLayoutState& state);

// Steps over the raw block that a key line of an HMI project's [Application] section announces
// (the three macros and the customer logo); other keys leave the cursor. 1, or 0 without moving
// for a block that the text does not hold.
int SkipHmiApplicationBlock(std::string_view key, std::string_view value, TextCursor& cursor);

// Steps over the counted block that follows an [SRAM_DATA] line at once: a u32 little-endian
// length and that many bytes. False, without moving, when the text holds fewer.
bool SkipSramBlock(TextCursor& cursor);
