// The benchmark's peers and the idle processes it measures among.
#include "bench/bench_peers.h"

#include <xcb/res.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <time.h>

// Provides the load and the yardsticks for a benchmark: idle children and a steady stream of
// short-lived programs to fill the process table, a line-based client for the program's socket,
// and bare walks of /proc and of the X server's windows. Processes started for load are handed
// back as ids, which the caller passes to end_processes to kill and reap. The client must connect
// before it asks, and it keeps bytes read past one answer for the next. The walks return how many
// entries answered, and the time they take is for the caller to measure with now_ms.
extern char** environ;

namespace veltrane::bench {

namespace {

// Picks the process directories out of /proc: "42" passes, while "self" and an empty name do not.
bool is_number(const char* name)
{
    if (!*name)
        return false;
    for (; *name; ++name) {
        if (*name < '0' || *name > '9')
            return false;
    }
    return true;
}

// Waits for the server's answer on each call. The 0 asks the server to create a missing atom, so
// XCB_ATOM_NONE comes back only when the request itself fails.
xcb_atom_t intern(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
    xcb_atom_t atom = reply ? reply->atom : xcb_atom_t { XCB_ATOM_NONE };
    free(reply);
    return atom;
}

} // namespace

// The clock's starting point is arbitrary, so only differences between two calls mean anything.
double now_ms()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

size_t count_processes()
{
    size_t count = 0;
    DIR* proc = opendir("/proc");
    if (!proc)
        return 0;
    while (dirent* entry = readdir(proc))
        count += is_number(entry->d_name);
    closedir(proc);
    return count;
}

std::vector<pid_t> add_idle_processes(size_t total)
{
    std::vector<pid_t> pids;
    // Forked children inherit a copy of stdio's buffers; emptying them first leaves no output that
    // could be written twice.
    std::fflush(nullptr);
    // /proc is counted once and the tally kept by hand: with 300 processes listed and a total of
    // 1000, it forks 700. When enough are running already, it forks none.
    for (size_t have = count_processes(); have < total; ++have) {
        pid_t pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            // pause returns after a handled signal, so the loop keeps the child from ever running
            // on into the parent's code.
            for (;;)
                pause();
        }
        // The children made so far are still returned, so the caller may get fewer than it asked
        // for.
        if (pid < 0) {
            std::perror("refresh_bench: fork");
            break;
        }
        pids.push_back(pid);
    }
    return pids;
}

// Signals the whole set before waiting, so the processes die side by side. The wait matters as
// well: an unreaped child stays in /proc as a zombie and would still be counted.
void end_processes(const std::vector<pid_t>& pids)
{
    for (pid_t pid : pids)
        kill(pid, SIGKILL);
    for (pid_t pid : pids)
        waitpid(pid, nullptr, 0);
}

void run_quietly(const std::vector<std::string>& argv)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only standard output is redirected; errors still reach the benchmark's own.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    // The pointers borrow argv's strings, which outlive the call. argv needs at least the
    // program's name, which posix_spawnp looks up in PATH.
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0)
        waitpid(pid, nullptr, 0);
    posix_spawn_file_actions_destroy(&actions);
}

pid_t start_exec_storm(int per_second)
{
    std::fflush(nullptr);
    pid_t storm = fork();
    if (storm != 0)
        return storm;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Its children are reaped by the kernel: the storm never waits on one.
    signal(SIGCHLD, SIG_IGN);
    char program[] = "/bin/true";
    char* argv[] = { program, nullptr };
    timespec next {};
    clock_gettime(CLOCK_MONOTONIC, &next);
    // per_second must be at least 1. At 200 a second the step is 5,000,000 ns; at 1 it is a full
    // second, which the single carry below still covers.
    const long step = 1000000000L / per_second;
    for (;;) {
        pid_t child = 0;
        posix_spawn(&child, program, nullptr, nullptr, argv, environ);
        next.tv_nsec += step;
        if (next.tv_nsec >= 1000000000L) {
            next.tv_nsec -= 1000000000L;
            ++next.tv_sec;
        }
        // Sleeps until an absolute time, so the cost of spawning does not stretch the interval.
        // When the loop falls behind, the sleep returns at once and it catches up.
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }
}

