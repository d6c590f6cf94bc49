// The session ends while Run is starting, at each box and wait it can show: the one that is up
// ends as its Cancel would, no new wait on a data source starts after it (the data source has
// stopped answering, so one would hold the end for its whole time-out), no run starts, and the
// window closes as soon as Run has returned.
#include <QLabel>
#include <functional>
#include <set>
#include <string>
#include <utility>

#include "app/progress_dialog.h"
#include "app/qt_ui_hooks.h"
#include "hmi/hmi.h"
#include "linkage/project.h"
#include "tests/app/frame/database_frame_fixture.h"

namespace {

using frametest::Pump;

// The road's hooks, where the session may end at a box, at a pump of a wait, or when the
// password check starts (the wait cursor it shows), and every wait seen after the end is noted.
class EndingHooks : public frametest::RoadUiHooks {
public:
    int ShowMessage(const std::string& text, const std::string& caption, unsigned flags) override
    {
        const int answer = RoadUiHooks::ShowMessage(text, caption, flags);
        if (auto step = std::exchange(atBox, nullptr))
            step();
        // As the program's own hooks answer once the session ends.
        return SessionEndAnswers::Active() ? SessionEndAnswers::Answer(flags) : answer;
    }
    void PumpMessages() override
    {
        if (SessionEndAnswers::Active() && busy && busy->isVisible())
            for (const QLabel* label : busy->findChildren<QLabel*>())
                if (!label->text().isEmpty())
                    waitsAfterEnd.insert(label->text().toStdString());
        RoadUiHooks::PumpMessages();
    }
    void SetWaitCursor(bool on) override
    {
        RoadUiHooks::SetWaitCursor(on);
        if (on)
            if (auto step = std::exchange(atWaitCursor, nullptr))
                step();
    }

    std::function<void()> atBox;
    std::function<void()> atWaitCursor;
    const CProgressDialog* busy = nullptr;
    std::set<std::string> waitsAfterEnd;
};

enum class EndAt { kSchemaReadWait, kPageCheckWait, kLogInBox, kConnectWait, kSchemaFailureBox };

struct Case {
    const char* name;
    EndAt at;
    // The wait that is up when the session ends, seen until it has ended; none at a box.
    const char* waitUp;
};

class SessionEndAtRun : public dbframe::HeldDatabaseLinkages {
protected:
    void SetUp() override
    {
        HeldDatabaseLinkages::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        platform::InstallUiHooks(&hooks);
    }
    void TearDown() override
    {
        platform::InstallUiHooks(&ui);
        if (proxy)
            Release();
        HeldDatabaseLinkages::TearDown();
    }
    void EndSession() { frame->OnQueryEndSession(); }

    EndingHooks hooks;
};

TEST_F(SessionEndAtRun, NoWaitStartsAfterTheEndAndTheWindowCloses)
{
    const Case cases[] = {
        {"the wait for the schema read", EndAt::kSchemaReadWait, "Reading the tables of the data source"},
        {"the wait of the page's check", EndAt::kPageCheckWait, "Reading the tables of the data source"},
        {"the log-in box", EndAt::kLogInBox, nullptr},
        {"the wait for the connect", EndAt::kConnectWait, "Connecting to the data source"},
        // Last: the table it drops is gone for good.
        {"the box of a failed schema read at Run's check", EndAt::kSchemaFailureBox, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The panel answers the log-in only where the run is to get past it.
        hmisim::HmiSimulator& sim = StartSim();
        Release();
        if (c.at == EndAt::kSchemaReadWait)
            Hold();
        {
            // The panel's port and password stand in the project: the node page stores what it
            // shows before Run.
            CProject project;
            ASSERT_EQ(project.OpenProject(path), 1);
            for (int i = 0; i < project.GetLinkageCount(); ++i) {
                CCRpc* linkage = project.GetLinkage(i);
                linkage->SetActiveFlag(linkage->GetLinkageName() == "Line" ? 1 : 0);
                if (CHmi* hmi = linkage->FindHmi("HMI1")) {
                    hmi->SetPort(c.at == EndAt::kLogInBox ? testsupport::FreeTcpPort() : sim.Port());
                    hmi->SetPassword(frametest::kPassword);
                }
            }
            ASSERT_EQ(project.SaveProject(path, true), 1);
        }
        ShowFrame();
        hooks.busy = frame->BusyWindow();
        hooks.pumpEvents = true;
        hooks.waitsAfterEnd.clear();
        if (c.at == EndAt::kSchemaFailureBox)
            Sql("DROP TABLE \"Events\"");
        ASSERT_TRUE(frame->OpenProjectFile(path));
        // The read is still out when Run comes where Run is to wait for it or hear its failure.
        if (c.at != EndAt::kSchemaReadWait && c.at != EndAt::kSchemaFailureBox) {
            ASSERT_TRUE(SchemaAnswered());
        }
        PrepareRun();

        bool ended = false;
        const auto endThen = [&] {
            ended = true;
            EndSession();
        };
        // A box where none was looked for ends the session too, so no dialog waits for nobody.
        hooks.atBox = [&] {
            ADD_FAILURE() << "a box: " << hooks.Messages().back().text;
            endThen();
        };
        switch (c.at) {
        case EndAt::kSchemaReadWait:
        case EndAt::kPageCheckWait:
            if (c.at == EndAt::kPageCheckWait)
                Hold();
            hooks.AtNextPump(endThen);
            break;
        case EndAt::kLogInBox:
        case EndAt::kSchemaFailureBox:
            // From here on the data source is silent: a wait that started would last.
            hooks.atBox = [&] {
                Hold();
                endThen();
            };
            break;
        case EndAt::kConnectWait:
            hooks.atWaitCursor = [&] { hooks.AtNextPump(endThen); };
            break;
        }
        frame->Action(CMainFrame::kFileRun)->trigger();
        Pump();
        EXPECT_TRUE(ended);
        EXPECT_FALSE(frame->Run().IsRunning());
        EXPECT_FALSE(frame->isVisible()) << "the window closed once Run returned";
        if (c.waitUp) {
            for (const std::string& wait : hooks.waitsAfterEnd)
                EXPECT_NE(wait.find(c.waitUp), std::string::npos) << "a wait started after the end: " << wait;
        } else {
            EXPECT_TRUE(hooks.waitsAfterEnd.empty()) << "a wait started after the end: " << *hooks.waitsAfterEnd.begin();
        }
        frame.reset();
        EXPECT_TRUE(CMainTabPage::EndReadsLeftGoing(WaitDeadline(frametest::kWaitMs)));
        app.CloseProjectLinkages();
        sim.Stop();
        hooks.atBox = nullptr;
        hooks.atWaitCursor = nullptr;
        hooks.AtNextPump({});
    }
}

} // namespace
