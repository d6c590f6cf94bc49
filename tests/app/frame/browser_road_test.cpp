// The Output tab of a database-logging linkage in the program: the query browser over the
// linkage's own SQLite tables; its combo follows another linkage of the kind, Query shows the
// table's rows, and leaving it changes nothing.
#include <QComboBox>
#include <QPushButton>
#include <string>
#include <vector>

#include "app/project_tree.h"
#include "tests/app/frame/database_frame_fixture.h"
#include "ui/kindpages/db_list_tab_page.h"

namespace {

class BrowserRoad : public dbframe::TwoDatabaseLinkages {};

TEST_F(BrowserRoad, TheOutputTabBrowsesTheLinkagesTables)
{
    OpenProject();
    frame->GetProjectTree()->SelectLinkage("Line");
    ASSERT_NE(frame->View().Hub(), nullptr);
    ASSERT_TRUE(SchemaAnswered());
    ASSERT_EQ(Hub().PageCount(), 5);

    constexpr int kOutputTab = 4;
    ASSERT_TRUE(ClickTab(kOutputTab));
    auto* browser = dynamic_cast<CDBListTabPage*>(Hub().GetPage(kOutputTab));
    ASSERT_NE(browser, nullptr);
    EXPECT_TRUE(browser->isVisible());
    EXPECT_EQ(ComboTexts(*browser->QueryCombo()), (std::vector<std::string>{"Events"}));
    QTest::mouseClick(browser->QueryButton(), Qt::LeftButton);
    ASSERT_EQ(browser->Grid()->Query().GetRowCount(), 3) << LastText();
    EXPECT_EQ(browser->Grid()->Query().CellText(1, 0), "second");
    EXPECT_EQ(browser->Grid()->Query().CellText(2, 1), "33");

    // Another linkage of the kind: the same page lists that linkage's table.
    frame->GetProjectTree()->SelectLinkage("Shift");
    ASSERT_TRUE(SchemaAnswered());
    frametest::Pump();
    ASSERT_EQ(Hub().GetPage(kOutputTab), browser);
    EXPECT_EQ(ComboTexts(*browser->QueryCombo()), (std::vector<std::string>{"Shifts"}));
    ClickTab(kOutputTab);
    QTest::mouseClick(browser->QueryButton(), Qt::LeftButton);
    ASSERT_EQ(browser->Grid()->Query().GetRowCount(), 1) << LastText();
    EXPECT_EQ(browser->Grid()->Query().CellText(0, 0), "early");

    // Leaving it: the browser only reads, so it passes its check and stores nothing.
    EXPECT_TRUE(ClickTab(0));
    const int modified = Hub().Linkage()->IsModified();
    EXPECT_EQ(browser->Validate(), 1);
    browser->Store();
    EXPECT_EQ(Hub().Linkage()->IsModified(), modified);
    EXPECT_TRUE(ui.Messages().empty()) << LastText();
}

} // namespace
