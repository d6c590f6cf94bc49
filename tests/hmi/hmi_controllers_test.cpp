#include <gtest/gtest.h>

#include "hmi/hmi.h"
#include "tests/hmi/hmi_test_support.h"

using hmitest::Entry;

namespace {

// Network controllers of two models with a serial controller of the first model between them.
class PortLinkNode : public ::testing::Test {
protected:
    void SetUp() override
    {
        node.AddController(Entry("Net", "Model Q", "PLC1", 1025, 128)); // 1
        node.AddController(Entry("Net", "Model Q", "COM1", 1, 0));      // 2: serial, same model
        node.AddController(Entry("Net", "Model Q", "PLC2", 1026, 128)); // 3
        node.AddController(Entry("Net", "Model R", "PLC3", 1027, 200)); // 4
        node.AddController(Entry("Ser", "Model S", "COM2", 2, 0));      // 5
    }
    CHmi node;
};

std::string PortLinkText(uint16_t value)
{
    return std::to_string(value >> 8) + ":" + std::to_string(value & 0xFF);
}

} // namespace

TEST_F(PortLinkNode, PortIsTheNetworkModelRankAndLinkCountsEveryEntryOfTheModel)
{
    EXPECT_EQ(PortLinkText(node.GetPortLink(1)), "0:0");
    EXPECT_EQ(PortLinkText(node.GetPortLink(2)), "0:1");
    EXPECT_EQ(PortLinkText(node.GetPortLink(3)), "0:2"); // the serial entry of the model counts
    EXPECT_EQ(PortLinkText(node.GetPortLink(4)), "1:0");
    EXPECT_EQ(PortLinkText(node.GetPortLink(5)), "2:0"); // a model of no network controller
    EXPECT_EQ(PortLinkText(node.GetPortLink(9)), "2:0"); // no such controller

    // Mapping back gives the same numbers.
    for (int number = 1; number <= 4; ++number)
        EXPECT_EQ(node.FindControllerByPortLink(node.GetPortLink(number)), number) << number;
    EXPECT_EQ(node.FindControllerByPortAndLink(1, 0), 4);
    EXPECT_EQ(node.FindControllerByPortAndLink(2, 0), 0);  // no third network model
    EXPECT_EQ(node.FindControllerByPortAndLink(0, 7), 0);  // past its entries: a PLC not on this HMI
}

