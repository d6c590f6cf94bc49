// The RPC message of the HMI link: 32-byte header, command codes and the payload codecs.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/clock.h"

// Every field a 32-bit little-endian word on the wire, in this order.
struct RPCHEADER {
    uint32_t magic = 0;
    uint32_t sequence = 0;
    uint32_t reserved = 0;
    uint32_t command = 0;
    uint32_t status = 0;
    uint32_t param1 = 0;
    uint32_t param2 = 0;
    uint32_t length = 0;
};

constexpr size_t kRpcHeaderSize = 32;
// "QZMN" read as a little-endian word.
constexpr uint32_t kRpcMagic = 0x4E4D5A51u;
// Payloads are read in pieces of this size at most.
constexpr uint32_t kRpcPieceSize = 1024;
// No message of the protocol comes near this; a larger length means the stream is out of step.
constexpr uint32_t kRpcMaxPayload = 1024u * 1024u;

// Command codes.
constexpr uint32_t kRpcCloseNotice = 16;
constexpr uint32_t kRpcWriteBlock = 20;
constexpr uint32_t kRpcReadBlock = 21;
constexpr uint32_t kRpcProjectLength = 27;
constexpr uint32_t kRpcProjectPiece = 29;
constexpr uint32_t kRpcClock = 30;
constexpr uint32_t kRpcLogin = 36;
constexpr uint32_t kRpcKeepAlive = 43;
constexpr uint32_t kRpcRecipeWrite = 53;
constexpr uint32_t kRpcRecipeSize = 54;
constexpr uint32_t kRpcRecipeRead = 55;
constexpr uint32_t kRpcProjectName = 57;
constexpr uint32_t kRpcFirmware = 64;
constexpr uint32_t kRpcWriteFailure = 67;
constexpr uint32_t kRpcRecipeLayout = 512;
constexpr uint32_t kRpcRecipeReadEnhanced = 513;
constexpr uint32_t kRpcRecipeWriteEnhanced = 514;
constexpr uint32_t kRpcEdgeStart = 0x80000011u;
constexpr uint32_t kRpcEdgeRelease = 0x80000012u;
constexpr uint32_t kRpcTriggerRising = 0x80000013u;
constexpr uint32_t kRpcTriggerFalling = 0x80000014u;
// PC to HMI these carry edge-condition records; HMI to PC, trigger requests by host name.
constexpr uint32_t kRpcRisingByName = 0x80000017u;
constexpr uint32_t kRpcFallingByName = 0x80000018u;

// Reply time-outs of the senders.
constexpr uint32_t kRpcTimeout = 5000;
constexpr uint32_t kRpcShortTimeout = 1000;   // 54 and 512
constexpr uint32_t kRpcPieceTimeout = 60000;  // 29
constexpr uint32_t kRpcServerReadTimeout = 100;

// The time-out that the program's client uses for a command.
uint32_t RpcTimeoutFor(uint32_t command);

void PutU16LE(uint8_t* out, uint16_t value);
void PutU32LE(uint8_t* out, uint32_t value);
uint16_t GetU16LE(const uint8_t* in);
uint32_t GetU32LE(const uint8_t* in);

void EncodeRpcHeader(const RPCHEADER& header, uint8_t* out32);
RPCHEADER DecodeRpcHeader(const uint8_t* in32);
inline bool HasRpcMagic(const RPCHEADER& header) { return header.magic == kRpcMagic; }

// Magic, a pseudo-random sequence (the client overwrites it), reserved 0, then the given fields.
RPCHEADER BuildRpcHeader(uint32_t command, uint32_t status, uint32_t param1, uint32_t param2, uint32_t length);

// The header followed by `header.length` payload bytes; payload bytes that were not given stay zero.
std::vector<uint8_t> EncodeRpcMessage(const RPCHEADER& header, std::span<const uint8_t> payload);

// Block request of commands 20 and 21.
constexpr size_t kBlockRequestSize = 29;
constexpr size_t kAddressRecordSize = 20;
constexpr uint8_t kUnitWords = 2;
constexpr uint8_t kUnitBits = 1;

using AddressRecord = std::array<uint8_t, kAddressRecordSize>;

struct BLOCKREQUEST {
    AddressRecord address{};  // a shorter driver record leaves the rest zero
    uint8_t unit = kUnitWords;
    uint8_t count = 0;
};

// An address record from a driver's record of `length` bytes (at most 20 are kept).
AddressRecord MakeAddressRecord(std::span<const uint8_t> record);
std::array<uint8_t, kBlockRequestSize> EncodeBlockRequest(const BLOCKREQUEST& request);
// False when fewer than 29 bytes are given.
bool DecodeBlockRequest(std::span<const uint8_t> payload, BLOCKREQUEST* out);

// Clock record of command 30: second, minute, hour, day, month, weekday, year as 16-bit words.
constexpr size_t kClockRecordSize = 14;
std::array<uint8_t, kClockRecordSize> EncodeClockRecord(const platform::SystemTime& time);
// False when fewer than 14 bytes are given; milliseconds come back 0.
bool DecodeClockRecord(std::span<const uint8_t> payload, platform::SystemTime* out);
