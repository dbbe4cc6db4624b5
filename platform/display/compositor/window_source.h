// Where other programs' windows come from in a Wayland session, chosen once
// at start-up by what the session offers: the X11 display sees only X
// clients, a compositor that tells its windows sees them all.
#pragma once

#include "display/compositor/sway_windows.h"

namespace veltrane::platform {

// Leaves x11 as it is outside a Wayland session and where the compositor
// tells no one its windows (saying so once on stderr); else wraps it.
void choose_window_source(std::unique_ptr<Display>& x11, XWindowOf x_window_of);

} // namespace veltrane::platform
