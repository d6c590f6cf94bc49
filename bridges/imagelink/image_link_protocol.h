// The wire protocol between the image-transfer library and an HMI's image service: one request
// per screen image on one TCP connection, each answered by a reply header and the picture bytes.
// Little-endian throughout.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace imagelink {

// Request: "PIMQ", u16 screen id, u16 element count, u32 reserved (0).
inline constexpr char kRequestMagic[4] = {'P', 'I', 'M', 'Q'};
inline constexpr size_t kRequestSize = 12;
// Reply: "PIMR", u32 status, u32 byte count of the picture that follows (0 unless status is 0).
inline constexpr char kReplyMagic[4] = {'P', 'I', 'M', 'R'};
inline constexpr size_t kReplySize = 12;

enum ReplyStatus : uint32_t {
    kReplyImage = 0,   // the picture follows
    kReplyRefused = 1, // the HMI has no such screen or will not give it
};

// A picture larger than this is refused unread: the count comes from the wire.
inline constexpr uint32_t kMaxImageBytes = 16u * 1024u * 1024u;

// Environment variable that points the library at another port than the connection block's
// (tests run the simulator's image service on a free port).
inline constexpr const char* kPortVariable = "TELVIUM_IMAGE_PORT";

inline void PutU16(uint8_t* at, uint16_t value)
{
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}
inline void PutU32(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}
inline uint16_t GetU16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }
inline uint32_t GetU32(const uint8_t* at)
{
    return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) | (static_cast<uint32_t>(at[2]) << 16) |
           (static_cast<uint32_t>(at[3]) << 24);
}

inline void EncodeRequest(uint8_t (&out)[kRequestSize], uint16_t screenId, uint16_t elementCount)
{
    std::memcpy(out, kRequestMagic, 4);
    PutU16(out + 4, screenId);
    PutU16(out + 6, elementCount);
    PutU32(out + 8, 0);
}

inline void EncodeReply(uint8_t (&out)[kReplySize], uint32_t status, uint32_t length)
{
    std::memcpy(out, kReplyMagic, 4);
    PutU32(out + 4, status);
    PutU32(out + 8, length);
}

// The file name extension of a picture by its first bytes; nullptr for an unknown kind.
inline const char* PictureExtension(const uint8_t* bytes, size_t length)
{
    static constexpr uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (length >= 8 && std::memcmp(bytes, kPng, 8) == 0)
        return ".png";
    if (length >= 2 && bytes[0] == 'B' && bytes[1] == 'M')
        return ".bmp";
    return nullptr;
}

} // namespace imagelink
