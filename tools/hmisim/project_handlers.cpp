// The handlers of the project upload: the panel's project name (57), its length (27) and its
// bytes in chunks (29), each chunk scrambled under a key of its own as a panel sends it.
#include <algorithm>
#include <utility>

#include "tools/hmisim/hmi_simulator.h"

namespace hmisim {

namespace {

uint8_t RotateLeft(uint8_t value, unsigned bits)
{
    return static_cast<uint8_t>((value << bits) | (value >> (8 - bits)));
}

uint8_t RotateRight(uint8_t value, unsigned bits)
{
    return static_cast<uint8_t>((value >> bits) | (value << (8 - bits)));
}

// A key of the chunk's own: the offset and length stirred, so that neighbouring chunks rotate
// by different amounts and in both directions.
void ChunkKey(uint32_t offset, uint32_t length, uint8_t key[4])
{
    uint32_t x = offset * 2654435761u ^ length * 40503u ^ 0x5A17C3E9u;
    for (int i = 0; i < 4; ++i) {
        x = x * 1103515245u + 12345u;
        key[i] = static_cast<uint8_t>(x >> 16);
    }
}

void HandleProjectName(const Request& req, Reply& reply)
{
    const std::string name = req.sim.ProjectName();
    reply.payload.assign(name.begin(), name.end());
    reply.header.param1 = req.sim.ProjectId();
    reply.header.param2 = 0;
}

void HandleProjectLength(const Request& req, Reply& reply)
{
    // The length of the project that the name reply named; any other is none.
    reply.header.param1 = req.header.param1 == req.sim.ProjectId()
                              ? static_cast<uint32_t>(req.sim.ProjectBytes().size())
                              : 0;
    reply.header.param2 = 0;
}

void HandleProjectChunk(const Request& req, Reply& reply)
{
    const std::vector<uint8_t> project = req.sim.ProjectBytes();
    const uint32_t offset = req.header.param1, length = req.header.param2;
    // A chunk outside the project, or an empty one, is refused without data.
    if (length == 0 || length > kRpcMaxPayload - 4 || offset > project.size() || length > project.size() - offset) {
        reply.header.status = 1;
        return;
    }
    reply.payload.resize(size_t{length} + 4);
    ChunkKey(offset, length, reply.payload.data());
    std::copy_n(project.begin() + offset, length, reply.payload.begin() + 4);
    ScrambleUploadChunk(reply.payload.data(), reply.payload.size());
}

} // namespace

void ScrambleUploadChunk(uint8_t* b, size_t t)
{
    if (!b || t < 5)
        return;
    // The receiver undoes, in this order: four swaps of the key bytes into the data, an XOR with
    // the key, and a rotation of every data byte. So: rotate the other way, XOR, then swap in
    // the reverse order.
    const unsigned sum = (b[0] + b[1] + b[2] + b[3]) & 0xFFu;
    const unsigned bits = sum % 5 + 1;
    const bool receiverRotatesRight = (sum & 0x10u) != 0;
    for (size_t i = 4; i < t; ++i)
        b[i] = receiverRotatesRight ? RotateLeft(b[i], bits) : RotateRight(b[i], bits);
    for (size_t i = 0; i + 4 < t; ++i)
        b[4 + i] ^= b[i % 4];
    std::swap(b[0], b[t / 3]);
    std::swap(b[1], b[t / 2]);
    std::swap(b[2], b[(2 * t) / 3]);
    std::swap(b[3], b[(5 * t) / 6]);
}

void RegisterProjectHandlers(HmiSimulator& sim)
{
    sim.SetHandler(kRpcProjectName, HandleProjectName);
    sim.SetHandler(kRpcProjectLength, HandleProjectLength);
    sim.SetHandler(kRpcProjectPiece, HandleProjectChunk);
}

} // namespace hmisim
