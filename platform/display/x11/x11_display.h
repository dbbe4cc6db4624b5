// The X11 display: the screen is one top-level X window of the desktop, and
// the other programs' windows are the desktop's own.
#pragma once

#include "display/display.h"

#include <memory>
#include <string>

namespace veltrane::platform {

// Connects to the X server named by DISPLAY. On failure returns null and
// says why in error.
std::unique_ptr<Display> open_x11_display(std::string& error);

} // namespace veltrane::platform
