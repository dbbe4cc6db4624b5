// The end-to-end harness: the X server and window manager, the test client,
// the program and its automation channel.
#include "support/e2e_session.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

namespace veltrane::tests {

namespace fs = std::filesystem;

// Sets up and talks to everything one end-to-end test runs. The display name is settled first, by
// starting a server or naming one, because the tools, the client and a program on X all get it
// through their environment. Starting the server, window manager or client means waiting for a
// sign that it really works, and failures carry the logs from the scratch folder. The program
// receives a socket path in its environment; the channel retries that path until it connects, then
// exchanges one line for one line. Questions about windows take a new snapshot each time.
bool Automation::connect(const fs::path& socket, Clock::duration timeout)
{
    return eventually(
        [&] {
            // Each try uses a new socket, and one that failed to connect is closed before the
            // next.
            int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                ::close(fd);
                return false;
            }
            // Limits each recv() to 10 seconds, so a program that hangs makes ask() return null
            // instead of blocking the test.
            timeval wait { 10, 0 };
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
            fd_ = fd;
            return true;
        },
        timeout);
}

Automation::~Automation()
{
    if (fd_ >= 0)
        ::close(fd_);
}

Json Automation::ask(const std::string& command)
{
    // Without a connection, and on any failure below, the answer is null; its members read as null
    // too, so callers can index it without a check.
    if (fd_ < 0)
        return Json {};
    std::string line = command + "\n";
    // MSG_NOSIGNAL turns writing to a program that has ended into an error here; otherwise SIGPIPE
    // could end the test process.
    if (::send(fd_, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size()))
        return Json {};
    for (;;) {
        // An answer may arrive in several pieces. Bytes after the newline stay in buffered_ for
        // the next call.
        if (size_t end = buffered_.find('\n'); end != std::string::npos) {
            std::string answer = buffered_.substr(0, end);
            buffered_.erase(0, end + 1);
            return Json::parse(answer).value_or(Json {});
        }
        char chunk[65536];
        ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
        // Zero means the program closed the channel; a negative result is an error or the receive
        // timeout.
        if (got <= 0)
            return Json {};
        buffered_.append(chunk, static_cast<size_t>(got));
    }
}

Program::Program(std::unique_ptr<ChildProcess> process, fs::path socket, fs::path output)
    : process_(std::move(process)),
      socket_(std::move(socket)),
      output_(std::move(output))
{
}

std::string Program::output() const { return read_file(output_); }

namespace {

const Json* find_in(const Json& windows, const std::function<bool(const Json&)>& wanted)
{
    // Parents are tested before their children, and visibility plays no part. The result points
    // into the answer passed in.
    for (const Json& window : windows.items()) {
        if (wanted(window))
            return &window;
        if (const Json* found = find_in(window["children"], wanted))
            return found;
    }
    return nullptr;
}

} // namespace

Json Program::list()
{
    Json windows = this->windows();
    const Json* found = find_in(windows, [](const Json& window) { return window["class"].string() == "SysListView32"; });
    // Copied, because found points into the local snapshot. A null list has no rows, so
    // row_texts() then returns nothing.
    return found ? *found : Json {};
}

std::vector<std::string> Program::row_texts()
{
    std::vector<std::string> texts;
    Json shown = list();
    for (const Json& row : shown["rows"].items())
        texts.push_back(row["text"].string());
    return texts;
}

Json Program::main_window()
{
    Json windows = this->windows();
    // Top-level windows only; children are not searched.
    for (const Json& window : windows.items()) {
        if (window["class"].string() == "VLT" && window["title"].string() == "Veltrane")
            return window;
    }
    return Json {};
}

Session::Session() : scratch_("veltrane-e2e-") {}

// Runs before the members are destroyed, so the scratch folder still exists while the server
// stops.
Session::~Session() { stop_x_server(); }

bool Session::start_x_server(std::string& why_not, const std::string& size, const std::vector<std::string>& server_options)
{
    if (!find_program("Xvfb")) {
        why_not = "Xvfb is not installed";
        return false;
    }
    // Without -noreset the server resets itself whenever its last client leaves, which each short
    // xprop run could be.
    std::vector<std::string> options { "-noreset" };
    options.insert(options.end(), server_options.begin(), server_options.end());
    if (!x_server_.start(options, scratch() / "xvfb.log", size)) {
        why_not = "Xvfb did not start (" + x_server_.failure() + "); its log: " + read_file(scratch() / "xvfb.log");
        return false;
    }
    // Must be set before the first x_tool() call, which passes it on as DISPLAY.
    display_ = x_server_.name();
    fs::path errors = scratch() / "xprop.log";
    CommandResult last;
    bool answers = eventually(
        [&] {
            std::error_code ignored;
            // Removed before each try, so the failure message shows only the last try's errors.
            fs::remove(errors, ignored);
            last = x_tool({ "xprop", "-root", "-len", "1", "_NET_SUPPORTED" }, 5s, errors);
            return last.status == 0;
        },
        15s);
    if (!answers) {
        why_not = "Xvfb on " + display_ + " does not answer (it " + (x_server_.running() ? "runs" : "ended") +
                  "); xprop exited " + std::to_string(last.status) + ": " + last.output + read_file(errors) +
                  "; Xvfb's log: " + read_file(scratch() / "xvfb.log");
        return false;
    }
    return true;
}

void Session::stop_x_server()
{
    x_server_.stop();
    if (silent_server_ >= 0)
        ::close(silent_server_);
    // Keeps a second call, such as the destructor's, from closing the same number again. display_
    // keeps its name, so later tools still aim at the ended server.
    silent_server_ = -1;
}

