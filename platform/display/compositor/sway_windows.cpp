// The sway window source: one IPC connection for requests, one subscribed
// to window events, and the X11 display for the program's own screen and
// for what only X knows of an XWayland window (its client by X-Resource).
#include "display/compositor/sway_windows.h"

#include "base/text.h"
#include "display/compositor/compositor_link.h"
#include "display/compositor/compositor_windows.h"
#include "display/compositor/sway_ipc.h"
#include "display/compositor/sway_tree.h"
#include "process/proc_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <unordered_map>
#include <unordered_set>
#include <variant>

namespace veltrane::platform {

namespace {

using namespace sway;

// Names of the compositor's windows: its con ids, which it never hands on
// within a session, with the top bit set. The X11 display's names keep a
// serial number in their upper half that never grows that far.
constexpr uint64_t kCompositorName = uint64_t { 1 } << 63;
uint64_t name_of(uint64_t con_id) { return kCompositorName | con_id; }
bool is_compositor_name(uint64_t id) { return (id & kCompositorName) != 0; }
uint64_t con_of(uint64_t name) { return name & ~kCompositorName; }

class SwayWindows final : public CompositorWindows {
public:
    SwayWindows(XWindowOf x_window_of, SwaySession session)
        : x_window_of_(std::move(x_window_of)),
          session_(std::move(session))
    {
    }

    bool connect();

    std::vector<ForeignWindow> list_windows(WindowFields fields) override;
    std::optional<ForeignWindow> query_window(uint64_t id) override;
    bool activate_window(uint64_t id) override;
    void activate_screen() override;
    bool is_client_process(uint32_t process_id) override;

private:
    // Who last named a process id: a native window (its con id), or the X
    // display for an XWayland window.
    struct NamedByX {};
    using Namer = std::variant<uint64_t, NamedByX>;

    std::optional<std::vector<TreeWindow>> tree();
    bool run(const std::string& command);
    void note_listed(const std::vector<TreeWindow>& windows);
    bool is_own(const TreeWindow& window) const { return window.pid && *window.pid == static_cast<uint32_t>(getpid()); }
    ForeignWindow entry(const TreeWindow& window, const ForeignWindow* x_window,
                        const std::unordered_map<uint64_t, uint64_t>& x_names_to_ours);
    int compositor_descriptor() const override { return events_.valid() ? events_.fd() : -1; }
    void take_in_what_came() override;
    bool is_native_client(uint32_t pid, uint64_t con_id);

