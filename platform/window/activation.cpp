// Activation, focus, capture and enablement, with the message orders the
// system's own windows show (WM_NCACTIVATE, then WM_ACTIVATE, then focus).
#include "window/window.h"

#include "base/last_error.h"
#include "display/display.h"

#include <optional>

namespace veltrane::platform {

namespace {

struct ActivationState {
    HWND active = nullptr;
    HWND focus = nullptr;
    HWND capture = nullptr;
    HWND dormant = nullptr; // active when the screen lost the desktop's focus
    // Whether the desktop has the screen focused; unknown until it first
    // says, as a window manager may not focus a new window at all.
    std::optional<bool> screen_focused;
};

ActivationState& activation()
{
    static ActivationState state;
    return state;
}

void set_focus_to(HWND handle)
{
    ActivationState& state = activation();
    HWND old = state.focus;
    if (old == handle)
        return;
    state.focus = handle;
    if (Window* previous = find_window(old))
        send_message(*previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(handle), 0);
    if (state.focus != handle)
        return;
    if (Window* next = find_window(handle))
        send_message(*next, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
}

void deactivate(HWND handle, HWND gaining)
{
    Window* window = find_window(handle);
    if (!window)
        return;
    // An owner keeps its caption while a window it owns (its modal box) is
    // active; it still hears that it is no longer the active window.
    Window* gainer = find_window(gaining);
    if (!gainer || gainer->owner != handle)
        send_message(*window, WM_NCACTIVATE, FALSE, 0);
    if ((window = find_window(handle)))
        send_message(*window, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), reinterpret_cast<LPARAM>(gaining));
    if ((window = find_window(handle)))
        invalidate_frame(*window);
}

// The window that takes over when the active one goes: its owner if it can,
// else the topmost window that can be activated.
HWND next_active_after(HWND leaving)
{
    Window* window = find_window(leaving);
    if (window && window->owner) {
        Window* owner = find_window(window->owner);
        if (owner && can_activate(*owner))
            return window->owner;
    }
    for (HWND candidate : own_top_levels()) {
        Window* other = find_window(candidate);
        if (candidate != leaving && other && can_activate(*other))
            return candidate;
    }
    return nullptr;
}

} // namespace

HWND active_window() { return activation().active; }

bool can_activate(const Window& window)
{
    return !window.parent && !window.foreign_id && !window.destroying && (window.style & WS_VISIBLE) &&
           !(window.style & WS_DISABLED) && !(window.ex_style & WS_EX_NOACTIVATE);
}

namespace {

// WM_ACTIVATE's lParam names previous, the window that lost activation, even
// when it had already let go of it (hidden or destroyed).
void activate_after(HWND handle, WORD how, HWND previous)
{
    ActivationState& state = activation();
    Window* window = find_window(handle);
    if (!window || window->parent)
        return;
    bring_to_top(handle);
    if (state.active == handle)
        return;
    HWND old = state.active;
    deactivate(old, handle);
    state.active = handle;
    state.dormant = nullptr;
    if (!(window = find_window(handle)))
        return;
    send_message(*window, WM_NCACTIVATE, TRUE, 0);
    if ((window = find_window(handle)))
        send_message(*window, WM_ACTIVATE, MAKEWPARAM(how, 0), reinterpret_cast<LPARAM>(previous ? previous : old));
    if ((window = find_window(handle)))
        invalidate_frame(*window);
    // The focus follows activation unless the window placed it inside itself.
    if (state.active == handle && !is_descendant(state.focus, handle))
        set_focus_to(handle);
}

} // namespace

void activate_window(HWND handle, WORD how) { activate_after(handle, how, nullptr); }

namespace {

// The window that is active again when the screen has the desktop's focus
// back: the one that was, or the topmost that can be.
HWND returning_window()
{
    HWND returning = activation().dormant;
    Window* window = find_window(returning);
    if (!window || !can_activate(*window))
        returning = next_active_after(nullptr);
    return returning;
}

// The desktop's focus comes to the screen: the window that then becomes
// active is activated, also when it was active until now only in our own
// count (from its creation, when the desktop never focused the screen).
void activate_on_screen_focus(HWND handle, WORD how)
{
    ActivationState& state = activation();
    state.screen_focused = true;
    if (!handle)
        return;
    if (state.active == handle)
        state.active = nullptr;
    activate_window(handle, how);
}

} // namespace

void activate_with_screen(HWND handle, WORD how)
{
    Window* window = find_window(handle);
    bool can = window && can_activate(*window);
    if (display().screen_focused()) {
        if (can)
            activate_window(handle, how);
        return;
    }
    // The focus the desktop reports next is the one asked for here, so the
    // activation happens now, before the input that asked for it is handled.
    display().activate_screen();
    activate_on_screen_focus(can ? handle : returning_window(), how);
}

void on_window_hidden_or_destroyed(HWND handle)
{
    ActivationState& state = activation();
    if (state.dormant == handle)
        state.dormant = nullptr;
    if (state.active != handle)
        return;
    HWND next = next_active_after(handle);
    state.active = nullptr;
    deactivate(handle, next);
    if (next)
        activate_after(next, WA_ACTIVE, handle);
}

void on_screen_focus(bool focused)
{
    ActivationState& state = activation();
    if (state.screen_focused == focused)
        return;
    state.screen_focused = focused;
    if (!focused) {
        // Another program has the desktop's keyboard: none of our windows
        // keeps the focus, so the next activation gives it afresh.
        HWND leaving = state.active;
        state.active = nullptr;
        deactivate(leaving, nullptr);
        state.dormant = leaving;
        set_focus_to(nullptr);
        return;
    }
    activate_on_screen_focus(returning_window(), WA_ACTIVE);
}

void forget_focus_within(HWND handle)
{
    ActivationState& state = activation();
    if (state.focus && is_descendant(state.focus, handle))
        set_focus_to(nullptr);
    if (state.capture && is_descendant(state.capture, handle))
        state.capture = nullptr;
}

void reset_activation() { activation() = ActivationState {}; }


} // namespace veltrane::platform

