// A read of a data source's tables that is no longer wanted (the project opened again, another
// linkage shown, the project closed) is never waited for by the window: it goes on alone, its
// answer dropped, and the program's end gives it what is left of its deadline. The data source
// is a SQLite file another connection holds locked, which no socket can hurry, or a PostgreSQL
// server that has stopped answering.
#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "linkages/database/tableset.h"
#include "tests/app/frame/database_frame_fixture.h"
#include "tests/ui/controls/window_thread_waits.h"
#include "ui/pages/odbc_setting_tab_page.h"

namespace {

using frametest::Pump;

// A wait for the read would take the data source's whole time-out (20 s here); half of it is far
// more than a loaded machine keeps the window's thread on a step's own work.
constexpr int kBusyTimeoutMs = 20000;
constexpr long long kLongestWindowWaitMs = kBusyTimeoutMs / 2;

enum class Step { kOpenAgain, kShowOther, kClose };
const char* StepName(Step step)
{
    switch (step) {
    case Step::kOpenAgain: return "the project opened again";
    case Step::kShowOther: return "the other linkage shown";
    default: return "the project closed";
    }
}
const Step kSteps[] = {Step::kOpenAgain, Step::kShowOther, Step::kClose};

// Where the read of the open is when the step comes.
enum class ReadAt { kHeld, kAnswerQueued, kAnswered };
const char* ReadName(ReadAt at)
{
    switch (at) {
    case ReadAt::kHeld: return "read held by the data source";
    case ReadAt::kAnswerQueued: return "answer come, not yet taken";
    default: return "answer taken";
    }
}

// The steps over one of the two data sources; `Hold` and `Release` are theirs.
template <class Source>
class LeftRead : public Source {
protected:
    void TearDown() override
    {
        if (!this->IsSkipped())
            this->Release();
        Source::TearDown();
        EXPECT_TRUE(CMainTabPage::EndReadsLeftGoing(WaitDeadline(frametest::kWaitMs)));
    }

    CDBRpc* Linkage(const char* name) { return dynamic_cast<CDBRpc*>(this->app.FindLinkageByName(name)); }

    // The step taken with the window's waits measured; its longest wait.
    long long TakeStep(Step step)
    {
        testsupport::WindowThreadWaits waits;
        Pump();
        switch (step) {
        case Step::kOpenAgain: EXPECT_TRUE(this->frame->OpenProjectFile(this->path)); break;
        case Step::kShowOther:
            // The page left checks itself first, behind the busy window: the data source answers
            // once the window has shown it is still answering.
            this->ui.AtNextPump([this] { this->Release(); });
            this->frame->GetProjectTree()->SelectLinkage("Shift");
            break;
        case Step::kClose: EXPECT_TRUE(this->frame->CloseProject()); break;
        }
        return waits.LongestMs();
    }

    // Every step in every state of the read: the window never waits for the read, and what is
    // shown afterwards is what the step asked for, filled from the data source once it answers.
    void EveryStepAtEveryState()
    {
        this->ShowFrame();
        this->ui.pumpEvents = true;
        for (ReadAt at : {ReadAt::kHeld, ReadAt::kAnswerQueued, ReadAt::kAnswered}) {
            for (Step step : kSteps) {
                SCOPED_TRACE(std::string(StepName(step)) + ", " + ReadName(at));
                if (at == ReadAt::kAnswered)
                    this->Release();
                else
                    this->Hold();
                ASSERT_TRUE(this->frame->OpenProjectFile(this->path));
                ASSERT_TRUE(this->Hub().IsReadingSchema());
                if (at == ReadAt::kAnswerQueued) {
                    this->Release();
                    ASSERT_TRUE(this->Hub().WaitForSchemaAnswer(frametest::kWaitMs));
                } else if (at == ReadAt::kAnswered) {
                    ASSERT_TRUE(this->SchemaAnswered());
                }
                this->Hold();

                EXPECT_LT(TakeStep(step), kLongestWindowWaitMs);
                this->Release();
                CMainTabPage* hub = this->frame->View().Hub();
                if (step == Step::kClose) {
                    EXPECT_EQ(hub, nullptr);
                } else {
                    ASSERT_NE(hub, nullptr);
                    ASSERT_TRUE(this->SchemaAnswered());
                    const bool other = step == Step::kShowOther;
                    CDBRpc* shown = Linkage(other ? "Shift" : "Line");
                    EXPECT_EQ(hub->Linkage(), shown);
                    EXPECT_EQ(shown->FindTableset(other ? "Shifts" : "Events")->GetColumnCount(), 2);
                }
                // The answers given up said nothing and went nowhere.
                EXPECT_TRUE(CMainTabPage::EndReadsLeftGoing(WaitDeadline(frametest::kWaitMs)));
                Pump();
                EXPECT_TRUE(this->ui.Messages().empty()) << this->LastText();
                this->ui.Clear();
                if (this->frame->View().Hub()) {
                    ASSERT_TRUE(this->frame->CloseProject());
                }
                Pump();
            }
        }
    }
};

// The tables on a SQLite file that the test locks as another program would.
class LockedSqlite : public dbframe::TwoDatabaseLinkages {
protected:
    void MakeSource() override
    {
        dsn = odbc.AddSqliteDsn("locked", nullptr, kBusyTimeoutMs);
        linkageDsn = dsn;
    }
    void Hold()
    {
        if (lock)
            return;
        lock = std::make_unique<testsupport::HeldOdbcConnection>();
        ASSERT_EQ(lock->Open(dsn), "");
        ASSERT_EQ(lock->Execute("BEGIN EXCLUSIVE"), "");
    }
    void Release() { lock.reset(); }
    std::unique_ptr<testsupport::HeldOdbcConnection> lock;
};

using LeftReadOnALockedFile = LeftRead<LockedSqlite>;
using LeftReadOnASilentServer = LeftRead<dbframe::HeldDatabaseLinkages>;

TEST_F(LeftReadOnALockedFile, NoStepWaitsForTheRead)
{
    EveryStepAtEveryState();
}

TEST_F(LeftReadOnASilentServer, NoStepWaitsForTheRead)
{
    EveryStepAtEveryState();
}

// The program's end gives a read left going what is left of its deadline: one the data source
// still holds when the deadline has passed is left to the process's end, and said so.
TEST_F(LeftReadOnALockedFile, TheEndWaitsForAReadLeftGoingUnderItsDeadline)
{
    ShowFrame();
    Hold();
    ASSERT_TRUE(frame->OpenProjectFile(path));
    ASSERT_TRUE(frame->CloseProject());
    EXPECT_GE(CMainTabPage::ReadsLeftGoing(), 1u);
    EXPECT_FALSE(CMainTabPage::EndReadsLeftGoing(WaitDeadline(0)));
    EXPECT_EQ(CMainTabPage::ReadsLeftGoing(), 0u);

    ASSERT_TRUE(frame->OpenProjectFile(path));
    ASSERT_TRUE(frame->CloseProject());
    Release();
    EXPECT_TRUE(CMainTabPage::EndReadsLeftGoing(WaitDeadline(frametest::kWaitMs)));
    EXPECT_EQ(CMainTabPage::ReadsLeftGoing(), 0u);
    Pump();
    EXPECT_TRUE(ui.Messages().empty()) << LastText();
}

} // namespace
