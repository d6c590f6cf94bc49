#include "core/memory_file.h"

#include <new>

namespace {

// The stream's own buffer: large enough that a project text reaches the string in few pieces.
constexpr size_t kStreamBuffer = 64 * 1024;

} // namespace

MemoryFile::MemoryFile(size_t expectedSize)
{
    try {
        bytes_.reserve(expectedSize);
    } catch (const std::bad_alloc&) {
        // only a hint: the text grows as it is written
    }
    const cookie_io_functions_t functions{nullptr, &MemoryFile::Write, nullptr, nullptr};
    file_ = fopencookie(this, "w", functions);
    if (file_)
        std::setvbuf(file_, nullptr, _IOFBF, kStreamBuffer);
}

MemoryFile::~MemoryFile()
{
    if (file_)
        std::fclose(file_);
}

ssize_t MemoryFile::Write(void* cookie, const char* bytes, size_t count)
{
    try {
        static_cast<MemoryFile*>(cookie)->bytes_.append(bytes, count);
    } catch (const std::bad_alloc&) {
        return 0; // the stream's error, as memory running out was for the memory stream
    }
    return static_cast<ssize_t>(count);
}

bool MemoryFile::Flushed()
{
    return file_ && std::fflush(file_) == 0 && !std::ferror(file_);
}

bool MemoryFile::Contents(std::string& out)
{
    if (!Flushed())
        return false;
    out = bytes_;
    return true;
}

bool MemoryFile::Take(std::string& out)
{
    if (!Flushed())
        return false;
    out.swap(bytes_);
    bytes_.clear();
    return true;
}
