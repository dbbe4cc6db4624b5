// Placement: frames, window and client rectangles, moving and sizing, hit
// testing, and the screen's metrics.
#include "window/window_system.h"

#include "base/last_error.h"

#include <algorithm>

namespace veltrane::platform {

// Derives screen and client rectangles from the parent-relative rect each window stores.
// window_rect_on_screen and client_rect_on_screen call each other up the parent chain, and nothing
// is cached, so moving a parent moves its children without touching their rects. The insets
// computed here are the one source for where the client area starts, which painting, hit testing
// and coordinate conversion all rely on. SetWindowPos changes the rect, marks the old and new
// screen areas for repainting, and then sends the messages.
FrameInsets frame_insets(const Window& window)
{
    FrameInsets insets;
    // WS_CAPTION is WS_BORDER and WS_DLGFRAME together, so both bits must be set; a plain nonzero
    // test would give a caption to a window that has just a border.
    if ((window.style & WS_CAPTION) == WS_CAPTION) {
        insets = { 1, 1 + kCaptionHeight, 1, 1, kCaptionHeight };
    } else if (window.style & (WS_BORDER | WS_DLGFRAME)) {
        insets = { 1, 1, 1, 1, 0 };
    }
    // The scroll bar lies outside the client area. A captioned window 200 wide has insets 1 left
    // and 1 + 12 right, leaving 186 for the client.
    if (window.style & WS_VSCROLL)
        insets.right += GetSystemMetrics(SM_CXVSCROLL);
    return insets;
}

RECT window_rect_on_screen(const Window& window)
{
    RECT rect = window.rect;
    if (window.parent) {
        if (Window* parent = find_window(window.parent)) {
            RECT origin = client_rect_on_screen(*parent);
            OffsetRect(&rect, origin.left, origin.top);
        }
    }
    return rect;
}

RECT client_rect_on_screen(const Window& window)
{
    RECT rect = window_rect_on_screen(window);
    FrameInsets insets = frame_insets(window);
    rect.left += insets.left;
    rect.top += insets.top;
    // Keeps the client area from turning negative when the frame is larger than the window: at top
    // 0 and height 10 with a caption, top is 25 and bottom becomes 25, not 9.
    rect.right = std::max(rect.left, rect.right - insets.right);
    rect.bottom = std::max(rect.top, rect.bottom - insets.bottom);
    return rect;
}

RECT client_rect(const Window& window)
{
    RECT screen = client_rect_on_screen(window);
    return RECT { 0, 0, screen.right - screen.left, screen.bottom - screen.top };
}

std::optional<RECT> caption_button_rect(const Window& window)
{
    if (!(window.ex_style & WS_EX_CAPTIONOKBTN) || (window.style & WS_CAPTION) != WS_CAPTION)
        return std::nullopt;
    RECT frame = window_rect_on_screen(window);
    // Sits inside the one-pixel border with 2 pixels of caption above and below. For a frame with
    // right edge 200 and top 0 this gives (159,3)-(195,23).
    RECT button { frame.right - 1 - 40, frame.top + 1 + 2, frame.right - 1 - 4, frame.top + 1 + kCaptionHeight - 2 };
    return button;
}

} // namespace veltrane::platform

using namespace veltrane::platform;

BOOL GetWindowRect(HWND handle, LPRECT rect)
{
    Window* window = find_window(handle);
    if (!window || !rect)
        return fail<BOOL>(ERROR_INVALID_WINDOW_HANDLE, FALSE);
    *rect = window_rect_on_screen(*window);
    return TRUE;
}

BOOL GetClientRect(HWND handle, LPRECT rect)
{
    Window* window = find_window(handle);
    if (!window || !rect)
        return fail<BOOL>(ERROR_INVALID_WINDOW_HANDLE, FALSE);
    *rect = client_rect(*window);
    return TRUE;
}

