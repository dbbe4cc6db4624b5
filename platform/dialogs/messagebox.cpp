// Message boxes: a dialog made on the dialogs' own machinery from a template
// built here, with the text and an OK button, centred on the screen and run
// on the one modal loop.
#include "dialogs/messagebox.h"

#include "base/last_error.h"
#include "base/text.h"
#include "dialogs/dialog.h"
#include "gdi/gdi_objects.h"
#include "gdi/text_drawing.h"

#include <algorithm>

namespace veltrane::platform {

namespace {

// Layout in pixels, turned into dialog units of the box's font.
constexpr int kMargin = 12;
constexpr int kButtonWidth = 64;
constexpr int kButtonHeight = 24;
constexpr int kMinimumWidth = 200;
constexpr UINT kTextFormat = DT_WORDBREAK | DT_CENTER | DT_NOPREFIX;

std::vector<ShownMessageBox>& shown_boxes()
{
    static std::vector<ShownMessageBox> boxes;
    return boxes;
}

struct BoxRequest {
    HWND owner;
    std::u16string text;
    std::u16string caption;
};

INT_PTR CALLBACK message_box_procedure(HWND box, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: {
        const auto& request = *reinterpret_cast<const BoxRequest*>(lParam);
        shown_boxes().push_back(ShownMessageBox { box, request.owner, request.text, request.caption, GetDlgItem(box, IDOK) });
        return TRUE;
    }
    case WM_COMMAND:
        // With only an OK button, every way of closing the box answers OK.
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndDialog(box, IDOK);
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

short to_units(int pixels, int base, int divisor)
{
    return static_cast<short>((pixels * divisor + base - 1) / base);
}

// Wide enough for the caption and the longest line, within the screen; the
// text wraps to the width and the button sits under it.
DialogTemplate box_template(const BoxRequest& request)
{
    SIZE base = font_base_units(font_description(default_font()));
    int screen_width = GetSystemMetrics(SM_CXSCREEN);
    int screen_height = GetSystemMetrics(SM_CYSCREEN);
    SIZE caption_size = measure_text(request.caption, nullptr);
    int widest = std::max<int>(measure_text(request.text, nullptr).cx, caption_size.cx + 60) + 2 * kMargin + 2;
    int width = std::clamp(widest, kMinimumWidth, screen_width - 2 * kMargin);
    CairoSurface scratch(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1));
    CairoContext cr(cairo_create(scratch.get()));
    RECT measure { 0, 0, width - 2 * kMargin, 0 };
    int text_height = draw_text(cr.get(), request.text, measure, DT_CALCRECT | kTextFormat, TextStyle {});
    int height =
        std::min(screen_height - GetSystemMetrics(SM_CYCAPTION) - 2, text_height + kButtonHeight + 3 * kMargin);

    DialogTemplate dialog;
    dialog.style = WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_CENTER;
    dialog.cx = to_units(width, base.cx, 4);
    dialog.cy = to_units(height, base.cy, 8);
    dialog.caption = request.caption;

    DialogItemTemplate text;
    text.style = WS_CHILD | WS_VISIBLE | SS_CENTER | SS_NOPREFIX;
    text.x = to_units(kMargin, base.cx, 4);
    text.y = to_units(kMargin, base.cy, 8);
    text.cx = to_units(width - 2 * kMargin, base.cx, 4);
    text.cy = to_units(text_height, base.cy, 8);
    text.id = 0xFFFF;
    text.window_class = TemplateName::from_ordinal(kStaticClassOrdinal);
    text.title = TemplateName::from_string(request.text);

    DialogItemTemplate ok;
    ok.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON;
    ok.cx = to_units(kButtonWidth, base.cx, 4);
    ok.cy = to_units(kButtonHeight, base.cy, 8);
    ok.x = static_cast<short>((dialog.cx - ok.cx) / 2);
    ok.y = static_cast<short>(dialog.cy - ok.cy - to_units(kMargin, base.cy, 8));
    ok.id = IDOK;
    ok.window_class = TemplateName::from_ordinal(kButtonClassOrdinal);
    ok.title = TemplateName::from_string(u"OK");

    dialog.items = { std::move(text), std::move(ok) };
    return dialog;
}

} // namespace

const std::vector<ShownMessageBox>& message_boxes_shown() { return shown_boxes(); }

void forget_message_boxes() { shown_boxes().clear(); }

} // namespace veltrane::platform

using namespace veltrane::platform;

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type)
{
    BoxRequest request { owner, std::u16string(view_of(text)), std::u16string(caption ? view_of(caption) : u"Error") };
    auto result = run_modal_dialog(nullptr, box_template(request), owner, message_box_procedure,
                                   reinterpret_cast<LPARAM>(&request));
    if (!result)
        return fail(result.error(), 0);
    return static_cast<int>(*result);
}
