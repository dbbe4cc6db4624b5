// What sway's IPC answers mean: its layout tree as the windows in it, a
// window event as the window it is about, and a command's answer as whether
// it was carried out. The compositor's word is read strictly; anything not
// shaped as sway sends it is no window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane::platform::sway {

// One toplevel as sway lists it.
struct TreeWindow {
    uint64_t con_id = 0; // never the same for two windows of one session
    std::optional<uint32_t> pid;
    std::string app_id; // the app_id of a native window, the X class of an XWayland one
    std::string title;
    std::optional<uint32_t> x_window; // for an XWayland window, its X id
    bool focused = false;
};

// The windows of a get_tree answer, in the tree's order, the scratchpad's
// included; nothing when the answer is not a tree.
std::optional<std::vector<TreeWindow>> windows_in_tree(std::string_view json);

// A window event: what changed, and of which window.
struct WindowEvent {
    std::string change; // "new", "close", "title", "focus", ...
    uint64_t con_id = 0;
};
std::optional<WindowEvent> window_event(std::string_view json);

// Whether a run_command answer (one outcome a command) or a subscribe
// answer (one outcome) says everything succeeded.
bool commands_succeeded(std::string_view json);

} // namespace veltrane::platform::sway
