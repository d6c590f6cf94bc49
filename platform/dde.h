// In-process dynamic data exchange: the client calls of the Windows DDE management library
// (initialise, connect to a service and topic, request and poke, disconnect, last error) and
// the server side that a loaded library uses to answer them. Texts of CF_TEXT are UTF-8 here,
// since both ends live in this process.
//
// This is a shared library of its own so that the program and every library it loads see the
// one registry of services.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Error codes (the DMLERR values of Windows).
enum DdeError : uint32_t {
    kDmlErrNoError = 0,
    kDmlErrBusy = 0x4001,
    kDmlErrDataAckTimeout = 0x4002,
    kDmlErrDllNotInitialized = 0x4003,
    kDmlErrInvalidParameter = 0x4006,
    kDmlErrNotProcessed = 0x4009,
    kDmlErrNoConvEstablished = 0x400A,
    kDmlErrPokeAckTimeout = 0x400B,
};

// Transaction types, clipboard format and acknowledgement flag.
inline constexpr uint32_t kXtypAdvStart = 0x1030;
inline constexpr uint32_t kXtypConnect = 0x1062;
inline constexpr uint32_t kXtypAdvData = 0x4010;
inline constexpr uint32_t kXtypRequest = 0x20B0;
inline constexpr uint32_t kXtypPoke = 0x4090;
inline constexpr uint32_t kCfText = 1;
inline constexpr uintptr_t kDdeFAck = 0x8000;

// Client callback of an instance; kept with it (this layer starts no advise loops).
using DdeCallbackFn = uintptr_t (*)(uint32_t type, uint32_t format);
// Conversation handle; 0 is none.
using DdeConv = uint64_t;

// Makes a client instance; its identifier goes to `instance`. kDmlErrNoError or the error.
uint32_t DdeInitialize(uint32_t* instance, DdeCallbackFn callback, uint32_t flags);
// Ends the instance and every conversation it holds. false for an unknown instance.
bool DdeUninitialize(uint32_t instance);
// Opens a conversation with the service on the topic; 0 (and the instance's last error) when
// no service of that name answers the topic.
DdeConv DdeConnect(uint32_t instance, std::string_view service, std::string_view topic);
bool DdeDisconnect(DdeConv conversation);
// Synchronous transactions. A transaction waits at most `timeoutMs` for the service to finish
// another one; false sets the instance's last error.
bool DdeRequest(uint32_t instance, DdeConv conversation, std::string_view item, uint32_t format,
                uint32_t timeoutMs, std::string& reply);
bool DdePoke(uint32_t instance, DdeConv conversation, std::string_view item, uint32_t format,
             std::string_view data, uint32_t timeoutMs);
// The instance's last error, cleared by the read; kDmlErrDllNotInitialized for no instance.
uint32_t DdeGetLastError(uint32_t instance);

// The answering side of a service. Calls come on the client's thread, one at a time.
class DdeServer {
public:
    virtual ~DdeServer() = default;
    // A conversation asks for `topic`; false refuses it. `context` travels with the conversation.
    virtual bool Connect(std::string_view topic, uint64_t& context) = 0;
    virtual void Disconnect(uint64_t /*context*/) {}
    // kDmlErrNoError, or the error the client sees.
    virtual uint32_t Request(uint64_t context, std::string_view item, uint32_t format, std::string& reply) = 0;
    virtual uint32_t Poke(uint64_t context, std::string_view item, uint32_t format, std::string_view data) = 0;
};

// Registers the server under a service name (case-insensitive, as DDE names are). false when
// the name is taken or empty.
bool DdeRegisterService(std::string_view service, DdeServer* server);
// Removes it after any running transaction; its conversations then fail.
void DdeUnregisterService(DdeServer* server);
// While busy, the service answers every transaction with kDmlErrBusy, as a program does while
// its user is in the middle of an input. false for an unknown service.
bool DdeSetServiceBusy(std::string_view service, bool busy);

} // namespace platform
