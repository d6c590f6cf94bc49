// Address cells a user types into, in the grids whose address is also given by "..." and the
// address-entry dialog: the typed text, committed with Enter, is the item's address once the project
// is saved, with the kind the dialog's reading of it gives; an address the dialog would refuse, or
// no run could read, is refused at once with the dialog's message and the row keeps its own.
#include <QLineEdit>
#include <QTest>
#include <functional>

#include "app/telvium_shell.h"
#include "app/telvium_view.h"
#include "linkage/project.h"
#include "linkages/alarm/ad_rpc.h"
#include "tests/app/frame/frame_fixture.h"
#include "ui/controls/grid_ctrl.h"
#include "ui/controls/tab_ctrl_sp.h"
#include "ui/pages/alarm_address_tab_page.h"
#include "ui/pages/main_tab_page.h"

namespace frametest {
namespace {

namespace fs = std::filesystem;

// One page with an address cell: where it is, and what the linkage stored for it.
struct AddressPage {
    const char* name;
    const char* project;
    int tab;
    // The page's grid, after any set-up the page needs; null when the page is not there.
    std::function<CGridCtrl*(CMainTabPage&)> grid;
    int row;
    int column;
    // The stored address and whether it is a word address.
    std::function<std::pair<std::string, bool>(CCRpc&)> stored;
};

const AddressPage kPages[] = {
    {"alarm statements", "project_alarm.tdx", 2,
     [](CMainTabPage& hub) {
         auto* page = dynamic_cast<CAlarmAddressTabPage*>(hub.GetPage(2));
         return page ? page->Grid() : nullptr;
     },
     0, CAlarmAddressTabPage::kColAddress,
     [](CCRpc& linkage) {
         const CAlarmset& set = *dynamic_cast<CADRpc&>(linkage).GetAlarmset(0);
         return std::make_pair(*set.GetAddress(0), set.GetMemSize(0) == 1);
     }},
};

struct Typed {
    const char* text;
    bool accepted;
    bool word;
};

const Typed kTyped[] = {
    {"$300", true, true},
    {"CTRL100", false, true}, // the control block, which no run reads
    {"$M5.0", true, false},
    {"CTRL100.1", false, false},
    {"Q", false, false},
};

class TypedAddress : public ::testing::Test {
protected:
    platform::RecordingUiHooks ui;
    platform::ScopedUiHooks scopedUi{ui};
};

TEST_F(TypedAddress, AnAddressTypedIntoTheCellIsStoredOrRefused)
{
    for (const AddressPage& page : kPages) {
        SCOPED_TRACE(page.name);
        testsupport::TempDir dir;
        const fs::path project = dir / "plant.tdx";
        fs::copy_file(fs::path(TELVIUM_PROJECT_FIXTURE_DIR) / page.project, project);
        CTelviumShell shell;
        shell.SetSingleInstanceCheck(false);
        ASSERT_TRUE(shell.InitInstance({}));
        CMainFrame& frame = *shell.Frame();
        ASSERT_TRUE(frame.OpenProjectFile(project.string()));
        CCRpc& linkage = *shell.App().GetLinkage(0);
        CMainTabPage& hub = *frame.View().Hub();
        hub.resize(900, 500);
        CTabCtrlSP& strip = *hub.TabStrip();
        QTest::mouseClick(&strip, Qt::LeftButton, Qt::NoModifier, strip.TabRect(page.tab).center());
        ASSERT_EQ(hub.CurrentTab(), page.tab);
        CGridCtrl* grid = page.grid(hub);
        ASSERT_NE(grid, nullptr);
        ASSERT_GT(grid->GetRowCount(), page.row);

        std::string last;
        for (const Typed& typed : kTyped) {
            SCOPED_TRACE(typed.text);
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                              grid->GetCellRect(page.row, page.column).center());
            auto* editor = qobject_cast<QLineEdit*>(grid->OpenEditor());
            ASSERT_NE(editor, nullptr);
            ASSERT_FALSE(editor->isReadOnly());
            editor->selectAll();
            QTest::keyClicks(editor, QString::fromLatin1(typed.text));
            // Taken when Enter ends the typing: a refused text is said at once with the dialog's
            // message, and the cell shows the row's address again.
            ui.Clear();
            QTest::keyClick(editor, Qt::Key_Return);
            if (typed.accepted) {
                EXPECT_TRUE(ui.Messages().empty());
                last = typed.text;
            } else {
                ASSERT_EQ(ui.Messages().size(), 1u);
                EXPECT_EQ(ui.Messages().back().text, CHmi::kIllegalAddressText);
            }
            EXPECT_EQ(grid->GetCell(page.row, page.column)->text, last);
            ui.Clear();
            EXPECT_TRUE(frame.OnFileSave());
            EXPECT_TRUE(ui.Messages().empty());
            if (typed.accepted) {
                EXPECT_EQ(page.stored(linkage), std::make_pair(last, typed.word));
            }
            EXPECT_EQ(page.stored(linkage).first, last);
        }
        shell.ExitInstance(0);
    }
}

} // namespace
} // namespace frametest
