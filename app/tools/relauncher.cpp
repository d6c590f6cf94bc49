// Starts the program again after a language change: waits until the old process has ended, then
// runs the given program with its arguments.
//   Relauncher <old pid> <program> [arguments...]
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: Relauncher <old pid> <program> [arguments...]\n");
        return 2;
    }
    char* end = nullptr;
    const long pid = std::strtol(argv[1], &end, 10);
    if (!end || *end != '\0' || pid <= 0) {
        std::fprintf(stderr, "Relauncher: bad process id %s\n", argv[1]);
        return 2;
    }
    // A pidfd becomes readable when the process ends; no polling on a timer.
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    if (fd >= 0) {
        pollfd waitFor{fd, POLLIN, 0};
        while (poll(&waitFor, 1, -1) < 0 && errno == EINTR) {
        }
        close(fd);
    }
    // ESRCH from pidfd_open: the old process has already gone.
    execv(argv[2], argv + 2);
    std::perror("Relauncher: exec");
    return 1;
}
