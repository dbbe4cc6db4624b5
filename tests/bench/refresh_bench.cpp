// Times the program's refreshes beside their peers, all interleaved in the
// same rounds, among as many processes as asked for, and prints medians and
// the ratios between them.
//
//   refresh_bench processes [--processes N] [--rounds R] [--reps K]
//       the processes view (on the headless display) beside
//       `ps -e -o pid=,comm=` and a bare C walk of /proc
//   refresh_bench applications --veltrane PATH [--processes N] [--rounds R] [--reps K]
//       the applications view on the X display named by DISPLAY beside a
//       minimal pipelined XCB walk and `wmctrl -lp`; then the time from
//       starting the real program to its first frame, and its peak RSS
//   refresh_bench first-frame --veltrane PATH [--processes N] [--rounds R]
//       only the start of the real program, on a desktop without a window
//       manager: the program's own time to its first frame
//   refresh_bench activation --veltrane PATH [--view processes|applications]
//           [--uid U] [--storm N] [--processes N] [--rounds R] [--reps K]
//       the real program on the X display named by DISPLAY, as root or (with
//       --uid, through setpriv) as a user of its own among root's idle
//       processes, while N processes a second are forked and exec'd: each
//       refresh is made by moving the focus to the program's window from this
//       client, which starts no process for it, and lasts until the program
//       answers on its automation socket; beside it the socket's round trip
//       alone, a bare C walk of the stat lines, `ps -e -o comm=`,
//       `top -b -n 1`, a minimal pipelined XCB walk and `wmctrl -lp`. Then
//       the program's memory, descriptors and wake-ups while idle, and a
//       second copy's time from exec to handing over and exiting
//   --client PATH (applications, first-frame): beside the start, how long
//       the X test client takes to have one window mapped, which is the
//       desktop's (and its window manager's) own share of any start
#include "bench/bench_peers.h"
#include "controls/system_classes.h"
#include "display/display.h"
#include "display/headless/headless_display.h"
#include "display/x11/x11_display.h"
#include "process/process_cache.h"
#include "resource.h"
#include "support/e2e_json.h"
#include "tasklist.h"

#include <windows.h>

#include <tlhelp32.h>

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

using namespace veltrane;
using namespace veltrane::bench;

