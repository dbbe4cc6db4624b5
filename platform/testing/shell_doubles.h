// Failures of the shell that a test can ask for, where a real one cannot be
// provoked on demand.
#pragma once

namespace veltrane::platform::testing {

// SHCreateMenuBar fails while this is on.
void fail_menu_bar(bool fail);

} // namespace veltrane::platform::testing
