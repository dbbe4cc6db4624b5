// The choice between the window sources of a Wayland session.
#include "display/compositor/window_source.h"

#include "display/compositor/compositor_link.h"
#include "display/compositor/ext_toplevels.h"
#include "display/compositor/plasma_windows.h"
#include "display/compositor/wlr_toplevels.h"
#include "ext-foreign-toplevel-list-v1-client-protocol.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"
#ifdef VELTRANE_WITH_PLASMA
#include "plasma-window-management-client-protocol.h"
#endif

#include <wayland-client.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace veltrane::platform {

namespace {

// Which list the compositor offers first, in our order; it does not answer
// when it tells no globals in time.
CompositorList take_best_list(std::unique_ptr<Display>& x11, wl_display* connection)
{
    // wl_display_connect gives null when it cannot connect; that ends as None, with nothing to
    // disconnect.
    if (!connection)
        return CompositorList::None;
    // One look at the globals, so that a compositor that does not answer
    // holds start-up once, not once for each list.
    std::optional<std::vector<std::string>> interfaces = announced_interfaces(connection);
    if (!interfaces) {
        wl_display_disconnect(connection);
        return CompositorList::NoAnswer;
    }
    auto offers = [&](const wl_interface& interface) {
        return std::find(interfaces->begin(), interfaces->end(), interface.name) != interfaces->end();
    };
    struct Candidate {
        const wl_interface& interface;
        bool (*use)(std::unique_ptr<Display>&, wl_display*);
        CompositorList list;
    };
    // The order is the preference: a compositor that announces both the wlr and the ext interface
    // gets Wlr, because the loop below stops at the first match. Without VELTRANE_WITH_PLASMA
    // there is no Plasma row, and a compositor is judged by the other two.
    const Candidate candidates[] = {
#ifdef VELTRANE_WITH_PLASMA
        { org_kde_plasma_window_management_interface, use_plasma_windows, CompositorList::Plasma },
#endif
        { zwlr_foreign_toplevel_manager_v1_interface, use_wlr_toplevels, CompositorList::Wlr },
        { ext_foreign_toplevel_list_v1_interface, use_ext_toplevels, CompositorList::Ext },
    };
    for (const Candidate& candidate : candidates) {
        // The first interface on offer settles it. The connection goes to candidate.use, so when
        // that fails the result is None and no later candidate is tried on it.
        if (offers(candidate.interface))
            return candidate.use(x11, connection) ? candidate.list : CompositorList::None;
    }
    // Reached only when no candidate was handed the connection, so it is still ours to close.
    wl_display_disconnect(connection);
    return CompositorList::None;
}

} // namespace

CompositorList use_compositor_list(std::unique_ptr<Display>& x11, wl_display* connection)
{
    CompositorList list = take_best_list(x11, connection);
    switch (list) {
    case CompositorList::Plasma:
    case CompositorList::Wlr:
        break;
    case CompositorList::Ext:
        std::fputs("veltrane: this Wayland desktop lists its windows but lets no other program bring one to the "
                   "front; Switch To does nothing there\n",
                   stderr);
        break;
    case CompositorList::NoAnswer:
        std::fputs("veltrane: the Wayland compositor does not answer in time; only the windows of X11 programs are "
                   "listed\n",
                   stderr);
        break;
    case CompositorList::None:
        std::fputs("veltrane: this Wayland desktop does not tell other programs its windows; only the windows of "
                   "X11 programs are listed\n",
                   stderr);
        break;
    }
    return list;
}

void choose_window_source(std::unique_ptr<Display>& x11, XWindowOf x_window_of)
{
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // An empty value counts as unset. The test has to come before wl_display_connect(nullptr),
    // which falls back to the socket wayland-0 when the variable is unset.
    if (!wayland || !*wayland)
        return;
    std::string why_not;
    // A non-empty SWAYSOCK commits to sway: when either step fails, x11 stays as it was and the
    // compositor's own lists are not tried.
    if (const char* sway = std::getenv("SWAYSOCK"); sway && *sway) {
        if (std::optional<SwaySession> session = find_sway_session(why_not)) {
            if (use_sway_windows(x11, std::move(x_window_of), *session))
                return;
            // The session was found, so the reason for this failure has to be set here; otherwise
            // it is the one find_sway_session left.
            why_not = "sway's IPC does not answer";
        }
        std::fprintf(stderr, "veltrane: %s; only the windows of X11 programs are listed\n", why_not.c_str());
        return;
    }
    // Ownership of the connection goes along, and a null one ends as None. The result can be
    // dropped because use_compositor_list has already told the user.
    use_compositor_list(x11, wl_display_connect(nullptr));
}

} // namespace veltrane::platform
