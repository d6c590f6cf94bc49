// Gzip streams as gzip tools write them, with the optional header fields our own writer never
// sets: the original file name, a comment, an extra field and the header CRC. Made with zlib's
// header API, so the fields are laid out by the format, not by our reader.
#pragma once
#include <string>
#include <zlib.h>

#include <gtest/gtest.h>

namespace testsupport {

struct GzipHeaderFields {
    std::string name;     // FNAME when not empty
    std::string comment;  // FCOMMENT when not empty
    std::string extra;    // FEXTRA when not empty
    bool headerCrc = false;
    unsigned long time = 0;
};

// Runs all of `bytes` through a stream set up for gzip; `room` is what the header fields add to
// the bound.
inline std::string DeflateAll(z_stream& zs, const std::string& bytes, size_t room)
{
    std::string out(deflateBound(&zs, static_cast<uLong>(bytes.size())) + room, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    zs.avail_in = static_cast<uInt>(bytes.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    out.resize(out.size() - zs.avail_out);
    deflateEnd(&zs);
    return out;
}

// Plain zlib gzip of any bytes, for payloads our writer would never make.
inline std::string Gzip(const std::string& bytes)
{
    z_stream zs{};
    EXPECT_EQ(deflateInit2(&zs, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    return DeflateAll(zs, bytes, 32);
}

inline std::string GzipWithHeader(const std::string& bytes, const GzipHeaderFields& fields)
{
    z_stream zs{};
    EXPECT_EQ(deflateInit2(&zs, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    gz_header header{};
    std::string name = fields.name, comment = fields.comment, extra = fields.extra;
    header.time = fields.time;
    header.os = 3; // Unix, as gzip on this system writes
    header.name = name.empty() ? Z_NULL : reinterpret_cast<Bytef*>(name.data());
    header.comment = comment.empty() ? Z_NULL : reinterpret_cast<Bytef*>(comment.data());
    header.extra = extra.empty() ? Z_NULL : reinterpret_cast<Bytef*>(extra.data());
    header.extra_len = static_cast<uInt>(extra.size());
    header.hcrc = fields.headerCrc ? 1 : 0;
    EXPECT_EQ(deflateSetHeader(&zs, &header), Z_OK);
    return DeflateAll(zs, bytes, 64 + name.size() + comment.size() + extra.size());
}

} // namespace testsupport
