/*
 * Exercises a CHmi node through its public calls: defaults, setters, disconnection timing,
 * comparison, copying and the lookup of controller data. Timing tests install a fake clock before
 * the node is used and move it by hand, so elapsed seconds are exact. Controllers are built with
 * Entry and then addressed by a number that starts at 0. Settings flattens the plain settings to
 * one string, which the default and copy tests compare whole.
 */
#include <gtest/gtest.h>

#include <memory>

#include "hmi/hmi.h"
#include "platform/clock.h"
#include "tests/hmi/hmi_test_support.h"

using hmitest::Entry;

namespace {

// Gives the copy test a real window address to compare; its update does nothing, so a call to it
// has no effect.
class NullPromptWindow : public HmiPromptWindow {
public:
    void UpdateHmiList(int, int, const std::string&, const std::string&, uint16_t) override {}
};

// The node's own settings in one line, to compare them all at once.
std::string Settings(const CHmi& node)
{
    // A setting added here must also be added to the expected strings of both tests that compare
    // this line.
    return node.GetName() + " port=" + std::to_string(node.GetPort()) + " password=" + node.GetPassword() +
           " connect=" + std::to_string(node.GetEnableConnect()) + " opt=" + std::to_string(node.GetOptEnable()) +
           "/" + std::to_string(node.GetOptLimit()) + " rcp=" + std::to_string(node.GetEnableRcp()) + "/" +
           std::to_string(node.GetEnableRcp32()) + " default=" + node.GetDefaultValue();
}

} // namespace

// Settings covers only the plain values, so the address, the lists, the connection state and the
// socket are checked one by one.
TEST(HmiNode, NewNodeHasTheDefaults)
{
    CHmi node;
    EXPECT_EQ(Settings(node), "HMI port=12348 password=58204731 connect=1 opt=1/0 rcp=0/0 default=");
    EXPECT_EQ(node.GetIPAddress(), "");
    EXPECT_EQ(node.GetControllerCount(), 0);
    EXPECT_EQ(node.GetLanguageCount(), 0);
    EXPECT_EQ(node.GetLanguageName(0), nullptr);
    EXPECT_EQ(node.GetTagItemCount(), 0);
    EXPECT_EQ(node.IsDisconnected(), 0u);
    EXPECT_EQ(node.GetPromptWindow(), nullptr);
    EXPECT_EQ(node.GetRpcClient().Handle(), CSocketObject::kNoSocket);
}

TEST(HmiNode, SettersWithRulesOfTheirOwn)
{
    CHmi node;
    // An all-digit text that fits 32 bits is read as an address with the highest byte first:
    // 16909060 is 0x01020304 and becomes 1.2.3.4. Other texts are stored unchanged.
    struct Case {
        const char* stored;
        const char* expected;
    } addresses[] = {
        {"3232235777", "192.168.1.1"},
        {"16909060", "1.2.3.4"},
        {"0", "0.0.0.0"},
        {"4294967295", "255.255.255.255"},
        {"4294967296", "4294967296"}, // beyond 32 bits: kept as it stands
        {"192.168.0.5", "192.168.0.5"},
        {"12a", "12a"},
        {"", ""},
    };
    for (const auto& c : addresses) {
        node.SetIPAddress(c.stored);
        EXPECT_EQ(node.GetIPAddress(), c.expected) << c.stored;
    }
    // Passwords keep their first eight characters, so the ninth digit is dropped, while a shorter
    // one stays whole.
    node.SetPassword("123456789");
    EXPECT_EQ(node.GetPassword(), "12345678");
    node.SetPassword("ab");
    EXPECT_EQ(node.GetPassword(), "ab");
}

TEST(HmiNode, DisconnectionTimesFollowTheTick)
{
    // Ticks are milliseconds while the node's calls take seconds. The disconnection is stamped at
    // 5000, so 20 seconds are reached at tick 25000 and not at 24999.
    platform::FakeClock clock(5000);
    platform::ScopedClock scoped(clock);
    CHmi node;
    EXPECT_FALSE(node.IsDisconnectedFor(0)); // never disconnected
    EXPECT_FALSE(node.IsRetryDue(0));

    node.SetDisconnected(1);
    EXPECT_EQ(node.IsDisconnected(), 1u);
    EXPECT_TRUE(node.IsDisconnectedFor(0));
    EXPECT_FALSE(node.IsDisconnectedFor(20));
    clock.Advance(19999);
    EXPECT_FALSE(node.IsDisconnectedFor(20));
    clock.Advance(1);
    EXPECT_TRUE(node.IsDisconnectedFor(20));

    // The retry fires once per interval.
    EXPECT_TRUE(node.IsRetryDue(15));
    // A true answer starts a new interval, so asking changes the node's state. The retry granted
    // at tick 25000 blocks the next one until 40000; 25900 is too early.
    clock.Advance(900);
    EXPECT_FALSE(node.IsRetryDue(15));
    clock.Advance(14100);
    EXPECT_TRUE(node.IsRetryDue(15));

    // Once connected again, even an interval of 0 seconds must answer false, because the state
    // counts before the elapsed time.
    node.SetDisconnected(0);
    EXPECT_EQ(node.IsDisconnected(), 0u);
    EXPECT_FALSE(node.IsDisconnectedFor(0));
    EXPECT_FALSE(node.IsRetryDue(0));
}

