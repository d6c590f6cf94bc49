// The watchdog of blocking calls: a thread blocked on a socket in each kind of wait is freed when
// its bound passes, and a call that ends in time keeps its socket.
#include <gtest/gtest.h>

#include <poll.h>
#include <sched.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "platform/call_watchdog.h"
#include "platform/event.h"
#include "platform/thread.h"

using namespace platform;

namespace {

// A connected pair of stream sockets, closed when the object goes.
struct SocketPair {
    int fd[2] = {-1, -1};
    SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fd), 0); }
    ~SocketPair()
    {
        for (int f : fd)
            if (f >= 0)
                ::close(f);
    }
};

// The most a freed wait may take before the test gives up on it and frees it itself.
constexpr uint32_t kGiveUpMs = 20000;

} // namespace

TEST(CallWatchdog, AWaitOnASocketPastItsBoundIsEnded)
{
    struct Case {
        const char* wait;
        std::function<long(int)> call; // blocks on the socket until data, an end or an error
    };
    const Case cases[] = {
        {"poll",
         [](int fd) {
             pollfd p{fd, POLLIN, 0};
             return static_cast<long>(::poll(&p, 1, -1));
         }},
        {"ppoll",
         [](int fd) {
             pollfd p{fd, POLLIN, 0};
             return static_cast<long>(::ppoll(&p, 1, nullptr, nullptr));
         }},
        {"select",
         [](int fd) {
             fd_set read;
             FD_ZERO(&read);
             FD_SET(fd, &read);
             return static_cast<long>(::select(fd + 1, &read, nullptr, nullptr, nullptr));
         }},
        {"recv",
         [](int fd) {
             char byte;
             return static_cast<long>(::recv(fd, &byte, 1, 0));
         }},
        {"read",
         [](int fd) {
             char byte;
             return static_cast<long>(::read(fd, &byte, 1));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wait);
        SocketPair pair;
        CallWatchdog watchdog;
        Event done;
        long result = -2;
        bool expired = false;
        Thread caller;
        ASSERT_TRUE(caller.Start([&] {
            EXPECT_TRUE(watchdog.Begin(50));
            result = c.call(pair.fd[0]);
            expired = watchdog.End();
            done.Set();
        }));
        const bool freed = done.Wait(kGiveUpMs);
        if (!freed)
            ::shutdown(pair.fd[0], SHUT_RDWR);
        caller.Join();
        EXPECT_TRUE(freed) << "the watchdog left the call waiting";
        EXPECT_TRUE(expired);
        // Waits report the ended socket as ready; reads find its end.
        EXPECT_GE(result, 0);
        char byte = 0;
        EXPECT_EQ(::recv(pair.fd[0], &byte, 1, MSG_DONTWAIT), 0);
    }
}

TEST(CallWatchdog, ACallThatEndsInTimeKeepsItsSocket)
{
    SocketPair pair;
    CallWatchdog watchdog;
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(::send(pair.fd[1], "x", 1, MSG_NOSIGNAL), 1);
        ASSERT_TRUE(watchdog.Begin(60000));
        char byte = 0;
        EXPECT_EQ(::recv(pair.fd[0], &byte, 1, 0), 1);
        EXPECT_FALSE(watchdog.End());
    }
    EXPECT_EQ(::send(pair.fd[0], "y", 1, MSG_NOSIGNAL), 1);
    char byte = 0;
    EXPECT_EQ(::recv(pair.fd[1], &byte, 1, 0), 1);
    EXPECT_EQ(byte, 'y');
    // Nothing blocked: nothing to shut down.
    EXPECT_EQ(ShutDownSocketsWaitedOn(CurrentThreadId()), 0);
}

// A watched call that ends just as its bound passes closes its socket at once, and the number is
// taken by a socket of another thread at once: the watchdog, looking at the call it saw blocked,
// must not shut that one down.
TEST(CallWatchdog, SocketsOfOtherThreadsAreNeverShutDown)
{
    constexpr int kWatched = 4;
    constexpr int kBystanders = 3;
    constexpr int kRounds = 1000;
    std::atomic<int> watchedRunning{kWatched};
    std::atomic<int> shutDownBystanders{0};
    std::atomic<int> bystandersStarted{0};
    Event bystandersReady;
    std::vector<Thread> threads(kWatched + kBystanders);
    for (int t = 0; t < kWatched; ++t) {
        const bool started = threads[t].Start([&] {
            EXPECT_TRUE(bystandersReady.Wait(kGiveUpMs));
            CallWatchdog watchdog;
            for (int round = 0; round < kRounds; ++round) {
                int fd[2];
                if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fd) != 0)
                    break;
                const bool watched = watchdog.Begin(1);
                EXPECT_TRUE(watched);
                // Ends from 0.7 to 1.3 ms after the start, so that some end while the watchdog
                // looks at them.
                pollfd p{fd[0], POLLIN, 0};
                const timespec timeout{0, 700000 + (round % 50) * 12000};
                ::ppoll(&p, 1, &timeout, nullptr);
                ::close(fd[0]);
                ::close(fd[1]);
                watchdog.End();
                if (!watched)
                    break;
            }
            --watchedRunning;
        });
        if (!started) {
            ADD_FAILURE() << "no thread";
            --watchedRunning;
        }
    }
    for (int t = kWatched; t < kWatched + kBystanders; ++t)
        EXPECT_TRUE(threads[t].Start([&] {
            // A healthy pair has nothing to read and no end on either side.
            auto shutDown = [](const int fd[2]) {
                pollfd p[2] = {{fd[0], POLLIN, 0}, {fd[1], POLLIN, 0}};
                return ::poll(p, 2, 0) != 0;
            };
            if (++bystandersStarted == kBystanders)
                bystandersReady.Set();
            while (watchedRunning > 0) {
                int fd[2];
                if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fd) != 0)
                    break;
                for (int look = 0; look < 3; ++look) {
                    if (shutDown(fd))
                        ++shutDownBystanders;
                    ::sched_yield();
                }
                ::close(fd[0]);
                ::close(fd[1]);
            }
        }));
    for (Thread& thread : threads)
        thread.Join();
    EXPECT_EQ(shutDownBystanders.load(), 0);
}
