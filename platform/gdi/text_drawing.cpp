// Text layout and drawing with pango on cairo surfaces.
#include "gdi/text_drawing.h"

#include "base/text.h"
#include "gdi/gdi_objects.h"

#include <pango/pangocairo.h>

#include <cmath>
#include <optional>

namespace veltrane::platform {

namespace {

// A context of its own for measuring, where no drawing surface is at hand.
cairo_t* measuring_context()
{
    // One pixel is enough, as layouts are measured here and not drawn. Both objects are made once
    // and reused by later measurements.
    static CairoSurface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1));
    static CairoContext context(cairo_create(surface.get()));
    return context.get();
}

// The position counts UTF-16 units of shown, after the ampersands have been taken out, not units
// of the original text.
struct PrefixedText {
    std::u16string shown;
    std::optional<size_t> mnemonic; // where the underlined unit is in shown
};

// Without DT_NOPREFIX, "&x" marks a mnemonic (drawn underlined, the first
// one only) and "&&" is a literal ampersand.
PrefixedText strip_prefixes(std::u16string_view text)
{
    PrefixedText out;
    out.shown.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // "&File && &Edit" becomes "File & Edit" with the mnemonic at 0. The second single
        // ampersand is dropped without a mark, and so is one at the very end of the text.
        if (text[i] == u'&') {
            if (i + 1 < text.size() && text[i + 1] == u'&')
                out.shown.push_back(u'&'), ++i;
            else if (i + 1 < text.size() && !out.mnemonic)
                out.mnemonic = out.shown.size();
            continue;
        }
        out.shown.push_back(text[i]);
    }
    return out;
}

// Control characters would be drawn as boxes or move the layout; show them as spaces.
std::string displayable_utf8(std::u16string_view text, bool single_line)
{
    std::u16string cleaned(text);
    for (char16_t& unit : cleaned) {
        // One unit is replaced by one unit, so mnemonic positions found earlier still fit. Line
        // feeds survive only in multi-line text.
        if (unit == u'\t' || (unit < 0x20 && (single_line || unit != u'\n')) || unit == 0x7F)
            unit = u' ';
    }
    return to_utf8(cleaned);
}

PangoLayoutPtr make_layout(cairo_t* context, std::u16string_view text, UINT format, const TextStyle& style)
{
    PangoLayoutPtr layout(pango_cairo_create_layout(context));
    // A copy is made because bold changes the description, and the original belongs to a font
    // object that others use.
    FontDescription font(pango_font_description_copy(style.font ? style.font : font_description(nullptr)));
    if (style.bold)
        pango_font_description_set_weight(font.get(), PANGO_WEIGHT_BOLD);
    pango_layout_set_font_description(layout.get(), font.get());
    PrefixedText prefixed = (format & DT_NOPREFIX) ? PrefixedText { std::u16string(text), std::nullopt } : strip_prefixes(text);
    bool single_line = format & DT_SINGLELINE;
    std::string utf8 = displayable_utf8(prefixed.shown, single_line);
    pango_layout_set_text(layout.get(), utf8.data(), static_cast<int>(utf8.size()));
    if (prefixed.mnemonic) {
        std::u16string_view shown = prefixed.shown;
        // Pango counts attribute positions in UTF-8 bytes, so the text before the mnemonic is
        // converted and its length taken. For "Fü&r" that is 1 + 2, so the underline runs from
        // byte 3 to 4.
        auto start = static_cast<guint>(displayable_utf8(shown.substr(0, *prefixed.mnemonic), single_line).size());
        PangoAttribute* underline = pango_attr_underline_new(PANGO_UNDERLINE_SINGLE);
        underline->start_index = start;
        underline->end_index = start + static_cast<guint>(displayable_utf8(shown.substr(*prefixed.mnemonic, 1), single_line).size());
        PangoAttrList* attributes = pango_attr_list_new();
        // The list takes over the attribute, so it is not freed separately.
        pango_attr_list_insert(attributes, underline);
        pango_layout_set_attributes(layout.get(), attributes);
        // The layout holds its own reference to the list; this one is no longer needed.
        pango_attr_list_unref(attributes);
    }
    return layout;
}

} // namespace