    XWindowOf x_window_of_;
    SwaySession session_;
    Connection requests_;
    Connection events_;
    // When each window of the newest tree was first seen, in clock ticks
    // after boot: a process started later cannot be the one that made it.
    std::unordered_map<uint64_t, uint64_t> first_listed_;
    std::unordered_map<uint64_t, uint64_t> x_names_; // con id -> the X11 display's name of its X window
    std::unordered_map<uint32_t, Namer> namers_;
    std::optional<uint64_t> own_con_;
};

bool SwayWindows::connect()
{
    requests_ = Connection::open(session_.ipc_path);
    events_ = Connection::open(session_.ipc_path);
    if (!events_.valid() || !commands_succeeded(events_.ask(Message::Subscribe, "[\"window\"]").value_or("")))
        events_ = Connection();
    return requests_.valid() && tree().has_value();
}

std::optional<std::vector<TreeWindow>> SwayWindows::tree()
{
    // A connection the compositor dropped is opened once again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!requests_.valid())
            requests_ = Connection::open(session_.ipc_path);
        if (std::optional<std::string> answer = requests_.ask(Message::GetTree, ""))
            return windows_in_tree(*answer);
    }
    return std::nullopt;
}

bool SwayWindows::run(const std::string& command)
{
    if (!requests_.valid())
        requests_ = Connection::open(session_.ipc_path);
    std::optional<std::string> answer = requests_.ask(Message::RunCommand, command);
    return answer && commands_succeeded(*answer);
}

void SwayWindows::note_listed(const std::vector<TreeWindow>& windows)
{
    uint64_t now = ticks_since_boot();
    std::unordered_map<uint64_t, uint64_t> seen;
    own_con_.reset();
    for (const TreeWindow& window : windows) {
        auto before = first_listed_.find(window.con_id);
        seen[window.con_id] = before != first_listed_.end() ? before->second : now;
        if (is_own(window))
            own_con_ = window.con_id;
    }
    first_listed_ = std::move(seen);
}

ForeignWindow SwayWindows::entry(const TreeWindow& window, const ForeignWindow* x_window,
                                 const std::unordered_map<uint64_t, uint64_t>& x_names_to_ours)
{
    ForeignWindow result;
    result.id = name_of(window.con_id);
    // Sway has no minimizing; windows on other workspaces and in the
    // scratchpad are ones the user can get back.
    result.visible = true;
    result.class_name = from_utf8(window.app_id);
    result.title = from_utf8(window.title);
    if (!window.x_window) {
        result.process_id = window.pid;
        if (window.pid)
            namers_[*window.pid] = window.con_id;
        return result;
    }
    // Sway's pid of an XWayland window is only what the client put in
    // _NET_WM_PID; the X side knows its client.
    if (!x_window)
        return result;
    result.tool_window = x_window->tool_window;
    if (x_window->owner) {
        auto ours = x_names_to_ours.find(x_window->owner);
        result.owner = ours != x_names_to_ours.end() ? ours->second : x_window->owner;
    }
    result.process_id = x_window->process_id;
    if (result.process_id)
        namers_[*result.process_id] = NamedByX {};
    return result;
}

std::vector<ForeignWindow> SwayWindows::list_windows(WindowFields fields)
{
    std::vector<ForeignWindow> from_x = x11().list_windows(fields);
    std::optional<std::vector<TreeWindow>> windows = tree();
    if (!windows)
        return from_x;
    note_listed(*windows);
    std::unordered_map<uint32_t, size_t> by_x_id;
    for (size_t i = 0; i < from_x.size(); ++i) {
        if (from_x[i].id != kOwnScreen)
            by_x_id[x_window_of_(from_x[i].id)] = i;
    }
    // Each XWayland window once: the compositor's entry, with what X says of it.
    std::unordered_map<uint64_t, uint64_t> x_names_to_ours;
    std::vector<const ForeignWindow*> paired(windows->size(), nullptr);
    std::unordered_set<size_t> taken;
    x_names_.clear();
    for (size_t i = 0; i < windows->size(); ++i) {
        const TreeWindow& window = (*windows)[i];
        auto found = window.x_window ? by_x_id.find(*window.x_window) : by_x_id.end();
        if (found == by_x_id.end())
            continue;
        paired[i] = &from_x[found->second];
        taken.insert(found->second);
        x_names_to_ours[paired[i]->id] = name_of(window.con_id);
        x_names_[window.con_id] = paired[i]->id;
    }
    std::vector<ForeignWindow> listing;
    for (size_t i = 0; i < windows->size(); ++i) {
        if (!is_own((*windows)[i]))
            listing.push_back(entry((*windows)[i], paired[i], x_names_to_ours));
    }
    // X windows the compositor does not show (unmapped ones, those of
    // clients that never mapped a window), and the place of our own screen.
    for (size_t i = 0; i < from_x.size(); ++i) {
        if (taken.count(i))
            continue;
        ForeignWindow window = from_x[i];
        if (window.process_id)
            namers_[*window.process_id] = NamedByX {};
        if (auto ours = x_names_to_ours.find(window.owner); window.owner && ours != x_names_to_ours.end())
            window.owner = ours->second;
        listing.push_back(std::move(window));
    }
    return listing;
}

std::optional<ForeignWindow> SwayWindows::query_window(uint64_t id)
{
    if (!is_compositor_name(id)) {
        std::optional<ForeignWindow> window = x11().query_window(id);
        if (window && window->process_id)
            namers_[*window->process_id] = NamedByX {};
        return window;
    }
    std::optional<std::vector<TreeWindow>> windows = tree();
    if (!windows)
        return std::nullopt;
    for (const TreeWindow& window : *windows) {
        if (window.con_id != con_of(id))
            continue;
        std::optional<ForeignWindow> x_window;
        std::unordered_map<uint64_t, uint64_t> x_names_to_ours;
        if (auto x_name = x_names_.find(window.con_id);
            window.x_window && x_name != x_names_.end() && x_window_of_(x_name->second) == *window.x_window) {
            x_window = x11().query_window(x_name->second);
            x_names_to_ours[x_name->second] = id;
        }
        return entry(window, x_window ? &*x_window : nullptr, x_names_to_ours);
    }
    return std::nullopt;
}

bool SwayWindows::activate_window(uint64_t id)
{
    if (!is_compositor_name(id))
        return x11().activate_window(id);
    return run("[con_id=" + std::to_string(con_of(id)) + "] focus");
}

// Sway marks an XWayland window that asks for the focus urgent instead of
// focusing it, so the program's own screen is focused by its con id too.
void SwayWindows::activate_screen()
{
    if (!own_con_ || !run("[con_id=" + std::to_string(*own_con_) + "] focus"))
        x11().activate_screen();
}

bool SwayWindows::is_native_client(uint32_t pid, uint64_t con_id)
{
    auto first = first_listed_.find(con_id);
    // Sway's IPC socket is not where clients draw windows.
    return first != first_listed_.end() && is_compositor_client(pid, session_.compositor, first->second,
                                                                { session_.ipc_path }, session_.wayland_socket);
}

bool SwayWindows::is_client_process(uint32_t process_id)
{
    auto namer = namers_.find(process_id);
    if (namer == namers_.end())
        return false;
    if (const uint64_t* con_id = std::get_if<uint64_t>(&namer->second))
        return is_native_client(process_id, *con_id);
    return x11().is_client_process(process_id);
}

void SwayWindows::take_in_what_came()
{
    while (events_.valid() && readable_now(events_.fd())) {
        std::optional<Reply> reply = events_.receive(std::chrono::milliseconds(0));
        if (!reply) {
            // The compositor dropped the subscription; listings still see
            // windows go.
            set_wake_descriptors(wake_descriptors());
            return;
        }
        if (reply->type != kWindowEvent)
            continue;
        if (std::optional<WindowEvent> event = window_event(reply->payload); event && event->change == "close")
            report_gone(name_of(event->con_id));
    }
}

} // namespace

std::optional<SwaySession> find_sway_session(std::string& why_not)
{
    const char* path = std::getenv("SWAYSOCK");
    if (!path || !*path) {
        why_not = "SWAYSOCK is not set";
        return std::nullopt;
    }
    Connection ipc = Connection::open(path);
    std::optional<pid_t> ipc_peer = ipc.peer_pid();
    if (!ipc_peer) {
        why_not = std::string("nothing answers at SWAYSOCK (") + path + ")";
        return std::nullopt;
    }
    // SWAYSOCK is only a variable: the socket counts when the compositor we
    // are a client of is the one listening there.
    std::optional<CompositorLink> link = link_to_compositor();
    if (!link) {
        why_not = "the Wayland compositor does not answer";
        return std::nullopt;
    }
    if (link->pid != *ipc_peer) {
        why_not = std::string("SWAYSOCK (") + path + ") is not the IPC socket of this session's compositor";
        return std::nullopt;
    }
    return SwaySession { path, link->pid, link->socket };
}

bool use_sway_windows(std::unique_ptr<Display>& x11, XWindowOf x_window_of, const SwaySession& session)
{
    return use_compositor_windows<SwayWindows>(x11, std::move(x_window_of), session);
}

} // namespace veltrane::platform
