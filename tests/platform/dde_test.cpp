// The in-process DDE layer: conversations, transactions, errors, busy services and time-outs.
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "platform/dde.h"
#include "platform/event.h"

using namespace platform;

namespace {

// A service holding one text per item of the topic "Sheet"; a request of "Block" waits until the
// test lets it go, so a second transaction finds the service occupied.
class TableServer : public DdeServer {
public:
    // The context is set even when the topic is refused. The 7 is a marker:
    // ConnectRequestPokeAndDisconnect expects to see it again in Disconnect.
    bool Connect(std::string_view topic, uint64_t& context) override
    {
        context = 7;
        return topic == "Sheet";
    }
    // Starts at 0, so a 7 here shows both that the call came and that it carried the context
    // Connect gave out.
    void Disconnect(uint64_t context) override { disconnected = static_cast<int>(context); }
    uint32_t Request(uint64_t, std::string_view item, uint32_t format, std::string& reply) override
    {
        // Taken before the format and the items are looked at, and the reply is left as it was.
        // Setting entered first tells the test that the service is occupied before this thread
        // starts to wait.
        if (item == "Block") {
            entered.Set();
            release.Wait();
            return kDmlErrNoError;
        }
        // Looked up with find, since operator[] would add an empty item and turn a request for an
        // unknown one into a success.
        auto it = items.find(std::string(item));
        if (format != kCfText || it == items.end())
            return kDmlErrNotProcessed;
        reply = it->second;
        return kDmlErrNoError;
    }
    // Creates the item or overwrites it, whatever the format. The copy goes by the view's length,
    // so NUL bytes inside the data are kept.
    uint32_t Poke(uint64_t, std::string_view item, uint32_t, std::string_view data) override
    {
        items[std::string(item)] = std::string(data);
        return kDmlErrNoError;
    }

    std::map<std::string, std::string> items;
    int disconnected = 0;
    Event entered, release;
};

// Ties an instance to a scope. The tests declare it after the server, so it is uninitialized while
// the server still exists.
struct Client {
    uint32_t instance = 0;
    Client() { EXPECT_EQ(DdeInitialize(&instance, nullptr, 0x79020), kDmlErrNoError); }
    ~Client() { DdeUninitialize(instance); }
};

} // namespace

TEST(Dde, ConnectRequestPokeAndDisconnect)
{
    TableServer server;
    ASSERT_TRUE(DdeRegisterService("TESTSVC", &server));
    EXPECT_FALSE(DdeRegisterService("testsvc", &server));  // names are case-insensitive
    Client client;
    EXPECT_EQ(DdeConnect(client.instance, "TestSvc", "Other"), 0u);
    EXPECT_EQ(DdeGetLastError(client.instance), kDmlErrNoConvEstablished);
    EXPECT_EQ(DdeGetLastError(client.instance), kDmlErrNoError);  // the read clears it

    DdeConv conv = DdeConnect(client.instance, "TESTSVC", "Sheet");
    ASSERT_NE(conv, 0u);
    // The explicit length 3 keeps the trailing NUL; built from the bare literal, the string would
    // end after "12" and the comparison below would not cover it.
    EXPECT_TRUE(DdePoke(client.instance, conv, "R1C1", kCfText, std::string("12\0", 3), 5000));
    std::string reply;
    EXPECT_TRUE(DdeRequest(client.instance, conv, "R1C1", kCfText, 5000, reply));
    EXPECT_EQ(reply, std::string("12\0", 3));
    EXPECT_FALSE(DdeRequest(client.instance, conv, "R9C9", kCfText, 5000, reply));
    EXPECT_EQ(DdeGetLastError(client.instance), kDmlErrNotProcessed);

    EXPECT_TRUE(DdeDisconnect(conv));
    EXPECT_EQ(server.disconnected, 7);
    EXPECT_FALSE(DdeRequest(client.instance, conv, "R1C1", kCfText, 5000, reply));
    EXPECT_EQ(DdeGetLastError(client.instance), kDmlErrNoConvEstablished);
    DdeUnregisterService(&server);
}

