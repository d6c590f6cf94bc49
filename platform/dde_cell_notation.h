// The localised R1C1 notation of DDE cell items, by the system's primary language, as the
// spreadsheet service expects them: shared by its clients and the bridge that answers them.
#pragma once

struct DdeCellNotation {
    const char* firstCell;  // the item of row 1, column 1
    const char* format;     // row first, then column
    char rowMarker;
    char columnMarker;
};

inline DdeCellNotation DdeCellNotationFor(int primaryLanguage)
{
    switch (primaryLanguage) {
    case 0x07: return {"Z1S1", "Z%dS%d", 'Z', 'S'};
    case 0x0A: return {"F1C1", "F%dC%d", 'F', 'C'};
    case 0x0C: return {"L1C1", "L%dC%d", 'L', 'C'};
    case 0x0E: return {"S1O1", "S%dO%d", 'S', 'O'};
    case 0x13: return {"R1K1", "R%dK%d", 'R', 'K'};
    case 0x15: return {"W1K1", "W%dK%d", 'W', 'K'};
    case 0x16: return {"L1C1", "L%dC%d", 'L', 'C'};
    default: return {"R1C1", "R%dC%d", 'R', 'C'};
    }
}
