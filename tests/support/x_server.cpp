// Xvfb and openbox for the display tests, started and ended by the test.
#include "support/x_server.h"

#include <fcntl.h>
#include <unistd.h>

namespace veltrane::tests {

namespace {

ChildProcess::Options quiet_unless_logged(const std::optional<std::filesystem::path>& log)
{
    ChildProcess::Options options;
    options.output_file = log ? *log : std::filesystem::path("/dev/null");
    return options;
}

} // namespace

bool installed(const std::string& program) { return find_program(program).has_value(); }

XServer::~XServer() { stop(); }

bool XServer::start(const std::vector<std::string>& options, const std::optional<std::filesystem::path>& log,
                    const std::string& size)
{
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0)
        return false;
    // -displayfd: the server picks a free display and tells us which.
    std::vector<std::string> args { "Xvfb", "-displayfd", "3", "-screen", "0", size + "x24", "-nolisten", "tcp" };
    args.insert(args.end(), options.begin(), options.end());
    ChildProcess::Options spawn = quiet_unless_logged(log);
    spawn.pass_fd = ready[1];
    server_ = std::make_unique<ChildProcess>(args, spawn);
    close(ready[1]);
    // The server writes its display number once it accepts connections, and
    // the newline in a write of its own; it dies when the pipe has no reader
    // left for that, so the pipe stays open until the whole line is in. It
    // closes without a line when the server fails.
    std::string unread;
    std::optional<std::string> number = read_line_from(ready[0], unread, 20s);
    close(ready[0]);
    if (!number || number->empty()) {
        failure_ = !server_->started() ? "it could not be run"
                   : server_->alive()  ? "it gave no display number in 20 s"
                                       : "it ended";
        server_.reset();
        return false;
    }
    failure_.clear();
    name_ = ":" + *number;
    return true;
}

bool XServer::start_window_manager(const std::optional<std::filesystem::path>& log,
                                   const std::optional<std::filesystem::path>& config)
{
    if (!server_)
        return false;
    ChildProcess::Options options = quiet_unless_logged(log);
    options.environment = { { "DISPLAY", name_ } };
    std::vector<std::string> argv { "openbox", "--sm-disable" };
    if (config)
        argv.insert(argv.end(), { "--config-file", config->string() });
    window_manager_ = std::make_unique<ChildProcess>(argv, options);
    if (!window_manager_->started())
        window_manager_.reset();
    return window_manager_ != nullptr;
}

void XServer::stop()
{
    window_manager_.reset();
    server_.reset();
}

} // namespace veltrane::tests