BOOL SetWindowPos(HWND handle, HWND insertAfter, int x, int y, int width, int height, UINT flags)
{
    Window* window = find_window(handle);
    if (!window)
        return fail<BOOL>(ERROR_INVALID_WINDOW_HANDLE, FALSE);
    // Taken before the rect is replaced, since the area the window leaves has to be repainted as
    // well.
    RECT before = window_rect_on_screen(*window);
    RECT rect = window->rect;
    if (!(flags & SWP_NOMOVE))
        OffsetRect(&rect, x - rect.left, y - rect.top);
    if (!(flags & SWP_NOSIZE)) {
        // Measured from the left edge after any move, so moving and sizing combine in one call; a
        // negative width counts as 0.
        rect.right = rect.left + std::max(0, width);
        rect.bottom = rect.top + std::max(0, height);
    }
    bool moved = rect.left != window->rect.left || rect.top != window->rect.top;
    bool sized = (rect.right - rect.left) != (window->rect.right - window->rect.left) ||
                 (rect.bottom - rect.top) != (window->rect.bottom - window->rect.top);
    window->rect = rect;
    // A call that changes nothing, or a hidden window, costs no repainting. The new rect must
    // already be stored, as the second call reads it.
    if ((moved || sized) && is_really_visible(*window)) {
        invalidate_screen_area(before);
        invalidate_screen_area(window_rect_on_screen(*window));
    }
    if (!(flags & SWP_NOZORDER) && !window->parent)
        bring_to_top(handle);
    // The handler may change or even destroy the window, so from here on the code uses the handle
    // and its local rect, not the window pointer.
    if (moved)
        SendMessageW(handle, WM_MOVE, 0, MAKELPARAM(rect.left, rect.top));
    if (sized)
        SendMessageW(handle, WM_SIZE, 0, MAKELPARAM(rect.right - rect.left, rect.bottom - rect.top));
    if (flags & SWP_SHOWWINDOW)
        ShowWindow(handle, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    if (flags & SWP_HIDEWINDOW)
        ShowWindow(handle, SW_HIDE);
    return TRUE;
}

BOOL MoveWindow(HWND handle, int x, int y, int width, int height, BOOL repaint)
{
    return SetWindowPos(handle, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL ClientToScreen(HWND handle, LPPOINT point)
{
    Window* window = find_window(handle);
    if (!window || !point)
        return fail<BOOL>(ERROR_INVALID_WINDOW_HANDLE, FALSE);
    RECT client = client_rect_on_screen(*window);
    point->x += client.left;
    point->y += client.top;
    return TRUE;
}

BOOL ScreenToClient(HWND handle, LPPOINT point)
{
    Window* window = find_window(handle);
    if (!window || !point)
        return fail<BOOL>(ERROR_INVALID_WINDOW_HANDLE, FALSE);
    RECT client = client_rect_on_screen(*window);
    point->x -= client.left;
    point->y -= client.top;
    return TRUE;
}

namespace {

// Expects a point in screen coordinates that already lies within the window. On the frame the
// answer is the window itself, even if a child's rectangle reaches that far. Otherwise the first
// visible child hit wins, being topmost, and the search goes on inside it.
HWND deepest_child_at(HWND handle, POINT point)
{
    Window* window = find_window(handle);
    if (!window)
        return nullptr;
    RECT client = client_rect_on_screen(*window);
    if (!PtInRect(&client, point))
        return handle;
    for (HWND child : window->children) {
        Window* candidate = find_window(child);
        if (!candidate || !(candidate->style & WS_VISIBLE))
            continue;
        RECT area = window_rect_on_screen(*candidate);
        if (PtInRect(&area, point))
            return deepest_child_at(child, point);
    }
    return handle;
}

} // namespace

// Takes the topmost hit among visible top-level windows, then descends into its children. Windows
// being destroyed are passed over, so a point above one reaches what lies beneath.
HWND WindowFromPoint(POINT point)
{
    for (HWND handle : system_state().top_levels) {
        Window* window = find_window(handle);
        if (!window || !(window->style & WS_VISIBLE) || window->destroying)
            continue;
        RECT area = window_rect_on_screen(*window);
        if (PtInRect(&area, point))
            return deepest_child_at(handle, point);
    }
    return nullptr;
}

int GetSystemMetrics(int index)
{
    SIZE screen = display().screen_size();
    switch (index) {
    case SM_CXSCREEN:
        return screen.cx;
    case SM_CYSCREEN:
        return screen.cy;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
        // frame_insets reads this value for the client area, so changing it also resizes the
        // client area of every window with WS_VSCROLL.
        return 12;
    case SM_CYCAPTION:
        return kCaptionHeight;
    case SM_CXBORDER:
    case SM_CYBORDER:
        return 1;
    case SM_CXICON:
    case SM_CYICON:
        return 32;
    case SM_CXSMICON:
    case SM_CYSMICON:
        return 16;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
        return 8;
    default:
        return 0;
    }
}

BOOL SystemParametersInfoW(UINT action, UINT parameter, PVOID value, UINT winIni)
{
    if (action != SPI_GETWORKAREA || !value)
        return fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
    // The work area is the full screen, with no strip held back.
    SIZE screen = display().screen_size();
    *static_cast<RECT*>(value) = RECT { 0, 0, screen.cx, screen.cy };
    return TRUE;
}
