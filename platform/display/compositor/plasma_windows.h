// Other programs' windows from KDE Plasma's window management protocol
// (org_kde_plasma_window_management), which KWin offers only to programs
// whose installed desktop entry asks for it (X-KDE-Wayland-Interfaces). It
// names a native window's process; for an X11 window it only repeats the
// client's own _NET_WM_PID, so those take their process from the X side.
#pragma once

#include "display/display.h"

#include <memory>

struct wl_display;

namespace veltrane::platform {

// As use_wlr_toplevels, for a compositor that offers Plasma's window list.
bool use_plasma_windows(std::unique_ptr<Display>& x11, wl_display* connection);

} // namespace veltrane::platform
