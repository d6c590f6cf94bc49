// The base of the tests that run a database kind through run control: the test clock, recorded
// message boxes, hand-fired timers, the application holding the project, and run control itself.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "tests/run/run_fixture.h"
#include "tests/linkages/database/database_test_support.h"

namespace dbtest {

class DatabaseRunTest : public DataSourceTest {
protected:
    // Registers the kind's part in the run for this test and adds the linkage to the project;
    // run control comes last, on a free port.
    void StartProject(int kind, const std::function<int()>& registerRun, std::unique_ptr<CCRpc> linkage)
    {
        ASSERT_EQ(registerRun(), 1);
        registeredKind = kind;
        linkage->SetActiveFlag(1);
        app.AddLinkage(std::move(linkage));
        app.SetLocalHostPortNum(testsupport::FreeTcpPort());
        run = std::make_unique<CRunControl>(app, timers, &questions, &window);
        run->SetServerAddress("127.0.0.1");
    }
    // Run control and the project go before the simulators the test stops after this.
    void TearDownRun()
    {
        run.reset();
        app.CloseProjectLinkages();
        CHmi::SetLocalHostPortNum(CHmi::kDefaultPort);
        if (registeredKind)
            UnregisterLinkageRun(registeredKind);
    }
    std::string LastMessage() const { return ui.MessageCount() ? ui.Messages().back().text : ""; }

    platform::FakeClock clock{1000, platform::MakeTime(2026, 12, 9, 9, 16, 45)};
    platform::ScopedClock scopedClock{clock};
    runtest::PumpingUiHooks ui; // a step given to AtNextPump runs inside the next pump
    platform::ScopedUiHooks scopedUi{ui};
    CTelviumApp app;
    runtest::ManualTimers timers;
    runtest::RecordingQuestions questions;
    runtest::RecordingWindow window;
    std::unique_ptr<CRunControl> run;
    int registeredKind = 0;
};

} // namespace dbtest
