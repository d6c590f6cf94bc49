// The handlers of the commands every HMI answers: log-in, keep-alive, close, block read and
// write, clock, firmware and the write-failure notice.
#include <algorithm>

#include "core/login_password.h"
#include "tools/hmisim/hmi_simulator.h"

namespace hmisim {

namespace {

// Drops the payload along with setting the status, so no half-built data goes out with a refusal.
// Returns nothing, which lets handlers leave with "return Refuse(reply)".
void Refuse(Reply& reply)
{
    reply.header.status = 1;
    reply.payload.clear();
}

// The comparison is reached when the scrambled text could be decoded. A failed attempt also clears
// an earlier log-in of the same session.
void HandleLogin(const Request& req, Reply& reply)
{
    std::string password;
    const bool ok = UnscramblePassword(req.payload.data(), req.payload.size(), &password) &&
                    password == req.sim.Password();
    req.session.loggedIn = ok;
    reply.header.status = ok ? 0 : 1;
}

void HandleClose(const Request& req, Reply&)
{
    req.session.loggedIn = false;
}

// Leaves the reply as it was handed in.
void Acknowledge(const Request&, Reply&) {}

// The bytes a block request moves: a bit request one byte (0 or 1) per bit it counts; a word
// request parameter 1, else two per word it counts.
uint32_t BlockBytes(const RPCHEADER& header, const BLOCKREQUEST& block)
{
    // A count of 0 falls back to parameter 1, so a bit request may carry its size in either place.
    if (block.unit == kUnitBits)
        return block.count ? block.count : header.param1;
    if (header.param1 != 0)
        return header.param1;
    // Three words with parameter 1 at zero make 6 bytes.
    return static_cast<uint32_t>(block.count) * 2u;
}

void HandleReadBlock(const Request& req, Reply& reply)
{
    BLOCKREQUEST block;
    if (!DecodeBlockRequest(req.payload, &block))
        return Refuse(reply);
    const uint32_t bytes = BlockBytes(req.header, block);
    // RefusesRead is asked in bits: a bit request passes its count, a word request of 10 bytes
    // passes 80. The size limit is tested first, before memory is touched.
    if (bytes > kRpcMaxPayload ||
        req.sim.Memory().RefusesRead(block.address, block.unit == kUnitBits ? bytes : uint64_t{bytes} * 8))
        return Refuse(reply);
    reply.payload = block.unit == kUnitBits ? req.sim.Memory().ReadBits(block.address, bytes)
                                            : req.sim.Memory().Read(block.address, bytes);
}

void HandleWriteBlock(const Request& req, Reply& reply)
{
    BLOCKREQUEST block;
    if (!DecodeBlockRequest(req.payload, &block) || req.sim.Memory().IsRefused(block.address))
        return Refuse(reply);
    const uint32_t bytes = BlockBytes(req.header, block);
    // The data follows the block request in the payload, so a size claiming more than what is left
    // is refused before the span is cut. The subtraction relies on the decoding above having
    // accepted the payload.
    if (bytes > req.payload.size() - kBlockRequestSize)
        return Refuse(reply);
    const auto data = std::span<const uint8_t>(req.payload).subspan(kBlockRequestSize, bytes);
    // A write the memory cannot hold is refused like a bad address.
    const bool written = block.unit == kUnitBits ? req.sim.Memory().WriteBits(block.address, data)
                                                 : req.sim.Memory().Write(block.address, data);
    if (!written)
        Refuse(reply);
}

// Parameter 1 chooses the direction: 0 returns the clock, 1 sets it from the payload, and another
// value is refused.
void HandleClock(const Request& req, Reply& reply)
{
    if (req.header.param1 == 0) {
        const auto record = EncodeClockRecord(req.sim.Clock());
        reply.payload.assign(record.begin(), record.end());
        return;
    }
    platform::SystemTime time;
    if (req.header.param1 != 1 || !DecodeClockRecord(req.payload, &time))
        return Refuse(reply);
    req.sim.SetClock(time);
}

// The answer travels in the two header parameters, not in the payload.
void HandleFirmware(const Request& req, Reply& reply)
{
    reply.header.param1 = req.sim.FirmwareModel();
    reply.header.param2 = req.sim.FirmwareVersion();
}

} // namespace

// Handlers keep no state of their own: the log-in lives in the session, memory and clock in the
// simulator, both reached through the request.
void RegisterBasicHandlers(HmiSimulator& sim)
{
    sim.SetHandler(kRpcLogin, HandleLogin);
    sim.SetHandler(kRpcCloseNotice, HandleClose);
    sim.SetHandler(kRpcKeepAlive, Acknowledge);
    sim.SetHandler(kRpcReadBlock, HandleReadBlock);
    sim.SetHandler(kRpcWriteBlock, HandleWriteBlock);
    sim.SetHandler(kRpcClock, HandleClock);
    sim.SetHandler(kRpcFirmware, HandleFirmware);
    sim.SetHandler(kRpcWriteFailure, Acknowledge);
}

} // namespace hmisim