TEST(Dde, NoServiceAndNoInstance)
{
    Client client;
    EXPECT_EQ(DdeConnect(client.instance, "NOSUCH", "System"), 0u);
    EXPECT_EQ(DdeGetLastError(client.instance), kDmlErrNoConvEstablished);
    std::string reply;
    EXPECT_FALSE(DdeRequest(client.instance, 0, "R1C1", kCfText, 5000, reply));
    EXPECT_EQ(DdeGetLastError(client.instance), kDmlErrNoConvEstablished);
    EXPECT_EQ(DdeGetLastError(0), kDmlErrDllNotInitialized);
    EXPECT_EQ(DdeConnect(0, "NOSUCH", "System"), 0u);
}

TEST(Dde, BusyServiceAndUnregisteredServiceFailTheirConversations)
{
    TableServer server;
    ASSERT_TRUE(DdeRegisterService("BUSYSVC", &server));
    Client client;
    DdeConv conv = DdeConnect(client.instance, "BUSYSVC", "Sheet");
    ASSERT_NE(conv, 0u);
    ASSERT_TRUE(DdeSetServiceBusy("BUSYSVC", true));
    std::string reply;
    EXPECT_FALSE(DdePoke(client.instance, conv, "R1C1", kCfText, "1", 5000));
    EXPECT_EQ(DdeGetLastError(client.instance), kDmlErrBusy);
    ASSERT_TRUE(DdeSetServiceBusy("BUSYSVC", false));
    EXPECT_TRUE(DdePoke(client.instance, conv, "R1C1", kCfText, "1", 5000));

    DdeUnregisterService(&server);
    // The conversation was opened while the service was registered; unregistering ends it without
    // a DdeDisconnect.
    EXPECT_FALSE(DdeRequest(client.instance, conv, "R1C1", kCfText, 5000, reply));
    EXPECT_EQ(DdeGetLastError(client.instance), kDmlErrNoConvEstablished);
    EXPECT_FALSE(DdeSetServiceBusy("BUSYSVC", true));
}

TEST(Dde, TransactionWaitsForAnotherOnlyItsTimeOut)
{
    TableServer server;
    ASSERT_TRUE(DdeRegisterService("SLOWSVC", &server));
    // Two instances, so that the errors read for the second are not mixed with the outcome of the
    // blocked request.
    Client first, second;
    DdeConv a = DdeConnect(first.instance, "SLOWSVC", "Sheet");
    DdeConv b = DdeConnect(second.instance, "SLOWSVC", "Sheet");
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    // Needs its own thread, because the request returns only after release is set below.
    std::thread blocker([&] {
        std::string reply;
        EXPECT_TRUE(DdeRequest(first.instance, a, "Block", kCfText, 5000, reply));
    });
    // Without this wait the second request could arrive first and fail with kDmlErrNotProcessed,
    // as R1C1 is not stored yet, instead of timing out.
    ASSERT_TRUE(server.entered.Wait(5000));
    std::string reply;
    EXPECT_FALSE(DdeRequest(second.instance, b, "R1C1", kCfText, 20, reply));
    EXPECT_EQ(DdeGetLastError(second.instance), kDmlErrDataAckTimeout);
    // The same wait runs out, but a poke reports a different error from a request.
    EXPECT_FALSE(DdePoke(second.instance, b, "R1C1", kCfText, "x", 20));
    EXPECT_EQ(DdeGetLastError(second.instance), kDmlErrPokeAckTimeout);
    // Must come before the join, which would otherwise wait for a handler that nobody lets go.
    server.release.Set();
    blocker.join();
    // A time-out ends only its transaction: conversation b still works once the service is free.
    EXPECT_TRUE(DdePoke(second.instance, b, "R1C1", kCfText, "x", 5000));
    DdeUnregisterService(&server);
}
