// The shell's test doubles.
#include "testing/shell_doubles.h"

#include "shell/shell.h"

namespace veltrane::platform::testing {

namespace {

// A shell that has no memory left for a bar.
class FailingShell final : public Shell {
public:
    Result<HWND> create_menu_bar(const SHMENUBARINFO&) override { return Unexpected { ERROR_NOT_ENOUGH_MEMORY }; }
};

} // namespace

void fail_menu_bar(bool fail) { install_shell(fail ? std::make_unique<FailingShell>() : nullptr); }

} // namespace veltrane::platform::testing
