// Other programs' windows from the compositor-neutral foreign toplevel list
// (ext_foreign_toplevel_list_v1), around the X11 display that keeps showing
// the program's own screen: for compositors that offer it and neither of
// the lists that can also activate. It lists and names windows only, so
// Switch To cannot bring one forward there, and a window has a process only
// when it is an XWayland window that exactly one X window matches.
#pragma once

#include "display/display.h"

#include <memory>

struct wl_display;

namespace veltrane::platform {

// As use_wlr_toplevels, for a compositor that offers the ext list.
bool use_ext_toplevels(std::unique_ptr<Display>& x11, wl_display* connection);

} // namespace veltrane::platform
