// A C stream that writes into memory, so the settings writers (which take a FILE*) can build a
// whole project text before anything touches the disk.
#pragma once
#include <cstdio>
#include <string>

class MemoryFile {
public:
    // `expectedSize`, when known, is reserved at once, so the text is not copied as it grows.
    explicit MemoryFile(size_t expectedSize = 0);
    ~MemoryFile();
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    // nullptr when the stream could not be made; the writers then fail like on a full disk.
    std::FILE* File() const { return file_; }
    // Everything written so far. False when the stream is missing or a write failed.
    bool Contents(std::string& out);
    // As Contents, but hands the bytes over (no copy) and leaves the stream empty.
    bool Take(std::string& out);

private:
    static ssize_t Write(void* cookie, const char* bytes, size_t count);
    bool Flushed();

    std::string bytes_;
    std::FILE* file_ = nullptr;
};
