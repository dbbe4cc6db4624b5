// The desktop's settings, as its XSETTINGS manager and its resource
// database publish them: only what the display needs of them, the
// double-click time and the scale its screens are drawn at.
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

struct DesktopSettings {
    std::optional<int32_t> double_click_time;     // Net/DoubleClickTime, milliseconds
    std::optional<int32_t> window_scaling_factor; // Gdk/WindowScalingFactor
    std::optional<int32_t> xft_dpi;               // Xft/DPI, in 1024ths of a dot an inch
    std::optional<double> resource_dpi;           // Xft.dpi of the resource database
};

// What the settings manager of screen_number says (nothing when none runs),
// and Xft.dpi from the resources on the root window.
DesktopSettings read_desktop_settings(xcb_connection_t* connection, int screen_number, xcb_window_t root);

// Xft.dpi in the text of a resource database, as xrdb leaves it in
// RESOURCE_MANAGER.
std::optional<double> find_dpi_resource(std::string_view resources);

// The whole number of pixels a point of the program's screen takes: the
// desktop's window scaling factor, else its DPI (from the settings manager,
// else the resources) over 96, rounded, else GDK_SCALE; at least 1.
int screen_scale(const DesktopSettings& settings, const char* gdk_scale);

} // namespace veltrane::platform::x11
