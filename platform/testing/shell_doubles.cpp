// The shell's test doubles.
#include "testing/shell_doubles.h"

#include "shell/menubar_gate.h"

namespace veltrane::platform::testing {

void fail_menu_bar(bool fail)
{
    install_menu_bar_gate(fail ? +[]() -> DWORD { return ERROR_NOT_ENOUGH_MEMORY; } : nullptr);
}

} // namespace veltrane::platform::testing
