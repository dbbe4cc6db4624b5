// The default window procedure: what a window does with a message its own
// procedure leaves alone.
#include "window/window.h"

#include "base/text.h"
#include "controls/menubar.h"
#include "gdi/gdi_objects.h"

using namespace veltrane::platform;

LRESULT DefWindowProcW(HWND handle, UINT message, WPARAM wParam, LPARAM lParam)
{
    Window* window = find_window(handle);
    if (!window)
        return 0;
    notify_default_procedure(handle, message, wParam, lParam);
    switch (message) {
    case WM_NCCREATE:
        return TRUE;
    case WM_CLOSE:
        DestroyWindow(handle);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        BeginPaint(handle, &paint);
        EndPaint(handle, &paint);
        return 0;
    }
    case WM_ERASEBKGND: {
        HBRUSH background = window->window_class->background;
        if (!background)
            return 0;
        RECT client = client_rect(*window);
        FillRect(reinterpret_cast<HDC>(wParam), &client, background);
        return 1;
    }
    case WM_NCACTIVATE:
        return TRUE;
    case WM_SETTEXT:
        return SetWindowTextW(handle, reinterpret_cast<LPCWSTR>(lParam));
    case WM_GETTEXT:
        return copy_to_buffer(window->text, reinterpret_cast<LPWSTR>(lParam), static_cast<int>(wParam));
    case WM_GETTEXTLENGTH:
        return static_cast<LRESULT>(window->text.size());
    case WM_SETFONT:
        window->font = reinterpret_cast<HFONT>(wParam);
        if (LOWORD(lParam))
            InvalidateRect(handle, nullptr, TRUE);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(window->font);
    case WM_SYSKEYUP:
        // F10, or Alt on its own, is the menu key of the top-level window.
        if ((wParam == VK_F10 && !(GetKeyState(VK_SHIFT) & 0x8000)) || (wParam == VK_MENU && take_menu_key_release()))
            SendMessageW(top_level_of(handle), WM_SYSCOMMAND, SC_KEYMENU, 0);
        return 0;
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == SC_KEYMENU)
            open_menubar_from_keyboard(handle);
        return 0;
    case WM_MOUSEWHEEL:
        // Unhandled wheel turns go up to the parent, which may scroll.
        if (window->parent)
            return SendMessageW(window->parent, message, wParam, lParam);
        return 0;
    default:
        return 0;
    }
}
