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
    fuzzsupport::StreamPair pair(fuzzsupport::AsText(data, size));
    if (!pair.ok())
        return 0;
    CRpcClient connection;
    connection.Attach(pair.Near(true));
    for (int i = 0; i < 64; ++i) {
        RPCHEADER header;
        std::vector<uint8_t> payload;
        const int got = connection.ReadRequest(&header, &payload, kRpcServerReadTimeout);
        if (got < 0)
            break;
        if (got == 0 && !HasRpcMagic(header))
            break; // nothing came: the stream is used up
        BLOCKREQUEST block;
        if (DecodeBlockRequest(payload, &block))
            (void)MakeAddressRecord(block.address);
        platform::SystemTime time;
        DecodeClockRecord(payload, &time);
        // The answer goes back as the server sends it; the far end takes it unread.
        header.length = static_cast<uint32_t>(payload.size());
        if (connection.WriteReply(header, payload, 0) < 0)
            break;
    }
    return 0;
}
