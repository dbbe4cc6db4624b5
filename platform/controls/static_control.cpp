// The static control ("STATIC"): left, centred or right text with word
// wrap and mnemonic markers, or an icon drawn at its natural size.
#include "controls/static_control.h"

#include "gdi/gdi_objects.h"

#include <windows.h>

namespace veltrane::platform {

namespace {

// Window extra cells: the icon shown, and whether the control loaded it itself.
constexpr int kIconCell = 0;
constexpr int kOwnsIconCell = static_cast<int>(sizeof(LONG_PTR));

HICON icon_of(HWND control) { return reinterpret_cast<HICON>(GetWindowLongPtrW(control, kIconCell)); }

DWORD kind_of(HWND control) { return static_cast<DWORD>(GetWindowLongW(control, GWL_STYLE)) & SS_TYPEMASK; }

void release_icon(HWND control)
{
    if (GetWindowLongPtrW(control, kOwnsIconCell))
        DestroyIcon(icon_of(control));
    SetWindowLongPtrW(control, kIconCell, 0);
    SetWindowLongPtrW(control, kOwnsIconCell, 0);
}

// An icon control names its icon by the title: 0xFFFF and a resource
// ordinal, or a resource name.
void load_named_icon(HWND control, const CREATESTRUCTW& create)
{
    LPCWSTR name = create.lpszName;
    if (!name || !name[0])
        return;
    LPCWSTR resource = name[0] == 0xFFFF ? MAKEINTRESOURCEW(name[1]) : name;
    HICON icon = LoadIconW(create.hInstance, resource);
    SetWindowLongPtrW(control, kIconCell, reinterpret_cast<LONG_PTR>(icon));
    SetWindowLongPtrW(control, kOwnsIconCell, icon ? 1 : 0);
    // The name is not text to show.
    SetWindowTextW(control, u"");
}

// The image of the icon that fits the control, at its own size at the top-left.
void paint_icon(HWND control, HDC dc, const RECT& client)
{
    const Icon* icon = find_icon(icon_of(control));
    if (!icon)
        return;
    cairo_surface_t* image = icon->best_for(client.right, client.bottom);
    if (!image)
        return;
    int width = cairo_image_surface_get_width(image);
    int height = cairo_image_surface_get_height(image);
    DrawIconEx(dc, 0, 0, icon_of(control), width, height, 0, nullptr, DI_NORMAL);
}

// A static has no background of its own: it shows its parent's.
HBRUSH parent_background(HWND control)
{
    WCHAR class_name[64];
    WNDCLASSW parent_class {};
    if (GetClassNameW(GetParent(control), class_name, 64) && GetClassInfoW(nullptr, class_name, &parent_class) &&
        parent_class.hbrBackground)
        return parent_class.hbrBackground;
    return static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
}

UINT text_format(DWORD style)
{
    UINT format = DT_WORDBREAK;
    switch (style & SS_TYPEMASK) {
    case SS_CENTER:
        format |= DT_CENTER;
        break;
    case SS_RIGHT:
        format |= DT_RIGHT;
        break;
    default:
        format |= DT_LEFT;
        break;
    }
    if (style & SS_NOPREFIX)
        format |= DT_NOPREFIX;
    return format;
}

void paint_text(HWND control, HDC dc, RECT client)
{
    DWORD style = static_cast<DWORD>(GetWindowLongW(control, GWL_STYLE));
    WCHAR text[1024];
    GetWindowTextW(control, text, 1024);
    if (HFONT font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)))
        SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, IsWindowEnabled(control) ? GetSysColor(COLOR_WINDOWTEXT) : GetSysColor(COLOR_GRAYTEXT));
    DrawTextW(dc, text, -1, &client, text_format(style));
}

void paint_static(HWND control)
{
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(control, &paint);
    RECT client;
    GetClientRect(control, &client);
    if (kind_of(control) == SS_ICON)
        paint_icon(control, dc, client);
    else
        paint_text(control, dc, client);
    EndPaint(control, &paint);
}

LRESULT CALLBACK static_proc(HWND control, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        if (kind_of(control) == SS_ICON)
            load_named_icon(control, *reinterpret_cast<const CREATESTRUCTW*>(lParam));
        return 0;
    case WM_NCDESTROY:
        release_icon(control);
        return 0;
    case WM_PAINT:
        paint_static(control);
        return 0;
    case STM_SETICON: {
        HICON previous = icon_of(control);
        bool owned = GetWindowLongPtrW(control, kOwnsIconCell);
        SetWindowLongPtrW(control, kIconCell, static_cast<LONG_PTR>(wParam));
        SetWindowLongPtrW(control, kOwnsIconCell, 0);
        InvalidateRect(control, nullptr, TRUE);
        // An icon the control loaded itself is not the caller's to keep.
        if (owned && previous != reinterpret_cast<HICON>(wParam)) {
            DestroyIcon(previous);
            return 0;
        }
        return reinterpret_cast<LRESULT>(previous);
    }
    case STM_GETICON:
        return reinterpret_cast<LRESULT>(icon_of(control));
    case WM_ERASEBKGND: {
        RECT client;
        GetClientRect(control, &client);
        FillRect(reinterpret_cast<HDC>(wParam), &client, parent_background(control));
        return 1;
    }
    case WM_ENABLE:
    case WM_SETTEXT: {
        LRESULT result = DefWindowProcW(control, message, wParam, lParam);
        InvalidateRect(control, nullptr, TRUE);
        return result;
    }
    default:
        return DefWindowProcW(control, message, wParam, lParam);
    }
}

} // namespace

void register_static_class()
{
    WNDCLASSW static_class {};
    static_class.lpfnWndProc = static_proc;
    static_class.cbWndExtra = 2 * static_cast<int>(sizeof(LONG_PTR));
    static_class.lpszClassName = u"STATIC";
    RegisterClassW(&static_class);
}

} // namespace veltrane::platform
