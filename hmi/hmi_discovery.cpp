/*
 * Finds HMIs on the network by sending a UDP probe from each local IPv4 address and collecting the
 * replies. DiscoverHmis drives a search: Open makes one socket per address and sends the first
 * round, repeated Pass calls resend when due and take replies, and Drain empties the sockets
 * before Close destroys them. A reply goes through ParseHmiReply and joins the caller's list
 * unless its pair of local and HMI address is already there.
 */
#include "hmi/hmi_discovery.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <poll.h>
#include <string_view>

#include "hmi/node_text.h"
#include "hmi/rpc_message.h"
#include "hmi/udp_socket.h"
#include "core/text_cursor.h"
#include "platform/clock.h"
#include "platform/text_encoding.h"

namespace {

// Short enough that a test moving the tick clock is seen at once.
constexpr int kPollSliceMs = 20;

// A length byte and that many bytes.
bool TakeCountedText(TextCursor& cursor, std::string_view& text)
{
    std::string_view length;
    // The length byte is read as unsigned, so 200 means 200 bytes and not a negative count.
    return cursor.Take(1, length) && cursor.Take(static_cast<uint8_t>(length[0]), text);
}

// The text from the wire's code page into a zero-terminated field, cut without splitting a
// character so the field always ends in a zero byte.
template <size_t N>
void CopyText(std::string_view ansi, char (&field)[N])
{
    // Converted before it is cut, because the UTF-8 form can be longer than the wire's text and it
    // is that form which must fit.
    std::string text = platform::AnsiToUtf8(ansi);
    TruncateText(text, N - 1);
    std::memcpy(field, text.data(), text.size());
    field[text.size()] = '\0';
}

template <size_t N>
void CopyAddress(const std::string& address, char (&field)[N])
{
    const size_t length = std::min(address.size(), N - 1);
    std::memcpy(field, address.data(), length);
    field[length] = '\0';
}

} // namespace

std::array<uint8_t, kHmiProbeSize> HmiDiscoveryProbe()
{
    return {'Q', 'Z', 'M', 'N', 0, 0, 0, 0, 0, 0, 0, 0, 0};
}

// The wire order is a header, model, name, a skipped text, a count with that many more skipped
// texts, then three little-endian 16-bit words. The info is written only once all of it has been
// read, so a short reply leaves it unchanged.
bool ParseHmiReply(std::span<const uint8_t> reply, HMIINFO* info)
{
    TextCursor cursor(std::string_view(reinterpret_cast<const char*>(reply.data()), reply.size()));
    std::string_view model, name, skipped, count, words;
    if (!cursor.Skip(kHmiReplyHeaderSize) || !TakeCountedText(cursor, model) || !TakeCountedText(cursor, name) ||
        !TakeCountedText(cursor, skipped) || !cursor.Take(1, count))
        return false;
    // The count is at most 255, so the byte-sized index reaches it and stops without wrapping.
    for (uint8_t i = 0; i < static_cast<uint8_t>(count[0]); ++i) {
        if (!TakeCountedText(cursor, skipped))
            return false;
    }
    if (!cursor.Take(6, words))
        return false;
    const auto* w = reinterpret_cast<const uint8_t*>(words.data());
    info->word1 = GetU16LE(w);
    info->port = GetU16LE(w + 2);
    info->word3 = GetU16LE(w + 4);
    CopyText(name, info->name);
    CopyText(model, info->model);
    return true;
}

uint16_t HmiInfoPort(const HMIINFO& info)
{
    return info.port != 0 ? info.port : kHmiDefaultRpcPort;
}

// Lists the addresses of interfaces that are up and not loopback, each once; empty when the system
// call fails.
std::vector<std::string> LocalIPv4Addresses()
{
    std::vector<std::string> addresses;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return addresses;
    for (const ifaddrs* i = list; i; i = i->ifa_next) {
        // An interface can be listed without an address, so the null test must come before the
        // family is read.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP) ||
            (i->ifa_flags & IFF_LOOPBACK))
            continue;
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text);
        if (std::find(addresses.begin(), addresses.end(), text) == addresses.end())
            addresses.emplace_back(text);
    }
    ::freeifaddrs(list);
    return addresses;
}

CHmiDiscovery::CHmiDiscovery(HmiDiscoveryOptions options) : options_(std::move(options)) {}

CHmiDiscovery::~CHmiDiscovery()
{
    Close();
}

