// Small readers at a text cursor: integer rows of CSV text and the skipping of HMI project records.
#pragma once
#include <span>
#include <string_view>

#include "core/text_cursor.h"

// Reads the CR LF line at the cursor as numbers.size() integer fields split by `separator`
// (quotes stripped, decimal conversion) and moves the cursor to the next line. The last field
// runs to the line end. A middle field without a separator after it is taken to the line end
// only when numbers[0] is 1 (read before or preset), else the result is 0; a middle field of more
// than 32 characters gives 0. Fields past the line end keep their numbers. 0 without moving when
// no CR LF follows, else 1 or 0 as said.
int ReadCsvIntRow(TextCursor& cursor, char separator, std::span<int> numbers);

// Moves an HMI project cursor past a macro block of `countText` commands: nothing for 0, that
// many bytes when the block starts with 02 'R' 'E' 'V', else count x 306 bytes. 0, without
// moving, for a negative count or one that runs past the end of the text; else 1.
int AdvanceByCount(TextCursor& cursor, std::string_view countText);
