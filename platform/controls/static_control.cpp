// The static control ("STATIC"): left, centred or right text with word
// wrap and mnemonic markers, or an icon drawn at its natural size.
#include "controls/static_control.h"

#include "controls/control_state.h"
#include "gdi/gdi_objects.h"

#include <windows.h>

namespace veltrane::platform {

namespace {

// The icon shown, and whether the control loaded it itself (and so frees it).
struct StaticState {
    StaticState(HWND, const CREATESTRUCTW&) {}
    ~StaticState() { release_icon(); }
    StaticState(const StaticState&) = delete;
    StaticState& operator=(const StaticState&) = delete;

    void release_icon()
    {
        if (owns_icon)
            DestroyIcon(icon);
        icon = nullptr;
        owns_icon = false;
    }

    HICON icon = nullptr;
    bool owns_icon = false;
};

DWORD kind_of(HWND control) { return static_cast<DWORD>(GetWindowLongW(control, GWL_STYLE)) & SS_TYPEMASK; }

// An icon control names its icon by the title: 0xFFFF and a resource
// ordinal, or a resource name.
void load_named_icon(HWND control, StaticState& state, const CREATESTRUCTW& create)
{
    LPCWSTR name = create.lpszName;
    if (!name || !name[0])
        return;
    LPCWSTR resource = name[0] == 0xFFFF ? MAKEINTRESOURCEW(name[1]) : name;
    state.icon = LoadIconW(create.hInstance, resource);
    state.owns_icon = state.icon != nullptr;
    // The name is not text to show.
    SetWindowTextW(control, u"");
}

// The image of the icon that fits the control, at its own size at the top-left.
void paint_icon(const StaticState& state, HDC dc, const RECT& client)
{
    const Icon* icon = find_icon(state.icon);
    if (!icon)
        return;
    cairo_surface_t* image = icon->best_for(client.right, client.bottom);
    if (!image)
        return;
    int width = cairo_image_surface_get_width(image);
    int height = cairo_image_surface_get_height(image);
    DrawIconEx(dc, 0, 0, state.icon, width, height, 0, nullptr, DI_NORMAL);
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

void paint_static(HWND control, const StaticState& state)
{
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(control, &paint);
    RECT client;
    GetClientRect(control, &client);
    if (kind_of(control) == SS_ICON)
        paint_icon(state, dc, client);
    else
        paint_text(control, dc, client);
    EndPaint(control, &paint);
}

LRESULT CALLBACK static_proc(HWND control, UINT message, WPARAM wParam, LPARAM lParam)
{
    ControlState<StaticState> state(control, message, lParam);
    if (!state)
        return DefWindowProcW(control, message, wParam, lParam);
    switch (message) {
    case WM_CREATE:
        if (kind_of(control) == SS_ICON)
            load_named_icon(control, *state, *reinterpret_cast<const CREATESTRUCTW*>(lParam));
        return 0;
    case WM_PAINT:
        paint_static(control, *state);
        return 0;
    case STM_SETICON: {
        HICON previous = state->icon;
        bool owned = state->owns_icon;
        state->icon = reinterpret_cast<HICON>(wParam);
        state->owns_icon = false;
        InvalidateRect(control, nullptr, TRUE);
        // An icon the control loaded itself is not the caller's to keep.
        if (owned && previous != reinterpret_cast<HICON>(wParam)) {
            DestroyIcon(previous);
            return 0;
        }
        return reinterpret_cast<LRESULT>(previous);
    }
    case STM_GETICON:
        return reinterpret_cast<LRESULT>(state->icon);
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
    static_class.cbWndExtra = kControlStateBytes;
    static_class.lpszClassName = u"STATIC";
    RegisterClassW(&static_class);
}

} // namespace veltrane::platform
