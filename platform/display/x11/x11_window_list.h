// The desktop's top-level client windows in stacking order, and what the
// window walk asks about each, fetched in pipelined batches.
#pragma once

#include "display/display.h"
#include "display/x11/x11_atoms.h"
#include "display/x11/x11_kept_properties.h"
#include "display/x11/x11_root_children.h"
#include "display/x11/x11_xlib.h"

#include <xcb/xcb.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane::platform::x11 {

struct Desktop {
    xcb_connection_t* connection = nullptr;
    const Atoms* atoms = nullptr;
    xcb_window_t root = XCB_WINDOW_NONE;
    xcb_window_t own_screen = XCB_WINDOW_NONE; // listed as kOwnScreen
    std::string host;                          // this machine's name
    bool has_client_ids = false;               // X-Resource 1.2 or later
    uint32_t resource_id_mask = 0;
    const XlibDisplay* xlib = nullptr;         // decodes the old text encodings
    // Without a window manager: the root's children as their events tell,
    // kept current by observe_events, which takes in what XCB has read.
    // Without them every window's attributes are asked.
    RootChildStates* root_children = nullptr;
    // What does not change of each window, kept current by the same events.
    // Without it every window is asked everything.
    KeptProperties* kept = nullptr;
    std::function<void()> observe_events;
};

// Topmost first, with kOwnScreen in our screen's place; windows that vanish
// while being asked about are left out.
std::vector<ForeignWindow> list_top_levels(const Desktop& desktop, WindowFields fields);

// How much of a title is read: a row shows its first 79 characters, and a
// program may set a title of any length (a browser's page title, a
// terminal's command line), which read whole would cost its length in every
// refresh's replies and in every copy of the listing.
inline constexpr size_t kTitleBytes = 2048;

// One window with every field, or nothing when it is gone.
std::optional<ForeignWindow> query_top_level(const Desktop& desktop, xcb_window_t window);

// The window manager's check window when one runs and keeps it up to date.
std::optional<xcb_window_t> running_window_manager(const Desktop& desktop);

// Whether the window manager in charge supports the given hint.
bool window_manager_supports(const Desktop& desktop, xcb_atom_t hint);

// A text property as shown: UTF-8 for UTF8_STRING (invalid bytes become
// U+FFFD), COMPOUND_TEXT and STRING through Xlib; the text ends at the
// first NUL. A text the server cut short (cut) ends at its last whole
// character.
std::u16string decode_text(std::string_view bytes, xcb_atom_t type, const Desktop& desktop, bool cut = false);

} // namespace veltrane::platform::x11
