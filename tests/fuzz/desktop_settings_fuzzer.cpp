// Fuzzes the reader of the desktop settings manager's property data.
#include "display/x11/x11_settings.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of its own, so that a read past the end is caught at the end.
    std::vector<uint8_t> property(data, data + size);
    std::span<const uint8_t> bytes(property);
    veltrane::platform::x11::find_integer_setting(bytes, "Net/DoubleClickTime");
    veltrane::platform::x11::find_integer_setting(bytes, "");
    return 0;
}
