// Message boxes: a caption, the text and an OK button, centred on the
// screen, run modally on the dialogs' loop.
#include "dialogs/messagebox.h"

#include "base/text.h"
#include "controls/button.h"
#include "dialogs/modal.h"
#include "gdi/gdi_objects.h"
#include "gdi/text_drawing.h"

#include <algorithm>

namespace veltrane::platform {

namespace {

constexpr const char16_t* kBoxClass = u"VeltraneMessageBox";
constexpr int kMargin = 12;
constexpr int kButtonWidth = 64;
constexpr int kButtonHeight = 24;

std::vector<ShownMessageBox>& shown_boxes()
{
    static std::vector<ShownMessageBox> boxes;
    return boxes;
}

LRESULT CALLBACK message_box_proc(HWND box, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(box, &paint);
        RECT client;
        GetClientRect(box, &client);
        RECT text { kMargin, kMargin, client.right - kMargin, client.bottom - kMargin - kButtonHeight - kMargin };
        auto* body = reinterpret_cast<const std::u16string*>(GetWindowLongPtrW(box, GWLP_USERDATA));
        SetBkMode(dc, TRANSPARENT);
        if (body)
            DrawTextW(dc, body->c_str(), -1, &text, DT_WORDBREAK | DT_CENTER | DT_NOPREFIX);
        EndPaint(box, &paint);
        return 0;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)
            end_modal(box, IDOK);
        return 0;
    case WM_CLOSE:
        end_modal(box, IDOK);
        return 0;
    case WM_NCDESTROY:
        delete reinterpret_cast<std::u16string*>(GetWindowLongPtrW(box, GWLP_USERDATA));
        SetWindowLongPtrW(box, GWLP_USERDATA, 0);
        return 0;
    default:
        return DefWindowProcW(box, message, wParam, lParam);
    }
}

void register_message_box_class()
{
    WNDCLASSW existing;
    if (GetClassInfoW(nullptr, kBoxClass, &existing))
        return;
    WNDCLASSW boxClass {};
    boxClass.lpfnWndProc = message_box_proc;
    boxClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    boxClass.lpszClassName = kBoxClass;
    RegisterClassW(&boxClass);
    if (!GetClassInfoW(nullptr, u"BUTTON", &existing))
        register_button_class();
}

// Wide enough for the caption and the longest line, within the screen.
RECT box_rect(std::u16string_view text, std::u16string_view caption)
{
    int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    int maxWidth = screenWidth - 2 * kMargin;
    SIZE captionSize = measure_text(caption, nullptr);
    int width = std::clamp<int>(std::max<int>(measure_text(text, nullptr).cx, captionSize.cx + 60) + 2 * kMargin + 2, 200, maxWidth);
    CairoSurface scratch(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1));
    CairoContext cr(cairo_create(scratch.get()));
    RECT measure { 0, 0, width - 2 * kMargin - 2, 0 };
    int textHeight = draw_text(cr.get(), text, measure, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX, TextStyle {});
    int height = std::min(screenHeight, textHeight + kButtonHeight + 3 * kMargin + kCaptionHeightForBox);
    int left = (screenWidth - width) / 2;
    int top = (screenHeight - height) / 2;
    return RECT { left, top, left + width, top + height };
}

} // namespace

const std::vector<ShownMessageBox>& message_boxes_shown() { return shown_boxes(); }

void forget_message_boxes() { shown_boxes().clear(); }

} // namespace veltrane::platform

using namespace veltrane::platform;

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type)
{
    register_message_box_class();
    std::u16string body(view_of(text));
    std::u16string title(caption ? view_of(caption) : u"Error");
    bool disabled = disable_owner_for_modal(owner);
    RECT rect = box_rect(body, title);
    HWND box = CreateWindowExW(0, kBoxClass, title.c_str(), WS_POPUP | WS_CAPTION, rect.left, rect.top,
                               rect.right - rect.left, rect.bottom - rect.top, owner, nullptr, nullptr, nullptr);
    if (!box) {
        if (disabled)
            EnableWindow(owner, TRUE);
        return 0;
    }
    SetWindowLongPtrW(box, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new std::u16string(body)));
    RECT client;
    GetClientRect(box, &client);
    HWND button = CreateWindowExW(0, u"BUTTON", u"OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
                                  (client.right - kButtonWidth) / 2, client.bottom - kMargin - kButtonHeight, kButtonWidth,
                                  kButtonHeight, box, reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDOK)), nullptr, nullptr);
    shown_boxes().push_back(ShownMessageBox { box, owner, body, title, button });
    ShowWindow(box, SW_SHOW);
    SetFocus(button);
    run_modal_loop(box, owner, disabled);
    DestroyWindow(box);
    return IDOK;
}