int draw_text(cairo_t* context, std::u16string_view text, RECT& rect, UINT format, const TextStyle& style)
{
    PangoLayoutPtr layout = make_layout(context, text, format, style);
    int width = rect.right - rect.left;
    int height = rect.bottom - rect.top;
    bool single = format & DT_SINGLELINE;
    // Wrapping needs a positive width. A word longer than the line is broken between characters.
    if (!single && (format & DT_WORDBREAK) && width > 0) {
        pango_layout_set_width(layout.get(), width * PANGO_SCALE);
        pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
    }
    if ((format & DT_END_ELLIPSIS) && width > 0) {
        pango_layout_set_width(layout.get(), width * PANGO_SCALE);
        pango_layout_set_ellipsize(layout.get(), PANGO_ELLIPSIZE_END);
    }
    int text_width = 0;
    int text_height = 0;
    // Measured after width, wrapping and ellipsis are set, since each of them changes the size.
    pango_layout_get_pixel_size(layout.get(), &text_width, &text_height);
    // Only measures: the top-left corner stays, right and bottom are moved to fit the text, and
    // nothing is drawn.
    if (format & DT_CALCRECT) {
        rect.right = rect.left + text_width;
        rect.bottom = rect.top + text_height;
        return text_height;
    }
    double x = rect.left;
    // A text 40 wide in a rectangle 100 wide starts 30 from the left. A wider text gets a negative
    // offset and sticks out equally on both sides, where the clip cuts it unless DT_NOCLIP is
    // given.
    if (format & DT_CENTER)
        x = rect.left + (width - text_width) / 2.0;
    else if (format & DT_RIGHT)
        x = rect.right - text_width;
    double y = rect.top;
    // Vertical placement counts for single-line text only; several lines start at the top.
    if (single && (format & DT_VCENTER))
        y = rect.top + (height - text_height) / 2.0;
    else if (single && (format & DT_BOTTOM))
        y = rect.bottom - text_height;
    // Clip and source colour are undone by the restore, so they do not leak into the DC's next
    // drawing.
    cairo_save(context);
    if (!(format & DT_NOCLIP)) {
        cairo_rectangle(context, rect.left, rect.top, width, height);
        cairo_clip(context);
    }
    // Only the box behind the text is painted, not the whole rectangle.
    if (style.background) {
        set_source_color(context, *style.background);
        cairo_rectangle(context, x, y, text_width, text_height);
        cairo_fill(context);
    }
    set_source_color(context, style.color);
    // Text starts on whole pixels: a centred offset of 29.5 becomes 29. The position is set after
    // the fill, which clears the path and its current point.
    cairo_move_to(context, std::floor(x), std::floor(y));
    pango_cairo_show_layout(context, layout.get());
    cairo_restore(context);
    return text_height;
}

SIZE measure_text(std::u16string_view text, const PangoFontDescription* font, UINT format)
{
    TextStyle style;
    style.font = font;
    // Measures one line whatever the caller's format says, so line feeds count as spaces. Only
    // DT_NOPREFIX is passed on, as it decides whether ampersands take up room.
    PangoLayoutPtr layout = make_layout(measuring_context(), text, DT_SINGLELINE | (format & DT_NOPREFIX), style);
    int width = 0;
    int height = 0;
    pango_layout_get_pixel_size(layout.get(), &width, &height);
    return SIZE { width, height };
}

SIZE font_base_units(const PangoFontDescription* font)
{
    // The average width of the Latin letters, as the system measures it.
    constexpr std::u16string_view kAlphabet = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    SIZE size = measure_text(kAlphabet, font);
    // Halving after adding 1 rounds the average over 52 letters: a width of 390 gives 15, then 16
    // / 2 = 8 for a true 7.5.
    return SIZE { (size.cx / 26 + 1) / 2, size.cy };
}

// The first call makes pango's default font map, which pango keeps, so the result is neither
// stored nor freed.
void begin_font_setup() { pango_cairo_font_map_get_default(); }

} // namespace veltrane::platform
