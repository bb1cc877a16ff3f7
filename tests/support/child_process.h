// Running a piece of a test in a child process, for the cases that may block,
// be killed or change process limits.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace tvm::test {

// Runs `body` in a child process and returns its exit status (3 when it
// threw), or 128 + the signal that ended it. With `seconds` above 0 the child
// gets an alarm: a body that blocks ends with 128 + SIGALRM.
inline int inChild(const std::function<int()>& body, unsigned seconds = 0) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (seconds > 0) ::alarm(seconds);
        int rc = 1;
        try {
            rc = body();
        } catch (...) {
            rc = 3;
        }
        ::_exit(rc);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace tvm::test
