// The compositor behind WAYLAND_DISPLAY as our own connection to it shows
// it: which process answers there, and by which socket.
#pragma once

#include "process/unix_socket_peers.h"

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct wl_display;

namespace veltrane::platform {

struct CompositorLink {
    pid_t pid = 0; // the process that listens where we connected, by the kernel's word
    std::optional<UnixServer> socket;
};

// Sends a sync and dispatches until the compositor answers it, giving up
// after a couple of seconds: a compositor that never answers holds nothing.
bool round_trip_in_time(wl_display* display);

// The interfaces of the globals the compositor announces on display, read
// within round_trip_in_time's limit; nothing when it does not answer.
std::optional<std::vector<std::string>> announced_interfaces(wl_display* display);

// Whether the process a compositor named for one of its native windows is
// that window's client: it holds a connection to one of the sockets the
// compositor listens on (read afresh, so that listeners it opened later,
// for a sandbox, count; those named in not_for_clients left out) or to the
// one we came in by, and it started no later than the window was first
// listed (first_listed, in clock ticks after boot).
bool is_compositor_client(uint32_t pid, pid_t compositor, uint64_t first_listed,
                          const std::vector<std::string>& not_for_clients,
                          const std::optional<UnixServer>& wayland_socket);

// Connects, waits until the compositor has answered one round trip and
// leaves again; nothing when there is no compositor that answers.
std::optional<CompositorLink> link_to_compositor();

} // namespace veltrane::platform
