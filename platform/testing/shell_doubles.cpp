// The shell's test doubles.
#include "testing/shell_doubles.h"

namespace veltrane::platform::testing {

namespace {
bool g_failMenuBar = false;
}

void fail_menu_bar(bool fail) { g_failMenuBar = fail; }

bool menu_bar_should_fail() { return g_failMenuBar; }

} // namespace veltrane::platform::testing
