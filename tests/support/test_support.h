// Shared helpers of the test executables: temp folders, free loopback ports, file reads.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

namespace testsupport {

// A fresh folder removed when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// The per-process folder that HOME, XDG_DATA_HOME, XDG_CONFIG_HOME and the ODBC variables
// point at (set up before any test runs).
const std::filesystem::path& ProcessHome();

// The build's program folder (bin/ with Controller/ and the driver modules).
std::filesystem::path BinDir();

// A TCP port on 127.0.0.1 that was free a moment ago.
uint16_t FreeTcpPort();
uint16_t FreeUdpPort();

std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& bytes);

} // namespace testsupport