// Closes first, so opening again does not add to the old sockets. True means there were addresses
// to try, not that a bind succeeded.
bool CHmiDiscovery::Open()
{
    Close();
    const std::vector<std::string> addresses =
        options_.localAddresses.empty() ? LocalIPv4Addresses() : options_.localAddresses;
    if (addresses.empty())
        return false;
    for (const std::string& address : addresses) {
        auto socket = std::make_unique<CUdpSocket>();
        if (!options_.target.empty())
            socket->SetBroadcastTarget(options_.target);
        // A socket that cannot be bound stays: its sends fail and it never has a reply.
        if (socket->Bind(options_.localPort, address.c_str()))
            std::printf("Connect ... %s\n", address.c_str());
        else
            std::printf("Can't open ... %s\n", address.c_str());
        sockets_.push_back(std::move(socket));
    }
    std::fflush(stdout);
    SendProbes();
    return true;
}

void CHmiDiscovery::Close()
{
    sockets_.clear();
}

void CHmiDiscovery::SendProbes()
{
    const auto probe = HmiDiscoveryProbe();
    // The round is timed from before the send: a reply can come before the send returns.
    lastProbeTick_ = platform::TickCount();
    for (auto& socket : sockets_) {
        if (socket->SendTo(probe.data(), static_cast<int>(probe.size()), options_.probePort) < 0)
            std::printf("Can't send ...\n");
    }
    std::fflush(stdout);
    ++probeRounds_;
}

// Takes at most one datagram per socket, so a busy socket cannot hold up the others or the
// caller's time check.
void CHmiDiscovery::Pass(std::vector<HMIINFO>& list, int waitMs)
{
    if (platform::TickCount() - lastProbeTick_ > kHmiProbeRepeatMs)
        SendProbes();
    std::vector<pollfd> fds;
    for (const auto& socket : sockets_) {
        if (socket->Handle() >= 0)
            fds.push_back({socket->Handle(), POLLIN, 0});
    }
    // The result is not needed, as each socket is asked again below. With no usable handle this
    // still sleeps for the wait, which keeps the caller's loop from spinning.
    if (waitMs > 0)
        ::poll(fds.data(), fds.size(), waitMs);
    for (auto& socket : sockets_) {
        if (socket->NoDataPending() == 0)
            TakeReply(*socket, list);
    }
}

// Neither waits nor probes; it reads each socket until nothing is pending.
void CHmiDiscovery::Drain(std::vector<HMIINFO>& list)
{
    for (auto& socket : sockets_) {
        while (socket->NoDataPending() == 0)
            TakeReply(*socket, list);
    }
}

void CHmiDiscovery::TakeReply(CUdpSocket& socket, std::vector<HMIINFO>& list)
{
    // One byte more than a reply may have tells an oversized datagram from a full one; the
    // kernel drops whatever does not fit.
    uint8_t buffer[kHmiReplyMax + 1];
    std::string sender;
    const int received = socket.RecvFrom(buffer, sizeof buffer, &sender);
    if (received < 0)
        return;
    // Counts each datagram received, including those dropped below as oversized or malformed.
    ++datagrams_;
    if (static_cast<size_t>(received) > kHmiReplyMax)
        return;
    HMIINFO info{};
    if (!ParseHmiReply(std::span<const uint8_t>(buffer, static_cast<size_t>(received)), &info))
        return;
    std::string local;
    socket.GetSockName(nullptr, &local);
    CopyAddress(sender, info.hmiAddress);
    CopyAddress(local, info.localAddress);
    // An HMI heard through two local addresses gets two entries. A repeated answer from a known
    // pair is dropped, and the first one's details stay.
    const bool known = std::any_of(list.begin(), list.end(), [&](const HMIINFO& r) {
        return std::strcmp(r.localAddress, info.localAddress) == 0 && std::strcmp(r.hmiAddress, info.hmiAddress) == 0;
    });
    if (!known)
        list.push_back(info);
}

void DiscoverHmis(uint32_t timeoutMs, std::vector<HMIINFO>& list, const HmiDiscoveryOptions& options)
{
    const uint32_t start = platform::TickCount();
    CHmiDiscovery search(options);
    if (!search.Open())
        return;
    for (;;) {
        // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // gives 32.
        const uint32_t elapsed = platform::TickCount() - start;
        if (elapsed > timeoutMs)
            break;
        // The added 1 carries the last wait past the limit: with 100 ms allowed and 95 gone it
        // waits 6, and at exactly 100 it waits 1 and not 0.
        search.Pass(list, static_cast<int>(std::min<uint32_t>(kPollSliceMs, timeoutMs - elapsed + 1)));
    }
    // Picks up replies that were queued after the last pass; it has to run before Close, which
    // discards the sockets.
    search.Drain(list);
    search.Close();
}
