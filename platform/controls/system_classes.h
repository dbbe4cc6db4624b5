// The window classes the system provides to every program.
#pragma once

namespace veltrane::platform {

// Registers them once after each start of the window system.
void ensure_system_classes();
void forget_system_classes();

} // namespace veltrane::platform