TEST(HmiNode, StampsSurviveTheTickCounter)
{
    // A disconnection at tick 0 must still count as one, and the wrap of the counter is harmless.
    platform::FakeClock clock(0);
    platform::ScopedClock scoped(clock);
    CHmi node;
    node.SetDisconnected(1);
    EXPECT_TRUE(node.IsDisconnectedFor(0));
    EXPECT_TRUE(node.IsRetryDue(0));
    EXPECT_TRUE(node.IsDisconnectedFor(0)); // the retry stamp did not write 0 either

    // From 0xFFFFF000 to the wrap are 4096 ms and from there to 0xFA0 another 4000, so 8096 ms
    // have passed: 8 seconds are over, 9 are not. Only an unsigned 32-bit difference gives this
    // result.
    clock.SetTick(0xFFFFF000u);
    node.SetDisconnected(1);
    clock.SetTick(0x00000FA0u); // 8 s later, past the wrap
    EXPECT_TRUE(node.IsDisconnectedFor(8));
    EXPECT_FALSE(node.IsDisconnectedFor(9));
}

TEST(HmiNode, CompareLooksAtNameControllersAddressAndEnable)
{
    // Each case takes a fresh node from here, so differences from an earlier case cannot add up
    // and hide which one gave the result.
    auto make = [] {
        auto node = std::make_unique<CHmi>();
        node->SetName("Line1");
        node->SetIPAddress("10.0.0.5");
        node->AddController(Entry("Family", "Model A", "PLC1", 1, 0));
        return node;
    };
    auto a = make();
    EXPECT_EQ(a->Compare(*make()), 1);

    auto other = make();
    other->SetPort(9999);
    other->SetPassword("x");
    other->SetOptEnable(0);
    other->AddLanguageName("English");
    EXPECT_EQ(a->Compare(*other), 1); // port, password, flags: no part

    other = make();
    // Names are compared with case, so "line1" is not "Line1".
    other->SetName("line1");
    EXPECT_EQ(a->Compare(*other), -1);

    other = make();
    // The old controller is removed first so that the count stays at one and only the model
    // differs. The next case does the same for the section.
    other->FreeControllers();
    other->AddController(Entry("Family", "Model B", "PLC1", 1, 0));
    EXPECT_EQ(a->Compare(*other), -3);

    other = make();
    other->FreeControllers();
    other->AddController(Entry("Other", "Model A", "PLC1", 1, 0));
    EXPECT_EQ(a->Compare(*other), -3);

    other = make();
    other->AddController(Entry("Family", "Model A", "PLC2", 2, 0));
    other->SetIPAddress("10.0.0.6");
    EXPECT_EQ(a->Compare(*other), -3); // the count is looked at before the address

    other = make();
    other->SetIPAddress("10.0.0.6");
    // Address and enable flag both differ here; the answer -2 shows that the address is decided
    // first, and -4 appears only when the flag alone differs.
    other->SetEnableConnect(0);
    EXPECT_EQ(a->Compare(*other), -2);

    other = make();
    other->SetEnableConnect(0);
    EXPECT_EQ(a->Compare(*other), -4);
}

