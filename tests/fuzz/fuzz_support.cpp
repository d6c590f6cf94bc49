#include "tests/fuzz/fuzz_support.h"

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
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
    static const bool done = [] {
        static QuietUiHooks hooks;
        platform::InstallUiHooks(&hooks);
        // A path below a file can never be made: every log write fails at once.
        setenv("HOME", "/dev/null/home", 1);
        setenv("XDG_DATA_HOME", "/dev/null/data", 1);
        setenv("XDG_CONFIG_HOME", "/dev/null/config", 1);
        platform::SetProgramFolder(TELVIUM_BIN_DIR);
        // The driver modules carry coverage counters that the fuzzer keeps reading; a node that
        // unloads its driver would unmap them under it. Held open here, they stay mapped.
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(platform::ProgramFolder() / "Controller", ec))
            if (entry.path().extension() == ".so")
                ::dlopen(entry.path().c_str(), RTLD_NOW | RTLD_NODELETE);
        LoadControllerList(platform::ProgramFolder() / "Controller" / std::string(kControllerListFile));
        return true;
    }();
    (void)done;
}

std::string UnpackedOrPlain(std::string_view input)
{
    std::string text;
    if (!UnpackProjectFile(input, text))
        return std::string(input);
    ScrambleText(text);
    return text;
}

StreamPair::StreamPair(std::string_view input)
{
    int fds[2];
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
        const ssize_t n = ::send(far_, input.data() + done, input.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0)
            break; // the rest is cut off: a peer whose stream ends early
        done += static_cast<size_t>(n);
    }
    ::shutdown(far_, SHUT_WR);
}

StreamPair::~StreamPair()
{
    if (near_ >= 0)
        ::close(near_);
    if (far_ >= 0)
        ::close(far_);
}

int StreamPair::Near(bool release)
{
    const int fd = near_;
    if (release)
        near_ = -1;
    return fd;
}

} // namespace fuzzsupport