namespace {

struct Options {
    std::string view;
    size_t processes = 0;
    int rounds = 9;
    int reps = 7;
    std::string veltrane;
    std::string client;                   // the X test client, for the desktop's own time to show a window
    std::string shown_view = "processes"; // activation: the view the program refreshes
    unsigned uid = 0;                     // activation: 0 runs the program as root
    int storm = 200;                      // activation: processes forked and exec'd a second
};

struct Tool {
    std::string name;
    std::function<void()> run;
    std::vector<double> samples;
    std::function<void()> before = [] {}; // untimed, before each run
};

double median(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    size_t middle = samples.size() / 2;
    return samples.size() % 2 ? samples[middle] : (samples[middle - 1] + samples[middle]) / 2;
}

// Each round runs every tool `reps` times, starting with a different tool
// each round, so that a machine busier at one moment weighs on all alike.
void run_rounds(std::vector<Tool>& tools, const Options& options)
{
    for (Tool& tool : tools)
        tool.run(); // warm caches, and the program's own start-up work
    for (int round = 0; round < options.rounds; ++round) {
        for (size_t k = 0; k < tools.size(); ++k) {
            Tool& tool = tools[(static_cast<size_t>(round) + k) % tools.size()];
            for (int rep = 0; rep < options.reps; ++rep) {
                tool.before();
                double start = now_ms();
                tool.run();
                tool.samples.push_back(now_ms() - start);
            }
        }
    }
}

void print_medians(const std::vector<Tool>& tools)
{
    for (const Tool& tool : tools)
        std::printf("  %-28s %8.2f ms\n", tool.name.c_str(), median(tool.samples));
}

// A parent for the list, so that a refresh fills a real list control.
// After the display is installed, as the start-up code does it.
HWND create_task_list()
{
    platform::register_system_classes();
    WNDCLASSW window_class {};
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.lpszClassName = u"BenchParent";
    RegisterClassW(&window_class);
    HWND parent = CreateWindowExW(0, u"BenchParent", u"bench", 0, 0, 0, 360, 540, nullptr, nullptr, nullptr, nullptr);
    return CreateTaskList(parent);
}

int bench_processes(const Options& options)
{
    platform::install_display(std::make_unique<platform::HeadlessDisplay>());
    g_hTaskList = create_task_list();
    std::vector<Tool> tools {
        { "veltrane processes refresh", [] { RefreshProcessList(); }, {} },
        { "ps -e -o pid=,comm=",
          [] {
              run_quietly({ "ps", "-e", "-o", "pid=,comm=" });
          },
          {} },
        { "C walk reading comm", [] { walk_proc("comm"); }, {} },
        { "C walk reading stat", [] { walk_proc("stat"); }, {} },
        // What a refresh costs when every process is new to it, as at start-up.
        { "veltrane, every process new", [] { RefreshProcessList(); }, {}, [] { platform::process_cache().clear(); } },
        // The platform's share of a refresh, without the list control's.
        { "  of it: the snapshot", [] { CloseHandle(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0)); }, {} },
    };
    run_rounds(tools, options);
    double veltrane = median(tools[0].samples), ps = median(tools[1].samples), walk = median(tools[2].samples);
    double stat_walk = median(tools[3].samples);
    std::printf("processes view, %zu processes, %d rows (medians of %d rounds x %d):\n", count_processes(),
                static_cast<int>(SendMessageW(g_hTaskList, LVM_GETITEMCOUNT, 0, 0)), options.rounds, options.reps);
    print_medians(tools);
    std::printf("  ratios: %.1fx faster than ps (goal >= 10x); %.2fx the walk (goal <= 1.2x); every process new: %.2fx "
                "the walk;"
                " the snapshot alone: %.2fx the walk, %.2fx the stat walk\n",
                ps / veltrane, veltrane / walk, median(tools[4].samples) / walk, median(tools[5].samples) / walk,
                median(tools[5].samples) / stat_walk);
    return 0;
}

struct Launch {
    double first_frame_ms = 0;
    double peak_rss_mb = 0;
};

double peak_rss_mb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atof(line.c_str() + 6) / 1024.0;
    }
    return 0;
}

bool is_program_window(xcb_connection_t* c, xcb_window_t window)
{
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64), nullptr);
    bool ours = false;
    if (reply) {
        std::string value(static_cast<const char*>(xcb_get_property_value(reply)),
                          static_cast<size_t>(xcb_get_property_value_length(reply)));
        ours = value.find(std::string("VLT\0", 4)) != std::string::npos;
    }
    free(reply);
    return ours;
}

// From starting the program to the first drawing in its window, which the
// DAMAGE extension reports; every new window is watched from its creation.
std::optional<Launch> launch_to_first_frame(xcb_connection_t* c, const std::string& program)
{
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    char* argv[] = { const_cast<char*>(program.c_str()), nullptr };
    double start = now_ms();
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0)
        return std::nullopt;
    const uint8_t damage_event = xcb_get_extension_data(c, &xcb_damage_id)->first_event + XCB_DAMAGE_NOTIFY;
    std::optional<Launch> launch;
    std::vector<xcb_damage_damage_t> damages;
    while (!launch) {
        xcb_generic_event_t* event = xcb_wait_for_event(c);
        if (!event)
            break;
        uint8_t type = event->response_type & 0x7F;
        if (type == XCB_CREATE_NOTIFY) {
            auto* created = reinterpret_cast<xcb_create_notify_event_t*>(event);
            if (created->parent == root) {
                xcb_damage_damage_t damage = xcb_generate_id(c);
                xcb_damage_create(c, damage, created->window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
                damages.push_back(damage);
                xcb_flush(c);
            }
        } else if (type == damage_event) {
            double at = now_ms();
            auto* damaged = reinterpret_cast<xcb_damage_notify_event_t*>(event);
            if (is_program_window(c, damaged->drawable))
                launch = Launch { at - start, 0 };
        }
        free(event);
    }
    if (launch)
        launch->peak_rss_mb = peak_rss_mb(pid);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    for (xcb_damage_damage_t damage : damages)
        xcb_damage_destroy(c, damage);
    (void)root;
    xcb_flush(c);
    return launch;
}

