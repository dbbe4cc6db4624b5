// The X11 display: the screen is one top-level X window of the desktop, and
// the other programs' windows are the desktop's own.
#pragma once

#include "base/result.h"
#include "display/display.h"

#include <memory>
#include <string>

namespace veltrane::platform {

// Connects to the X server named by DISPLAY, or says why it cannot.
Result<std::unique_ptr<Display>, std::string> open_x11_display();

} // namespace veltrane::platform
