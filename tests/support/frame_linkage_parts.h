// Pieces the road tests build their linkages from: one of the program's linkage kinds registered
// for a scope, an HMI of a simulator on loopback, a word of the simulator's memory at a
// descriptor's address, and a workbook-logging linkage over a template the test makes.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "hmi/hmi.h"
#include "hmi/rpc_message.h"
#include "linkage/linkage_registry.h"
#include "linkage/read_item_parser.h"
#include "linkages/excel/xl_automation.h"
#include "linkages/excel/xl_rpc.h"
#include "tests/support/linkage_items.h"
#include "tools/hmisim/hmi_simulator.h"

namespace testsupport {

// A kind of the program (project files and runs) registered by its own function for a scope;
// taken away again afterwards if the scope was the one that added it.
class ScopedLinkageKind {
public:
    ScopedLinkageKind(int (*registerKind)(), std::string_view section, int kind)
        : section_(section), kind_(kind), added_(registerKind() == 1)
    {
    }
    ~ScopedLinkageKind()
    {
        if (added_) {
            UnregisterLinkageKind(section_);
            UnregisterLinkageRun(kind_);
        }
    }
    ScopedLinkageKind(const ScopedLinkageKind&) = delete;
    ScopedLinkageKind& operator=(const ScopedLinkageKind&) = delete;
    // Whether this scope added the kind (it was not registered before).
    bool Added() const { return added_; }

private:
    std::string section_;
    int kind_;
    bool added_;
};

// The HMI of that name at 127.0.0.1:port.
using linktest::LoopbackHmi;

// Puts a word into the simulator's memory at the address the linkage reads for the descriptor.
inline void SetWord(hmisim::HmiSimulator& sim, const CCRpc& linkage, const std::string& descriptor, uint16_t value)
{
    CHmi* hmi = nullptr;
    std::unique_ptr<tagXCell> cell = ParseReadItem(linkage, descriptor, hmi);
    ASSERT_TRUE(cell && cell->packet.size() >= kAddressRecordSize) << descriptor;
    const uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    sim.Memory().Write(MakeAddressRecord(std::span<const uint8_t>(cell->packet.data(), kAddressRecordSize)), bytes);
}

// A workbook of one sheet "Data" saved at `path`; `fill` writes into it before the save.
inline bool SaveTemplate(const std::filesystem::path& path, const std::function<void(CXLAutomation&)>& fill = {})
{
    CXLAutomation book;
    book.SetHandle(9);
    const bool attached = book.Attach(nullptr, "Data", 0) == 1;
    EXPECT_TRUE(attached) << path;
    if (attached && fill)
        fill(book);
    const bool saved = attached && book.Save(path.string()) == 1;
    EXPECT_TRUE(saved) << path;
    book.Abort();
    return saved;
}

// A logged cell of a workbook linkage: the descriptor's value into (column, row) of the sheet.
inline void AddCell(CXLRpc& linkage, const std::string& hmi, const std::string& descriptor, int column, int row,
                    int sheet = 1)
{
    linktest::AddCellItem(linkage, hmi, sheet, column, row, descriptor);
}

// "Logger": the template's sheet logged by rows from B3 to (right, bottom) every second, the HMI
// "Press" at 127.0.0.1:port, workbooks "Log_%H%M" written into `out` (made here). No cells yet.
inline std::unique_ptr<CXLRpc> PressLogger(const std::filesystem::path& templ, const std::filesystem::path& out,
                                           uint16_t port, const std::string& password, int right, int bottom)
{
    auto linkage = std::make_unique<CXLRpc>();
    linkage->SetLinkageName("Logger");
    linkage->SetActiveFlag(1);
    linkage->SetExcelVersion(15);
    linkage->SetWorkbookPath(templ.string());
    std::filesystem::create_directories(out);
    linkage->SetOutputFilePath(out.string());
    linkage->SetOutputFileName("Log_%H%M");
    auto sheet = std::make_unique<CSheetRange>();
    sheet->LogMethod = 2;
    sheet->LogAreaLeft = 2;
    sheet->LogAreaTop = 3;
    sheet->LogAreaRight = right;
    sheet->LogAreaBottom = bottom;
    sheet->SheetScanTime = 1000;
    sheet->SheetTrgMethod = kSheetPeriodic;
    linkage->AddSheet(std::move(sheet));
    linkage->AddHmi(LoopbackHmi("Press", port, password));
    return linkage;
}

} // namespace testsupport
