// The HMI search dialog's rules without a window: the records made of the discovery answers, the
// choice OK takes, and the address history.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/file_helpers.h"
#include "hmi/hmi_discovery.h"
#include "platform/ui_hooks.h"
#include "ui/pages/ip_setup_model.h"

namespace {

// Checks IpSetupModel with discovery answers built in memory and with typed text, so no network or
// window takes part. FromDiscovery turns answers into NEIGHBOR rows, and AcceptFound or
// AcceptTyped then fills a Choice from a row or from an address and port text. Refusals are read
// from a RecordingUiHooks, installed through ScopedUiHooks before the call that may show a box.
// The history test reads back through new models, so it covers what outlives one instance.
HMIINFO Answer(const char* hmi, const char* name, uint16_t port)
{
    HMIINFO info{};
    std::strcpy(info.localAddress, "10.0.0.1");
    std::strcpy(info.hmiAddress, hmi);
    std::strcpy(info.name, name);
    std::strcpy(info.model, "QZ-7");
    // The two words differ so that the first test can tell them apart: word3 (9) has to arrive as
    // word2 of the row.
    info.word1 = 7;
    info.word3 = 9;
    info.port = port;
    return info;
}

TEST(IpSetupRules, FoundHmisGiveTheirAddressPortAndName)
{
    const std::vector<NEIGHBOR> found =
        IpSetupModel::FromDiscovery({Answer("10.0.0.5", "Press", 4000), Answer("10.0.0.6", "Oven", 0)});
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].localAddress, "10.0.0.1");
    EXPECT_EQ(found[0].model, "QZ-7");
    EXPECT_EQ(found[0].word1, 7);
    EXPECT_EQ(found[0].word2, 9);
    platform::RecordingUiHooks ui;
    platform::ScopedUiHooks scoped(ui);
    IpSetupModel::Choice choice;
    ASSERT_TRUE(IpSetupModel::AcceptFound(found, 1, choice));
    // An HMI announcing port 0 listens on the default port.
    EXPECT_EQ(IpSetupModel::ListPort(found[1]), 12348);
    EXPECT_EQ(choice.ip, "10.0.0.6");
    EXPECT_EQ(choice.port, 12348);
    EXPECT_EQ(choice.name, "Oven");
    EXPECT_TRUE(choice.fromSearch);
    EXPECT_TRUE(ui.Messages().empty());
    // No row chosen: said, and the dialog stays open.
    EXPECT_FALSE(IpSetupModel::AcceptFound(found, -1, choice));
    ASSERT_EQ(ui.Messages().size(), 1u);
    EXPECT_EQ(ui.Messages()[0].text, "Please select one IP address");
    EXPECT_EQ(ui.Messages()[0].caption, "Warning");
}

TEST(IpSetupRules, ATypedAddressMustBeDottedAndItsPortFitSixteenBits)
{
    struct Case {
        const char* ip;
        const char* port;
        const char* refusal; // "" when taken
    };
    const Case cases[] = {
        {"192.168.0.10", "12348", ""},
        {"0.0.0.1", "1", ""},
        {"255.255.255.255", "65535", ""},
        {"", "12348", "Please input correct IP address."},
        {"192.168.0", "12348", "Please input correct IP address."},
        {"192.168.0.1.5", "12348", "Please input correct IP address."},
        {"192.168.0.256", "12348", "Please input correct IP address."},
        {"192.168..1", "12348", "Please input correct IP address."},
        {"192.168.0.1.", "12348", "Please input correct IP address."},
        {"press.local", "12348", "Please input correct IP address."},
        {"192.168.0.1", "70000", "Please input a port from 1 to 65535."},
        {"192.168.0.1", "0", "Please input a port from 1 to 65535."},
        {"192.168.0.1", "", "Please input a port from 1 to 65535."},
        {"192.168.0.1", "12a", "Please input a port from 1 to 65535."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ip) + " " + c.port);
        platform::RecordingUiHooks ui;
        platform::ScopedUiHooks scoped(ui);
        IpSetupModel::Choice choice;
        // The caller supplies the text for a bad address, while the refusal of a port comes from
        // the model itself.
        const bool taken = IpSetupModel::AcceptTyped(c.ip, c.port, choice, "Please input correct IP address.");
        EXPECT_EQ(taken, *c.refusal == 0);
        if (taken) {
            EXPECT_EQ(choice.ip, c.ip);
            // Turning the number back into text catches a truncated port: 65535 must come back as
            // "65535".
            EXPECT_EQ(std::to_string(choice.port), c.port);
            EXPECT_EQ(choice.name, "HMI");
            EXPECT_FALSE(choice.fromSearch);
            EXPECT_TRUE(ui.Messages().empty());
        } else {
            ASSERT_EQ(ui.Messages().size(), 1u);
            EXPECT_EQ(ui.Messages()[0].text, c.refusal);
        }
    }
}

TEST(IpSetupRules, HistoryKeepsTheLastTenAddressesOnceEach)
{
    IpSetupModel model;
    model.LoadHistory();
    // Ten different addresses fill the list, so entries kept by an earlier run are pushed out and
    // cannot disturb the counts below.
    for (int i = 1; i <= 10; ++i)
        model.KeepInHistory("10.0.0." + std::to_string(i));
    // An address already present moves to the newest end instead of being added twice: 1, 2, 4 to
    // 10, then 3, still ten entries.
    model.KeepInHistory("10.0.0.3");
    // The history as the next dialog reads it: its count, oldest and newest.
    auto reread = [] {
        // A new model sees only what was stored, which shows that KeepInHistory saves without a
        // further call.
        IpSetupModel next;
        next.LoadHistory();
        const auto& history = next.History();
        if (history.empty())
            return std::string("none");
        return std::to_string(history.size()) + " " + history.front() + ".." + history.back();
    };
    EXPECT_EQ(reread(), "10 10.0.0.1..10.0.0.3");
    IpSetupModel again;
    again.LoadHistory();
    again.KeepInHistory("10.0.0.11");
    EXPECT_EQ(reread(), "10 10.0.0.2..10.0.0.11");
}

} // namespace
