// Text laid out with pango and drawn with cairo, for DrawTextW and for the
// platform's own controls and frames.
#pragma once

#include "gdi/cairo_handles.h"

#include <windows.h>

#include <optional>
#include <string_view>

namespace veltrane::platform {

struct TextStyle {
    COLORREF color = RGB(0, 0, 0);
    bool bold = false;
    const PangoFontDescription* font = nullptr; // the default font when null
    std::optional<COLORREF> background;         // filled behind the text when set
};

// Draws text in rect with the DT_ format flags; with DT_CALCRECT only
// measures, widening or heightening rect. Returns the text's height.
int draw_text(cairo_t* context, std::u16string_view text, RECT& rect, UINT format, const TextStyle& style);

// Width and height of one line of text; without DT_NOPREFIX in format, as
// drawn with its access-key marks taken out.
SIZE measure_text(std::u16string_view text, const PangoFontDescription* font, UINT format = DT_NOPREFIX);

// Average character width and line height of a font, for dialog units.
SIZE font_base_units(const PangoFontDescription* font);

// Starts reading the fonts' configuration and caches, which pango does on a
// thread of its own and which the first text measured waits for: begun
// early, it runs while the display opens and the first lists are read.
void begin_font_setup();

} // namespace veltrane::platform
