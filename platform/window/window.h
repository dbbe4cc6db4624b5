// The window objects behind HWND and the state of the window system that the
// window, message, activation and painting files share.
#pragma once

#include "gdi/cairo_handles.h"

#include <windows.h>

#include <poll.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace veltrane::platform {

struct WindowClass {
    std::u16string name;
    UINT style = 0;
    WNDPROC procedure = nullptr;
    int window_extra = 0;
    HINSTANCE instance = nullptr;
    HICON icon = nullptr;
    HBRUSH background = nullptr;
    bool system = false; // one of the system's own controls
};

struct Window {
    HWND handle = nullptr;
    std::shared_ptr<const WindowClass> window_class;
    WNDPROC procedure = nullptr;
    HINSTANCE instance = nullptr;
    HWND parent = nullptr; // children only
    HWND owner = nullptr;  // top-level windows only
    DWORD style = 0;
    DWORD ex_style = 0;
    RECT rect {}; // in the parent's client coordinates; on the screen for top-level windows
    std::u16string text;
    LONG_PTR id = 0;
    LONG_PTR user_data = 0;
    std::vector<LONG_PTR> extra;  // window extra bytes, one cell per pointer size
    std::vector<HWND> children;   // topmost first
    Region invalid;               // client coordinates
    bool erase_pending = false;
    bool frame_pending = false;
    bool destroying = false;
    bool created = false;         // WM_CREATE has returned
    std::optional<uint64_t> foreign_id; // a window of another program
    uint64_t first_listed = 0;          // of another program's window: clock ticks since boot
    HFONT font = nullptr;         // what WM_SETFONT gave a control or dialog
};

// Lookup that fails for null, stale and foreign handles alike.
Window* find_window(HWND window);
// Lookup that also answers for the windows of other programs.
Window* find_any_window(HWND window);

bool is_descendant(HWND window, HWND ancestor);
HWND top_level_of(HWND window);

// Our own top-level windows, topmost first.
const std::vector<HWND>& own_top_levels();

// Geometry in screen coordinates.
RECT window_rect_on_screen(const Window& window);
RECT client_rect_on_screen(const Window& window);
RECT client_rect(const Window& window); // client coordinates: (0, 0) to size
struct FrameInsets {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int caption = 0; // part of top
};
FrameInsets frame_insets(const Window& window);
constexpr int kCaptionHeight = 24;
// The caption's done button, in screen coordinates, for windows that have one.
std::optional<RECT> caption_button_rect(const Window& window);

bool is_really_visible(const Window& window); // it and every ancestor visible

// The window whose class and title the screen carries on the desktop.
HWND screen_owner();

// Z-order of our top-level windows.
void bring_to_top(HWND window);

// Activation and focus (activation.cpp).
void activate_window(HWND window, WORD how);
// Activates a top-level window for input given to it (a tap) or a program's
// request, bringing the screen to the desktop's front first when it is not
// there; that change of the desktop's focus is this one activation. A window
// that cannot be active itself (the menu bar) brings back the one that was.
void activate_with_screen(HWND window, WORD how);
void on_window_hidden_or_destroyed(HWND window);
void on_screen_focus(bool focused);
HWND active_window();
bool can_activate(const Window& window);
void forget_focus_within(HWND window);
void reset_activation();

// Painting (painting.cpp).
void invalidate_screen_area(const RECT& area);
void invalidate_window(Window& window, const RECT* rect, bool erase);
void invalidate_frame(Window& window);
HWND window_needing_paint();
void present_damage();
void add_damage(const RECT& area);
void reset_painting();

// Messages (message_queue.cpp).
LRESULT send_message(Window& window, UINT message, WPARAM wParam, LPARAM lParam);
void reset_message_queue();
// The display went away: the windows were destroyed and the loops told to end.
bool display_was_lost();
void forget_window_messages(HWND window);
// Whether the key release being handled is Alt's, let go with no other key
// or tap since it went down; answers once.
bool take_menu_key_release();

// The foreign window behind a display id, made on first sight; null when
// the window table is full.
HWND handle_for_foreign(uint64_t id);
// Another program's window has gone: its handle fails from now on.
void retire_foreign(uint64_t id);

// Tests watch the messages windows are sent, and those that reach the
// default procedure.
using MessageObserver = std::function<void(HWND, UINT, WPARAM, LPARAM)>;
void set_message_observer(MessageObserver observer);
void set_default_procedure_observer(MessageObserver observer);
void notify_default_procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Everything back to a fresh start, for tests.
void reset_window_system();

// Something besides the display that has work for the loop (the automation
// channel, the accessibility bus): its descriptors end the loop's wait for
// input when ready, and serve runs whenever that wait ends. A source with a
// timeout (asked after its descriptors) also ends the wait when it is up.
struct WaitSource {
    std::function<std::vector<pollfd>()> descriptors;
    std::function<void()> serve;
    std::function<std::optional<std::chrono::milliseconds>()> timeout;
};
// The automation channel's source, which may replace itself.
void set_wait_source(WaitSource source);
// A further source, kept until the queue is reset.
void add_wait_source(WaitSource source);

// Called when the message loop has nothing left to do: tests drive the
// program from here. Returns true when it did something.
using IdleHook = std::function<bool()>;
void set_idle_hook(IdleHook hook);
bool run_idle_hook();

} // namespace veltrane::platform