// From starting a client that maps one window to that window being mapped
// (the client says "ready"): the desktop's own share of any program's start.
std::optional<double> client_start_to_mapped(const std::string& client)
{
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    char one[] = "One,title=One";
    char* argv[] = { const_cast<char*>(client.c_str()), one, nullptr };
    double start = now_ms();
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, client.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::optional<double> mapped;
    if (spawned == 0) {
        std::string seen;
        char buffer[256];
        ssize_t count;
        while (!mapped && (count = read(out[0], buffer, sizeof buffer)) > 0) {
            seen.append(buffer, static_cast<size_t>(count));
            if (seen.find("ready\n") != std::string::npos)
                mapped = now_ms() - start;
        }
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    close(out[0]);
    return mapped;
}

int bench_first_frame(const Options& options, const char* desktop)
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "refresh_bench: no X display\n");
        return 1;
    }
    free(xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
    std::vector<double> frames, rss;
    for (int round = 0; round < options.rounds; ++round) {
        std::optional<Launch> launch = launch_to_first_frame(c, options.veltrane);
        if (!launch) {
            std::fprintf(stderr, "refresh_bench: the program showed no frame\n");
            return 1;
        }
        frames.push_back(launch->first_frame_ms);
        rss.push_back(launch->peak_rss_mb);
    }
    xcb_disconnect(c);
    // The first start is the first to read these processes' /proc entries,
    // which the kernel then keeps: the later starts find them made.
    std::printf("  exec to first frame, %s: %.2f ms (goal <= 40 ms at 5.2k processes), median of %d starts; the first "
                "%.2f ms\n",
                desktop, median(frames), options.rounds, frames.front());
    std::printf("  %-28s %8.1f MB (goal <= 30 MB)\n", "peak RSS after first frame", *std::max_element(rss.begin(), rss.end()));
    if (!options.client.empty()) {
        std::vector<double> peers;
        for (int round = 0; round < options.rounds; ++round) {
            if (std::optional<double> mapped = client_start_to_mapped(options.client))
                peers.push_back(*mapped);
        }
        if (!peers.empty())
            std::printf("  beside it, a one-window X client from start to mapped, %s: %.2f ms\n", desktop,
                        median(peers));
    }
    return 0;
}

int bench_applications(const Options& options)
{
    platform::Result<std::unique_ptr<platform::Display>, std::string> x11 = platform::open_x11_display();
    if (!x11) {
        std::fprintf(stderr, "refresh_bench: no X display: %s\n", x11.error().c_str());
        return 1;
    }
    platform::install_display(std::move(*x11));
    g_hTaskList = create_task_list();
    xcb_connection_t* peer = xcb_connect(nullptr, nullptr);
    XcbWalk xcb_walk(peer);
    size_t windows = xcb_walk.walk();
    std::vector<Tool> tools {
        { "veltrane applications refresh", [] { RefreshApplicationList(); }, {} },
        { "minimal pipelined XCB walk", [&] { xcb_walk.walk(); }, {} },
        { "wmctrl -lp",
          [] {
              run_quietly({ "wmctrl", "-lp" });
          },
          {} },
        // Where the refresh's time goes: its process table alone, and of
        // that the platform's snapshot alone.
        { "  of it: the process table", [] { RebuildProcessTable(); }, {} },
        { "  of that: the snapshot", [] { (void)platform::process_cache().snapshot(); }, {} },
    };
    run_rounds(tools, options);
    xcb_disconnect(peer);
    double veltrane = median(tools[0].samples), walk = median(tools[1].samples), wmctrl = median(tools[2].samples);
    std::printf("applications view, %zu windows, %zu processes, %d rows (medians of %d rounds x %d):\n", windows,
                count_processes(), static_cast<int>(SendMessageW(g_hTaskList, LVM_GETITEMCOUNT, 0, 0)), options.rounds,
                options.reps);
    print_medians(tools);
    std::printf("  ratios: %.2fx the XCB walk (goal <= 1.5x); %.0fx faster than wmctrl\n", veltrane / walk,
                wmctrl / veltrane);
    return options.veltrane.empty() ? 0 : bench_first_frame(options, "under the window manager");
}

