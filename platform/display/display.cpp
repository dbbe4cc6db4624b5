// The display in use, made on first use: the X11 display where one is
// wanted and available, else the headless one.
#include "display/display.h"

#include "display/headless/headless_display.h"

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
    if (!current())
        current() = std::make_unique<HeadlessDisplay>();
    return *current();
}

void install_display(std::unique_ptr<Display> display) { current() = std::move(display); }

bool has_display() { return current() != nullptr; }

} // namespace veltrane::platform
