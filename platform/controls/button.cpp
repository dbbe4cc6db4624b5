// The push button control ("BUTTON"): a framed caption that sends
// BN_CLICKED to its parent when tapped and released over it.
#include "controls/button.h"

#include "controls/control_state.h"
#include "gdi/gdi_objects.h"
#include "gdi/text_drawing.h"

#include <windows.h>

namespace veltrane::platform {

namespace {

// Runs a push button whose state hangs on its window through ControlState. A press sets both flags
// and captures the mouse, moves flip pressed as the pointer leaves and returns, and a release
// inside sends WM_COMMAND to the parent. Space and Return send the same message on key down
// without touching the flags. State changes only invalidate the window; the drawing is done in
// WM_PAINT.
struct ButtonState {
    ButtonState(HWND, const CREATESTRUCTW&) {}
    bool pressed = false;
    bool tracking = false;
};

void notify_clicked(HWND window)
{
    HWND parent = GetParent(window);
    int id = GetDlgCtrlID(window);
    // This is sent, not posted, so the parent's handler runs before it returns and may even
    // destroy the button; callers must not use the state afterwards.
    SendMessageW(parent, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(window));
}

void paint_button(HWND window, ButtonState& state)
{
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT client;
    GetClientRect(window, &client);
    bool enabled = IsWindowEnabled(window);
    HBRUSH face = CreateSolidBrush(state.pressed ? RGB(170, 170, 170) : GetSysColor(COLOR_BTNFACE));
    FillRect(dc, &client, face);
    // FillRect takes the brush as an argument and leaves it unselected, so it can be deleted at
    // once.
    DeleteObject(face);
    HBRUSH frame = CreateSolidBrush(RGB(64, 64, 64));
    FrameRect(dc, &client, frame);
    DeleteObject(frame);
    WCHAR text[128];
    GetWindowTextW(window, text, 128);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, enabled ? GetSysColor(COLOR_BTNTEXT) : GetSysColor(COLOR_GRAYTEXT));
    if (HFONT font = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)))
        SelectObject(dc, font);
    DrawTextW(dc, text, -1, &client, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
    EndPaint(window, &paint);
}

bool point_inside(HWND window, LPARAM lParam)
{
    RECT client;
    GetClientRect(window, &client);
    // While the mouse is captured, points left of or above the button arrive as negative values,
    // which these macros keep signed.
    POINT point { GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam) };
    return PtInRect(&client, point);
}

LRESULT CALLBACK button_proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    ControlState<ButtonState> state(window, message, lParam);
    if (!state)
        return DefWindowProcW(window, message, wParam, lParam);
    switch (message) {
    case WM_PAINT:
        paint_button(window, *state);
        return 0;
    case WM_LBUTTONDOWN:
    // With CS_DBLCLKS the second press of a quick pair comes as this message, and must act as a
    // press for both taps to click.
    case WM_LBUTTONDBLCLK:
        state->pressed = state->tracking = true;
        SetCapture(window);
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    case WM_MOUSEMOVE:
        if (state->tracking && state->pressed != point_inside(window, lParam)) {
            state->pressed = !state->pressed;
            InvalidateRect(window, nullptr, TRUE);
        }
        return 0;
    case WM_LBUTTONUP: {
        if (!state->tracking)
            return 0;
        bool clicked = point_inside(window, lParam);
        // The flags are cleared before the parent hears of the click, since its handler may
        // re-enter this procedure.
        state->pressed = state->tracking = false;
        ReleaseCapture();
        InvalidateRect(window, nullptr, TRUE);
        if (clicked)
            notify_clicked(window);
        return 0;
    }
    case WM_KEYDOWN:
        if (wParam == VK_SPACE || wParam == VK_RETURN)
            notify_clicked(window);
        return 0;
    case WM_ENABLE:
    case WM_SETTEXT: {
        // The default handling goes first, so that the repaint finds the new caption or enabled
        // state.
        LRESULT result = DefWindowProcW(window, message, wParam, lParam);
        InvalidateRect(window, nullptr, TRUE);
        return result;
    }
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

} // namespace

void register_button_class()
{
    WNDCLASSW button {};
    button.style = CS_DBLCLKS;
    button.lpfnWndProc = button_proc;
    // ControlState keeps its pointer in these bytes at offset 0.
    button.cbWndExtra = kControlStateBytes;
    button.lpszClassName = u"BUTTON";
    RegisterClassW(&button);
}

} // namespace veltrane::platform