bool Session::start_silent_x_server(std::string& why_not)
{
    // The namespace has a socket folder of its own, so any number is free.
    constexpr const char* kNumber = "77";
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "/tmp/.X11-unix/X%s", kNumber);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Nothing ever accepts: the kernel completes connections into the backlog, and the client
    // waits for a reply to its greeting. The bound path is what ":77" stands for.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0) {
        // errno is read before close() can change it.
        why_not = std::string("no socket for a silent display: ") + std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    silent_server_ = fd;
    display_ = std::string(":") + kNumber;
    return true;
}

bool Session::start_window_manager(std::string& why_not, const std::optional<fs::path>& config)
{
    if (!find_program("openbox")) {
        why_not = "openbox is not installed";
        return false;
    }
    x_server_.start_window_manager(scratch() / "openbox.log", config);
    bool up = eventually(
        [&] {
            CommandResult check = x_tool({ "xprop", "-root", "_NET_SUPPORTING_WM_CHECK" }, 2s);
            // The text decides, not the exit status: xprop prints a window id only once a window
            // manager has set the property.
            return check.output.find("window id") != std::string::npos;
        },
        10s);
    if (!up)
        why_not = "openbox did not come up: " + read_file(scratch() / "openbox.log");
    return up;
}

std::optional<XClient> Session::start_client(const std::vector<std::string>& arguments)
{
    // An empty path means that the client was not built.
    if (!*VELTRANE_X_TEST_CLIENT) {
        ADD_FAILURE() << "the test client is built only with the X11 display";
        return std::nullopt;
    }
    // The order is prefix, program, arguments, so a prefix can be a command that runs the rest.
    std::vector<std::string> argv = client_prefix_;
    argv.push_back(client_program_.empty() ? VELTRANE_X_TEST_CLIENT : client_program_);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ChildProcess::Options options;
    options.environment = { { "DISPLAY", display_ } };
    options.capture_stdout = true;
    options.output_file = scratch() / "client.log";
    XClient client { std::make_unique<ChildProcess>(argv, options), {} };
    // The 20 seconds apply to each line, not to the whole start. Leaving the loop means "ready"
    // never came.
    while (std::optional<std::string> line = client.process->read_line(20s)) {
        if (*line == "ready")
            return client;
        std::istringstream words(*line);
        std::string word, name, id;
        // "window main 0x400001" fills all three words. "serving 123" fails on the third, but name
        // already holds 123 for the branch below.
        if (words >> word >> name >> id && word == "window")
            client.windows[name] = id;
        else if (word == "serving")
            client.serving = static_cast<pid_t>(std::atoi(name.c_str()));
    }
    ADD_FAILURE() << "the test client did not get its windows mapped on " << display_ << ": "
                  << read_file(scratch() / "client.log") << "\nwindow manager: " << read_file(scratch() / "openbox.log")
                  << "\nwindows: " << x_tool({ "xwininfo", "-root", "-tree" }).output;
    return std::nullopt;
}

std::unique_ptr<Program> Session::start_program(Screen screen, bool connect, const std::map<std::string, std::string>& environment)
{
    // The number gives each program of a session its own socket and log.
    int run = ++programs_started_;
    fs::path socket = scratch() / ("automation-" + std::to_string(run));
    fs::path output = scratch() / ("veltrane-" + std::to_string(run) + ".log");
    ChildProcess::Options options;
    options.environment = environment;
    // Set after the caller's variables are copied, so these values win over the caller's.
    options.environment["VELTRANE_AUTOMATION"] = socket.string();
    if (screen == Screen::X)
        options.environment["DISPLAY"] = display_;
    if (screen == Screen::Headless)
        options.environment["VELTRANE_DISPLAY"] = "headless";
    options.unset = { "WAYLAND_DISPLAY" };
    // The desktop's own buses stay out of the test's: only a test that
    // gives the program a bus has it on one.
    for (const char* bus : { "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS" }) {
        if (!environment.count(bus))
            options.unset.push_back(bus);
    }
    if (screen == Screen::WaylandOnly)
        options.environment["WAYLAND_DISPLAY"] = "wayland-0";
    options.output_file = output;
    auto program = std::make_unique<Program>(
        std::make_unique<ChildProcess>(std::vector<std::string> { VELTRANE_BINARY }, options), socket, output);
    // The failure is recorded but does not end the test; the program is returned all the same.
    if (connect && !program->connect())
        ADD_FAILURE() << "the program's automation channel did not answer; it said: " << program->output();
    return program;
}

CommandResult Session::x_tool(const std::vector<std::string>& argv, Clock::duration timeout,
                              const std::optional<fs::path>& errors)
{
    // Only DISPLAY is named here, so the tool works on whatever display the session last settled
    // on.
    return run_command(argv, { { "DISPLAY", display_ } }, timeout, errors);
}

std::string Session::active_window()
{
    CommandResult result = has_window_manager() ? x_tool({ "xdotool", "getactivewindow" }) : x_tool({ "xdotool", "getwindowfocus" });
    if (result.status != 0)
        return "";
    // Turns xdotool's decimal id into the form used for window ids elsewhere: 4194305 becomes
    // "0x400001".
    return hex_id(std::strtoll(result.output.c_str(), nullptr, 10));
}

bool x_tools_missing(std::string& which)
{
    if (!*VELTRANE_X_TEST_CLIENT) {
        which = "built without the X11 display";
        return true;
    }
    // Stops at the first missing tool and names only that one. openbox is not asked for here, as
    // start_window_manager() reports its absence itself.
    for (const char* tool : { "Xvfb", "xdotool", "xprop" }) {
        if (!find_program(tool)) {
            which = std::string(tool) + " is not installed";
            return true;
        }
    }
    return false;
}

std::string hex_id(long long id)
{
    // Room enough: "0x", at most 16 digits and the closing null take 19 bytes.
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx", id);
    return text;
}

} // namespace veltrane::tests