// The real program, started as the options say, with its automation socket
// at `socket` (none when empty).
pid_t spawn_program(const Options& options, const std::string& socket, const std::string& home)
{
    std::vector<std::string> argv;
    if (options.uid) {
        std::string id = std::to_string(options.uid);
        argv = { "setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups" };
    }
    argv.push_back(options.veltrane);
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        std::string_view text(*entry);
        if (!text.starts_with("VELTRANE_AUTOMATION=") && !(options.uid && text.starts_with("HOME=")))
            environment.emplace_back(text);
    }
    if (!socket.empty())
        environment.push_back("VELTRANE_AUTOMATION=" + socket);
    if (options.uid)
        environment.push_back("HOME=" + home);
    std::vector<char*> args, envp;
    for (std::string& arg : argv)
        args.push_back(arg.data());
    args.push_back(nullptr);
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    return posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), envp.data()) == 0 ? pid : 0;
}

// The program's top-level window: a child of the root, or of the frame a
// window manager put it in.
xcb_window_t find_program_window(xcb_connection_t* c, xcb_window_t parent, int depth)
{
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, parent), nullptr);
    if (!tree)
        return XCB_WINDOW_NONE;
    xcb_window_t found = XCB_WINDOW_NONE;
    xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
        if (is_program_window(c, children[i]))
            found = children[i];
        else if (depth > 1)
            found = find_program_window(c, children[i], depth - 1);
    }
    free(tree);
    return found;
}

const veltrane::tests::Json* find_shown(const veltrane::tests::Json& windows, const std::string& class_name)
{
    for (const veltrane::tests::Json& window : windows.items()) {
        if (window["class"].string() == class_name && window["visible"].boolean())
            return &window;
        if (const veltrane::tests::Json* found = find_shown(window["children"], class_name))
            return found;
    }
    return nullptr;
}

std::optional<veltrane::tests::Json> shown_windows(AutomationClient& program)
{
    std::optional<veltrane::tests::Json> answer = veltrane::tests::Json::parse(program.ask("windows"));
    if (!answer)
        return std::nullopt;
    return (*answer)["windows"];
}

// A click as a person gives it, at a point of the program's window.
void click(xcb_window_t window, long long x, long long y)
{
    run_quietly({ "xdotool", "mousemove", "--window", std::to_string(window), std::to_string(x), std::to_string(y),
                  "click", "1" });
}

long long middle(const veltrane::tests::Json& rect, const char* low, const char* high)
{
    return (rect[low].integer() + rect[high].integer()) / 2;
}

// The View menu's Processes item, chosen with the pointer.
bool show_processes_view(AutomationClient& program, xcb_window_t window)
{
    std::optional<veltrane::tests::Json> windows = shown_windows(program);
    const veltrane::tests::Json* bar = windows ? find_shown(*windows, "menu_worker") : nullptr;
    if (!bar)
        return false;
    for (const veltrane::tests::Json& button : (*bar)["buttons"].items()) {
        if (button["command"].integer() == IDM_VIEW_MENU)
            click(window, middle(button["rect"], "left", "right"), middle(button["rect"], "top", "bottom"));
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        windows = shown_windows(program);
        const veltrane::tests::Json* popup = windows ? find_shown(*windows, "menu_popup") : nullptr;
        const veltrane::tests::Json* list = windows ? find_shown(*windows, "SysListView32") : nullptr;
        if (list && (*list)["header"].string() == "Process")
            return true;
        if (popup) {
            // Refresh, Applications and Processes share the popup's height.
            const veltrane::tests::Json& rect = (*popup)["rect"];
            long long top = rect["top"].integer(), height = rect["bottom"].integer() - top;
            click(window, middle(rect, "left", "right"), top + height * 5 / 6);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

long long status_field(pid_t pid, const std::string& task, const char* field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + task + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field, 0) == 0)
            return std::atoll(line.c_str() + std::strlen(field));
    }
    return 0;
}

