#include "core/memory_file.h"

#include <cstdlib>

MemoryFile::MemoryFile() : file_(open_memstream(&buffer_, &size_)) {}

MemoryFile::~MemoryFile()
{
    if (file_)
        std::fclose(file_);
    std::free(buffer_);
}

bool MemoryFile::Contents(std::string& out)
{
    if (!file_ || std::fflush(file_) != 0 || std::ferror(file_))
        return false;
    out.assign(buffer_ ? buffer_ : "", size_);
    return true;
}
