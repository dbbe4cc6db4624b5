// The desktop's settings, as its XSETTINGS manager publishes them: only what
// the display needs of them, the double-click time.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace veltrane::platform::x11 {

// The integer setting called name in the settings manager's property data,
// or nothing when it is not there or the data is malformed. Never reads past
// the data.
std::optional<int32_t> find_integer_setting(std::span<const uint8_t> data, std::string_view name);

// Net/DoubleClickTime from the settings manager of screen_number, when one runs.
std::optional<int32_t> read_double_click_time(xcb_connection_t* connection, int screen_number);

} // namespace veltrane::platform::x11
