// The recipe edited on the program's sheet window: the cells shown on a sheet "Recipe" without the
// window's close button and menu, and a prompt that waits until the user has finished. The
// prompt's Close takes the cells as they are then; its Cancel, or closing the sheet window,
// leaves them. A cell still being typed into is not taken: the prompt asks again. Cells the
// taker refuses keep the sheet open as the user left it, the refused cell selected, and the
// prompt asks again.
#pragma once
#include <functional>
#include <string>

#include "ui/pages/recipe_sheet_model.h"

class CSheetWindow;
class QWidget;

struct RecipeSheetPrompt {
    // Shows the prompt over the window; the button that closed it (platform::kIdOk to take the
    // cells). `again` when the user was still typing the last time. The default is the program's
    // prompt pop-up.
    std::function<int(CSheetWindow& window, const std::string& text, bool again)> ask;
    std::function<std::string(int id)> texts;
};

// True with the edited cells; false when the edit was cancelled (the cells as they were).
bool EditRecipeOnSheet(QWidget* parent, RecipeSheetCells& cells, const RecipeSheetPrompt& prompt = {},
                       const RecipeSheetTake& take = {});
