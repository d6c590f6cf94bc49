// The settings hub inside the program's window: the project tree follows what the node page does,
// and the hub's check and store stand before leaving a linkage and before Save.
#include <QAction>
#include <QTreeWidget>
#include <functional>
#include <utility>
#include <vector>

#include "app/telvium_view.h"
#include "tests/app/frame/frame_fixture.h"
#include "ui/controls/grid_ctrl.h"
#include "ui/pages/main_tab_page.h"
#include "ui/pages/node_tab_page.h"

namespace frametest {
namespace {

class SettingsHub : public FrameFixture {
protected:
    CGridCtrl& Grid() { return *frame->View().Hub()->NodePage()->Grid(); }
    void Type(int row, int column, const std::string& text)
    {
        Grid().SetCurrentCell(row, column);
        Grid().EditorTextChanged(text);
    }
};

TEST_F(SettingsHub, TheTreeFollowsTheNodePageAndALinkageIsLeftOnlyWhenItsPagesTakeTheirRows)
{
    hmisim::HmiSimulator& sim = StartSim();
    CFrameLinkage* line = AddLinkage("Line");
    AddHmi(*line, "Press", sim);
    CFrameLinkage* pack = AddLinkage("Pack");
    AddHmi(*pack, "Packer", sim);
    ShowProject();
    QTreeWidgetItem* packNode = Tree().Root()->child(1);
    Tree().OnDoubleClick(packNode);
    ASSERT_EQ(frame->View().CurrentLinkage(), pack);
    ASSERT_NE(frame->View().Hub(), nullptr);

    PageDialogs dialogs;
    dialogs.addNode = [](QWidget*) {
        auto hmi = std::make_unique<CHmi>();
        hmi->SetName("Mixer");
        hmi->SetIPAddress("127.0.0.1");
        hmi->SetPort(4000);
        return hmi;
    };
    frame->View().SetPageDialogs(dialogs);
    frame->View().Hub()->NodePage()->AddAction()->trigger();
    // The tree is built again with the new node and still shows the linkage being edited.
    packNode = Tree().Root()->child(1);
    ASSERT_EQ(packNode->childCount(), 2);
    EXPECT_EQ(packNode->child(1)->text(0), QStringLiteral("Mixer"));
    EXPECT_EQ(Tree().LastShown(), pack);
    EXPECT_EQ(Tree().Tree()->currentItem(), packNode);

    Type(0, NodePageModel::kColName, "Packer 2");
    EXPECT_EQ(packNode->child(0)->text(0), QStringLiteral("Packer 2"));
    EXPECT_EQ(pack->GetHmi(0)->GetName(), "Packer");
    // Renaming the linkage in the tree keeps what was typed on its pages.
    Tree().Tree()->setCurrentItem(packNode);
    Tree().OnRename();
    packNode->setText(0, QStringLiteral("Packing"));
    EXPECT_EQ(pack->GetLinkageName(), "Packing");
    EXPECT_EQ(frame->View().PageText(), QStringLiteral("Packing"));
    EXPECT_EQ(Grid().GetCell(0, NodePageModel::kColName)->text, "Packer 2");

    // Going to the other linkage stores the page first.
    Tree().OnDoubleClick(Tree().Root()->child(0));
    EXPECT_EQ(frame->View().CurrentLinkage(), line);
    EXPECT_EQ(pack->GetHmiNames(), "Packer 2|Mixer");
    // The same kind keeps the hub, bound to the other linkage.
    EXPECT_EQ(Grid().GetCell(0, NodePageModel::kColName)->text, "Press");

    // A name no item could carry keeps the linkage shown, and Save is refused.
    Type(0, NodePageModel::kColName, "Press:1");
    ui.Clear();
    Tree().OnDoubleClick(Tree().Root()->child(1));
    EXPECT_EQ(frame->View().CurrentLinkage(), line);
    EXPECT_EQ(Tree().Tree()->currentItem(), Tree().Root()->child(0));
    ASSERT_EQ(ui.Messages().size(), 1u);
    EXPECT_NE(LastText().find("The HMI name (Press:1) cannot be used"), std::string::npos) << LastText();
    paths.push_back((dir / "plant.tdx").string());
    EXPECT_FALSE(frame->OnFileSave());
    EXPECT_FALSE(std::filesystem::exists(dir / "plant.tdx"));
    Type(0, NodePageModel::kColName, "Press 1");
    EXPECT_TRUE(frame->OnFileSave());
    EXPECT_EQ(line->GetHmiNames(), "Press 1");
}

// Message boxes in whose own loop the window is asked to close, as a close from the desktop or a
// script arrives while a box is up.
class CloseInsideBox : public platform::RecordingUiHooks {
public:
    int ShowMessage(const std::string& text, const std::string& caption, unsigned flags) override
    {
        if (CMainFrame* frame = std::exchange(closeFrame, nullptr))
            closed = frame->close();
        return RecordingUiHooks::ShowMessage(text, caption, flags);
    }
    CMainFrame* closeFrame = nullptr;
    bool closed = true;
};

TEST_F(SettingsHub, TheWindowClosedWhileAPageShowsABoxClosesOnlyAfterTheBoxReturns)
{
    hmisim::HmiSimulator& sim = StartSim();
    const std::vector<std::pair<std::string, std::function<void()>>> roads = {
        {"leaving the linkage", [this] { Tree().OnDoubleClick(Tree().Root()->child(1)); }},
        {"Run", [this] { frame->Action(CMainFrame::kFileRun)->trigger(); }},
    };
    for (const auto& [road, leave] : roads) {
        if (!frame) {
            frame = std::make_unique<CMainFrame>(app);
            frame->show();
        }
        CFrameLinkage* line = AddLinkage("Line");
        AddHmi(*line, "Press", sim);
        AddHmi(*AddLinkage("Pack", 0), "Packer", sim);
        ShowProject();
        Tree().SelectLinkage("Line");
        ASSERT_EQ(frame->View().CurrentLinkage(), line) << road;
        // A name the node page refuses, with a box.
        Type(0, NodePageModel::kColName, "Press:1");

        CloseInsideBox box;
        box.closeFrame = frame.get();
        // Were the close not to wait, it would ask about the unsaved change: No closes the project.
        box.QueueAnswer(platform::kIdNo);
        platform::InstallUiHooks(&box);
        leave();
        platform::InstallUiHooks(&ui);
        ASSERT_EQ(box.MessageCount(), 1u) << road;
        EXPECT_NE(box.Messages()[0].text.find("Press:1"), std::string::npos) << road;
        // The close waited: the pages and the project are still there when the box returned.
        EXPECT_FALSE(box.closed) << road;
        EXPECT_TRUE(frame->isVisible()) << road;
        EXPECT_EQ(frame->View().CurrentLinkage(), line) << road;
        ASSERT_NE(frame->View().Hub(), nullptr) << road;
        EXPECT_EQ(Grid().GetCell(0, NodePageModel::kColName)->text, "Press:1") << road;

        // Then the window closes as asked.
        ui.Clear();
        ui.QueueAnswer(platform::kIdNo);
        Pump();
        EXPECT_FALSE(frame->isVisible()) << road;
        EXPECT_EQ(app.GetLinkageCount(), 0) << road;
        frame.reset();
    }
}

} // namespace
} // namespace frametest
