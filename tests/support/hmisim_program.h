// The hmisim program started as a process of its own, with its standard output and error on a
// pipe and its standard input the test's to write: a panel a test can stop and continue with
// signals, as a panel that hangs and comes back.
#pragma once
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/support/test_support.h"

extern char** environ;

namespace testsupport {

class HmisimProgram {
public:
    explicit HmisimProgram(const std::vector<std::string>& args)
    {
        const std::string path = (BinDir() / "hmisim").string();
        int fds[2];
        int input[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        if (::pipe2(input, O_CLOEXEC) != 0) {
            ::close(fds[0]);
            ::close(fds[1]);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
        // Standard input is the test's to write, never the terminal's.
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        std::vector<char*> argv = {const_cast<char*>(path.c_str())};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        ::close(input[0]);
        out_ = fds[0];
        in_ = input[1];
    }
    ~HmisimProgram()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0)
            ::close(out_);
        if (in_ >= 0)
            ::close(in_);
    }
    // Writes to the program's standard input.
    bool Input(const std::string& text)
    {
        return ::write(in_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }
    bool Started() const { return pid_ > 0; }
    // Output up to and including the first line holding `text`, or all of it at its end.
    std::string ReadUntil(const std::string& text, int ms = 10000)
    {
        std::string got;
        for (;;) {
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, ms) <= 0)
                return got;
            char buf[256];
            const ssize_t n = ::read(out_, buf, sizeof buf);
            if (n <= 0)
                return got;
            got.append(buf, static_cast<size_t>(n));
            const auto at = got.find(text);
            if (at != std::string::npos && got.find('\n', at) != std::string::npos)
                return got;
        }
    }
    // The exit code once it has ended.
    int Wait()
    {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void Terminate() { ::kill(pid_, SIGTERM); }
    // Stops the process (SIGSTOP): once this returns it answers nothing, until Continue. The
    // stop is waited for: a request sent right after the signal would otherwise still be answered.
    bool Stop()
    {
        int status = 0;
        return pid_ > 0 && ::kill(pid_, SIGSTOP) == 0 && ::waitpid(pid_, &status, WUNTRACED) == pid_ &&
               WIFSTOPPED(status);
    }
    bool Continue()
    {
        int status = 0;
        return pid_ > 0 && ::kill(pid_, SIGCONT) == 0 && ::waitpid(pid_, &status, WCONTINUED) == pid_ &&
               WIFCONTINUED(status);
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    int in_ = -1;
};

} // namespace testsupport
