// The state the window files share: the window table, the classes, our
// top-level windows in z-order, and what the current window walk was told.
#pragma once

#include "window/window.h"

#include "base/handle_table.h"
#include "display/display.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace veltrane::platform {

struct WindowSystem {
    HandleTable<Window> windows { HandleKind::Window };
    std::vector<std::shared_ptr<WindowClass>> classes;
    std::vector<HWND> top_levels; // ours, topmost first
    std::map<uint64_t, HWND> foreign_handles;
    // What the display told at the start of the current EnumWindows, so the
    // queries made during the walk need no further round trips.
    std::map<uint64_t, ForeignWindow> walk_cache;
    int walk_depth = 0;
    HWND screen_owner = nullptr; // the window whose identity the screen carries
};

WindowSystem& system_state();

// Class lookup by name, without regard to case; the system's own classes
// are registered on first use.
std::shared_ptr<WindowClass> find_class(std::u16string_view name);
std::u16string class_name_of(LPCWSTR name);

// What the display knows of another program's window; during a window walk,
// from the listing the walk started with.
std::optional<ForeignWindow> foreign_info(const Window& window);

// GetWindowLongPtrW for another program's window: its styles as the system
// would report them; what lives in that program's memory is not ours to read.
LONG_PTR foreign_window_long(const Window& window, int index);

} // namespace veltrane::platform
