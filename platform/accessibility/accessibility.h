// The program's windows on the desktop's accessibility bus, where screen
// readers, magnifiers and other assistive tools find them. Everything shown
// there is read from the windows and controls themselves; nothing in the
// program takes part.
#pragma once

#include <windows.h>

namespace veltrane::platform {

// Joins the bus when the desktop asks for assistive tools (a reader is
// running, or accessibility is turned on), now or later; without a bus it
// does nothing. Called once, after the display is installed.
void start_accessibility();

// Whether the windows are on the bus now.
bool accessibility_running();

// Something a tool reads in window changed (a list's rows, their text or
// states, its scrolling): the next pass before the loop waits looks at it
// again. Controls with many parts call it, so that the pass need not read
// every part of them each time.
void note_accessible_change(HWND window);

} // namespace veltrane::platform
