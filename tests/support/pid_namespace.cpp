// PID namespaces for tests.
#include "support/pid_namespace.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sched.h>

namespace veltrane::tests {

namespace {

void send_report(int fd, const std::string& text) { (void)!write(fd, text.data(), text.size()); }

} // namespace

std::string run_in_pid_namespace(const std::function<std::string()>& scenario)
{
    if (geteuid() != 0)
        return "SKIP needs root for a PID namespace of its own";
    int report[2];
    if (pipe(report) != 0)
        return "pipe failed";
    std::fflush(nullptr);
    pid_t outer = fork();
    if (outer == 0) {
        close(report[0]);
        if (unshare(CLONE_NEWPID | CLONE_NEWNS) != 0) {
            send_report(report[1], std::string("SKIP unshare refused: ") + strerror(errno));
            _exit(0);
        }
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            send_report(report[1], std::string("SKIP making / private: ") + strerror(errno));
            _exit(0);
        }
        pid_t init = fork();
        if (init == 0) {
            std::string result;
            if (mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
                result = std::string("SKIP mounting a proc for the namespace: ") + strerror(errno);
            } else {
                try {
                    result = scenario();
                } catch (const std::exception& error) {
                    result = error.what();
                }
            }
            send_report(report[1], result);
            std::fflush(nullptr);
            _exit(0);
        }
        int status = 0;
        waitpid(init, &status, 0);
        if (!WIFEXITED(status))
            send_report(report[1], "the namespace's init died");
        _exit(0);
    }
    close(report[1]);
    std::string text;
    char buffer[256];
    for (ssize_t count; (count = read(report[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(count));
    close(report[0]);
    waitpid(outer, nullptr, 0);
    return text;
}

std::string run_test_body_in_pid_namespace(const std::function<void()>& body)
{
    return run_in_pid_namespace([&] {
        body();
        return ::testing::Test::HasFailure() ? std::string("failed inside the namespace (see above)") : std::string();
    });
}

} // namespace veltrane::tests
