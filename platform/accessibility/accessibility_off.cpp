// Built without ATK: the program runs the same, and tells no assistive tool
// about its windows.
#include "accessibility/accessibility.h"

namespace veltrane::platform {

void start_accessibility() {}

bool accessibility_running() { return false; }

void note_accessible_change(HWND) {}

} // namespace veltrane::platform
