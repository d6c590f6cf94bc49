// The fixture of the program's window tests on a linkage kind of the tests that run control can
// run and that a project file can hold, the window shown from the start.
#pragma once
#include <gtest/gtest.h>

#include <QApplication>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "app/main_frame.h"
#include "app/project_tree.h"
#include "run/telvium_app.h"
#include "core/settings_text.h"
#include "linkage/linkage_registry.h"
#include "platform/ui_hooks.h"
#include "tests/run/run_test_support.h"
#include "tests/app/frame/road_fixture.h"
#include "tests/support/test_support.h"
#include "tools/hmisim/hmi_simulator.h"

namespace frametest {

// The test kind runs under the database-logging code (the run rule knows only the program's
// codes); its section name is its own.
inline constexpr int kFrameKind = kLinkageDatabase;
inline constexpr const char* kFrameSection = "FRAMETEST";

// The run-control test kind with a section of its own, so a project file can hold it; its
// end-of-session step counts.
class CFrameLinkage : public runtest::CRunTestLinkage {
public:
    explicit CFrameLinkage(int kind = kFrameKind) : CRunTestLinkage(kind) {}
    int WriteSettings(std::FILE* file) override
    {
        int ok = WriteFileLine(file, std::string("[") + kFrameSection + "]");
        ok &= CCRpc::WriteSettings(file);
        return GetHmiCount() > 0 ? (ok & WriteHmiSchemes(file)) : ok;
    }
    int endSessions = 0;
};

// Registers the kind's section and run entry for a scope.
class ScopedFrameKind {
public:
    ScopedFrameKind() : run_(kFrameKind)
    {
        RegisterLinkageKind({kFrameSection, [](int) { return std::unique_ptr<CCRpc>(new CFrameLinkage); }, {}});
        // The run entry of the run tests, plus an end-of-session step.
        LinkageRunEntry entry = *FindLinkageRun(kFrameKind);
        entry.endSession = [](CCRpc& linkage, LinkageRunContext&) { ++static_cast<CFrameLinkage&>(linkage).endSessions; };
        UnregisterLinkageRun(kFrameKind);
        RegisterLinkageRun(kFrameKind, std::move(entry));
    }
    ~ScopedFrameKind() { UnregisterLinkageKind(kFrameSection); }

private:
    runtest::ScopedRunKind run_;
};

// Whether the HMI's RPC client holds an open connection.
inline bool Connected(CHmi* hmi)
{
    return hmi->GetRpcClient().Handle() >= 0;
}

class FrameFixture : public RoadFixture {
protected:
    void SetUp() override { ShowFrame(); }
    CFrameLinkage* AddLinkage(const std::string& name, int active = 1, int kindCode = kFrameKind)
    {
        auto linkage = std::make_unique<CFrameLinkage>(kindCode);
        linkage->SetLinkageName(name);
        linkage->SetActiveFlag(active);
        CFrameLinkage* raw = linkage.get();
        app.AddLinkage(std::move(linkage));
        return raw;
    }
    CHmi* AddHmi(CFrameLinkage& linkage, const std::string& name, const hmisim::HmiSimulator& sim,
                 const std::string& password = kPassword)
    {
        CHmi* hmi = linkage.Add(name, "127.0.0.1", sim.Port());
        hmi->SetPassword(password);
        return hmi;
    }
    // A new document holding the linkages added so far, as a wizard would leave it.
    void ShowProject()
    {
        frame->OpenDocument();
    }
    // "Line" on the HMI "Press" of a new simulator, saved to a file and opened.
    std::string SavedProject(const std::string& name = "plant.tdx")
    {
        hmisim::HmiSimulator& sim = StartSim();
        CFrameLinkage* line = AddLinkage("Line");
        AddHmi(*line, "Press", sim);
        const std::string path = (dir / name).string();
        EXPECT_EQ(app.Project().SaveProject(path, true), 1);
        app.CloseProjectLinkages();
        app.SetProjectPath("");
        return path;
    }
    // SavedProject opened and run from the menu.
    void RunSavedProject()
    {
        ASSERT_TRUE(frame->OpenProjectFile(SavedProject()));
        PrepareRun();
        frame->OnFileRun();
        ASSERT_TRUE(frame->Run().IsRunning());
    }
    CProjectTreeWnd& Tree() { return *frame->GetProjectTree(); }
    std::vector<std::string> Captions() const
    {
        std::vector<std::string> out;
        for (const auto& m : ui.Messages())
            out.push_back(m.caption);
        return out;
    }

    ScopedFrameKind kind;
};

} // namespace frametest
