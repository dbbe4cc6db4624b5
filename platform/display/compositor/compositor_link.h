// The compositor behind WAYLAND_DISPLAY as our own connection to it shows
// it: which process answers there, and by which socket.
#pragma once

#include "process/unix_socket_peers.h"

#include <sys/types.h>

#include <optional>

struct wl_display;

namespace veltrane::platform {

struct CompositorLink {
    pid_t pid = 0; // the process that listens where we connected, by the kernel's word
    std::optional<UnixServer> socket;
};

// Sends a sync and dispatches until the compositor answers it, giving up
// after a couple of seconds: a compositor that never answers holds nothing.
bool round_trip_in_time(wl_display* display);

// Connects, waits until the compositor has answered one round trip and
// leaves again; nothing when there is no compositor that answers.
std::optional<CompositorLink> link_to_compositor();

} // namespace veltrane::platform
