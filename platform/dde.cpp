/*
 * Connects clients and servers inside one process: calls look up shared tables by handle and then
 * run the server's method on the caller's own thread. Two kinds of lock are at work: the registry
 * lock guards the tables and is held only for short lookups, while a lock in each service keeps
 * its server calls one at a time. The registry lock is never held while waiting for a service's
 * lock or while a server method runs, so a slow server does not block clients of other services. A
 * client needs an instance first, then a conversation, then requests and pokes; failures are
 * mostly left in the instance's last error.
 */
#include "platform/dde.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace platform {
namespace {

// Bounds only the wait for the service's lock; the server's own Connect call is not timed.
constexpr uint32_t kConnectTimeoutMs = 5000;

// A lock with a bounded wait on the steady clock. Not std::timed_mutex: its timed wait goes
// through pthread_mutex_clocklock, which ThreadSanitizer does not follow, so every transaction
// showed there as an unlock of an unlocked mutex and hid real reports.
class TransactionLock {
public:
    void lock()
    {
        std::unique_lock<std::mutex> guard(m_mutex);
        m_free.wait(guard, [this] { return !m_held; });
        m_held = true;
    }
    template <class Rep, class Period>
    bool try_lock_for(const std::chrono::duration<Rep, Period>& wait)
    {
        std::unique_lock<std::mutex> guard(m_mutex);
        // The predicate is tested again at the deadline, so a lock freed just then is still taken.
        // It also covers spurious wake-ups.
        if (!m_free.wait_for(guard, wait, [this] { return !m_held; }))
            return false;
        m_held = true;
        return true;
    }
    void unlock()
    {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_held = false;
        }
        // Waking one waiter is enough, since only one can take the lock. This runs after the mutex
        // is released, so the caller must keep the lock object alive through the call; the callers
        // here do so by holding the service's shared_ptr.
        m_free.notify_one();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_free;
    bool m_held = false;
};

// Shared by the registry and the conversations opened on it, so the record outlives its removal
// from the registry. The server itself is not owned.
struct Service {
    std::string name;
    DdeServer* server = nullptr;
    // One transaction at a time; a client waits for it at most its time-out.
    TransactionLock transaction;
    // Atomic because Transact reads it without holding a lock.
    std::atomic<bool> busy{false};
    // Cleared under `transaction` when the server goes.
    bool alive = true;
};

struct Conversation {
    uint32_t instance = 0;
    std::shared_ptr<Service> service;
    // The value the server set in Connect, handed back to it with each later call.
    uint64_t context = 0;
};

struct Instance {
    DdeCallbackFn callback = nullptr;
    uint32_t flags = 0;
    uint32_t lastError = kDmlErrNoError;
};

// `lock` guards the containers and both counters, but not a service's `alive`, which belongs to
// that service's transaction lock.
struct Registry {
    std::mutex lock;
    std::map<uint32_t, Instance> instances;
    std::map<DdeConv, Conversation> conversations;
    std::vector<std::shared_ptr<Service>> services;
    uint32_t nextInstance = 1;
    DdeConv nextConversation = 1;
};

Registry& TheRegistry()
{
    static Registry registry;
    return registry;
}

// Folds only ASCII letters, so "ABC" equals "abc" while bytes of other characters must match
// exactly. The size test comes first because std::equal reads as many characters of `b` as `a`
// has.
bool SameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// Caller holds the registry lock.
std::shared_ptr<Service> FindService(Registry& r, std::string_view name)
{
    for (const auto& s : r.services)
        if (SameName(s->name, name))
            return s;
    return nullptr;
}

// Takes the registry lock itself, so a caller already holding it would deadlock. An instance that
// ended in the meantime is ignored.
void SetLastError(uint32_t instance, uint32_t error)
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.instances.find(instance);
    if (it != r.instances.end())
        it->second.lastError = error;
}

enum class Kind { Request, Poke };

// Copies what it needs out of the registry, then calls the server under the service's lock.
// `reply` must not be null for a request; a poke does not use it.
bool Transact(Kind kind, uint32_t instance, DdeConv conversation, std::string_view item, uint32_t format,
              uint32_t timeoutMs, std::string_view data, std::string* reply)
{
    Registry& r = TheRegistry();
    std::shared_ptr<Service> service;
    uint64_t context = 0;
    {
        std::lock_guard<std::mutex> guard(r.lock);
        auto inst = r.instances.find(instance);
        if (inst == r.instances.end())
            return false;
        auto conv = r.conversations.find(conversation);
        if (conv == r.conversations.end()) {
            inst->second.lastError = kDmlErrNoConvEstablished;
            return false;
        }
        if (conv->second.instance != instance || item.empty()) {
            inst->second.lastError = kDmlErrInvalidParameter;
            return false;
        }
        service = conv->second.service;
        context = conv->second.context;
    }
    // Tested before the wait, so a busy service fails at once. Setting busy later does not stop a
    // transaction already past this point.
    if (service->busy.load()) {
        SetLastError(instance, kDmlErrBusy);
        return false;
    }
    std::unique_lock<TransactionLock> txn(service->transaction, std::defer_lock);
    if (!txn.try_lock_for(std::chrono::milliseconds(timeoutMs))) {
        SetLastError(instance, kind == Kind::Request ? kDmlErrDataAckTimeout : kDmlErrPokeAckTimeout);
        return false;
    }
    // Tested only once the lock is held, because the service may have been unregistered during the
    // wait.
    if (!service->alive) {
        SetLastError(instance, kDmlErrNoConvEstablished);
        return false;
    }
    uint32_t result = kind == Kind::Request ? service->server->Request(context, item, format, *reply)
                                            : service->server->Poke(context, item, format, data);
    txn.unlock();
    // Success leaves an earlier last error in place; only reading it through DdeGetLastError
    // clears it.
    if (result != kDmlErrNoError) {
        SetLastError(instance, result);
        return false;
    }
    return true;
}

} // namespace