using namespace veltrane::platform;

BOOL SetForegroundWindow(HWND handle)
{
    Window* window = find_any_window(handle);
    if (!window)
        return fail<BOOL>(ERROR_INVALID_WINDOW_HANDLE, FALSE);
    if (window->foreign_id)
        return display().activate_window(*window->foreign_id) ? TRUE : FALSE;
    HWND top = top_level_of(window->handle);
    // The display knows best whether the desktop gave us the focus: a window
    // manager may never have.
    Window* top_window = find_window(top);
    if (top_window && can_activate(*top_window)) {
        activate_with_screen(top, WA_ACTIVE);
        return TRUE;
    }
    if (!display().screen_focused())
        display().activate_screen();
    bring_to_top(top);
    return TRUE;
}

HWND GetForegroundWindow(void) { return activation().active; }

HWND GetActiveWindow(void) { return activation().active; }

HWND SetActiveWindow(HWND handle)
{
    HWND previous = activation().active;
    Window* window = find_window(handle);
    if (!window || !can_activate(*window))
        return fail<HWND>(ERROR_INVALID_WINDOW_HANDLE, nullptr);
    activate_window(handle, WA_ACTIVE);
    return previous;
}

HWND SetFocus(HWND handle)
{
    ActivationState& state = activation();
    HWND previous = state.focus;
    if (!handle) {
        set_focus_to(nullptr);
        return previous;
    }
    Window* window = find_window(handle);
    if (!window)
        return fail<HWND>(ERROR_INVALID_WINDOW_HANDLE, nullptr);
    if (window->style & WS_DISABLED)
        return nullptr;
    HWND top = top_level_of(handle);
    if (top != state.active) {
        Window* top_window = find_window(top);
        if (top_window && can_activate(*top_window))
            activate_window(top, WA_ACTIVE);
    }
    set_focus_to(handle);
    return previous;
}

HWND GetFocus(void) { return activation().focus; }

HWND SetCapture(HWND handle)
{
    HWND previous = activation().capture;
    activation().capture = find_window(handle) ? handle : nullptr;
    return previous;
}

BOOL ReleaseCapture(void)
{
    HWND previous = activation().capture;
    activation().capture = nullptr;
    if (Window* window = find_window(previous))
        send_message(*window, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND GetCapture(void) { return activation().capture; }

BOOL IsWindowEnabled(HWND handle)
{
    Window* window = find_window(handle);
    return window && !(window->style & WS_DISABLED);
}

BOOL EnableWindow(HWND handle, BOOL enable)
{
    Window* window = find_window(handle);
    if (!window)
        return fail<BOOL>(ERROR_INVALID_WINDOW_HANDLE, FALSE);
    bool was_disabled = window->style & WS_DISABLED;
    if (was_disabled == !enable)
        return was_disabled;
    if (!enable) {
        // A disabled window cannot keep the keyboard.
        if (activation().focus && is_descendant(activation().focus, handle))
            set_focus_to(nullptr);
        if (!(window = find_window(handle)))
            return was_disabled;
        window->style |= WS_DISABLED;
    } else {
        window->style &= ~WS_DISABLED;
    }
    send_message(*window, WM_ENABLE, enable ? TRUE : FALSE, 0);
    if ((window = find_window(handle)))
        invalidate_window(*window, nullptr, true);
    return was_disabled;
}
