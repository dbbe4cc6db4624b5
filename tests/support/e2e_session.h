// The harness of the end-to-end tests: each test runs again inside a PID
// namespace of its own, where it starts an X server, a window manager, the
// test client and the real program, talks to the program through its
// automation channel, gives input with xdotool, and tears all of it down.
#pragma once

#include "support/child_process.h"
#include "support/e2e_json.h"
#include "support/pid_namespace.h"
#include "support/x_server.h"

#include <gtest/gtest.h>

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#ifndef VELTRANE_X_TEST_CLIENT
#define VELTRANE_X_TEST_CLIENT "" // built only with the X11 display
#endif

// For a fixture's start_desktop(...), which leaves skip_reason_ set when
// the test cannot run here: skips then, ends the test on a failure.
#define START_DESKTOP(...)                    \
    do {                                      \
        if (!start_desktop(__VA_ARGS__)) {    \
            if (!skip_reason_.empty())        \
                GTEST_SKIP() << skip_reason_; \
            return;                           \
        }                                     \
    } while (0)

namespace veltrane::tests {

// One connection to the program's automation channel.
class Automation {
public:
    bool connect(const std::filesystem::path& socket, Clock::duration timeout);
    ~Automation();
    // The answer, or a null value when the program does not answer.
    Json ask(const std::string& command);

private:
    int fd_ = -1;
    std::string buffered_;
};

// The program under test, with its channel.
class Program {
public:
    Program(std::unique_ptr<ChildProcess> process, std::filesystem::path socket, std::filesystem::path output);
    ChildProcess& process() { return *process_; }
    Automation& automation() { return automation_; }
    bool connect() { return automation_.connect(socket_, 10s); }
    std::string output() const; // what it wrote on stdout and stderr
    Json windows() { return automation_.ask("windows")["windows"]; }
    Json boxes() { return automation_.ask("boxes"); }
    // The program's list control, or null when it has none.
    Json list();
    std::vector<std::string> row_texts();
    // The top-level window of the main window, found by class and title.
    Json main_window();

private:
    std::unique_ptr<ChildProcess> process_;
    std::filesystem::path socket_;
    std::filesystem::path output_;
    Automation automation_;
};

// The windows of one run of the test client.
struct XClient {
    std::unique_ptr<ChildProcess> process;
    std::map<std::string, std::string> windows; // name -> X window id, "0x..."
    pid_t serving = 0; // the process that holds the connection, by its own reckoning
};

// One test's world inside its namespace.
class Session {
public:
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Each says why in why_not when it cannot start what it starts. The
    // server's options are added to those of every test's server.
    bool start_x_server(std::string& why_not, const std::string& size = "1024x768",
                        const std::vector<std::string>& server_options = {});
    // Openbox, with a configuration file of the test's or its own.
    bool start_window_manager(std::string& why_not, const std::optional<std::filesystem::path>& config = {});
    // A display whose socket takes connections and never answers them.
    bool start_silent_x_server(std::string& why_not);
    // Ends the X server (and the window manager), as a crash would.
    void stop_x_server();
    std::string display() const { return display_; }
    // For a server the test started itself: what the program and tools use.
    void use_display(std::string name) { display_ = std::move(name); }
    bool has_window_manager() const { return x_server_.has_window_manager(); }

    // Starts the test client and waits until its windows are mapped.
    std::optional<XClient> start_client(const std::vector<std::string>& arguments);
    // The test client runs as prefix + its command line (as another user, say),
    // from program where given: a copy that user may run.
    void run_clients_through(std::vector<std::string> prefix, std::string program = {})
    {
        client_prefix_ = std::move(prefix);
        client_program_ = std::move(program);
    }

    // None: no display at all; WaylandOnly: a Wayland session without XWayland.
    enum class Screen { X, Headless, None, WaylandOnly };
    // Starts the program; with connect, waits until its channel answers.
    // environment is added to what the program gets.
    std::unique_ptr<Program> start_program(Screen screen, bool connect = true,
                                           const std::map<std::string, std::string>& environment = {});

    // xdotool (or any tool) on the session's display; errors, when given,
    // takes what it writes on stderr.
    CommandResult x_tool(const std::vector<std::string>& argv, Clock::duration timeout = 10s,
                         const std::optional<std::filesystem::path>& errors = std::nullopt);
    // The window the desktop calls active: _NET_ACTIVE_WINDOW under a window
    // manager, the input focus without one. As "0x..." or empty.
    std::string active_window();
    const std::filesystem::path& scratch() const { return scratch_.path(); }

private:
    ScratchDir scratch_; // emptied and removed after everything started in it has ended
    std::string display_;
    XServer x_server_;
    int silent_server_ = -1;
    int programs_started_ = 0;
    std::vector<std::string> client_prefix_;
    std::string client_program_;
};

// The screen as test names and failure messages show it.
inline const char* screen_name(Session::Screen screen)
{
    switch (screen) {
    case Session::Screen::X:
        return "X";
    case Session::Screen::Headless:
        return "Headless";
    case Session::Screen::WaylandOnly:
        return "WaylandOnly";
    case Session::Screen::None:
        break;
    }
    return "None";
}
inline void PrintTo(Session::Screen screen, std::ostream* out) { *out << screen_name(screen); }

// Asks for the tools the X tests need, skipping the test without them.
bool x_tools_missing(std::string& which);

std::string hex_id(long long id);

} // namespace veltrane::tests
