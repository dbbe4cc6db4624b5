// Xvfb and openbox for the display tests, started and ended by the test.
#include "support/x_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace veltrane::tests {

namespace {

// Forks and runs argv with stdout and stderr discarded and DISPLAY set when
// display is not empty; keep_fd stays open across the exec.
pid_t spawn(const std::vector<std::string>& args, const std::string& display, int keep_fd = -1)
{
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    if (keep_fd >= 0)
        fcntl(keep_fd, F_SETFD, 0);
    if (!display.empty())
        setenv("DISPLAY", display.c_str(), 1);
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

void end(pid_t& pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
}

} // namespace

bool installed(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        std::error_code ignored;
        if (!dir.empty() && std::filesystem::exists(std::filesystem::path(dir) / program, ignored))
            return true;
    }
    return false;
}

XServer::~XServer() { stop(); }

bool XServer::start(const std::vector<std::string>& options)
{
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0)
        return false;
    std::vector<std::string> args { "Xvfb", "-displayfd", std::to_string(ready[1]), "-screen", "0", "1024x768x24",
                                    "-nolisten", "tcp" };
    args.insert(args.end(), options.begin(), options.end());
    server_ = spawn(args, "", ready[1]);
    close(ready[1]);
    // The server writes its display number once it accepts connections, and
    // the pipe closes without one when it fails.
    std::string number;
    pollfd readable { ready[0], POLLIN, 0 };
    while (poll(&readable, 1, 10000) > 0) {
        char c = 0;
        if (read(ready[0], &c, 1) != 1 || c == '\n')
            break;
        number.push_back(c);
    }
    close(ready[0]);
    if (number.empty()) {
        end(server_);
        return false;
    }
    name_ = ":" + number;
    return true;
}

bool XServer::start_window_manager()
{
    if (server_ <= 0)
        return false;
    window_manager_ = spawn({ "openbox", "--sm-disable" }, name_);
    return window_manager_ > 0;
}

void XServer::stop()
{
    end(window_manager_);
    end(server_);
}

} // namespace veltrane::tests
