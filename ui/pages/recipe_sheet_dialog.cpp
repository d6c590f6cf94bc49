/*
 * Runs the edit of a recipe in a spreadsheet window while a separate prompt waits for the user's
 * answer. EditRecipeOnSheet copies the cells into a RecipeCellsSource, which the window reads and
 * writes as its workbook, and then loops on the prompt. An answer ends the loop or, when a cell is
 * still being typed into or the taker refuses the cells, leads to another question over the same
 * window. The caller's cells are replaced only after a round that took them, so the other ways out
 * leave them as they were.
 */
#include "ui/pages/recipe_sheet_dialog.h"

#include <QDialog>

#include "core/text_table.h"
#include "platform/sheet_window.h"
#include "platform/ui_hooks.h"
#include "ui/controls/prompt_dialog.h"
#include "ui/pages/sheet_window.h"
#include "ui/pages/sheet_window_host.h"

namespace {

constexpr int kPromptText = 179;
constexpr int kStillEditingText = 135;
constexpr int kWindowClosedText = 117;

// The cells as the sheet window's one sheet.
class RecipeCellsSource : public platform::SheetWindowSource {
public:
    explicit RecipeCellsSource(RecipeSheetCells cells) : m_cells(std::move(cells)) {}

    int SheetCount() override { return 1; }
    std::string SheetName(int /*sheet*/) override { return "Recipe"; }
    int ActiveSheet() override { return 1; }
    // Positions are 1-based and rows may differ in length, so a place past a row's end or below
    // the last row reads as empty instead of indexing outside the vectors.
    platform::SheetCellKind Cell(int /*sheet*/, int column, int row, std::string& text) override
    {
        text.clear();
        if (row >= 1 && static_cast<size_t>(row) <= m_cells.size() && column >= 1 &&
            static_cast<size_t>(column) <= m_cells[static_cast<size_t>(row) - 1].size())
            text = m_cells[static_cast<size_t>(row) - 1][static_cast<size_t>(column) - 1];
        if (text.empty())
            return platform::SheetCellKind::kEmpty;
        // A number must use up the whole text: "12" stops at the terminator and counts, "12a"
        // stops at the "a" and is text. Empty text has to be sorted out before this, since it
        // would also end at the terminator.
        char* end = nullptr;
        std::strtod(text.c_str(), &end);
        return end && *end == '\0' ? platform::SheetCellKind::kNumber : platform::SheetCellKind::kText;
    }
    bool CellColours(int, int, int, uint32_t&, uint32_t&, bool& hasFill, bool& hasFont) override
    {
        hasFill = hasFont = false;
        return false;
    }
    bool Comment(int, int, int, std::string& text) override
    {
        text.clear();
        return false;
    }
    void Extent(int /*sheet*/, int& lastColumn, int& lastRow) override
    {
        lastColumn = lastRow = 0;
        for (size_t r = 0; r < m_cells.size(); ++r)
            for (size_t c = 0; c < m_cells[r].size(); ++c)
                if (!m_cells[r][c].empty()) {
                    lastColumn = std::max(lastColumn, static_cast<int>(c) + 1);
                    // Rows come in rising order, so the last one with text wins by plain
                    // assignment; the column needs the maximum because an earlier row may be
                    // wider.
                    lastRow = static_cast<int>(r) + 1;
                }
    }
    bool IsProtected(int /*sheet*/) override { return false; }
    platform::SheetRange Selection(int /*sheet*/) override { return m_selection; }
    bool SetCell(int /*sheet*/, int column, int row, std::string_view text) override
    {
        if (column < 1 || row < 1 || column > 0xFFFF || row > 0xFFFF)
            return false;
        // The rows grow before the reference to one is taken, as a later resize could move them.
        // Writing column 3 of row 5 on a two-row sheet adds rows 3 to 5 and gives row 5 three
        // cells.
        if (m_cells.size() < static_cast<size_t>(row))
            m_cells.resize(static_cast<size_t>(row));
        auto& cells = m_cells[static_cast<size_t>(row) - 1];
        if (cells.size() < static_cast<size_t>(column))
            cells.resize(static_cast<size_t>(column));
        cells[static_cast<size_t>(column) - 1] = text;
        return true;
    }
    bool SetComment(int, int, int, std::string_view) override { return false; }
    void SetSelection(int /*sheet*/, const platform::SheetRange& range) override { m_selection = range; }
    bool SaveCopy(const std::string& /*path*/, std::string& error) override
    {
        error = "The recipe is saved when the edit ends.";
        return false;
    }
    void WindowClosed() override { m_closed = true; }
    void WindowDestroyed() override {}

    const RecipeSheetCells& Cells() const { return m_cells; }
    bool Closed() const { return m_closed; }

private:
    RecipeSheetCells m_cells;
    platform::SheetRange m_selection;
    bool m_closed = false;
};

// Any way of ending the prompt other than accepting it counts as Cancel.
int AskWithPopup(CSheetWindow& window, const std::string& text, bool again)
{
    // The prompt holds every other window while it waits; the sheet, lent to it, stays open to
    // the user's clicks and keys (a prompt over the sheet would hold the sheet too).
    CPromptDialog dialog(window.parentWidget());
    CSheetWindowHost::LendTo(window, &dialog);
    dialog.SetTitle("Wizard");
    dialog.SetMessage(text, again ? 1 : 0);
    if (again)
        dialog.SetTextColor(CPromptDialog::kAgainTextColor);
    return dialog.exec() == QDialog::Accepted ? platform::kIdOk : platform::kIdCancel;
}

} // namespace

bool EditRecipeOnSheet(QWidget* parent, RecipeSheetCells& cells, const RecipeSheetPrompt& prompt,
                       const RecipeSheetTake& take)
{
    auto text = [&prompt](int id) { return prompt.texts ? prompt.texts(id) : std::string(BuiltInText(id)); };
    // Declared before the window, so it is destroyed after it and the window's pointer to it stays
    // valid throughout.
    RecipeCellsSource source(cells);
    CSheetWindow window(source, QStringLiteral("Recipe"), parent);
    window.setWindowFlag(Qt::Window, true);
    // Closed through the prompt only: no close button, no menu.
    window.SetFeatures(platform::kSheetWindowCommandBars | platform::kSheetWindowWarnings);
    window.show();
    bool again = false;
    bool taken = false;
    for (;;) {
        const int answer = prompt.ask ? prompt.ask(window, text(again ? kStillEditingText : kPromptText), again)
                                      : AskWithPopup(window, text(again ? kStillEditingText : kPromptText), again);
        if (answer != platform::kIdOk)
            break;
        // Tested before the cells are taken, so an OK given after the sheet has gone takes
        // nothing.
        if (source.Closed() || !window.isVisible()) {
            platform::Ui().ShowMessage(text(kWindowClosedText), "Wizard", platform::kMbIconError);
            break;
        }
        // Text in an open editor or in the edit line has not reached the source yet; taking the
        // cells now would lose it.
        if (window.IsEditing()) {
            again = true;
            continue;
        }
        // After a refusal the next question is the ordinary one again, not the one about
        // unfinished typing.
        again = false;
        // A refused cell is the user's to correct; the other edits stay on the sheet.
        RecipeSheetCell refused;
        if (take && !take(source.Cells(), refused)) {
            if (refused.column > 0 && refused.row > 0)
                window.SelectCell(refused.column, refused.row);
            continue;
        }
        taken = true;
        break;
    }
    // From here the window can no longer write into the source, so the cells copied below are
    // final.
    window.Detach();
    if (taken)
        cells = source.Cells();
    return taken;
}
