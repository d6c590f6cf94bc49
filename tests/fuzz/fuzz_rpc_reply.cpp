// The client's side of a call against whatever a panel sends back: the input is the byte stream
// of replies, and the client makes one call after another on it (each kind of call in turn)
// until the stream is used up or the connection is given up.
#include <array>
#include <vector>

#include "hmi/rpc_client.h"
#include "hmi/rpc_message.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr int kMaxCalls = 32;
// Nothing waits: the stream ends where the input ends.
constexpr uint32_t kTimeoutMs = 1000;

int OneCall(CRpcClient& client, int which)
{
    BLOCKREQUEST block;
    block.count = 8;
    const auto request = EncodeBlockRequest(block);
    switch (which % 7) {
    case 0:
        return client.KeepAlive(kTimeoutMs);
    case 1: {
        uint32_t p1 = 1, p2 = 2;
        std::vector<uint8_t> reply;
        const int n = client.Call(kRpcFirmware, 0, &p1, &p2, &reply, kTimeoutMs);
        if (n > 0) {
            platform::SystemTime time;
            DecodeClockRecord(reply, &time);
        }
        return n;
    }
    case 2: {
        std::array<uint8_t, 16> dest{};
        return client.ReadInto(BuildRpcHeader(kRpcReadBlock, 0, 0, 0, kBlockRequestSize), request, dest.data(),
                               dest.size(), kTimeoutMs);
    }
    case 3: {
        std::array<uint8_t, 4> dest{};
        return client.CallInto(BuildRpcHeader(kRpcRecipeRead, 0, 0, 0, 0), {}, dest.data(), dest.size(), kTimeoutMs);
    }
    case 4: {
        RPCHEADER reply;
        return client.CallHeader(BuildRpcHeader(kRpcWriteBlock, 0, 0, 0, kBlockRequestSize), request, &reply,
                                 kTimeoutMs);
    }
    case 5:
        return client.Login("1234");
    default: {
        RPCHEADER reply;
        std::vector<uint8_t> payload;
        const int n = client.CallRaw(BuildRpcHeader(kRpcClock, 0, 0, 0, 0), {}, &reply, &payload, kTimeoutMs);
        if (n > 0) {
            platform::SystemTime time;
            DecodeClockRecord(payload, &time);
        }
        return n;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::SetUpProcess();
    if (size < 1)
        return 0;
    // The first byte picks the call to start with, so every kind meets the stream's first reply.
    const int first = data[0];
    fuzzsupport::StreamPair pair(fuzzsupport::AsText(data + 1, size - 1));
    if (!pair.ok())
        return 0;
    CRpcClient client;
    client.Attach(pair.Near(true));
    for (int i = 0; i < kMaxCalls && client.IsClosed() == 0; ++i)
        if (OneCall(client, first + i) < 0 && client.IsClosed() == 0)
            break;
    return 0;
}
