// Where other programs' windows come from in a Wayland session, chosen once
// at start-up by what the session offers: the X11 display sees only X
// clients, a compositor that tells its windows sees them all.
#pragma once

#include "display/compositor/sway_windows.h"

struct wl_display;

namespace veltrane::platform {

// Leaves x11 as it is outside a Wayland session and where the compositor
// tells no one its windows (saying so once on stderr); else wraps it.
void choose_window_source(std::unique_ptr<Display>& x11, XWindowOf x_window_of);

enum class CompositorList { None, NoAnswer, Plasma, Wlr, Ext };

// The best window list the compositor at connection offers, put around x11
// with the connection, which it then owns: Plasma's, then the wlroots list,
// then the ext list, which cannot activate. Which one it took, said once on
// stderr where that leaves the user short; x11 is left as it was and the
// connection closed when none, or when the compositor does not answer in
// time.
CompositorList use_compositor_list(std::unique_ptr<Display>& x11, wl_display* connection);

} // namespace veltrane::platform
