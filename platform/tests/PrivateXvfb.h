// A private Xvfb for the tests that need a real X server.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

namespace test_support {

// An Xvfb on a free display number, stopped with the test. Xvfb's -displayfd
// hands out numbers already in use when TCP is off, so, as tests/e2e/xdisplay.py
// does, each number is claimed with a lock of ours first and the server is ours
// once Xvfb's own lock names it.
class PrivateXvfb {
public:
    // screen: Xvfb's -screen argument (WIDTHxHEIGHTxDEPTH); withoutShm: the
    // server without MIT-SHM, as a remote display is.
    explicit PrivateXvfb(const char* screen = "320x240x24", bool withoutShm = false) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (int number = 100; number < 500 && std::chrono::steady_clock::now() < deadline;
             ++number) {
            claim = open(("/tmp/.brindlex-X" + std::to_string(number) + ".lock").c_str(),
                         O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (claim < 0) continue;
            if (flock(claim, LOCK_EX | LOCK_NB) != 0) {
                close(claim);
                continue;
            }
            const std::string name = ":" + std::to_string(number);
            process = fork();
            if (process == 0) {
                const int quiet = open("/dev/null", O_WRONLY);
                dup2(quiet, STDERR_FILENO);
                dup2(quiet, STDOUT_FILENO);
                // -noreset: a server that resets when its last client leaves refuses
                // connections for a moment, and the test starts video twice.
                if (withoutShm) {
                    execlp("Xvfb", "Xvfb", name.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
                           "-noreset", "-extension", "MIT-SHM", static_cast<char*>(nullptr));
                } else {
                    execlp("Xvfb", "Xvfb", name.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
                           "-noreset", static_cast<char*>(nullptr));
                }
                _exit(127);
            }
            if (WaitForServer(number, deadline)) {
                display = name;
                return;
            }
            Stop();
        }
    }
    ~PrivateXvfb() { Stop(); }
    PrivateXvfb(const PrivateXvfb&) = delete;
    PrivateXvfb& operator=(const PrivateXvfb&) = delete;

    std::string display;  // empty when Xvfb did not start

private:
    // True once our server holds the number's lock and accepts connections;
    // false if it ended (someone else's server has the number) or time ran out.
    bool WaitForServer(int number, std::chrono::steady_clock::time_point deadline) {
        const std::string lockPath = "/tmp/.X" + std::to_string(number) + "-lock";
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "/tmp/.X11-unix/X%d", number);
        while (process > 0 && std::chrono::steady_clock::now() < deadline) {
            if (waitpid(process, nullptr, WNOHANG) == process) {
                process = -1;  // ended: the number is taken
                return false;
            }
            std::ifstream lock(lockPath);
            long owner = 0;
            if (lock >> owner && owner == process) {
                const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                const bool accepted = connect(probe, reinterpret_cast<const sockaddr*>(&address),
                                              sizeof address) == 0;
                close(probe);
                if (accepted) return true;
            }
            usleep(10000);
        }
        return false;
    }
    void Stop() {
        if (process > 0) {
            kill(process, SIGTERM);
            waitpid(process, nullptr, 0);
            process = -1;
        }
        if (claim >= 0) close(claim);
        claim = -1;
    }

    pid_t process = -1;
    int claim = -1;  // our lock on the display number, held while the server runs
};

}  // namespace test_support
