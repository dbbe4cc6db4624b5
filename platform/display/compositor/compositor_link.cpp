// One short Wayland connection, asked a round trip within a time limit, so
// that a socket that takes the connection and never answers cannot hold
// start-up.
#include "display/compositor/compositor_link.h"

#include "display/compositor/sway_ipc.h"
#include "process/proc_reader.h"

#include <wayland-client.h>

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <string_view>

namespace veltrane::platform {

namespace {

constexpr auto kAnswerTime = std::chrono::seconds(2);

struct DisplayCloser {
    void operator()(wl_display* display) const { wl_display_disconnect(display); }
};
struct CallbackCloser {
    void operator()(wl_callback* callback) const { wl_callback_destroy(callback); }
};

struct RegistryCloser {
    void operator()(wl_registry* registry) const { wl_registry_destroy(registry); }
};

void on_done(void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; }
const wl_callback_listener kDoneListener { on_done };

void on_global(void* data, wl_registry*, uint32_t, const char* interface, uint32_t)
{
    static_cast<std::vector<std::string>*>(data)->emplace_back(interface);
}
const wl_registry_listener kRegistryListener { on_global, [](void*, wl_registry*, uint32_t) {} };

} // namespace

bool round_trip_in_time(wl_display* display)
{
    // Declared before the callback, so it is destroyed after it. On a timeout the callback goes
    // first, and a late answer cannot write to a dead local.
    bool done = false;
    std::unique_ptr<wl_callback, CallbackCloser> callback(wl_display_sync(display));
    if (!callback || wl_callback_add_listener(callback.get(), &kDoneListener, &done) != 0)
        return false;
    // Fixed once for the whole wait, so a compositor that keeps sending other events cannot
    // stretch the limit.
    auto deadline = std::chrono::steady_clock::now() + kAnswerTime;
    while (!done) {
        // EAGAIN means the socket is full for now; the unsent requests stay buffered and the next
        // turn flushes them again.
        if (wl_display_flush(display) < 0 && errno != EAGAIN)
            return false;
        // Rounded down to whole milliseconds: with 0.6 ms left the count is 0 and the wait is
        // given up.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd ready { wl_display_get_fd(display), POLLIN, 0 };
        int polled = poll(&ready, 1, static_cast<int>(left.count()));
        // A signal cut the wait short; the next turn works out the time left afresh.
        if (polled < 0 && errno == EINTR)
            continue;
        // Zero from poll is the time limit running out. Dispatch comes only after poll reports the
        // socket, because on an empty queue it would block with no limit of its own.
        if (polled <= 0 || wl_display_dispatch(display) < 0)
            return false;
    }
    return true;
}

std::optional<std::vector<std::string>> announced_interfaces(wl_display* display)
{
    std::vector<std::string> interfaces;
    std::unique_ptr<wl_registry, RegistryCloser> registry(wl_display_get_registry(display));
    // The registry is requested before the sync, and the compositor handles requests in order, so
    // every global present at that time has arrived once the sync is answered.
    if (!registry || wl_registry_add_listener(registry.get(), &kRegistryListener, &interfaces) != 0 ||
        !round_trip_in_time(display))
        return std::nullopt;
    return interfaces;
}

bool is_compositor_client(uint32_t pid, pid_t compositor, uint64_t first_listed,
                          const std::vector<std::string>& not_for_clients,
                          const std::optional<UnixServer>& wayland_socket)
{
    std::optional<ProcStat> stat = read_proc_stat(pid);
    // A process younger than the listing cannot have made the window, so its pid was reused. With
    // first_listed 5000, a start at 7000 is refused and one at 5000 passes.
    if (!stat || stat->start_time > first_listed)
        return false;
    std::vector<UnixServer> servers = listening_servers_of(static_cast<uint32_t>(compositor));
    // The compositor holds XWayland's listening sockets as well (KWin and
    // wlroots open them and keep them for a restart); a client of those is an
    // X client, whose window the compositor names only by _NET_WM_PID.
    std::erase_if(servers, [&](const UnixServer& server) {
        std::string_view name = server.name;
        // Abstract socket names begin with a NUL byte; dropping it lets one prefix test cover both
        // forms. The comparison with not_for_clients still uses the full name, NUL included.
        if (name.starts_with('\0'))
            name.remove_prefix(1);
        return name.starts_with("/tmp/.X11-unix/") ||
               std::find(not_for_clients.begin(), not_for_clients.end(), server.name) != not_for_clients.end();
    });
    // Added after the filter, so the socket we came in by counts even if not_for_clients names it.
    if (wayland_socket)
        servers.push_back(*wayland_socket);
    return holds_connection_to(pid, servers);
}

std::optional<CompositorLink> link_to_compositor()
{
    std::unique_ptr<wl_display, DisplayCloser> display(wl_display_connect(nullptr));
    if (!display || !round_trip_in_time(display.get()))
        return std::nullopt;
    int fd = wl_display_get_fd(display.get());
    // The descriptor belongs to display, so the peer and the socket are both looked up before it
    // disconnects on return. Without a pid there is no link, whereas the socket may be absent.
    std::optional<pid_t> pid = sway::peer_pid_of(fd);
    if (!pid)
        return std::nullopt;
    return CompositorLink { *pid, server_of_connection(fd) };
}

} // namespace veltrane::platform
