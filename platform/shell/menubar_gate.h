// The one point where SHCreateMenuBar can be made to fail on demand, for the
// shell's test doubles; a real shell's failures cannot be provoked.
#pragma once

#include <windows.h>

namespace veltrane::platform {

// Answers the error SHCreateMenuBar fails with, or ERROR_SUCCESS to go on.
using MenuBarGate = DWORD (*)();

// Null (the default) lets every menu bar be made.
void install_menu_bar_gate(MenuBarGate gate);

} // namespace veltrane::platform
