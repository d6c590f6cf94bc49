#pragma once

// A grid's address cell the user may type into as well as fill through its "..." dialog. The typed
// text is taken once, when its editor closes (or before the page validates, stores or opens the
// dialog), not at every key.

#include "ui/controls/grid_cell.h"

class TypedAddressCell {
public:
    // Notes a row whose address cell (column) was typed into; true when the notification closed an editor
    // over typed text or ended it with Enter or Tab, which the page then takes (Take()).
    bool Note(const GridNotification& message, int column)
    {
        if (message.message == GRID_WM_TEXTCHANGED && message.column == column)
            m_row = message.row;
        // Enter or Tab ends the typing even where the editor keeps the focus.
        const bool ended = (message.message == GRID_WM_COMMAND && message.wParam == GRID_EN_KILLFOCUS) ||
                           message.message == GRID_WM_ENDKEY;
        return ended && m_row >= 0;
    }
    // The row typed into and not yet taken, else -1; the row counts as taken from now on.
    int Take()
    {
        const int row = m_row;
        m_row = -1;
        return row;
    }
    bool Pending(int row) const { return row >= 0 && m_row == row; }
    bool Pending() const { return m_row >= 0; }
    // The grid was refilled: nothing typed is left in it.
    void Reset() { m_row = -1; }

private:
    int m_row = -1;
};
