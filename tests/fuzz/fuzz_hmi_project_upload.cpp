// The upload of a panel's own project and its import into an HMI node, against whatever the
// panel sends back: the input is the byte stream of its replies (log-in, name, length, chunks),
// served by a loopback server of this process; the upload then imports the file it fetched.
//   - An upload or import that fails leaves the node and the project name as they were.
//   - The file fetched into the temp folder is removed whatever happened.
//   - A name that comes back holds at most the name's limit of characters.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "hmi/hmi_project_upload.h"
#include "linkage/hmi_project_import.h"
#include "linkage/hmi_scheme.h"
#include "platform/folders.h"
#include "tests/fuzz/fixture_node.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// A listening socket on a loopback port picked by the system.
class Listener {
public:
    Listener()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd_, 4) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            fuzzsupport::Fail("no loopback listener");
        port_ = ntohs(address.sin_port);
    }
    ~Listener() { ::close(fd_); }

    uint16_t Port() const { return port_; }

    // One connection: the replies go out, the sending side is shut, and whatever the client
    // sends is read until it closes, so that no send of the client ever waits.
    void Serve(std::string_view replies) const
    {
        pollfd waiting{fd_, POLLIN, 0};
        if (::poll(&waiting, 1, 10000) != 1)
            return; // the upload never connected
        const int peer = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0)
            return;
        size_t done = 0;
        while (done < replies.size()) {
            const ssize_t n = ::send(peer, replies.data() + done, replies.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        ::shutdown(peer, SHUT_WR);
        char sink[4096];
        pollfd reading{peer, POLLIN, 0};
        while (::poll(&reading, 1, 10000) == 1 && ::recv(peer, sink, sizeof sink, 0) > 0) {
        }
        ::close(peer);
    }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

size_t Characters(const std::string& utf8)
{
    size_t count = 0;
    for (unsigned char c : utf8)
        count += (c & 0xC0) != 0x80 ? 1 : 0;
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::SetUpProcess();
    static const Listener listener;
    const std::unique_ptr<CHmi> node = fuzzsupport::FixtureNode();
    const std::string before = fuzzsupport::SchemeText(*node);
    const std::string heldName = "Held name";
    std::string name = heldName;

    std::thread panel([&] { listener.Serve(fuzzsupport::AsText(data, size)); });
    const int imported = UploadAndImportHmiProject("127.0.0.1", listener.Port(), "1234", *node, name);
    panel.join();

    if (!imported) {
        if (const std::string after = fuzzsupport::SchemeText(*node); after != before)
            fuzzsupport::Fail("a failed upload changed the node", before, after);
        if (name != heldName)
            fuzzsupport::Fail("a failed upload changed the project name", heldName, name);
    } else if (name != heldName && Characters(name) > kUploadNameMax) {
        fuzzsupport::Fail("the panel's name is longer than its limit", heldName, name);
    }
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(platform::PrivateTempFolder(), ec))
        fuzzsupport::Fail("the fetched project was left in the temp folder", {}, entry.path().string());
    return 0;
}
