// A small X client for the end-to-end tests: it makes the windows its command
// line describes, says "ready" once they are mapped, and stays until killed.
//
//   veltrane_x_test_client WINDOW...           the windows described
//   veltrane_x_test_client --count N PREFIX    N windows titled "PREFIX 1".. "PREFIX N"
//   veltrane_x_test_client --long-titles N BYTES
//                                              N windows titled "Long 0001 " .. "Long N " and
//                                              then "é✓ж-" over and over, BYTES bytes in all
//   veltrane_x_test_client --send-delete ID    asks window ID to close, as a frame's close box does
//   veltrane_x_test_client --churn RATE        makes and destroys RATE titled windows a second,
//                                              keeping the newest few mapped, until killed
//
// Before the windows, --fork hands the connection to a child once the
// windows are mapped and the process that connected exits; --retain sets
// the RetainPermanent close-down mode and exits once the windows are mapped,
// leaving them behind.
//
// WINDOW is NAME followed by comma-separated options:
//   title=TEXT      _NET_WM_NAME and WM_NAME (no title without it)
//   hidden          created but never mapped
//   transient=NAME  WM_TRANSIENT_FOR another of these windows
//   child=NAME      a child window of another of these, not a top-level one
//   nopid           no _NET_WM_PID
//   pid=N           _NET_WM_PID says N instead of this process
//   machine=HOST    WM_CLIENT_MACHINE names HOST instead of this host
//   nomachine       no WM_CLIENT_MACHINE
//   type=TYPE       _NET_WM_WINDOW_TYPE_TYPE, TYPE in upper case (DOCK, DESKTOP, ...)
//   skiptaskbar     _NET_WM_STATE_SKIP_TASKBAR in _NET_WM_STATE
//   strut=N         a panel across the bottom of the screen, N pixels high,
//                   that reserves them (_NET_WM_STRUT, _NET_WM_STRUT_PARTIAL)
//   ctext=HEX       WM_NAME as COMPOUND_TEXT, the bytes in hex, and no _NET_WM_NAME
//   usr1            destroyed when the client receives SIGUSR1 (in the order
//                   given, one window a signal)
// For each window a line "window NAME ID" comes before "ready" (ID in hex),
// and "serving PID", the id of the process that keeps the connection as it
// sees itself.
#include <xcb/xcb.h>

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Plan {
    std::string name;
    std::optional<std::string> title;
    bool hidden = false;
    std::string transient_for;
    std::string parent;
    bool pid = true;
    std::optional<uint32_t> claimed_pid; // empty optional: this process
    std::optional<std::string> machine; // empty optional: this host
    bool machine_set = true;
    bool destroy_on_usr1 = false;
    std::string type;
    bool skip_taskbar = false;
    std::optional<std::string> compound_title;
    int strut = 0;
};

std::string from_hex(const std::string& hex)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16)));
    return bytes;
}

struct ConnectionDeleter {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using Connection = std::unique_ptr<xcb_connection_t, ConnectionDeleter>;

[[noreturn]] void die(const std::string& why)
{
    std::fprintf(stderr, "x_test_client: %s\n", why.c_str());
    std::exit(2);
}

Plan parse_plan(const std::string& text)
{
    Plan plan;
    size_t start = 0;
    bool first = true;
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos)
            end = text.size();
        std::string part = text.substr(start, end - start);
        start = end + 1;
        if (first) {
            plan.name = part;
            first = false;
        } else if (part.starts_with("title=")) {
            plan.title = part.substr(6);
        } else if (part == "hidden") {
            plan.hidden = true;
        } else if (part.starts_with("transient=")) {
            plan.transient_for = part.substr(10);
        } else if (part.starts_with("child=")) {
            plan.parent = part.substr(6);
        } else if (part == "nopid") {
            plan.pid = false;
        } else if (part.starts_with("pid=")) {
            plan.claimed_pid = static_cast<uint32_t>(std::strtoul(part.c_str() + 4, nullptr, 10));
        } else if (part.starts_with("machine=")) {
            plan.machine = part.substr(8);
        } else if (part == "nomachine") {
            plan.machine_set = false;
        } else if (part.starts_with("type=")) {
            plan.type = part.substr(5);
        } else if (part.starts_with("strut=")) {
            plan.strut = std::atoi(part.c_str() + 6);
        } else if (part == "skiptaskbar") {
            plan.skip_taskbar = true;
        } else if (part.starts_with("ctext=")) {
            plan.compound_title = from_hex(part.substr(6));
        } else if (part == "usr1") {
            plan.destroy_on_usr1 = true;
        } else {
            die("unknown option: " + part);
        }
    }
    if (plan.name.empty())
        die("a window needs a name: " + text);
    return plan;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
    if (!reply)
        die(std::string("no atom ") + name);
    xcb_atom_t value = reply->atom;
    std::free(reply);
    return value;
}

