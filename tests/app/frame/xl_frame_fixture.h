// The window tests of workbook-logging projects: the workbook kind registered as the program
// registers it, the test clock, and "Logger", a linkage of the HMI "Press" of a simulator.
#pragma once
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>

#include "linkages/excel/xl_rpc.h"
#include "platform/clock.h"
#include "tests/app/frame/frame_fixture.h"
#include "tests/support/frame_linkage_parts.h"

namespace frametest {

class WorkbookFrame : public FrameFixture {
protected:
    // "Logger" over a one-sheet template "Data" titled "Line 4" in A1, logging by rows into B3 to
    // (right, bottom) every second; the items' values into row 3 from column B on.
    std::unique_ptr<CXLRpc> TitledLogger(int right, int bottom, std::initializer_list<const char*> items)
    {
        if (!sim)
            sim = &StartSim();
        const std::filesystem::path templ = dir / "template.xlsx";
        EXPECT_TRUE(testsupport::SaveTemplate(templ, [](CXLAutomation& book) { book.RangeSetItem(1, 1, "Line 4"); }));
        auto linkage = testsupport::PressLogger(templ, dir / "out", sim->Port(), kPassword, right, bottom);
        int column = 2;
        for (const char* descriptor : items)
            testsupport::AddCell(*linkage, "Press", descriptor, column++, 3);
        return linkage;
    }
    // The linkage in a new document, as a wizard leaves it: shown, nothing modified.
    void ShowLogger(std::unique_ptr<CXLRpc> linkage)
    {
        xl = linkage.get();
        app.AddLinkage(std::move(linkage));
        app.SetProjectNameFromPath((dir / "Plant.tdx").string());
        ShowProject();
        app.Project().SetModifiedFlag(0);
    }
    // The word the logger reads for the descriptor, in the simulator's memory.
    void SetWord(const std::string& descriptor, uint16_t value) { testsupport::SetWord(*sim, *xl, descriptor, value); }

    testsupport::ScopedLinkageKind excel{RegisterExcelLinkageKind, CXLRpc::kSectionName, kLinkageExcel};
    platform::FakeClock clock;
    platform::ScopedClock scopedClock{clock};
    hmisim::HmiSimulator* sim = nullptr;
    CXLRpc* xl = nullptr;
};

} // namespace frametest