// Every time one of the program's threads was put to sleep or woken.
long long context_switches(pid_t pid)
{
    long long total = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::string name = "/task/" + task.path().filename().string();
        total += status_field(pid, name, "voluntary_ctxt_switches:") +
                 status_field(pid, name, "nonvoluntary_ctxt_switches:");
    }
    return total;
}

size_t open_descriptors(pid_t pid)
{
    size_t count = 0;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error);
         it != std::filesystem::directory_iterator(); ++it)
        ++count;
    return count;
}

int bench_activation(const Options& options)
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "refresh_bench: no X display\n");
        return 1;
    }
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // The window the focus goes to in between: one no window manager takes on.
    xcb_window_t away = xcb_generate_id(c);
    uint32_t override_redirect = 1;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, away, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, &override_redirect);
    xcb_map_window(c, away);
    xcb_flush(c);

    char scratch_template[] = "/tmp/veltrane-bench-XXXXXX";
    std::string scratch = mkdtemp(scratch_template) ? scratch_template : "";
    if (scratch.empty() || (options.uid && (chown(scratch.c_str(), options.uid, options.uid) != 0))) {
        std::fprintf(stderr, "refresh_bench: no scratch directory for the program\n");
        return 1;
    }
    std::string socket = scratch + "/automation";
    pid_t program_pid = spawn_program(options, socket, scratch);
    AutomationClient program;
    xcb_window_t window = XCB_WINDOW_NONE;
    if (program_pid && program.connect(socket, options.uid, 20000)) {
        for (int attempt = 0; attempt < 200 && !window; ++attempt) {
            window = find_program_window(c, root, 2);
            if (!window)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    bool ready = window && (options.shown_view != "processes" || show_processes_view(program, window));
    if (!ready)
        std::fprintf(stderr, "refresh_bench: the program did not start, or did not show its %s view\n",
                     options.shown_view.c_str());

    auto focus = [&](xcb_window_t to) {
        xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, to, XCB_CURRENT_TIME);
        // Once the server has answered, the focus events are on their way to
        // the program, ahead of the question on its socket.
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        program.ask("ping");
    };
    xcb_connection_t* peer = xcb_connect(nullptr, nullptr);
    XcbWalk xcb_walk(peer);
    size_t windows = xcb_walk.walk();
    pid_t storm = options.storm > 0 ? start_exec_storm(options.storm) : 0;
    std::vector<Tool> tools {
        { "veltrane refresh on activation",
          [&] { focus(window); },
          {},
          [&] {
              // Deactivation refreshes too; the second question waits for
              // its drawing to be done.
              focus(away);
              program.ask("ping");
          } },
        { "  the socket's round trip alone", [&] { program.ask("ping"); }, {} },
        { "C walk reading stat", [] { walk_proc("stat"); }, {} },
        { "ps -e -o comm=",
          [] {
              run_quietly({ "ps", "-e", "-o", "comm=" });
          },
          {} },
        { "top -b -n 1",
          [] {
              run_quietly({ "top", "-b", "-n", "1" });
          },
          {} },
        { "minimal pipelined XCB walk", [&] { xcb_walk.walk(); }, {} },
        { "wmctrl -lp",
          [] {
              run_quietly({ "wmctrl", "-lp" });
          },
          {} },
    };
    if (ready)
        run_rounds(tools, options);
    std::string who = options.uid ? "as uid " + std::to_string(options.uid) + " among root's processes" : "as root";
    std::printf("%s view of the real program, %s, %zu windows, %zu processes, %d exec/s (medians of %d rounds x %d):\n",
                options.shown_view.c_str(), who.c_str(), windows, count_processes(), options.storm, options.rounds,
                options.reps);
    if (ready) {
        print_medians(tools);
        double refresh = median(tools[0].samples);
        if (options.shown_view == "processes")
            std::printf("  ratios: %.2fx the stat walk (goal <= 1.2x); %.1fx faster than ps, %.1fx faster than top "
                        "(goal >= 10x faster than ps)\n",
                        refresh / median(tools[2].samples), median(tools[3].samples) / refresh,
                        median(tools[4].samples) / refresh);
        else
            std::printf("  ratios: %.2fx the XCB walk (goal <= 1.5x); %.0fx faster than wmctrl\n",
                        refresh / median(tools[5].samples), median(tools[6].samples) / refresh);

        // The last refresh's drawing done, the program has nothing to do.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        long long switches = context_switches(program_pid);
        std::this_thread::sleep_for(std::chrono::seconds(2));
        long long idle_switches = context_switches(program_pid) - switches;
        std::printf("  RSS %.1f MB (peak %.1f MB; goal <= 30 MB), %zu open descriptors, %lld threads, %lld wake-ups in "
                    "2 s idle (goal 0)\n",
                    status_field(program_pid, "", "VmRSS:") / 1024.0, status_field(program_pid, "", "VmHWM:") / 1024.0,
                    open_descriptors(program_pid), status_field(program_pid, "", "Threads:"), idle_switches);

        std::vector<double> handovers;
        for (int round = 0; round < std::min(options.rounds, 5); ++round) {
            double start = now_ms();
            pid_t second = spawn_program(options, "", scratch);
            int status = 0;
            if (second && waitpid(second, &status, 0) == second && WIFEXITED(status) && WEXITSTATUS(status) == 0)
                handovers.push_back(now_ms() - start);
            program.ask("ping");
        }
        if (!handovers.empty())
            std::printf("  a second copy, exec to handing over and exiting: %.2f ms (goal <= 10 ms), median of %zu\n",
                        median(handovers), handovers.size());
    }
    if (storm)
        end_processes({ storm });
    xcb_disconnect(peer);
    if (program_pid) {
        kill(program_pid, SIGTERM);
        waitpid(program_pid, nullptr, 0);
    }
    xcb_disconnect(c);
    std::filesystem::remove_all(scratch);
    return ready ? 0 : 1;
}

