// The X11 display: the screen is one top-level X window of the desktop, and
// the other programs' windows are the desktop's own.
#pragma once

#include "base/result.h"
#include "display/display.h"

#include <cstdint>
#include <memory>
#include <string>

namespace veltrane::platform {

// Connects to the X server named by DISPLAY, or says why it cannot.
Result<std::unique_ptr<Display>, std::string> open_x11_display();

// The X server's id of the window the display names name, for pairing it
// with another list of the same windows.
uint32_t x11_window_of(uint64_t name);

} // namespace veltrane::platform
