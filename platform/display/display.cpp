// The display in use, installed by the start-up code (or a test) before the
// window system runs.
#include "display/display.h"

#include <cstdio>
#include <cstdlib>

namespace veltrane::platform {

namespace {

std::unique_ptr<Display>& current()
{
    static std::unique_ptr<Display> instance;
    return instance;
}

} // namespace

Display& display()
{
    // Every path to the window system installs a display first; inventing
    // one here would hide the path that forgot.
    if (!current()) {
        std::fputs("veltrane: the window system was used before a display was installed\n", stderr);
        std::abort();
    }
    return *current();
}

void install_display(std::unique_ptr<Display> display) { current() = std::move(display); }

bool has_display() { return current() != nullptr; }

} // namespace veltrane::platform
