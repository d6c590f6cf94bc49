// Nodes built the way the project reader builds them: controllers resolved in the controller list
// of the build's program folder and bound to the driver modules beside it.
#include <gtest/gtest.h>

#include <memory>

#include "hmi/hmi.h"
#include "tests/hmi/hmi_test_support.h"

using hmitest::Entry;

namespace {

std::string Record(CHmi& node, const char* address, int index)
{
    std::string text = address, out;
    uint8_t kind = 0;
    return node.GetAddrData(text, index, 1, 1, out, kind, 1) > 0 ? out : "<refused>";
}

} // namespace

TEST(HmiProgramFolder, CopyKeepsItsDriverWhenTheSourceGoes)
{
    REQUIRE_MODULE("drv_q_ethernet.so");
    hmitest::ShippedList list;
    ASSERT_TRUE(list.loaded());
    auto source = std::make_unique<CHmi>();
    source->AddController(Entry(hmitest::kQSection, hmitest::kQModel, "PLC1", 1025, 128));
    const std::string before = Record(*source, "D-100", 0);
    ASSERT_NE(before, "<refused>");

    auto copy = std::make_unique<CHmi>(*source);
    ASSERT_TRUE(copy->FindController(0)->HasDriver());
    EXPECT_NE(copy->FindController(0)->driver.get(), source->FindController(0)->driver.get());
    source.reset(); // unloads the source's own binding
    EXPECT_EQ(Record(*copy, "D-100", 0), before);
    std::string text = "D-100";
    EXPECT_EQ(copy->CheckAddress(nullptr, text, 1, 1, 0), 1);

    // A copy of the copy, after the first copy went as well.
    CHmi second(*copy);
    copy.reset();
    EXPECT_EQ(Record(second, "D-100", 0), before);
}

TEST(HmiProgramFolder, TwoControllersOnTwoDriverModules)
{
    REQUIRE_MODULE("drv_q_ethernet.so");
    REQUIRE_MODULE("drv_modbus_ascii.so");
    hmitest::ShippedList list;
    ASSERT_TRUE(list.loaded());

    // As the reader does: each stored controller is resolved in the list, then added.
    CHmi node;
    node.SetName("Line1");
    for (auto entry : {Entry(hmitest::kQSection, hmitest::kQModel, "PLC1", 1025, 128),
                       Entry(hmitest::kModbusSection, hmitest::kModbusModel, "COM2", 2, 0, 1)}) {
        ASSERT_EQ(ResolveListController(GetControllerList(), entry.ControllerSection, entry.ControllerName), 1);
        node.AddController(entry);
    }
    ASSERT_EQ(node.GetControllerCount(), 2);
    const platform::DynamicLibrary* q = nullptr;
    const platform::DynamicLibrary* modbus = nullptr;
    node.GetControllerInfo(0, CHmi::kInfoDriverModule, q);
    node.GetControllerInfo(1, CHmi::kInfoDriverModule, modbus);
    ASSERT_NE(q, nullptr);
    ASSERT_NE(modbus, nullptr);
    EXPECT_NE(q->Symbol("ParseAddress"), modbus->Symbol("ParseAddress"));

    // Each address goes to the driver that accepts it.
    EXPECT_EQ(node.FindAddressController("D-100", 1), 1);
    EXPECT_EQ(node.FindAddressController("D100", 1), 2);
    CHmi::ItemParts parts;
    EXPECT_EQ(node.ParseDataType("Line1:W[Unsigned|D100]", parts, false), 2);
    EXPECT_EQ(parts.controllerName, hmitest::kModbusModel);

    std::string text = "D100";
    EXPECT_EQ(node.CheckAddress(nullptr, text, 2, 1, 0), 1);
    EXPECT_EQ(text, "1@D100");
    text = "D100";
    EXPECT_EQ(node.CheckAddress(nullptr, text, 1, 1, 0), 0); // not a device of the Q series

    // The network form "0:0#0@D-100" and the serial form "1#1@D100" (port 2 is 1 counted from 0).
    EXPECT_EQ(Record(node, "D-100", 0), "71000000000000" "0f00" "640000" "00" "0000" "0000000000");
    EXPECT_EQ(Record(node, "D100", 1), "01010064000000");
    EXPECT_EQ(Record(node, "D100", 0), "<refused>");
    EXPECT_EQ(Record(node, "D-100", 1), "<refused>");
}
