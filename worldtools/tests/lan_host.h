// What the LAN tests share: running code inside a computer's host, and a
// LAN taken down when the test process ends, however it ends.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <exception>
#include <filesystem>
#include <functional>
#include <string>

#include "worldtools/lan.h"

namespace tvm::test {

struct HostRun {
    std::string out;  // what the body returned, or the exception's text
    int status = -1;  // the child's wait status: 0 when it ended cleanly
};

// Runs `body` in a child inside the network namespace `ns` (a namespace is
// the thread's, so a child). With `runSamba`, the child gets a /run/samba of
// its own there: libsmbclient keeps the names it resolved in
// /run/samba/gencache.tdb for every process of the machine, and the LANs of
// other worlds (other tests) number the same names otherwise. `closeInChild`
// is closed in the child (a descriptor it must not hold); `alarmSeconds`
// bounds the child. Exit status 3: the namespace could not be entered; 4:
// the private /run/samba could not be mounted.
inline HostRun runInHost(const std::string& ns, const std::function<std::string()>& body,
                         const std::filesystem::path& runSamba = {}, int closeInChild = -1, unsigned alarmSeconds = 0) {
    HostRun r;
    int fds[2];
    if (::pipe(fds) != 0) return {"pipe failed", -1};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        if (closeInChild >= 0) ::close(closeInChild);
        if (alarmSeconds) ::alarm(alarmSeconds);
        std::string out;
        try {
            const int nsFd = ::open(("/run/netns/" + ns).c_str(), O_RDONLY);
            if (nsFd < 0 || ::setns(nsFd, CLONE_NEWNET) != 0) ::_exit(3);
            if (!runSamba.empty()) {
                std::filesystem::create_directories(runSamba);
                std::filesystem::create_directories("/run/samba");
                if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                    ::mount(runSamba.c_str(), "/run/samba", nullptr, MS_BIND, nullptr) != 0)
                    ::_exit(4);
            }
            out = body();
        } catch (const std::exception& e) {
            out = std::string("exception: ") + e.what() + "\n";
        }
        (void)!::write(fds[1], out.data(), out.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) r.out.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    ::waitpid(pid, &r.status, 0);
    return r;
}

// A child that takes the LAN of `root` down when this process ends, however
// it ends (it waits on a pipe only this process holds), or when stopped.
class LanDownAtExit {
public:
    explicit LanDownAtExit(std::filesystem::path root) : root_(std::move(root)) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[1]);
            char c;
            while (::read(fds[0], &c, 1) > 0) {
            }
            try {
                worldtools::lanDown(root_);
            } catch (...) {
            }
            ::_exit(0);
        }
        ::close(fds[0]);
        pipe_ = fds[1];
    }
    ~LanDownAtExit() { stop(); }
    LanDownAtExit(const LanDownAtExit&) = delete;
    LanDownAtExit& operator=(const LanDownAtExit&) = delete;
    // Takes the LAN down now (if it is still up) and ends the child.
    void stop() {
        if (pid_ <= 0) return;
        ::close(pipe_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    // For a child of the test that is not to keep the guard waiting.
    int pipe() const { return pipe_; }

private:
    std::filesystem::path root_;
    pid_t pid_ = -1;
    int pipe_ = -1;
};

}  // namespace tvm::test
