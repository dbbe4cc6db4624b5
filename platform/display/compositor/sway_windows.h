// Other programs' windows as sway lists them, native Wayland and XWayland
// alike, around the X11 display that keeps showing the program's own
// screen: listing, queries, activation and "is this pid the window's
// client" come from the compositor, everything else from the X11 display.
#pragma once

#include "display/display.h"
#include "process/unix_socket_peers.h"

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace veltrane::platform {

// The X window id behind one of the X11 display's window names.
using XWindowOf = std::function<uint32_t(uint64_t name)>;

struct SwaySession {
    std::string ipc_path;                     // SWAYSOCK
    pid_t compositor = 0;                     // the process behind both the IPC socket and our Wayland connection
    std::optional<UnixServer> wayland_socket; // the socket our Wayland connection came in by
};

// Sway's IPC at SWAYSOCK, when the process listening there is the one
// behind our Wayland connection; nothing otherwise, with why in why_not.
std::optional<SwaySession> find_sway_session(std::string& why_not);

// Puts the X11 display x11 inside a display whose other programs' windows
// come from sway; false, with x11 left as it was, when sway does not answer.
bool use_sway_windows(std::unique_ptr<Display>& x11, XWindowOf x_window_of, const SwaySession& session);

} // namespace veltrane::platform