std::optional<Options> parse(int argc, char** argv)
{
    if (argc < 2)
        return std::nullopt;
    Options options;
    options.view = argv[1];
    for (int i = 2; i + 1 < argc; i += 2) {
        std::string flag = argv[i];
        if (flag == "--processes")
            options.processes = std::strtoul(argv[i + 1], nullptr, 10);
        else if (flag == "--rounds")
            options.rounds = std::atoi(argv[i + 1]);
        else if (flag == "--reps")
            options.reps = std::atoi(argv[i + 1]);
        else if (flag == "--veltrane")
            options.veltrane = argv[i + 1];
        else if (flag == "--client")
            options.client = argv[i + 1];
        else if (flag == "--view")
            options.shown_view = argv[i + 1];
        else if (flag == "--uid")
            options.uid = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10));
        else if (flag == "--storm")
            options.storm = std::atoi(argv[i + 1]);
        else
            return std::nullopt;
    }
    bool known = options.view == "processes" || options.view == "applications" || options.view == "first-frame" ||
                 options.view == "activation";
    bool needs_program = options.view == "first-frame" || options.view == "activation";
    if (!known || (needs_program && options.veltrane.empty()) || options.rounds < 1 || options.reps < 1 ||
        (options.shown_view != "processes" && options.shown_view != "applications"))
        return std::nullopt;
    return options;
}

} // namespace

int main(int argc, char** argv)
{
    std::optional<Options> options = parse(argc, argv);
    if (!options) {
        std::fprintf(stderr,
                     "usage: refresh_bench processes|applications|first-frame|activation [--processes N] "
                     "[--rounds R] [--reps K] [--veltrane PATH] [--client PATH] [--view processes|applications] "
                     "[--uid U] [--storm N]\n");
        return 2;
    }
    // Before any connection is open, so the children hold none.
    std::vector<pid_t> idle = add_idle_processes(options->processes);
    // Idle processes on a desktop have long been running, and are no longer
    // a fork that may be about to exec.
    if (!idle.empty())
        usleep(1500 * 1000);
    int result = options->view == "processes"      ? bench_processes(*options)
                 : options->view == "applications" ? bench_applications(*options)
                 : options->view == "activation"   ? bench_activation(*options)
                                                   : bench_first_frame(*options, "without a window manager");
    end_processes(idle);
    return result;
}
