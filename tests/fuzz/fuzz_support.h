// What every fuzz target shares: a quiet, self-contained process (no message boxes, no log files,
// the build's program folder and controller list) and a byte stream that a reader sees as a peer.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "hmi/rpc_client.h"
#include "hmi/rpc_message.h"

namespace fuzzsupport {

// Once per process: message boxes answer silently with their default button, the per-user
// folder points nowhere (so the logs fail fast instead of growing on disk), the program
// folder is the build's bin/ with the driver modules and ControllerList.ini loaded, and temporary
// files go to memory (/dev/shm) when the machine has it, since some targets write files for
// every input and a save syncs them.
void SetUpProcess();

// A folder of this process's own for the files of the targets that write some, removed at exit.
const std::filesystem::path& ScratchFolder();
// Removes everything inside the folder (not the folder itself).
void EmptyFolder(const std::filesystem::path& folder);
// The bytes into a file in place of any of that name; false when it cannot be written.
bool WriteFileBytes(const std::filesystem::path& path, std::string_view bytes);
// The file's bytes; empty when it cannot be read.
std::string ReadFileBytes(const std::filesystem::path& path);
// Every file below the folder with its bytes (links as "link:<target>"), by path relative to it.
std::string DescribeTree(const std::filesystem::path& folder);

// A connected stream socket pair. The input is written into the far end, whose sending side is
// then shut down: the near end reads exactly the input and then the end of the stream, so no
// read ever waits. What is sent on the near end is taken by the far end's buffer (large enough
// for the requests of one input) and never read.
class StreamPair {
public:
    explicit StreamPair(std::string_view input);
    ~StreamPair();
    StreamPair(const StreamPair&) = delete;
    StreamPair& operator=(const StreamPair&) = delete;

    bool ok() const { return near_ >= 0; }
    // The reading end; the caller takes it over (and closes it) when `release` is set.
    int Near(bool release);

private:
    int near_ = -1;
    int far_ = -1;
};

// The requests of the input read one after another as the server's service thread reads them,
// at most 64: `each` gets the connection (to answer on), the result of the read, the header and
// the payload, and answers false to stop.
using RequestStep = std::function<bool(CRpcClient&, int got, RPCHEADER&, std::vector<uint8_t>&)>;
void ReadRequests(std::string_view input, const RequestStep& each);

// Stops the run on a broken invariant: says what broke and, given the two texts that should have
// been equal, where they part (escaped), so that a report shows the fault without a debugger.
[[noreturn]] void Fail(const char* what, std::string_view expected = {}, std::string_view got = {});

// The unpacked, unscrambled text when the input is a project container (as files lie on disk),
// else the input itself as a settings text.
std::string UnpackedOrPlain(std::string_view input);

inline std::string_view AsText(const uint8_t* data, size_t size)
{
    return {reinterpret_cast<const char*>(data), size};
}

} // namespace fuzzsupport
