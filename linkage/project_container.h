// The container of .tdx projects and HMI project files: XOR-scrambled settings text behind a magic
// text and its length, gzip-compressed, optionally after a bitmap preview. Works in memory; the
// file wrappers read and write whole files.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/file_helpers.h"

// Head of every project payload we write (37 bytes: "V1010", one TAB, three blanks; no NUL).
inline constexpr std::string_view kVersionedMagic{"Tovra-HMI Screen Editor QZM V1010\t   ", 37};
// Head of older HMI project payloads (38 bytes); read like the versioned one.
inline constexpr std::string_view kCompressedMagic{"Tovra-HMI Screen Editor Compressed QZM", 38};
inline constexpr unsigned char kScrambleKey = 0x5C;
// Bound of an unpacked payload: far above any real project, low enough that a crafted stream
// cannot exhaust memory.
inline constexpr size_t kMaxPayloadSize = size_t{256} << 20;

// XORs every byte with kScrambleKey in place; the same call undoes it.
void ScrambleText(std::string& bytes);

// Builds the gzip stream (deflate level 6, no stored file name) of: the magic's bytes, the extra
// block, the content's length as u32 little-endian, the content. Returns the stream's size, 0
// when zlib fails or the content does not fit a u32 length.
size_t CompressProjectPayload(std::string_view content, std::string& gzip,
                              std::string_view magic = kVersionedMagic, std::string_view extra = {});

// Inflates a whole gzip stream (members back to back; bytes after the last member that do not
// start another member are ignored) and takes the content behind `magic` (or the compressed
// magic) and the length. 1 and `content`, else 0 with `content` untouched: a header or deflate
// error, a stream without its trailer (CRC and size), a payload over kMaxPayloadSize, an unknown
// magic, or a length running past the end. Bytes after `length` are not content.
int DecompressProjectPayload(std::string_view gzip, std::string& content,
                             std::string_view magic = kVersionedMagic);

// From the bytes of a whole file to the (still scrambled) content: skips a "BM" bitmap preview,
// requires a gzip stream (1F 8B 08, with or without the optional header fields: name, comment,
// extra field, header CRC) where the container starts, and unpacks it with the versioned magic.
// A plain, uncompressed payload (even one that starts with a magic) is refused.
int UnpackProjectFile(std::string_view fileBytes, std::string& content);

// Index of the first place at or after `start` and below `length` (clamped to the buffer) where
// `text` stands whole inside the buffer; -1 when none, for a length of 0 or less, or an empty text.
int FindInBuffer(std::string_view bytes, std::string_view text, int start, int length);

// Reads the file whole, unpacks and unscrambles it: 1 and the plain settings text, else 0 and
// `text` untouched. With `reportFileErrors` a file that cannot be opened or read shows the file
// routines' error box. `problem`, when given, gets the reason of a failure in words for the log.
int ReadProjectFile(const std::filesystem::path& path, std::string& text, bool reportFileErrors = true,
                    std::string* problem = nullptr);

// Scrambles and packs the plain settings text and puts it at `path` through a temporary file in
// the same folder that is renamed over the target, so a failure anywhere leaves the old file as
// it was. An existing target keeps its permission bits. A link is followed to its file, and a
// folder that takes no new file gets the file written in place (ReplaceFileContents; `how`
// says which happened). 1 / 0; with `reportFileErrors` a file that cannot be created or written
// shows the error box.
int WriteProjectFile(const std::filesystem::path& path, std::string_view text,
                     std::string_view magic = kVersionedMagic, bool reportFileErrors = true,
                     FileReplacement* how = nullptr);
