// The server's side of a connection against whatever a peer sends: the input is the byte stream
// of requests, read one after another as the service thread reads them, and each payload goes
// through the decoders of the requests that carry records.
#include <vector>

#include "hmi/rpc_client.h"
#include "hmi/rpc_message.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::SetUpProcess();
    const auto step = [](CRpcClient& connection, int got, RPCHEADER& header, std::vector<uint8_t>& payload) {
        if (got < 0)
            return false;
        if (got == 0 && !HasRpcMagic(header))
            return false; // nothing came: the stream is used up
        BLOCKREQUEST block;
        if (DecodeBlockRequest(payload, &block))
            (void)MakeAddressRecord(block.address);
        platform::SystemTime time;
        DecodeClockRecord(payload, &time);
        // The answer goes back as the server sends it; the far end takes it unread.
        header.length = static_cast<uint32_t>(payload.size());
        return connection.WriteReply(header, payload, 0) >= 0;
    };
    fuzzsupport::ReadRequests(fuzzsupport::AsText(data, size), step);
    return 0;
}