TEST(HmiNode, CopyTakesSettingsControllersTagsAndState)
{
    platform::FakeClock clock(7000);
    platform::ScopedClock scoped(clock);
    // Declared before the nodes, so it outlives both the source and the copy that hold its
    // address.
    NullPromptWindow prompt;
    auto source = std::make_unique<CHmi>();
    source->SetName("Press");
    source->SetIPAddress("192.168.1.20");
    source->SetPort(4000);
    source->SetPassword("secret");
    source->SetEnableConnect(0);
    source->SetEnableRcp(1);
    source->SetEnableRcp32(1);
    source->SetOptEnable(0);
    source->SetOptLimit(3);
    source->SetDefaultValue("n/a");
    source->AddLanguageName("English");
    source->AddLanguageName("Deutsch");
    source->SetPromptWindow(&prompt);
    source->AddController(Entry("Family", "Model A", "PLC1", 1, 0, 2));
    source->AddController(Entry("Family", "Model B", "PLC2", 1025, 128));
    // Number 1 is the second controller, since numbering starts at 0. The address has its highest
    // byte first: 0xC0A80105 is 192.168.1.5.
    source->SetControllerPLCIP(1, 0xC0A80105);
    source->SetControllerPLCPort(1, 5000);
    TAGITEM tag;
    tag.name = "Motor";
    tag.address = "$100";
    source->GetNewVerTagItem()->Add(tag);
    source->SetTagLinkList({"Internal Memory", "PLC1"});
    source->SetUseCache(1);
    source->SetDisconnected(1);
    // The copy is made three seconds after the disconnection. If copying stamped the time anew,
    // the check for 3 seconds further down would fail.
    clock.Advance(3000);

    CHmi copy(*source);
    EXPECT_EQ(copy.Compare(*source), 1);
    EXPECT_EQ(Settings(copy), "Press port=4000 password=secret connect=0 opt=0/3 rcp=1/1 default=n/a");
    ASSERT_EQ(copy.GetLanguageCount(), 2);
    EXPECT_EQ(*copy.GetLanguageName(1), "Deutsch");
    EXPECT_EQ(copy.GetPromptWindow(), &prompt);
    EXPECT_EQ(copy.IsDisconnected(), 1u);
    EXPECT_TRUE(copy.IsDisconnectedFor(3)); // the stamps came along

    ASSERT_EQ(copy.GetControllerCount(), 2);
    const CONTROLLERENTRY* net = copy.FindController(1);
    ASSERT_NE(net, nullptr);
    // The copy must own separate entries; the source frees its controllers later in this test.
    EXPECT_NE(net, source->FindController(1));
    EXPECT_EQ(net->CommName, "PLC2");
    EXPECT_EQ(net->PortNr, 1025u);
    EXPECT_EQ(net->Interface, 128);
    EXPECT_EQ(net->PLCIP, 0xC0A80105u);
    EXPECT_EQ(net->PLCPort, 5000u);
    EXPECT_EQ(copy.FindController(0)->DefPLCStationNr, 2u);

    // The tags are copies, not shared.
    ASSERT_EQ(copy.GetTagItemCount(), 1);
    copy.GetNewVerTagItem()->RemoveAll();
    EXPECT_EQ(source->GetNewVerTagItem()->GetCount(), 1);

    // After FreeControllers the numbering starts again at 0.
    source->FreeControllers();
    source->AddController(Entry("Family", "Model C", "PLC9", 2, 0));
    EXPECT_EQ(source->FindController(0)->CommName, "PLC9");
    // Only number 0 exists now, so setting an address on number 5 answers 0.
    EXPECT_EQ(source->SetControllerPLCIP(5, 1), 0);
}

TEST(HmiNode, ControllerInfoSelectors)
{
    CHmi node;
    node.AddController(Entry("Family", "Model A", "COM1", 2, 0, 7));
    std::string text = "keep";
    uint32_t number = 99;
    // A non-null start value proves that the call really writes nullptr. The pointer is only
    // compared and must never be followed.
    const platform::DynamicLibrary* module = reinterpret_cast<const platform::DynamicLibrary*>(&node);

    EXPECT_EQ(node.GetControllerInfo(0, CHmi::kInfoCommName, text), 1);
    EXPECT_EQ(text, "COM1");
    EXPECT_EQ(node.GetControllerInfo(0, CHmi::kInfoControllerName, text), 1);
    EXPECT_EQ(text, "Model A");
    EXPECT_EQ(node.GetControllerInfo(0, CHmi::kInfoControllerSection, text), 1);
    EXPECT_EQ(text, "Family");
    EXPECT_EQ(node.GetControllerInfo(0, CHmi::kInfoDefPLCStationNr, number), 1);
    EXPECT_EQ(number, 7u);
    EXPECT_EQ(node.GetControllerInfo(0, CHmi::kInfoPortNr, number), 1);
    EXPECT_EQ(number, 2u);
    EXPECT_EQ(node.GetControllerInfo(0, CHmi::kInfoInterface, number), 1);
    EXPECT_EQ(number, 0u);
    EXPECT_EQ(node.GetControllerInfo(0, CHmi::kInfoDriverModule, module), 1);
    EXPECT_EQ(module, nullptr); // no controller list: no driver

    // Other selectors copy nothing and still answer 1; a missing entry answers 0.
    text = "keep";
    EXPECT_EQ(node.GetControllerInfo(0, 4, text), 1);
    // The selector is valid, but the port is a number and the target a string. An answer of 1
    // therefore means that the controller exists, not that a value was copied.
    EXPECT_EQ(node.GetControllerInfo(0, CHmi::kInfoPortNr, text), 1);
    EXPECT_EQ(text, "keep");
    EXPECT_EQ(node.GetControllerInfo(1, CHmi::kInfoCommName, text), 0);
    EXPECT_EQ(node.GetControllerInfo(-1, CHmi::kInfoPortNr, number), 0);
    EXPECT_EQ(node.FindController(1), nullptr);
}

TEST(HmiNode, LongControllerTextsAreCutToTheirFields)
{
    CHmi node;
    // The limit is 259 characters per text: the name of exactly 259 stays whole, while the section
    // of 300 and the communication name of 400 are cut.
    node.AddController(Entry(std::string(300, 's'), std::string(259, 'n'), std::string(400, 'c'), 1, 0));
    const CONTROLLERENTRY* entry = node.FindController(0);
    EXPECT_EQ(entry->ControllerSection.size(), 259u);
    EXPECT_EQ(entry->ControllerName.size(), 259u);
    EXPECT_EQ(entry->CommName.size(), 259u);
}
