// The one narrow interface between the window system and a screen: the
// headless display of the tests and the X11 display of people implement it.
//
// The program's windows live on one screen of their own (the work area the
// shell gives its programs). The display owns that screen's pixels, delivers
// input, and knows the top-level windows of other programs.
#pragma once

#include "gdi/cairo_handles.h"

#include <windows.h>

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace veltrane::platform {

enum class Modifier : unsigned {
    None = 0,
    Shift = 1,
    Control = 2,
    Alt = 4,
};
constexpr Modifier operator|(Modifier a, Modifier b) { return Modifier(unsigned(a) | unsigned(b)); }
constexpr bool has(Modifier set, Modifier one) { return (unsigned(set) & unsigned(one)) != 0; }

struct DisplayEvent {
    enum class Kind {
        PointerDown,   // primary button, at (x, y) on the screen
        PointerUp,
        PointerMove,
        Wheel,         // wheel_delta in WHEEL_DELTA units, positive away from the user
        KeyDown,       // virtual key, with the character it types if any
        KeyUp,
        FocusIn,       // the screen gained the desktop's focus
        FocusOut,
        CloseRequest,  // the desktop asked to close the screen
        Expose,        // pixels of the screen must be shown again
        WindowGone,    // another program's window (window) was destroyed
        Lost,          // the display went away; the program must end
    };
    Kind kind = Kind::Expose;
    int x = 0;
    int y = 0;
    int wheel_delta = 0;
    UINT virtual_key = 0;
    char32_t character = 0;
    Modifier modifiers = Modifier::None;
    DWORD time = 0; // milliseconds, from the display's clock
    uint64_t window = 0;
};

// A top-level window of another program, as the window walk sees it.
struct ForeignWindow {
    // Never the same for two windows, even when the desktop hands one
    // window's name on to a later one.
    uint64_t id = 0;
    // Shown, minimized or on another desktop: a window the user can get back.
    bool visible = false;
    // Part of the desktop's own shell (a panel, a dock, the desktop itself)
    // or a window that asks task lists to leave it out.
    bool tool_window = false;
    uint64_t owner = 0; // 0 for an unowned window
    std::optional<std::u16string> class_name; // none when the listing did not fetch it
    std::u16string title;
    std::optional<uint32_t> process_id; // none when the owning process is not on this machine
};

// Where the program's own top-level windows sit in the desktop's stacking
// order: a listing holds one entry with this id in their place.
constexpr uint64_t kOwnScreen = 0;

// What a listing fetches. The walk asks visibility, owner, title and
// process, several requests a window; a search by class and title asks only
// those two, and leaves the rest unknown.
enum class WindowFields {
    Walk,
    ClassAndTitle,
};

// The program's screen on every display: the work area the shell gives its
// programs on the handheld, in portrait, large enough to read on a desktop.
// A desktop with less room has a screen as high as fits.
inline constexpr SIZE kScreenSize { 360, 540 };

class Display {
public:
    virtual ~Display() = default;

    SIZE screen_size() const { return screen_size_; }

    // The screen's identity on the desktop, taken from the program's main window.
    virtual void set_screen_identity(std::u16string_view class_name, std::u16string_view title) = 0;
    // The main window's class icon, one ARGB32 image a size, for the
    // desktop's panels and switchers to show.
    virtual void set_screen_icon(const std::vector<cairo_surface_t*>& images) = 0;
    virtual void show_screen() = 0;

    // The image every window draws into; present() shows the damaged part.
    virtual cairo_surface_t* surface() = 0;
    virtual void present(const Region& damage) = 0;

    // The next input event. With a timeout, waits at most that long; without
    // one, waits until there is an event. Returns nothing when there is none.
    virtual std::optional<DisplayEvent> next_event(std::optional<std::chrono::milliseconds> timeout) = 0;
    // Descriptors besides the display's own whose readiness ends a wait in
    // next_event early, with nothing returned (where waits really wait).
    virtual void set_wake_descriptors(std::vector<pollfd> descriptors) {}
    virtual DWORD now() const = 0;
    virtual UINT double_click_time() const = 0;
    virtual bool screen_focused() const = 0;

    // Other programs' top-level windows, topmost first, with kOwnScreen where
    // ours stand; the fields asked for, fetched at once.
    virtual std::vector<ForeignWindow> list_windows(WindowFields fields) = 0;
    // One window with every field.
    virtual std::optional<ForeignWindow> query_window(uint64_t id) = 0;
    virtual bool activate_window(uint64_t id) = 0;
    // Brings the screen to the front of the desktop and gives it the focus.
    virtual void activate_screen() = 0;
    // Whether the process holds a connection to this display. A window's
    // process id is only the display's word, and only a process that is
    // its client can be the one behind a window.
    virtual bool is_client_process(uint32_t process_id) = 0;
    // A rectangle of the program's screen in the desktop's pixels, where
    // assistive tools (a reader's review cursor, a magnifier) look for it.
    virtual RECT to_desktop(const RECT& rect) { return rect; }

protected:
    // Set once by a display as it opens, before any window is made.
    SIZE screen_size_ = kScreenSize;
};

// The display in use, which the start-up code or a test installs first.
Display& display();
void install_display(std::unique_ptr<Display> display);
bool has_display();

} // namespace veltrane::platform