uint32_t DdeInitialize(uint32_t* instance, DdeCallbackFn callback, uint32_t flags)
{
    if (!instance)
        return kDmlErrInvalidParameter;
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    uint32_t id = r.nextInstance++;
    // Identifier 0 is skipped on wrap-around: after 0xFFFFFFFF the counter becomes 0 and is set to
    // 1.
    if (r.nextInstance == 0)
        r.nextInstance = 1;
    r.instances[id] = Instance{callback, flags, kDmlErrNoError};
    *instance = id;
    return kDmlErrNoError;
}

bool DdeUninitialize(uint32_t instance)
{
    Registry& r = TheRegistry();
    std::vector<DdeConv> owned;
    {
        std::lock_guard<std::mutex> guard(r.lock);
        if (!r.instances.count(instance))
            return false;
        // Handles are collected first because DdeDisconnect takes the same lock and erases from
        // this map.
        for (const auto& [handle, conv] : r.conversations)
            if (conv.instance == instance)
                owned.push_back(handle);
    }
    for (DdeConv handle : owned)
        DdeDisconnect(handle);
    std::lock_guard<std::mutex> guard(r.lock);
    r.instances.erase(instance);
    return true;
}

DdeConv DdeConnect(uint32_t instance, std::string_view service, std::string_view topic)
{
    Registry& r = TheRegistry();
    std::shared_ptr<Service> target;
    {
        std::lock_guard<std::mutex> guard(r.lock);
        auto inst = r.instances.find(instance);
        if (inst == r.instances.end())
            return 0;
        target = FindService(r, service);
        if (!target) {
            inst->second.lastError = kDmlErrNoConvEstablished;
            return 0;
        }
    }
    uint64_t context = 0;
    bool accepted = false;
    {
        // A service stuck in a transaction does not answer the connect either.
        std::unique_lock<TransactionLock> txn(target->transaction, std::defer_lock);
        // The order matters: `alive` may be read only under the lock, and a server that has gone
        // must not be called.
        if (txn.try_lock_for(std::chrono::milliseconds(kConnectTimeoutMs)))
            accepted = target->alive && target->server->Connect(topic, context);
    }
    std::lock_guard<std::mutex> guard(r.lock);
    // Looked up again because the instance may have ended while the registry lock was free, which
    // would leave the earlier iterator invalid.
    auto inst = r.instances.find(instance);
    if (!accepted || inst == r.instances.end()) {
        if (inst != r.instances.end())
            inst->second.lastError = kDmlErrNoConvEstablished;
        return 0;
    }
    DdeConv handle = r.nextConversation++;
    r.conversations[handle] = Conversation{instance, target, context};
    return handle;
}

bool DdeDisconnect(DdeConv conversation)
{
    Registry& r = TheRegistry();
    Conversation conv;
    {
        std::lock_guard<std::mutex> guard(r.lock);
        auto it = r.conversations.find(conversation);
        if (it == r.conversations.end())
            return false;
        conv = it->second;
        // Erasing before the server is told means a second call with the same handle returns
        // false, so the server hears of one disconnect only.
        r.conversations.erase(it);
    }
    // This wait has no time limit: a running transaction must finish first.
    std::lock_guard<TransactionLock> txn(conv.service->transaction);
    if (conv.service->alive)
        conv.service->server->Disconnect(conv.context);
    return true;
}

bool DdeRequest(uint32_t instance, DdeConv conversation, std::string_view item, uint32_t format,
                uint32_t timeoutMs, std::string& reply)
{
    reply.clear();
    return Transact(Kind::Request, instance, conversation, item, format, timeoutMs, {}, &reply);
}

bool DdePoke(uint32_t instance, DdeConv conversation, std::string_view item, uint32_t format,
             std::string_view data, uint32_t timeoutMs)
{
    return Transact(Kind::Poke, instance, conversation, item, format, timeoutMs, data, nullptr);
}

uint32_t DdeGetLastError(uint32_t instance)
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.instances.find(instance);
    if (it == r.instances.end())
        return kDmlErrDllNotInitialized;
    return std::exchange(it->second.lastError, kDmlErrNoError);
}

// The server is kept as a bare pointer and must stay valid until DdeUnregisterService has
// returned.
bool DdeRegisterService(std::string_view service, DdeServer* server)
{
    if (service.empty() || !server)
        return false;
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    if (FindService(r, service))
        return false;
    auto record = std::make_shared<Service>();
    record->name = std::string(service);
    record->server = server;
    r.services.push_back(std::move(record));
    return true;
}

// Taking the record out first stops new lookups; waiting for the lock then lets a running call
// finish before `alive` is cleared. Called from inside one of the server's own methods it would
// wait for itself. One call removes one record, so a server registered under two names needs two
// calls.
void DdeUnregisterService(DdeServer* server)
{
    Registry& r = TheRegistry();
    std::shared_ptr<Service> record;
    {
        std::lock_guard<std::mutex> guard(r.lock);
        auto it = std::find_if(r.services.begin(), r.services.end(),
                               [server](const auto& s) { return s->server == server; });
        if (it == r.services.end())
            return;
        record = *it;
        r.services.erase(it);
    }
    std::lock_guard<TransactionLock> txn(record->transaction);
    record->alive = false;
}

// Affects requests and pokes only; connecting and disconnecting do not look at the flag.
bool DdeSetServiceBusy(std::string_view service, bool busy)
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto record = FindService(r, service);
    if (!record)
        return false;
    record->busy = busy;
    return true;
}

} // namespace platform
