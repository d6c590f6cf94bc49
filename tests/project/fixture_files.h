// Where the committed project fixtures are, and small helpers shared by the project tests.
#pragma once
#include <filesystem>
#include <string>
#include <zlib.h>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

inline std::filesystem::path FixturePath(const std::string& name)
{
    return std::filesystem::path(TELVIUM_FIXTURE_DIR) / name;
}

// The bytes of a fixture; an empty text when it is missing (the tests then fail on content).
inline std::string FixtureBytes(const std::string& name)
{
    return testsupport::ReadFile(FixturePath(name));
}

// Plain zlib gzip of any bytes, for payloads our writer would never make.
inline std::string GzipOf(const std::string& bytes)
{
    z_stream zs{};
    EXPECT_EQ(deflateInit2(&zs, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&zs, static_cast<uLong>(bytes.size())) + 32, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    zs.avail_in = static_cast<uInt>(bytes.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    out.resize(out.size() - zs.avail_out);
    deflateEnd(&zs);
    return out;
}
