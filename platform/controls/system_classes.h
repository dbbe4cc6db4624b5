// The window classes the system provides to every program: the controls,
// the menu bar and the dialog class.
#pragma once

namespace veltrane::platform {

// Registers them in a freshly started window system. The start-up code
// calls it before the program runs, and the tests' platform reset after
// each fresh start.
void register_system_classes();

} // namespace veltrane::platform
