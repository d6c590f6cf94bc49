// Where the committed project fixtures are, and small helpers shared by the project tests.
#pragma once
#include <filesystem>
#include <string>

#include "tests/support/gzip_test_support.h"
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
