// KeepAliveLoop: the keep-alives of every connected HMI node from one thread. Each node is due
// one interval after its last keep-alive; the thread sleeps until the first node is due, sends
// the keep-alives of all nodes due then, and reads their answers as they come while it goes on
// sending those of the nodes due next, so idle nodes share one timed wake-up instead of a
// thread each, and a node that does not answer delays no other.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "hmi/rpc_client.h"
#include "hmi/wait_deadline.h"
#include "platform/thread.h"

class CHmi;

class KeepAliveLoop {
public:
    // The loop of the process. Its thread runs while it has nodes and ends with the last one.
    static KeepAliveLoop& Shared();

    KeepAliveLoop() = default;
    // Ends a thread still running (nodes that were never removed).
    ~KeepAliveLoop();
    KeepAliveLoop(const KeepAliveLoop&) = delete;
    KeepAliveLoop& operator=(const KeepAliveLoop&) = delete;

    // Serves the node from now on; false when the thread cannot be started. A node already
    // served stays as it is.
    bool Add(CHmi& node);
    // No keep-alive starts for the node any more; one under way is left to end.
    void RequestStop(CHmi& node);
    // Keeps the user interface's queue moving while a keep-alive of the node is under way, then
    // forgets the node; the thread is ended and joined when it was the last. A pump may run a
    // tick that removes the same node again: both return once it is gone.
    void Remove(CHmi& node);
    bool Serves(const CHmi& node);

private:
    struct Entry {
        CHmi* node = nullptr;
        bool stopping = false;
        bool inCall = false;
        // A keep-alive that found the connection in use is tried again from this tick on.
        uint32_t notBefore = 0;
        bool waiting = false;
    };
    // A keep-alive sent and not yet answered, with its own time-out.
    struct InFlight {
        CHmi* node;
        CRpcClient::PendingCall call;
        WaitDeadline deadline;
    };
    void Run();
    // Sends the keep-alives of the nodes; each call joins those in flight.
    void Begin(const std::vector<CHmi*>& nodes, std::vector<InFlight>& calls);
    // Waits up to `waitMs` (-1: as long as a call's time-out allows) for answers, ends each call
    // that was answered, lost or ran out of time, and releases its node.
    void Collect(std::vector<InFlight>& calls, int64_t waitMs);
    // The node's call has ended; one that found its connection in use (`busy`) is tried again
    // a little later.
    void Release(CHmi& node, bool busy);
    Entry* Find(const CHmi& node);

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Entry> m_entries;
    bool m_end = false;
    // Start and join of the thread, apart from the entries' lock that the thread takes.
    std::mutex m_threadMutex;
    platform::Thread m_thread;
};
