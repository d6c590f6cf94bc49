/*
 * Fetches a project over one RPC connection and stores it as a file. After the log-in come the
 * name, the length and then the chunks, in that order, because the name reply supplies the two
 * parameters of the length request. Each chunk is unscrambled as it arrives and placed at its
 * offset in a memory buffer. The file is written only once the buffer is full, so a broken
 * transfer leaves no partial file. Failures after the connection object exists leave through one
 * helper that ends the link and removes the target.
 */
#include "hmi/hmi_project_upload.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "hmi/rpc_client.h"
#include "platform/text_encoding.h"
#include "core/text_helpers.h"
#include "platform/ui_hooks.h"

namespace {

constexpr uint32_t kNameTimeoutMs = 5000;
constexpr uint32_t kLengthTimeoutMs = 5000;

uint8_t RotateRight(uint8_t value, unsigned bits)
{
    // `bits` must stay within 1 to 7; the cast drops what the promotion to int keeps above bit 7.
    return static_cast<uint8_t>((value >> bits) | (value << (8 - bits)));
}

uint8_t RotateLeft(uint8_t value, unsigned bits)
{
    return static_cast<uint8_t>((value << bits) | (value >> (8 - bits)));
}

bool WriteWholeFile(const std::filesystem::path& target, const std::vector<uint8_t>& bytes)
{
    std::FILE* file = std::fopen(target.c_str(), "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Closing flushes buffered bytes, so its failure counts as a failed write; it is tested first
    // so that the file is closed even after a short write.
    return std::fclose(file) == 0 && written;
}

// One chunk: 1 and its bytes at `out`, 0 for a reply of the wrong length, -1 for a failed call.
int FetchChunk(CRpcClient& client, uint32_t offset, uint32_t length, uint8_t* out)
{
    const RPCHEADER request = BuildRpcHeader(kRpcProjectPiece, 0, offset, length, 0);
    RPCHEADER reply;
    std::vector<uint8_t> payload;
    const int result = client.Transact(request, {}, &reply, &payload, kRpcPieceTimeout);
    if (result < 0 || reply.magic != kRpcMagic)
        return -1;
    // A reply is 4 key bytes plus the data, so a 512-byte chunk must arrive as 516 bytes.
    if (payload.size() != size_t{length} + 4)
        return 0;
    UnscrambleUploadChunk(payload.data(), payload.size());
    std::copy(payload.begin() + 4, payload.end(), out);
    return 1;
}

} // namespace

void UnscrambleUploadChunk(uint8_t* b, size_t t)
{
    if (!b || t < 5)
        return;
    // The swaps bring the key bytes to the front and must keep this order: at t = 516 the partners
    // are 430, 344, 258 and 172, but at t = 5 they are 4, 3, 2 and 1 and overlap.
    std::swap(b[3], b[(5 * t) / 6]);
    std::swap(b[2], b[(2 * t) / 3]);
    std::swap(b[1], b[t / 2]);
    std::swap(b[0], b[t / 3]);
    for (size_t i = 0; i + 4 < t; ++i)
        b[4 + i] ^= b[i % 4];
    // The key picks a rotation of 1 to 5 bits, and bit 4 of the sum its direction: key 1, 2, 3, 4
    // sums to 10, giving left by 1; a sum of 19 gives right by 5.
    const unsigned sum = (b[0] + b[1] + b[2] + b[3]) & 0xFFu;
    const unsigned bits = sum % 5 + 1;
    const bool right = (sum & 0x10u) != 0;
    for (size_t i = 4; i < t; ++i)
        b[i] = right ? RotateRight(b[i], bits) : RotateLeft(b[i], bits);
}

UploadResult CheckUploadPassword(const std::string& ip, uint16_t port, const std::string& password)
{
    CRpcClient client;
    if (!client.Connect(port, ip.c_str())) {
        client.Drop();
        return UploadResult::kConnectFailed;
    }
    const int login = client.Login(password);
    client.Close();
    return login == 0 ? UploadResult::kOk : UploadResult::kLoginRefused;
}

UploadResult UploadHmiProjectFile(const std::string& ip, uint16_t port, const std::string& password,
                                  const std::filesystem::path& target, std::string& projectName)
{
    auto fail = [&](CRpcClient& client, UploadResult result, bool closeNotice) {
        if (closeNotice)
            client.Close();
        else
            client.Drop();
        std::error_code ec;
        // A file that already had this name goes too, even when the connection failed; the error
        // code overload keeps a missing file from throwing.
        std::filesystem::remove(target, ec);
        return result;
    };
    CRpcClient client;
    if (!client.Connect(port, ip.c_str())) {
        platform::Ui().ShowMessage("IP:" + ip + " " + std::string(kUploadConnectFailText), "Telvium",
                                   platform::kMbIconError | platform::kMbTopmost);
        return fail(client, UploadResult::kConnectFailed, false);
    }
    if (client.Login(password) != 0)
        return fail(client, UploadResult::kLoginRefused, true);

    // The project's name; its two parameters name the project for the length request.
    uint32_t param1 = 0, param2 = 0;
    std::vector<uint8_t> name;
    // The name is optional: without one, `projectName` keeps the caller's value and the upload
    // goes on.
    if (client.Call(kRpcProjectName, 0, &param1, &param2, &name, kNameTimeoutMs) > 0) {
        std::string ansi(name.begin(), name.end());
        // Without a zero byte find() gives npos, and min() then keeps the whole text.
        ansi.resize(std::min(ansi.find('\0'), ansi.size()));
        if (!ansi.empty())
            projectName = CutCharacters(platform::AnsiToUtf8(ansi), kUploadNameMax);
    }

    RPCHEADER lengthReply;
    const int asked = client.Transact(BuildRpcHeader(kRpcProjectLength, 0, param1, param2, 0), {}, &lengthReply,
                                      nullptr, kLengthTimeoutMs);
    const uint32_t length = lengthReply.param1;
    // The limit is checked before the buffer is allocated from the panel's number.
    if (asked < 0 || lengthReply.magic != kRpcMagic || length > kMaxUploadBytes) {
        platform::Ui().ShowMessage(std::string(kUploadFailText), std::string(kUploadCaption), platform::kMbOk);
        return fail(client, UploadResult::kLengthFailed, asked >= 0);
    }
    if (length == 0) {
        platform::Ui().ShowMessage(std::string(kUploadEmptyText), std::string(kUploadCaption), platform::kMbOk);
        return fail(client, UploadResult::kEmptyProject, true);
    }

    std::vector<uint8_t> project(length);
    uint32_t offset = 0;
    uint32_t chunk = std::min(kUploadChunkSize, length);
    int retries = 0;
    while (offset < length) {
        const int got = FetchChunk(client, offset, chunk, project.data() + offset);
        // A failed call ends the upload at once; a wrong length is retried at the same offset, and
        // the fourth in a row gives up.
        if (got < 0 || (got == 0 && ++retries > kUploadChunkRetries))
            return fail(client, UploadResult::kChunkFailed, false);
        if (got == 0)
            continue;
        retries = 0;
        offset += chunk;
        // Never exceeds what is left: a length of 1300 is fetched as 512, 512 and 276, after which
        // the chunk is 0 and the loop ends.
        chunk = std::min(chunk, length - offset);
    }
    if (!WriteWholeFile(target, project))
        return fail(client, UploadResult::kWriteFailed, true);
    client.Close();
    return UploadResult::kOk;
}
