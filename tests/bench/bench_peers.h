// What the refresh benchmark measures Veltrane against: the bare walks that
// bound what a refresh can cost, and the desktop's own tools run as a user
// runs them.
#pragma once

#include <xcb/xcb.h>

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace veltrane::bench {

// Milliseconds on a steady clock.
double now_ms();

// Every process in /proc, kernel threads included, as ps counts them.
size_t count_processes();

// Idle children (they only wait) until /proc lists `total` processes; they
// die with the benchmark. Returns their ids.
std::vector<pid_t> add_idle_processes(size_t total);
void end_processes(const std::vector<pid_t>& pids);

// Runs a program to the end with its output thrown away.
void run_quietly(const std::vector<std::string>& argv);

// A child of the benchmark that forks and execs /bin/true `per_second`
// times a second, as a busy desktop starts its short-lived programs, until
// it is ended (end_processes) or the benchmark dies.
pid_t start_exec_storm(int per_second);

// A client of the program's automation socket: one line asked, one answered.
class AutomationClient {
public:
    // Waits up to `patience_ms` for the program, run as `uid`, to answer on
    // the socket.
    bool connect(const std::string& path, uid_t uid, double patience_ms);
    ~AutomationClient();
    std::string ask(const std::string& line);

private:
    int fd_ = -1;
    std::string buffer_;
};

// A bare C walk of /proc reading one entry of each process ("comm", its
// name, or "stat", the line the program reads): three system calls a
// process.
size_t walk_proc(const char* entry);

// A minimal pipelined XCB walk of the desktop's windows: the window
// manager's stacking list, then for every window the four questions a task
// list needs and one X-Resource question for their processes, all sent
// before the first reply is read.
class XcbWalk {
public:
    explicit XcbWalk(xcb_connection_t* connection);
    size_t walk();

private:
    xcb_connection_t* connection_;
    xcb_window_t root_;
    xcb_atom_t client_list_ = XCB_ATOM_NONE;
    xcb_atom_t net_wm_name_ = XCB_ATOM_NONE;
};

} // namespace veltrane::bench
