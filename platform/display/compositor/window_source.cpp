// The choice between the window sources of a Wayland session.
#include "display/compositor/window_source.h"

#include "display/compositor/plasma_windows.h"
#include "display/compositor/wlr_toplevels.h"

#include <wayland-client.h>

#include <cstdio>
#include <cstdlib>

namespace veltrane::platform {

void choose_window_source(std::unique_ptr<Display>& x11, XWindowOf x_window_of)
{
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (!wayland || !*wayland)
        return;
    std::string why_not;
    if (const char* sway = std::getenv("SWAYSOCK"); sway && *sway) {
        if (std::optional<SwaySession> session = find_sway_session(why_not)) {
            if (use_sway_windows(x11, std::move(x_window_of), *session))
                return;
            why_not = "sway's IPC does not answer";
        }
        std::fprintf(stderr, "veltrane: %s; only the windows of X11 programs are listed\n", why_not.c_str());
        return;
    }
#ifdef VELTRANE_WITH_PLASMA
    if (use_plasma_windows(x11, wl_display_connect(nullptr)))
        return;
#endif
    if (use_wlr_toplevels(x11, wl_display_connect(nullptr)))
        return;
    std::fputs("veltrane: this Wayland desktop does not tell other programs its windows; only the windows of X11 "
               "programs are listed\n",
               stderr);
}

} // namespace veltrane::platform
