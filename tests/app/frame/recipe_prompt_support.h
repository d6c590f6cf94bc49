// What the tests of the Modify Recipe prompt share: a recipe linkage of two values on a simulated
// HMI, and the press of Modify on its export row.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "linkages/transfer/recipe_rpc.h"
#include "tests/app/frame/road_fixture.h"
#include "tests/support/frame_linkage_parts.h"
#include "tests/support/test_support.h"
#include "ui/controls/grid_ctrl.h"
#include "ui/pages/recipe_setting_tab_page.h"

namespace frametest {

// A recipe file of two values, 7 and 9, in one group.
inline const std::string kRecipeOf7And9("\x02\x00\x01\x00\x07\x00\x09\x00", 8);

// The linkage "Recipe" whose export row "R" moves `file`, written as kRecipeOf7And9, to 16
// words of the node "HMI" on the simulator at `port`.
inline std::unique_ptr<CRARpc> RecipeOf7And9(const std::filesystem::path& file, uint16_t port)
{
    testsupport::WriteFile(file, kRecipeOf7And9);
    auto linkage = std::make_unique<CRARpc>();
    linkage->SetLinkageName("Recipe");
    linkage->AddHmi(testsupport::LoopbackHmi("HMI", port, kPassword));
    linkage->AddExportItemRecord("R", 16, "HMI", file.string())->AddLenGroup(2, 1);
    return linkage;
}

// Modify pressed on the page's first export row; returns once the prompt it shows has ended.
inline void PressModify(CRecipeSettingTabPage& page)
{
    page.ExportGrid()->SetCurrentCell(0, page.ColumnOf(false, CRecipeSettingTabPage::Field::kModify));
    GridNotification clicked;
    clicked.message = GRID_WM_COMMAND;
    clicked.wParam = GRID_BN_CLICKED;
    page.OnGridNotify(false, clicked);
}

} // namespace frametest
