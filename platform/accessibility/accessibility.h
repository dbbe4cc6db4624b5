// The program's windows on the desktop's accessibility bus, where screen
// readers, magnifiers and other assistive tools find them. Everything shown
// there is read from the windows and controls themselves; nothing in the
// program takes part.
#pragma once

namespace veltrane::platform {

// Joins the bus when the desktop asks for assistive tools (a reader is
// running, or accessibility is turned on), now or later; without a bus it
// does nothing. Called once, after the display is installed.
void start_accessibility();

// Whether the windows are on the bus now.
bool accessibility_running();

} // namespace veltrane::platform
