// The harness of the end-to-end tests: each test runs again inside a PID
// namespace of its own, where it starts an X server, a window manager, the
// test client and the real program, talks to the program through its
// automation channel, gives input with xdotool, and tears all of it down.
#pragma once

#include "support/e2e_json.h"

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

namespace veltrane::tests::e2e {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// True inside the namespace, where the test goes on. Outside it runs this
// same test again in a namespace of its own (unshare --pid --fork
// --mount-proc), passes on its result and returns false.
bool inside_own_pid_namespace();
void note_skip(const std::string& reason);

} // namespace veltrane::tests::e2e

// The first line of every end-to-end test.
#define E2E_IN_OWN_PID_NAMESPACE()                                  \
    do {                                                            \
        if (!::veltrane::tests::e2e::inside_own_pid_namespace())    \
            return;                                                 \
    } while (0)

#define E2E_SKIP(reason)                                            \
    do {                                                            \
        ::veltrane::tests::e2e::note_skip(reason);                  \
        GTEST_SKIP() << (reason);                                   \
    } while (0)

namespace veltrane::tests::e2e {

// Checks condition every few milliseconds until it holds or time runs out.
bool eventually(const std::function<bool()>& condition, Clock::duration timeout = 5s);

std::optional<std::filesystem::path> find_program(const std::string& name);

// A process the test started, ended and reaped when the object goes.
class Spawned {
public:
    struct Options {
        std::map<std::string, std::string> environment; // added to a clean copy of ours
        std::vector<std::string> unset;                  // taken out of it
        bool capture_stdout = false;
        std::optional<std::filesystem::path> output_file; // stdout (unless captured) and stderr
        int pass_fd = -1;                                 // given to the child as fd 3
    };

    Spawned(const std::vector<std::string>& argv, const Options& options);
    ~Spawned();
    Spawned(const Spawned&) = delete;
    Spawned& operator=(const Spawned&) = delete;

    pid_t pid() const { return pid_; }
    bool started() const { return pid_ > 0; }
    // The exit status once the child has ended (and is reaped), else nothing.
    std::optional<int> wait_for_exit(Clock::duration timeout);
    bool alive();
    // SIGTERM, a short wait, then SIGKILL; reaps the child.
    void stop();
    // One line of captured output, or nothing when none came in time.
    std::optional<std::string> read_line(Clock::duration timeout);

private:
    pid_t pid_ = -1;
    int stdout_fd_ = -1;
    std::string buffered_;
    std::optional<int> status_;
};

struct CommandResult {
    int status = -1; // exit status, -1 when it did not end in time
    std::string output;
};
// errors, when given, takes what the command writes on stderr.
CommandResult run_command(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment = {},
                          Clock::duration timeout = 10s, const std::optional<std::filesystem::path>& errors = std::nullopt);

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
    Program(std::unique_ptr<Spawned> process, std::filesystem::path socket, std::filesystem::path output);
    Spawned& process() { return *process_; }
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
    std::unique_ptr<Spawned> process_;
    std::filesystem::path socket_;
    std::filesystem::path output_;
    Automation automation_;
};

// The windows of one run of the test client.
struct XClient {
    std::unique_ptr<Spawned> process;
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
    bool start_window_manager(std::string& why_not);
    // A display whose socket takes connections and never answers them.
    bool start_silent_x_server(std::string& why_not);
    // Ends the X server (and the window manager), as a crash would.
    void stop_x_server();
    std::string display() const { return display_; }
    // For a server the test started itself: what the program and tools use.
    void use_display(std::string name) { display_ = std::move(name); }
    bool has_window_manager() const { return window_manager_ != nullptr; }

    // Starts the test client and waits until its windows are mapped.
    std::optional<XClient> start_client(const std::vector<std::string>& arguments);

    // None: no display at all; WaylandOnly: a Wayland session without XWayland.
    enum class Screen { X, Headless, None, WaylandOnly };
    // Starts the program; with connect, waits until its channel answers.
    // environment is added to what the program gets.
    std::unique_ptr<Program> start_program(Screen screen, bool connect = true,
                                           const std::map<std::string, std::string>& environment = {});

    // xdotool (or any tool) on the session's display.
    CommandResult x_tool(const std::vector<std::string>& argv, Clock::duration timeout = 10s,
                         const std::optional<std::filesystem::path>& errors = std::nullopt);
    // The window the desktop calls active: _NET_ACTIVE_WINDOW under a window
    // manager, the input focus without one. As "0x..." or empty.
    std::string active_window();
    const std::filesystem::path& scratch() const { return scratch_; }

private:
    std::filesystem::path scratch_;
    std::string display_;
    std::unique_ptr<Spawned> x_server_;
    std::unique_ptr<Spawned> window_manager_;
    int silent_server_ = -1;
    int programs_started_ = 0;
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

} // namespace veltrane::tests::e2e
