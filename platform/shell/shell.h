// The shell the menu bar functions see: the real one, or a stand-in that a
// test installs, as the processes have theirs in ProcessWorld.
#pragma once

#include "base/result.h"

#include <aygshell.h>

#include <memory>

namespace veltrane::platform {

class Shell {
public:
    virtual ~Shell() = default;
    // Makes the bar info asks for (its fields already checked), or says why
    // it cannot.
    virtual Result<HWND> create_menu_bar(const SHMENUBARINFO& info) = 0;
};

Shell& shell();
Shell& real_shell();
// Null restores the real shell. Only test doubles install another.
void install_shell(std::unique_ptr<Shell> shell);

} // namespace veltrane::platform
