// A C stream that writes into memory, so the settings writers (which take a FILE*) can build a
// whole project text before anything touches the disk.
#pragma once
#include <cstdio>
#include <string>

class MemoryFile {
public:
    MemoryFile();
    ~MemoryFile();
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    // nullptr when the stream could not be made; the writers then fail like on a full disk.
    std::FILE* File() const { return file_; }
    // Everything written so far. False when the stream is missing or a write failed.
    bool Contents(std::string& out);

private:
    std::FILE* file_ = nullptr;
    char* buffer_ = nullptr;
    size_t size_ = 0;
};
