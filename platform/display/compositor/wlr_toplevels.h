// Other programs' windows from a wlroots compositor's foreign toplevel list
// (labwc, Hyprland, river, wayfire, niri, and sway without its IPC), around
// the X11 display that keeps showing the program's own screen. The list
// names no process: a window has one only when it is an XWayland window that
// exactly one X window matches, whose process the X side knows.
#pragma once

#include "display/display.h"

#include <memory>

struct wl_display;

namespace veltrane::platform {

// Puts x11 inside a display whose other programs' windows come from the
// compositor at connection, which it then owns; false, with x11 left as it
// was and the connection closed, when the compositor offers no toplevel list
// or does not answer in time.
bool use_wlr_toplevels(std::unique_ptr<Display>& x11, wl_display* connection);

} // namespace veltrane::platform
