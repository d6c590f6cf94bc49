/*
 * Turns headers, block requests and clock records into little-endian bytes and back, one byte at a
 * time by shifts, so the result depends on neither the host's byte order nor struct padding.
 * EncodeRpcMessage puts the encoded header before a payload; the block and clock codecs deal with
 * payloads alone and know nothing of the header. Their decoders check the input size, whereas the
 * word and header functions take bare pointers and rely on the caller for enough bytes.
 */
#include "hmi/rpc_message.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

uint32_t RpcTimeoutFor(uint32_t command)
{
    switch (command) {
    case kRpcRecipeSize:
    case kRpcRecipeLayout:
        return kRpcShortTimeout;
    case kRpcProjectPiece:
        return kRpcPieceTimeout;
    default:
        return kRpcTimeout;
    }
}

void PutU16LE(uint8_t* out, uint16_t value)
{
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
}

void PutU32LE(uint8_t* out, uint32_t value)
{
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
    out[2] = static_cast<uint8_t>(value >> 16);
    out[3] = static_cast<uint8_t>(value >> 24);
}

uint16_t GetU16LE(const uint8_t* in)
{
    // The bytes 34 12 give 0x1234.
    return static_cast<uint16_t>(in[0] | (in[1] << 8));
}

uint32_t GetU32LE(const uint8_t* in)
{
    // Each byte is widened to unsigned before the shift: a top byte of 0x80 or more, as in command
    // 0x80000011 (bytes 11 00 00 80), would otherwise be shifted into the sign bit of an int.
    return static_cast<uint32_t>(in[0]) | (static_cast<uint32_t>(in[1]) << 8) |
           (static_cast<uint32_t>(in[2]) << 16) | (static_cast<uint32_t>(in[3]) << 24);
}

void EncodeRpcHeader(const RPCHEADER& h, uint8_t* out)
{
    // The order here is the wire order, field i at offset 4 * i, which puts length at 28. It has
    // to agree with the offsets in DecodeRpcHeader.
    const uint32_t fields[8] = {h.magic, h.sequence, h.reserved, h.command, h.status, h.param1, h.param2, h.length};
    for (int i = 0; i < 8; ++i)
        PutU32LE(out + 4 * i, fields[i]);
}

RPCHEADER DecodeRpcHeader(const uint8_t* in)
{
    // Any 32 bytes decode; neither magic nor length is judged here, so callers test HasRpcMagic
    // themselves.
    RPCHEADER h;
    h.magic = GetU32LE(in);
    h.sequence = GetU32LE(in + 4);
    h.reserved = GetU32LE(in + 8);
    h.command = GetU32LE(in + 12);
    h.status = GetU32LE(in + 16);
    h.param1 = GetU32LE(in + 20);
    h.param2 = GetU32LE(in + 24);
    h.length = GetU32LE(in + 28);
    return h;
}

RPCHEADER BuildRpcHeader(uint32_t command, uint32_t status, uint32_t param1, uint32_t param2, uint32_t length)
{
    RPCHEADER h;
    h.magic = kRpcMagic;
    h.sequence = static_cast<uint32_t>(std::rand());
    h.command = command;
    h.status = status;
    h.param1 = param1;
    h.param2 = param2;
    h.length = length;
    return h;
}

std::vector<uint8_t> EncodeRpcMessage(const RPCHEADER& header, std::span<const uint8_t> payload)
{
    // The size follows header.length, not the payload given. Length 10 with 4 payload bytes makes
    // a 42-byte block ending in 6 zeros; a payload longer than length is cut.
    std::vector<uint8_t> block(kRpcHeaderSize + header.length, 0);
    EncodeRpcHeader(header, block.data());
    const size_t n = std::min<size_t>(header.length, payload.size());
    if (n > 0)
        std::memcpy(block.data() + kRpcHeaderSize, payload.data(), n);
    return block;
}

AddressRecord MakeAddressRecord(std::span<const uint8_t> record)
{
    AddressRecord out{};
    std::copy_n(record.begin(), std::min(record.size(), out.size()), out.begin());
    return out;
}

std::array<uint8_t, kBlockRequestSize> EncodeBlockRequest(const BLOCKREQUEST& request)
{
    std::array<uint8_t, kBlockRequestSize> out{};
    std::copy(request.address.begin(), request.address.end(), out.begin());
    // Unit follows the 20 address bytes directly; bytes 21, 22 and 24 to 28 stay zero.
    out[20] = request.unit;
    out[23] = request.count;
    return out;
}

bool DecodeBlockRequest(std::span<const uint8_t> payload, BLOCKREQUEST* out)
{
    // On a short payload `out` is left untouched; bytes past the 29th are ignored.
    if (payload.size() < kBlockRequestSize)
        return false;
    std::copy_n(payload.begin(), kAddressRecordSize, out->address.begin());
    out->unit = payload[20];
    out->count = payload[23];
    return true;
}

std::array<uint8_t, kClockRecordSize> EncodeClockRecord(const platform::SystemTime& t)
{
    std::array<uint8_t, kClockRecordSize> out{};
    // Word i lands at offset 2 * i, the same offsets DecodeClockRecord reads. The year 2024
    // (0x07E8) goes out as E8 07 at bytes 12 and 13.
    const uint16_t words[7] = {t.wSecond, t.wMinute, t.wHour, t.wDay, t.wMonth, t.wDayOfWeek, t.wYear};
    for (int i = 0; i < 7; ++i)
        PutU16LE(out.data() + 2 * i, words[i]);
    return out;
}

bool DecodeClockRecord(std::span<const uint8_t> payload, platform::SystemTime* out)
{
    if (payload.size() < kClockRecordSize)
        return false;
    const uint8_t* p = payload.data();
    out->wSecond = GetU16LE(p);
    out->wMinute = GetU16LE(p + 2);
    out->wHour = GetU16LE(p + 4);
    out->wDay = GetU16LE(p + 6);
    out->wMonth = GetU16LE(p + 8);
    out->wDayOfWeek = GetU16LE(p + 10);
    out->wYear = GetU16LE(p + 12);
    // The record carries no milliseconds, so an old value in the caller's struct is cleared.
    out->wMilliseconds = 0;
    return true;
}
