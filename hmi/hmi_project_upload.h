// Fetching a panel's own project file from the HMI over the RPC link: the password check, the
// project name, length and 512-byte chunks with their per-chunk scrambling undone.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

// Messages of the upload, kept as the panels' users know them.
inline constexpr std::string_view kUploadConnectFailText = "Connect Fail !  Please check wire and re-connect !";
inline constexpr std::string_view kUploadFailText = "QZM upload fail ...\n";
inline constexpr std::string_view kUploadEmptyText = "QZM length is 0 ...\n";
inline constexpr std::string_view kUploadCaption = "Korvex";
inline constexpr std::string_view kPasswordFailText = "HMI password input fail";
inline constexpr std::string_view kPasswordConnectFailText = "Can't connect to HMI";

// Bytes of one chunk request.
inline constexpr uint32_t kUploadChunkSize = 512;
// A project larger than this is not a panel project (the panel's own memory holds far less).
inline constexpr uint32_t kMaxUploadBytes = 64u << 20;
// How often a chunk whose reply has the wrong length is asked for again before giving up.
inline constexpr int kUploadChunkRetries = 3;
// The new node's name holds at most this many characters.
inline constexpr size_t kUploadNameMax = 32;

// Undoes the scrambling of one chunk reply in place: `length` is 4 key bytes plus the chunk.
// Lengths below 5 are left alone.
void UnscrambleUploadChunk(uint8_t* bytes, size_t length);

enum class UploadResult {
    kOk,
    kConnectFailed,  // no connection (message shown)
    kLoginRefused,   // the password was refused or the log-in got no answer
    kLengthFailed,   // the length request failed or gave a length over kMaxUploadBytes (message shown)
    kEmptyProject,   // the panel said its project has 0 bytes (message shown)
    kChunkFailed,    // a chunk request failed, or kept coming back with the wrong length
    kWriteFailed,    // the target file could not be written
};

// The password check of the upload's password dialog: connects, logs in, closes. Shows no
// message; the dialog says "Can't connect to HMI" / "HMI password input fail".
UploadResult CheckUploadPassword(const std::string& ip, uint16_t port, const std::string& password);

// Connects to the HMI, logs in with the password, asks for the project's name (57), its length
// (27) and its bytes in chunks (29), writes them to `target` (a new file in place of any of that
// name) and closes (16). `projectName` gets the panel's name for the project, at most
// kUploadNameMax characters, when the panel gives one. On failure the target is removed and the
// connection dropped; the messages are those of the result.
UploadResult UploadHmiProjectFile(const std::string& ip, uint16_t port, const std::string& password,
                                  const std::filesystem::path& target, std::string& projectName);