TEST_F(PortLinkNode, AddressPrefixesPickTheController)
{
    struct Case {
        const char* address;
        int expected;
    } cases[] = {
        {"0:1#D100", 2},
        {"1:0#D100", 4},
        {"0:2#1@D-5", 3},
        {"COM2#D100", 5}, // a communication name, any case
        {"plc3#D100", 4},
        {"2#D100", 5},    // no CommName "2": the first PortNr 2
        {"1#D100", 2},
        {"D100", 1},      // no driver accepts it
        {"#D100", 1},
        {"{plc2}1@D100", 3},
        {"{PLC3", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(node.FindAddressController(c.address, 1), c.expected) << c.address;
        EXPECT_EQ(node.MissingControllerPart(c.address, 1), "") << c.address;
    }

    // A controller part this HMI has no controller for names none: no other PLC stands in for it.
    struct Missing {
        const char* address;
        const char* part;
    } missing[] = {
        {"9#D100", "9"},
        {":1#D100", ":1"},       // a colon first counts as no link
        {"COM9#1@D100", "COM9"},
        {"0:3#D-100", "0:3"},    // a link past the model's entries
        {"3:0#D100", "3:0"},
        {"{NOPE}1@D100", "NOPE"},
    };
    for (const auto& m : missing) {
        EXPECT_EQ(node.FindAddressController(m.address, 1), 0) << m.address;
        EXPECT_EQ(node.MissingControllerPart(m.address, 1), m.part) << m.address;
    }

    // A tag name stands for its tag-table address.
    TAGITEM tag;
    tag.name = "Valve";
    tag.address = "{COM1}1@D7";
    node.GetNewVerTagItem()->Add(tag);
    EXPECT_EQ(node.FindAddressController("valve", 1), 2);

    EXPECT_EQ(node.FindControllerByCommName("com1"), 2);
    EXPECT_EQ(node.FindControllerByCommName("COM9"), 0);
}

// An old tag list's text with a controller part becomes a tag of that controller's name; one
// whose controller this node does not have stays as it is, read from no other controller.
TEST_F(PortLinkNode, OldTagTextsTakeTheirOwnControllersNameOrNone)
{
    struct Case {
        const char* text;
        int converted;
        const char* out;
    } cases[] = {
        {"2#1@D100", 1, "{COM2}1@D100"},
        {"0:2#1@D100", 1, "{PLC2}1@D100"},
        {"1:0#5@D100", 1, "{PLC3}5@D100"},
        {"3#1@D100", 0, ""},   // no controller on port 3
        {"0:7#1@D100", 0, ""}, // past the model's entries
        {"4:0#1@D100", 0, ""}, // no such network model
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(node.ConvertTagAddress(c.text, 1, 1, out), c.converted) << c.text;
        if (c.converted) {
            EXPECT_EQ(out, c.out) << c.text;
        }
    }
}

TEST(HmiControllers, NodeWithoutControllers)
{
    CHmi node;
    EXPECT_EQ(node.GetControllerCount(), 0);
    EXPECT_EQ(node.FindAddressController("D100", 1), 1);
    EXPECT_EQ(node.FindAddressController("0:0#D100", 1), 0);
    EXPECT_EQ(node.FindControllerByPortLink(0), 0);
    std::string station, device, number;
    EXPECT_EQ(node.ParseAddressForController(0, "D100", 1, station, device, number), 0);
}

TEST(HmiControllers, NumberingRestartsAfterFree)
{
    CHmi node;
    node.AddController(Entry("S", "A", "C1", 1, 0));
    node.AddController(Entry("S", "B", "C2", 2, 0));
    EXPECT_EQ(node.FindController(1)->index, 1);
    node.FreeControllers();
    EXPECT_EQ(node.GetControllerCount(), 0);
    EXPECT_EQ(node.AddController(Entry("S", "C", "C3", 3, 0))->index, 0);
    EXPECT_TRUE(CHmi::IsNetworkPort(0));
    EXPECT_FALSE(CHmi::IsNetworkPort(1));
    EXPECT_FALSE(CHmi::IsNetworkPort(3));
    EXPECT_TRUE(CHmi::IsNetworkPort(4));
}

// Controllers bind the modules that the build lays out in the program folder.
TEST(HmiControllers, DriversComeFromTheControllerList)
{
    REQUIRE_MODULE("drv_q_ethernet.so");
    CHmi node;
    {
        // Without a loaded list nothing binds.
        node.AddController(Entry(hmitest::kQSection, hmitest::kQModel, "PLC1", 1025, 128));
        EXPECT_FALSE(node.FindController(0)->HasDriver());
    }
    hmitest::ShippedList list;
    ASSERT_TRUE(list.loaded());
    const CONTROLLERENTRY* q = node.AddController(Entry(hmitest::kQSection, hmitest::kQModel, "PLC2", 1025, 128));
    const CONTROLLERENTRY* unknown = node.AddController(Entry(hmitest::kQSection, "No Such Model", "PLC3", 1025, 128));
    const CONTROLLERENTRY* wrongSection = node.AddController(Entry(hmitest::kModbusSection, hmitest::kQModel, "PLC4", 1, 0));
    EXPECT_TRUE(q->HasDriver());
    EXPECT_FALSE(unknown->HasDriver());
    EXPECT_FALSE(wrongSection->HasDriver());

    const platform::DynamicLibrary* module = nullptr;
    ASSERT_EQ(node.GetControllerInfo(1, CHmi::kInfoDriverModule, module), 1);
    ASSERT_NE(module, nullptr);
    EXPECT_NE(module->Symbol("ParseAddress"), nullptr);

    // The text goes to the driver upper-cased, with the controller's default station.
    std::string station, device, number;
    EXPECT_EQ(node.ParseAddressForController(1, "3@w-1f", 1, station, device, number), 1);
    EXPECT_EQ(station + "|" + device + "|" + number, "3|W-|1F");
    EXPECT_EQ(node.ParseAddressForController(1, "d-100", 1, station, device, number), 1);
    EXPECT_EQ(station, "0");
    EXPECT_EQ(node.ParseAddressForController(2, "D-100", 1, station, device, number), 0); // no driver

    // Without a prefix the first driver that accepts the text claims it.
    EXPECT_EQ(node.FindAddressController("D-100", 1), 2);
    EXPECT_EQ(node.FindAddressController("Q100", 1), 1);
}
