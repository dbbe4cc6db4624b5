// How every control holds its state: one object per window in the window's
// extra slot 0 (GWLP_USERDATA stays the control's user's, as on the
// system), made on WM_NCCREATE and freed after WM_NCDESTROY.
#pragma once

#include <windows.h>

#include <memory>

namespace veltrane::platform {

// The extra bytes a control class reserves for its state.
inline constexpr int kControlStateBytes = sizeof(LONG_PTR);

// Opened first in a control's procedure:
//
//     ControlState<ButtonState> state(window, message, lParam);
//     if (!state)
//         return DefWindowProcW(window, message, wParam, lParam);
//
// On WM_NCCREATE it makes the state, State(window, creation parameters); on
// WM_NCDESTROY it takes the state back from the window and frees it when
// the procedure returns, so the procedure can still use it there. A
// message that comes before WM_NCCREATE or after WM_NCDESTROY finds none.
template <typename State>
class ControlState {
public:
    ControlState(HWND window, UINT message, LPARAM lParam)
    {
        if (message == WM_NCCREATE) {
            auto made = std::make_unique<State>(window, *reinterpret_cast<const CREATESTRUCTW*>(lParam));
            SetWindowLongPtrW(window, 0, reinterpret_cast<LONG_PTR>(made.release()));
        }
        state_ = of(window);
        if (message == WM_NCDESTROY) {
            reclaimed_.reset(state_);
            SetWindowLongPtrW(window, 0, 0);
        }
    }
    ControlState(const ControlState&) = delete;
    ControlState& operator=(const ControlState&) = delete;

    explicit operator bool() const { return state_ != nullptr; }
    State* operator->() const { return state_; }
    State& operator*() const { return *state_; }
    State* get() const { return state_; }

    // The state of a window of the control's class, or null.
    static State* of(HWND window) { return reinterpret_cast<State*>(GetWindowLongPtrW(window, 0)); }

private:
    State* state_ = nullptr;
    std::unique_ptr<State> reclaimed_;
};

} // namespace veltrane::platform
