// The X11 display (not written yet).
#include "display/x11/x11_display.h"

namespace veltrane::platform {

std::unique_ptr<Display> open_x11_display(std::string& error)
{
    error = "the X11 display is not built yet";
    return nullptr;
}

} // namespace veltrane::platform
