/*
 * Gives the fuzz targets their process setup, a scratch folder, whole-file reads and writes, a
 * socket pair that plays a peer, and a trap that ends the run on a broken invariant. The scratch
 * folder needs the process setup first, because that may set the TMPDIR it is made under. For
 * request targets the input goes into a socket pair, a client connection takes over the near end,
 * and the caller's step sees each read until it declines.
 */
#include "tests/fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sys/socket.h>
#include <unistd.h>

#include "core/controller_list.h"
#include "linkage/project_container.h"
#include "platform/folders.h"
#include "platform/ui_hooks.h"

namespace fuzzsupport {

namespace {

class QuietUiHooks : public platform::UiHooks {
public:
    int ShowMessage(const std::string&, const std::string&, unsigned flags) override { return DefaultAnswer(flags); }
};

} // namespace

void SetUpProcess()
{
    // The initialiser of a function static runs once, even when threads race to the first call;
    // later calls skip the whole setup.
    static const bool done = [] {
        static QuietUiHooks hooks;
        platform::InstallUiHooks(&hooks);
        // A path below a file can never be made: every log write fails at once.
        setenv("HOME", "/dev/null/home", 1);
        setenv("XDG_DATA_HOME", "/dev/null/data", 1);
        setenv("XDG_CONFIG_HOME", "/dev/null/config", 1);
        // A TMPDIR the caller has set wins; /dev/shm is taken only when this process can create
        // files in it.
        if (!std::getenv("TMPDIR") && ::access("/dev/shm", W_OK | X_OK) == 0)
            setenv("TMPDIR", "/dev/shm", 1);
        platform::SetProgramFolder(TELVIUM_BIN_DIR);
        // The driver modules carry coverage counters that the fuzzer keeps reading; a node that
        // unloads its driver would unmap them under it. Held open here, they stay mapped.
        std::error_code ec;
        // With ec, a missing folder gives an empty range instead of an exception.
        for (const auto& entry : std::filesystem::directory_iterator(platform::ProgramFolder() / "Controller", ec))
            if (entry.path().extension() == ".so")
                ::dlopen(entry.path().c_str(), RTLD_NOW | RTLD_NODELETE);
        LoadControllerList(platform::ProgramFolder() / "Controller" / std::string(kControllerListFile));
        return true;
    }();
    (void)done;
}

namespace {

// Constructed before RemoveScratch is registered with atexit, so it is still alive when that
// handler runs.
std::filesystem::path g_scratch;

void RemoveScratch()
{
    std::error_code ec;
    std::filesystem::remove_all(g_scratch, ec);
}

} // namespace

const std::filesystem::path& ScratchFolder()
{
    static const bool made = [] {
        SetUpProcess();
        const char* tmp = std::getenv("TMPDIR");
        // An empty TMPDIR counts as unset. mkdtemp replaces the X's in place, so pattern holds the
        // real folder name afterwards.
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/telvium-fuzz-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            __builtin_trap(); // nothing to fuzz in without it
        g_scratch = pattern;
        std::atexit(RemoveScratch);
        return true;
    }();
    (void)made;
    return g_scratch;
}

void EmptyFolder(const std::filesystem::path& folder)
{
    std::error_code ec;
    // A failed removal lands in ec and is passed over, so that entry simply stays.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        std::filesystem::remove_all(entry.path(), ec);
}

bool WriteFileBytes(const std::filesystem::path& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a late write error shows in the stream state tested next; a
    // failed open shows there too.
    out.close();
    return static_cast<bool>(out);
}

std::string ReadFileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string DescribeTree(const std::filesystem::path& folder)
{
    namespace fs = std::filesystem;
    // The set sorts the lines, so two equal trees give equal text whatever order the file system
    // lists them in.
    std::set<std::string> lines;
    std::error_code ec;
    // An unreadable folder ends the walk with what was gathered so far. An error inside the body
    // does not, since a successful increment clears ec.
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path relative = it->path().lexically_relative(folder);
        // Looks at the link itself, so a link is listed by its target and a dangling one is still
        // reported.
        const fs::file_status status = it->symlink_status(ec);
        if (fs::is_symlink(status))
            lines.insert(relative.string() + " link:" + fs::read_symlink(it->path(), ec).string());
        else if (fs::is_directory(status))
            lines.insert(relative.string() + "/");
        else
            lines.insert(relative.string() + " " + ReadFileBytes(it->path()));
    }
    std::string out;
    for (const std::string& line : lines)
        out += line + '\n';
    return out;
}

namespace {

std::string Escaped(std::string_view text)
{
    std::string out;
    for (unsigned char c : text) {
        // The backslash is escaped as well, so "\x0A" in the output can only mean a newline byte,
        // never four literal characters.
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

} // namespace

void Fail(const char* what, std::string_view expected, std::string_view got)
{
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    if (!expected.empty() || !got.empty()) {
        size_t at = 0;
        while (at < expected.size() && at < got.size() && expected[at] == got[at])
            ++at;
        // Shows up to 120 bytes either side of the difference: at 500 the excerpt covers bytes 380
        // to 619, at 30 it covers 0 to 149. When one text is a prefix of the other, at is the
        // shorter size, so substr stays in range.
        const size_t from = at > 120 ? at - 120 : 0;
        std::fprintf(stderr, "sizes %zu and %zu, first difference at byte %zu\n", expected.size(), got.size(), at);
        std::fprintf(stderr, "expected: ...%s\n", Escaped(expected.substr(from, at - from + 120)).c_str());
        std::fprintf(stderr, "got:      ...%s\n", Escaped(got.substr(from, at - from + 120)).c_str());
    }
    __builtin_trap();
}

std::string UnpackedOrPlain(std::string_view input)
{
    std::string text;
    if (!UnpackProjectFile(input, text))
        return std::string(input);
    // Works in place on the unpacked text, which is still scrambled at this point.
    ScrambleText(text);
    return text;
}

StreamPair::StreamPair(std::string_view input)
{
    int fds[2];
    // On failure both descriptors stay -1, so ok() is false and the destructor closes nothing.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return;
    near_ = fds[0];
    far_ = fds[1];
    // Room for the whole input in one go; inputs stay far below this.
    const int size = 4 << 20;
    ::setsockopt(far_, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    ::setsockopt(near_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    size_t done = 0;
    while (done < input.size()) {
        // Nobody reads the near end yet, so a blocking send on a full buffer would hang for good.
        const ssize_t n = ::send(far_, input.data() + done, input.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0)
            break; // the rest is cut off: a peer whose stream ends early
        done += static_cast<size_t>(n);
    }
    ::shutdown(far_, SHUT_WR);
}

StreamPair::~StreamPair()
{
    // After Near(true) this is -1, which leaves the close to the new owner.
    if (near_ >= 0)
        ::close(near_);
    if (far_ >= 0)
        ::close(far_);
}

void ReadRequests(std::string_view input, const RequestStep& each)
{
    StreamPair pair(input);
    if (!pair.ok())
        return;
    CRpcClient connection;
    // Ownership moves here, so ok() has to be checked before: it is false from now on.
    connection.Attach(pair.Near(true));
    for (int i = 0; i < 64; ++i) {
        RPCHEADER header;
        std::vector<uint8_t> payload;
        const int got = connection.ReadRequest(&header, &payload, kRpcServerReadTimeout);
        // A failed read is handed on too; it is the step that must answer false to end the loop
        // early.
        if (!each(connection, got, header, payload))
            break;
    }
}

int StreamPair::Near(bool release)
{
    const int fd = near_;
    if (release)
        near_ = -1;
    return fd;
}

} // namespace fuzzsupport
