// Pieces every linkage kind's tests build in code: an HMI node on a simulated panel over
// loopback, the memory and condition items a linkage reads, and the log-in the Run's password
// dialog does.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "hmi/cache_item.h"
#include "hmi/hmi.h"
#include "linkage/ccrpc.h"
#include "linkage/item_descriptor.h"
#include "tests/support/test_support.h"
#include "tools/hmisim/hmi_simulator.h"

namespace linktest {

// The HMI node of that name on a panel listening at `port` on the loopback address.
inline std::unique_ptr<CHmi> LoopbackHmi(const std::string& name, uint16_t port, const std::string& password = "")
{
    auto hmi = std::make_unique<CHmi>();
    hmi->SetName(name);
    hmi->SetIPAddress("127.0.0.1");
    hmi->SetPort(port);
    if (!password.empty())
        hmi->SetPassword(password);
    return hmi;
}

// Starts the simulated panel with that password and adds its HMI node of that name to the
// linkage (in `hmi`). The panel's port is one no other socket is given meanwhile, so that a test
// that stops the panel can start it again on that port.
inline void AddSimulatedHmi(CCRpc& linkage, hmisim::HmiSimulator& sim, const std::string& name,
                            const std::string& password, CHmi*& hmi)
{
    sim.SetPassword(password);
    ASSERT_TRUE(sim.Start(testsupport::FreeTcpPort()));
    hmi = linkage.AddHmi(LoopbackHmi(name, sim.Port(), password));
}

// A memory item of the HMI for `table` (a table, sheet or group, per kind) at `index` (its
// column or place); the kind's own numbers are set on what it returns.
inline MEMCELL* AddMemoryItem(CCRpc& linkage, const std::string& hmi, const std::string& table, int index,
                              const std::string& descriptor)
{
    auto cell = std::make_unique<MEMCELL>();
    cell->HmiName = hmi;
    cell->TableName = table;
    cell->TargetIndex = index;
    cell->Descriptor = descriptor;
    return linkage.AddLogMem(std::move(cell));
}

// A workbook item: the HMI's value into the cell at `column` and `row` of sheet `sheet`
// (counted from 1).
inline MEMCELL* AddCellItem(CCRpc& linkage, const std::string& hmi, int sheet, int column, int row,
                            const std::string& descriptor)
{
    MEMCELL* cell = AddMemoryItem(linkage, hmi, "", sheet, descriptor);
    cell->Number1 = column;
    cell->Number2 = row;
    return cell;
}

// A condition item of the HMI that triggers `table`.
inline MEMCELL* AddConditionItem(CCRpc& linkage, const std::string& hmi, const std::string& table,
                                 const std::string& descriptor)
{
    auto cell = std::make_unique<MEMCELL>();
    cell->HmiName = hmi;
    cell->TableName = table;
    cell->Descriptor = descriptor;
    return linkage.AddLogCond(std::move(cell));
}

// An item descriptor parsed into a read cell of that kind, data type and word count; with a
// comparison (an operator, or an edge) armed to fire, and none otherwise.
inline void ExpectParsedItem(const tagXCell& cell, uint8_t kind, uint8_t dataType, uint32_t count, const char* op,
                             const char* value)
{
    EXPECT_EQ(cell.conditionKind, kind);
    EXPECT_EQ(cell.dataType, dataType);
    EXPECT_EQ(cell.count, count);
    EXPECT_EQ(cell.cellName, "R1C1");
    const bool condition = *op || IsEdgeCondition(kind);
    ASSERT_EQ(cell.condition != nullptr, condition);
    if (condition) {
        EXPECT_EQ(cell.condition->op, op);
        EXPECT_EQ(cell.condition->value, value);
        EXPECT_EQ(cell.condition->setFlag.load(), 1);
    }
}

// What the Run's password dialog does: connect to the panel and log in.
inline void ConnectAndLogIn(CHmi& hmi, uint16_t port, const std::string& password)
{
    ASSERT_EQ(hmi.GetRpcClient().Connect(port, "127.0.0.1"), 1);
    ASSERT_EQ(hmi.GetRpcClient().Login(password), 0);
    hmi.SetDisconnected(0);
}

} // namespace linktest