bool AutomationClient::connect(const std::string& path, uid_t uid, double patience_ms)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The path must leave room for its terminating zero, which the copy below includes.
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    double give_up = now_ms() + patience_ms;
    while (now_ms() < give_up) {
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The program answers only its own user, whom the socket names by
        // who connected.
        uid_t own = geteuid();
        // The kernel records the peer's user at connect, so the effective user is switched just
        // around that call and restored before anything else happens.
        bool connected =
            seteuid(uid) == 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        if (seteuid(own) != 0)
            return false;
        // A connection alone is not enough: the program must also answer a ping, or the socket is
        // closed and a new one tried after a short pause.
        if (connected && ask("ping").find("pid") != std::string::npos)
            return true;
        close(fd_);
        fd_ = -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

AutomationClient::~AutomationClient()
{
    if (fd_ >= 0)
        close(fd_);
}

// An empty string means the send failed or the connection ended before a whole line came.
// MSG_NOSIGNAL turns a vanished peer into an error instead of a SIGPIPE.
std::string AutomationClient::ask(const std::string& line)
{
    std::string request = line + "\n";
    if (send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
        return {};
    char chunk[65536];
    for (;;) {
        // Looks in the buffer before reading, since an earlier read may already have brought this
        // answer.
        if (size_t end = buffer_.find('\n'); end != std::string::npos) {
            std::string answer = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            return answer;
        }
        ssize_t count = read(fd_, chunk, sizeof chunk);
        if (count <= 0)
            return {};
        buffer_.append(chunk, static_cast<size_t>(count));
    }
}

size_t walk_proc(const char* entry_name)
{
    size_t count = 0;
    DIR* proc = opendir("/proc");
    if (!proc)
        return 0;
    char path[300];
    char text[1024];
    while (dirent* entry = readdir(proc)) {
        if (!is_number(entry->d_name))
            continue;
        snprintf(path, sizeof path, "/proc/%s/%s", entry->d_name, entry_name);
        int fd = open(path, O_RDONLY | O_CLOEXEC);
        // A process can end between the listing and the open, so a failure here just skips it.
        if (fd < 0)
            continue;
        count += read(fd, text, sizeof text) > 0;
        close(fd);
    }
    closedir(proc);
    return count;
}

// Looks the atoms up once, so that walk does not pay for it. The connection is borrowed and stays
// the caller's to close.
XcbWalk::XcbWalk(xcb_connection_t* connection) : connection_(connection)
{
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    client_list_ = intern(connection, "_NET_CLIENT_LIST_STACKING");
    net_wm_name_ = intern(connection, "_NET_WM_NAME");
}

size_t XcbWalk::walk()
{
    // The length limit is in units of four bytes, so 1 << 20 allows 4 MiB of window ids.
    xcb_get_property_reply_t* list = xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, root_, client_list_, XCB_ATOM_WINDOW, 0, 1 << 20), nullptr);
    if (!list)
        return 0;
    auto* windows = static_cast<xcb_window_t*>(xcb_get_property_value(list));
    // The length is in bytes and an id takes four: 12 bytes are 3 windows.
    size_t count = static_cast<size_t>(xcb_get_property_value_length(list)) / 4;

    struct Cookies {
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_property_cookie_t transient, name, machine;
    };
    std::vector<Cookies> cookies(count);
    std::vector<xcb_res_client_id_spec_t> specs(count);
    // Sends the questions for the whole list without waiting, so the walk costs a few round trips
    // and not several for each window.
    for (size_t i = 0; i < count; ++i) {
        xcb_window_t window = windows[i];
        cookies[i] = Cookies {
            xcb_get_window_attributes(connection_, window),
            xcb_get_property(connection_, 0, window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1),
            xcb_get_property(connection_, 0, window, net_wm_name_, XCB_GET_PROPERTY_TYPE_ANY, 0, 16384),
            xcb_get_property(connection_, 0, window, XCB_ATOM_WM_CLIENT_MACHINE, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
        };
        specs[i] = xcb_res_client_id_spec_t { window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID };
    }
    auto ids = xcb_res_query_client_ids(connection_, static_cast<uint32_t>(count), specs.data());
    size_t answered = 0;
    for (const Cookies& c : cookies) {
        // Replies that are not needed are still fetched and freed, so their cost is part of the
        // measurement. A failed request yields null, which free accepts.
        free(xcb_get_window_attributes_reply(connection_, c.attributes, nullptr));
        free(xcb_get_property_reply(connection_, c.transient, nullptr));
        xcb_get_property_reply_t* name = xcb_get_property_reply(connection_, c.name, nullptr);
        answered += name && xcb_get_property_value_length(name) > 0;
        free(name);
        free(xcb_get_property_reply(connection_, c.machine, nullptr));
    }
    free(xcb_res_query_client_ids_reply(connection_, ids, nullptr));
    // Freed last because windows points into this reply.
    free(list);
    return answered;
}

} // namespace veltrane::bench
