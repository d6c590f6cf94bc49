// A library whose loading alone leaves a mark: its constructor creates the file that
// TELVIUM_LOAD_MARKER names. A test offers its path wherever a library could be loaded and then
// looks for the mark.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

__attribute__((constructor)) static void LeaveMark()
{
    const char* path = std::getenv("TELVIUM_LOAD_MARKER");
    if (!path)
        return;
    const int fd = open(path, O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0)
        close(fd);
}

// The entry point a SQLite extension of this name is looked up by: loading then succeeds, so
// the loader leaves no error text behind.
extern "C" int sqlite3_loadmarker_init(void* /*db*/, char** /*error*/, const void* /*api*/)
{
    return 0;
}
