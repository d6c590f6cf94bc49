// Test entry point: every test process gets its own HOME, data and ODBC folders.
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>

#include "platform/folders.h"
#include "tests/support/test_support.h"

int main(int argc, char** argv)
{
    const std::string home = testsupport::ProcessHome().string();
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("ODBCSYSINI", home.c_str(), 1);
    setenv("ODBCINI", (home + "/odbc.ini").c_str(), 1);
    if (const char* bin = std::getenv("TELVIUM_BIN_DIR"))
        platform::SetProgramFolder(bin);
    // ThreadSanitizer starts a thread of its own with the first thread a process makes: made
    // here, it is there before any test counts the process's threads to compare them later.
    std::thread([] {}).join();
    // Its descriptor is there before any test counts the process's descriptors.
    testsupport::OpenPortClaims();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