void set_text(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type, const std::string& text)
{
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, property, type, 8, text.size(), text.data());
}

class Client {
public:
    Client() : connection_(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(connection_.get()))
            die("cannot connect to the X display");
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_.get())).data;
        utf8_ = atom(c(), "UTF8_STRING");
        net_wm_name_ = atom(c(), "_NET_WM_NAME");
        net_wm_pid_ = atom(c(), "_NET_WM_PID");
        wm_protocols_ = atom(c(), "WM_PROTOCOLS");
        wm_delete_ = atom(c(), "WM_DELETE_WINDOW");
        char host[256] = {};
        gethostname(host, sizeof host - 1);
        host_ = host;
    }

    xcb_connection_t* c() const { return connection_.get(); }

    void create(const Plan& plan, int index)
    {
        xcb_window_t parent = screen_->root;
        if (!plan.parent.empty())
            parent = id_of(plan.parent);
        xcb_window_t window = xcb_generate_id(c());
        uint32_t values[] = { screen_->white_pixel, XCB_EVENT_MASK_STRUCTURE_NOTIFY };
        int x = 20 + (index % 20) * 8;
        int y = 20 + (index % 20) * 8;
        int width = plan.parent.empty() ? 160 : 40;
        int height = plan.parent.empty() ? 100 : 30;
        if (plan.strut > 0) {
            x = 0;
            y = screen_->height_in_pixels - plan.strut;
            width = screen_->width_in_pixels;
            height = plan.strut;
        }
        xcb_create_window(c(), XCB_COPY_FROM_PARENT, window, parent, x, y, width, height, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK,
                          values);
        const char wm_class[] = "veltrane_x_test_client\0VeltraneXTestClient";
        xcb_change_property(c(), XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof wm_class, wm_class);
        if (plan.title) {
            set_text(c(), window, net_wm_name_, utf8_, *plan.title);
            set_text(c(), window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, *plan.title);
        }
        if (plan.compound_title)
            set_text(c(), window, XCB_ATOM_WM_NAME, atom(c(), "COMPOUND_TEXT"), *plan.compound_title);
        if (!plan.type.empty()) {
            xcb_atom_t type = atom(c(), ("_NET_WM_WINDOW_TYPE_" + plan.type).c_str());
            xcb_change_property(c(), XCB_PROP_MODE_REPLACE, window, atom(c(), "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &type);
        }
        if (plan.strut > 0) {
            // left, right, top, bottom; then the start and end of each.
            uint32_t partial[12] = { 0, 0, 0, static_cast<uint32_t>(plan.strut),
                                     0, 0, 0, 0,
                                     0, 0, 0, static_cast<uint32_t>(screen_->width_in_pixels - 1) };
            xcb_change_property(c(), XCB_PROP_MODE_REPLACE, window, atom(c(), "_NET_WM_STRUT"), XCB_ATOM_CARDINAL, 32,
                                4, partial);
            xcb_change_property(c(), XCB_PROP_MODE_REPLACE, window, atom(c(), "_NET_WM_STRUT_PARTIAL"),
                                XCB_ATOM_CARDINAL, 32, 12, partial);
            // WM_NORMAL_HINTS with the position and size the user gave (USPosition, USSize).
            uint32_t hints[18] = { 1 | 2, static_cast<uint32_t>(x), static_cast<uint32_t>(y),
                                   static_cast<uint32_t>(width), static_cast<uint32_t>(height) };
            xcb_change_property(c(), XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS,
                                32, 18, hints);
        }
        if (plan.skip_taskbar) {
            xcb_atom_t state = atom(c(), "_NET_WM_STATE_SKIP_TASKBAR");
            xcb_change_property(c(), XCB_PROP_MODE_REPLACE, window, atom(c(), "_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 1, &state);
        }
        if (plan.pid) {
            uint32_t pid = plan.claimed_pid.value_or(static_cast<uint32_t>(getpid()));
            xcb_change_property(c(), XCB_PROP_MODE_REPLACE, window, net_wm_pid_, XCB_ATOM_CARDINAL, 32, 1, &pid);
        }
        if (plan.machine_set)
            set_text(c(), window, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, plan.machine.value_or(host_));
        if (!plan.transient_for.empty()) {
            xcb_window_t owner = id_of(plan.transient_for);
            xcb_change_property(c(), XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1, &owner);
        }
        xcb_change_property(c(), XCB_PROP_MODE_REPLACE, window, wm_protocols_, XCB_ATOM_ATOM, 32, 1, &wm_delete_);
        windows_[plan.name] = window;
        order_.push_back(plan.name);
        if (!plan.hidden) {
            xcb_map_window(c(), window);
            awaiting_map_.insert(window);
        }
        if (plan.destroy_on_usr1)
            doomed_.push_back(window);
    }

    // Waits for the server (or the window manager) to map every window. A
    // window manager still starting up can lose a map request, so the
    // request is repeated for windows that stay unmapped.
    void wait_until_mapped()
    {
        xcb_flush(c());
        while (!awaiting_map_.empty()) {
            pollfd wait { xcb_get_file_descriptor(c()), POLLIN, 0 };
            if (poll(&wait, 1, 500) == 0) {
                for (xcb_window_t window : awaiting_map_)
                    xcb_map_window(c(), window);
                xcb_flush(c());
            }
            while (xcb_generic_event_t* event = xcb_poll_for_event(c())) {
                if ((event->response_type & 0x7F) == XCB_MAP_NOTIFY)
                    awaiting_map_.erase(reinterpret_cast<xcb_map_notify_event_t*>(event)->window);
                std::free(event);
            }
            if (xcb_connection_has_error(c()))
                die("the X display went away");
        }
    }

    void announce(pid_t serving) const
    {
        for (const std::string& name : order_)
            std::printf("window %s 0x%x\n", name.c_str(), windows_.at(name));
        std::printf("serving %d\nready\n", static_cast<int>(serving));
        std::fflush(stdout);
    }

    // Serves the connection until killed: a delete request ends the client,
    // SIGUSR1 destroys the next doomed window.
    void run(int signals)
    {
        for (;;) {
            pollfd fds[] = { { xcb_get_file_descriptor(c()), POLLIN, 0 }, { signals, POLLIN, 0 } };
            poll(fds, signals >= 0 ? 2 : 1, -1);
            while (xcb_generic_event_t* event = xcb_poll_for_event(c())) {
                bool closing = (event->response_type & 0x7F) == XCB_CLIENT_MESSAGE &&
                               reinterpret_cast<xcb_client_message_event_t*>(event)->data.data32[0] == wm_delete_;
                std::free(event);
                if (closing)
                    std::exit(0);
            }
            if (xcb_connection_has_error(c()))
                std::exit(0);
            if (signals >= 0 && (fds[1].revents & POLLIN)) {
                signalfd_siginfo info;
                if (read(signals, &info, sizeof info) == sizeof info && !doomed_.empty()) {
                    xcb_destroy_window(c(), doomed_.front());
                    doomed_.pop_front();
                    xcb_flush(c());
                }
            }
        }
    }

    void send_delete(xcb_window_t window)
    {
        xcb_client_message_event_t message {};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = wm_protocols_;
        message.data.data32[0] = wm_delete_;
        message.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(c(), 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
        // A round trip, so the message has reached the server before we go.
        std::free(xcb_get_input_focus_reply(c(), xcb_get_input_focus(c()), nullptr));
    }

    bool has_doomed() const { return !doomed_.empty(); }

    // Windows come and go at rate a second, in steps of a few milliseconds;
    // says "ready" once the first step is done.
    [[noreturn]] void churn(int rate)
    {
        constexpr int kLive = 20;
        constexpr auto kStep = std::chrono::milliseconds(10);
        const int per_step = std::max(1, rate / 100);
        std::deque<xcb_window_t> live;
        long made = 0;
        auto next = std::chrono::steady_clock::now();
        for (bool announced = false;; announced = true) {
            for (int i = 0; i < per_step; ++i) {
                xcb_window_t window = xcb_generate_id(c());
                xcb_create_window(c(), XCB_COPY_FROM_PARENT, window, screen_->root, static_cast<int16_t>(400 + made % 200),
                                  static_cast<int16_t>(300 + made % 200), 60, 40, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                                  screen_->root_visual, 0, nullptr);
                set_text(c(), window, net_wm_name_, utf8_, "Churn " + std::to_string(++made));
                xcb_map_window(c(), window);
                live.push_back(window);
                if (live.size() > kLive) {
                    xcb_destroy_window(c(), live.front());
                    live.pop_front();
                }
            }
            // A round trip now and then keeps the server's answers to us from piling up.
            std::free(xcb_get_input_focus_reply(c(), xcb_get_input_focus(c()), nullptr));
            while (xcb_generic_event_t* event = xcb_poll_for_event(c()))
                std::free(event);
            if (xcb_connection_has_error(c()))
                std::exit(0);
            if (!announced) {
                std::printf("ready\n");
                std::fflush(stdout);
            }
            next += kStep;
            std::this_thread::sleep_until(next);
        }
    }

    // The server keeps the windows of a client in this mode when it goes.
    void retain_windows()
    {
        xcb_set_close_down_mode(c(), XCB_CLOSE_DOWN_RETAIN_PERMANENT);
        xcb_flush(c());
    }

private:
    xcb_window_t id_of(const std::string& name) const
    {
        auto found = windows_.find(name);
        if (found == windows_.end())
            die("no window named " + name + " before this one");
        return found->second;
    }

    Connection connection_;
    xcb_screen_t* screen_ = nullptr;
    xcb_atom_t utf8_ = 0;
    xcb_atom_t net_wm_name_ = 0;
    xcb_atom_t net_wm_pid_ = 0;
    xcb_atom_t wm_protocols_ = 0;
    xcb_atom_t wm_delete_ = 0;
    std::string host_;
    std::map<std::string, xcb_window_t> windows_;
    std::vector<std::string> order_;
    std::set<xcb_window_t> awaiting_map_;
    std::deque<xcb_window_t> doomed_;
};

int blocked_usr1()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGUSR1);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    return signalfd(-1, &set, SFD_CLOEXEC);
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "--churn")
        Client().churn(std::atoi(args[1].c_str()));
    if (args.size() == 2 && args[0] == "--send-delete") {
        Client client;
        client.send_delete(static_cast<xcb_window_t>(std::strtoul(args[1].c_str(), nullptr, 0)));
        return 0;
    }
    bool fork_after_mapping = false;
    bool retain = false;
    for (; !args.empty() && (args[0] == "--fork" || args[0] == "--retain"); args.erase(args.begin()))
        (args[0] == "--fork" ? fork_after_mapping : retain) = true;
    std::vector<Plan> plans;
    if (args.size() == 3 && args[0] == "--long-titles") {
        int count = std::atoi(args[1].c_str());
        size_t bytes = std::strtoul(args[2].c_str(), nullptr, 10);
        for (int i = 1; i <= count; ++i) {
            char number[16];
            std::snprintf(number, sizeof number, "%04d", i);
            Plan plan;
            plan.name = "w" + std::to_string(i);
            std::string title = std::string("Long ") + number + " ";
            while (title.size() < bytes)
                title += "\xC3\xA9\xE2\x9C\x93\xD0\xB6-";
            plan.title = title;
            plans.push_back(plan);
        }
    } else if (args.size() == 3 && args[0] == "--count") {
        int count = std::atoi(args[1].c_str());
        for (int i = 1; i <= count; ++i)
            plans.push_back(parse_plan("w" + std::to_string(i) + ",title=" + args[2] + " " + std::to_string(i)));
    } else {
        for (const std::string& arg : args)
            plans.push_back(parse_plan(arg));
    }
    // Blocked before any window exists, so an early signal is not lost.
    int signals = blocked_usr1();
    Client client;
    if (retain)
        client.retain_windows();
    for (size_t i = 0; i < plans.size(); ++i)
        client.create(plans[i], static_cast<int>(i));
    client.wait_until_mapped();
    pid_t serving = getpid();
    if (fork_after_mapping) {
        std::fflush(stdout);
        serving = fork();
        if (serving < 0)
            die("cannot fork");
        if (serving == 0)
            client.run(-1);
        // The connecting process goes; the server still names it.
        client.announce(serving);
        _exit(0);
    }
    client.announce(serving);
    if (retain)
        return 0;
    client.run(client.has_doomed() ? signals : -1);
}
