// The exported drawing functions: stock objects, brushes, fonts, rectangles,
// text, icons and bitmaps, all drawn with cairo.
#include "base/last_error.h"
#include "base/text.h"
#include "gdi/gdi_objects.h"
#include "gdi/text_drawing.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <utility>

using namespace veltrane::platform;

namespace {

// Carries out drawing calls by turning handles into objects through the tables, translating
// colours, sizes and flags into cairo's terms, and drawing on the device context's cairo_t. State
// lives in the DeviceContext: SelectObject and the Set functions change its font, bitmap, colours
// and background mode, and later text and copy calls read them back. Brushes travel as arguments
// instead. A memory DC needs a bitmap selected into it before it has more than one pixel to draw
// on. A drawing call whose DC is not found returns before it draws.
std::optional<COLORREF> brush_color(HBRUSH brush)
{
    GdiObject* object = find_gdi_object(brush);
    if (!object || !std::holds_alternative<Brush>(*object))
        return std::nullopt;
    return std::get<Brush>(*object).color;
}

COLORREF system_color(int index)
{
    switch (index) {
    case COLOR_WINDOW:
        return RGB(255, 255, 255);
    case COLOR_WINDOWTEXT:
    case COLOR_BTNTEXT:
        return RGB(0, 0, 0);
    case COLOR_HIGHLIGHT:
        return RGB(0, 84, 166);
    case COLOR_HIGHLIGHTTEXT:
        return RGB(255, 255, 255);
    case COLOR_BTNFACE:
        return RGB(212, 208, 200);
    case COLOR_GRAYTEXT:
        return RGB(128, 128, 128);
    // An index without a colour of its own gets light grey, so callers need no failure path.
    default:
        return RGB(192, 192, 192);
    }
}

} // namespace

HGDIOBJ GetStockObject(int object) { return stock_object(object); }

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object)
{
    DeviceContext* context = find_device_context(dc);
    GdiObject* selected = find_gdi_object(object);
    if (!context || !selected)
        return fail<HGDIOBJ>(ERROR_INVALID_HANDLE, nullptr);
    if (std::holds_alternative<Font>(*selected)) {
        HGDIOBJ previous = context->font;
        context->font = static_cast<HFONT>(object);
        return previous;
    }
    if (std::holds_alternative<Bitmap>(*selected)) {
        HGDIOBJ previous = context->bitmap;
        context->bitmap = static_cast<HBITMAP>(object);
        // The new cairo context starts without the old one's clip and translation, so drawing
        // covers the whole bitmap from its top-left corner. It holds its own reference to the
        // surface.
        context->context.reset(cairo_create(std::get<Bitmap>(*selected).surface.get()));
        return previous;
    }
    // A brush leaves the context unchanged, as FillRect and FrameRect are handed theirs.
    return object;
}

BOOL DeleteObject(HGDIOBJ object)
{
    // Stock handles are shared by all who ask for them, so deleting one reports success and keeps
    // the object.
    if (is_stock_object(object))
        return TRUE;
    GdiObject* found = find_gdi_object(object);
    if (!found)
        return fail<BOOL>(ERROR_INVALID_HANDLE, FALSE);
    remove_gdi_object(object);
    return TRUE;
}

HBRUSH CreateSolidBrush(COLORREF color) { return static_cast<HBRUSH>(add_gdi_object(Brush { color })); }

int FillRect(HDC dc, const RECT* rect, HBRUSH brush)
{
    cairo_t* cr = cairo_of(dc);
    if (!cr || !rect)
        return 0;
    // Brushes given as COLOR_ index + 1, as window classes may.
    std::optional<COLORREF> color;
    auto value = reinterpret_cast<uintptr_t>(brush);
    // COLOR_WINDOW + 1, for example, loses the 1 again and gives white. Values up to 31 are not
    // looked up as handles, so real brush handles have to lie above that.
    if (value > 0 && value <= 31)
        color = system_color(static_cast<int>(value) - 1);
    else
        color = brush_color(brush);
    // The null brush has no colour: nothing is painted, yet the call counts as done.
    if (!color)
        return 1;
    set_source_color(cr, *color);
    // Right and bottom are exclusive: left 10 and right 20 fill the ten columns 10 to 19.
    cairo_rectangle(cr, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
    cairo_fill(cr);
    return 1;
}

int FrameRect(HDC dc, const RECT* rect, HBRUSH brush)
{
    cairo_t* cr = cairo_of(dc);
    std::optional<COLORREF> color = brush_color(brush);
    // Unlike FillRect, a brush without a colour is a failure here, and a COLOR_ index + 1 is not
    // translated.
    if (!cr || !rect || !color)
        return 0;
    set_source_color(cr, *color);
    cairo_set_line_width(cr, 1);
    // Cairo centres a line on its path, so the half pixel makes it cover whole pixels. With left
    // 10 and right 20 the edges run at 10.5 and 19.5, filling columns 10 and 19, both inside the
    // rectangle.
    cairo_rectangle(cr, rect->left + 0.5, rect->top + 0.5, rect->right - rect->left - 1, rect->bottom - rect->top - 1);
    cairo_stroke(cr);
    return 1;
}

COLORREF GetSysColor(int index) { return system_color(index); }

HBRUSH GetSysColorBrush(int index)
{
    // One brush per index is kept for the life of the program, so repeated calls do not add
    // objects.
    static std::vector<std::pair<int, HBRUSH>> brushes;
    for (auto& [known, brush] : brushes) {
        // The handle is looked up again because DeleteObject or reset_gdi_objects may have removed
        // the brush; a fresh one is then appended.
        if (known == index && find_gdi_object(brush))
            return brush;
    }
    HBRUSH brush = CreateSolidBrush(system_color(index));
    brushes.emplace_back(index, brush);
    return brush;
}

COLORREF SetTextColor(HDC dc, COLORREF color)
{
    DeviceContext* context = find_device_context(dc);
    // RGB leaves the top byte zero, so the failure value cannot be taken for an earlier colour
    // made with it.
    if (!context)
        return 0xFFFFFFFF;
    return std::exchange(context->text_color, color);
}

COLORREF SetBkColor(HDC dc, COLORREF color)
{
    DeviceContext* context = find_device_context(dc);
    if (!context)
        return 0xFFFFFFFF;
    return std::exchange(context->background_color, color);
}

int SetBkMode(HDC dc, int mode)
{
    DeviceContext* context = find_device_context(dc);
    if (!context)
        return 0;
    return std::exchange(context->background_mode, mode);
}

int DrawTextW(HDC dc, LPCWSTR text, int count, LPRECT rect, UINT format)
{
    DeviceContext* context = find_device_context(dc);
    if (!context || !text || !rect)
        return fail(ERROR_INVALID_PARAMETER, 0);
    // A negative count means the text runs to its NUL; otherwise exactly count units are taken.
    std::u16string_view shown = count < 0 ? view_of(text) : std::u16string_view(text, static_cast<size_t>(count));
    TextStyle style;
    style.color = context->text_color;
    style.font = font_description(context->font);
    // In any other mode the background stays unset, and draw_text leaves what lies behind the text
    // visible.
    if (context->background_mode == OPAQUE)
        style.background = context->background_color;
    // The caller's RECT goes in by reference, as DT_CALCRECT writes the measured size back to it.
    return draw_text(context->context.get(), shown, *rect, format, style);
}

BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics)
{
    DeviceContext* context = find_device_context(dc);
    if (!metrics)
        return FALSE;
    // An unknown DC is measured with the default font rather than refused.
    const PangoFontDescription* font = font_description(context ? context->font : nullptr);
    SIZE units = font_base_units(font);
    *metrics = TEXTMETRICW {};
    metrics->tmHeight = units.cy;
    // The ascent is an estimate of four fifths, rounded down; the descent takes the rest so that
    // both add up to the height. A height of 16 gives 12 and 4.
    metrics->tmAscent = units.cy * 4 / 5;
    metrics->tmDescent = units.cy - metrics->tmAscent;
    metrics->tmAveCharWidth = units.cx;
    metrics->tmMaxCharWidth = units.cx * 2;
    return TRUE;
}

BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, SIZE* size)
{
    DeviceContext* context = find_device_context(dc);
    if (!text || !size || count < 0)
        return FALSE;
    *size = measure_text(std::u16string_view(text, static_cast<size_t>(count)), font_description(context ? context->font : nullptr));
    return TRUE;
}

HFONT CreateFontIndirectW(const LOGFONTW* font)
{
    if (!font)
        return nullptr;
    FontDescription description(pango_font_description_new());
    std::string face = to_utf8(view_of(font->lfFaceName));
    // Bitmap faces of the device are drawn with the desktop's sans face.
    if (face.empty() || face == "System" || face == "MS Shell Dlg" || face == "Tahoma")
        face = "DejaVu Sans";
    pango_font_description_set_family(description.get(), face.c_str());
    // The sign is dropped, so -13 and 13 both give 13 pixels. Zero becomes 12, and anything
    // smaller than 6 is raised to 6.
    int height = std::abs(font->lfHeight);
    pango_font_description_set_absolute_size(description.get(), std::max(6, height ? height : 12) * PANGO_SCALE);
    // Weights come down to two: FW_BOLD and above are bold, and lighter ones keep the normal
    // weight.
    if (font->lfWeight >= FW_BOLD)
        pango_font_description_set_weight(description.get(), PANGO_WEIGHT_BOLD);
    if (font->lfItalic)
        pango_font_description_set_style(description.get(), PANGO_STYLE_ITALIC);
    return static_cast<HFONT>(add_gdi_object(Font { std::move(description) }));
}

BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int width, int height, UINT step, HBRUSH flicker, UINT flags)
{
    cairo_t* cr = cairo_of(dc);
    const Icon* found = find_icon(icon);
    if (!cr || !found)
        return fail<BOOL>(ERROR_INVALID_HANDLE, FALSE);
    if (width <= 0)
        width = GetSystemMetrics(SM_CXICON);
    if (height <= 0)
        height = GetSystemMetrics(SM_CYICON);
    // The image stays owned by the icon, so it is not freed here.
    cairo_surface_t* image = found->best_for(width, height);
    if (!image)
        return FALSE;
    int image_width = cairo_image_surface_get_width(image);
    int image_height = cairo_image_surface_get_height(image);
    cairo_save(cr);
    // Moving comes before scaling so that x and y stay in the DC's units. A 32-pixel image drawn
    // 16 wide is then scaled by 0.5.
    cairo_translate(cr, x, y);
    cairo_scale(cr, static_cast<double>(width) / image_width, static_cast<double>(height) / image_height);
    cairo_set_source_surface(cr, image, 0, 0);
    // The filter belongs to the source pattern, so it can only be set once the image is the
    // source. Nearest keeps the pixels hard-edged when they are enlarged.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    cairo_restore(cr);
    return TRUE;
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon)
{
    return DrawIconEx(dc, x, y, icon, GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0, nullptr, DI_NORMAL);
}

BOOL DestroyIcon(HICON icon) { return remove_icon(icon) ? TRUE : FALSE; }

int GetObjectW(HGDIOBJ object, int size, LPVOID buffer)
{
    cairo_surface_t* surface = bitmap_surface(static_cast<HBITMAP>(object));
    if (!surface)
        return 0;
    // Without a buffer the caller learns how many bytes to provide.
    if (!buffer)
        return sizeof(BITMAP);
    if (size < static_cast<int>(sizeof(BITMAP)))
        return 0;
    BITMAP info {};
    info.bmWidth = cairo_image_surface_get_width(surface);
    info.bmHeight = cairo_image_surface_get_height(surface);
    // The stride is cairo's row length in bytes, which may exceed four times the width.
    info.bmWidthBytes = cairo_image_surface_get_stride(surface);
    info.bmPlanes = 1;
    info.bmBitsPixel = 32;
    *static_cast<BITMAP*>(buffer) = info;
    return sizeof(BITMAP);
}

HDC CreateCompatibleDC(HDC dc)
{
    // A memory DC draws on the bitmap selected into it; until then, on a 1×1 image.
    static CairoSurface placeholder(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1));
    // The static placeholder is shared by the memory DCs, and the clip matches its single pixel.
    return add_device_context(placeholder.get(), nullptr, 0, 0, Region(cairo_rectangle_int_t { 0, 0, 1, 1 }));
}

BOOL DeleteDC(HDC dc)
{
    if (!find_device_context(dc))
        return FALSE;
    remove_device_context(dc);
    return TRUE;
}

BOOL BitBlt(HDC destination, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, DWORD rop)
{
    cairo_t* target = cairo_of(destination);
    DeviceContext* from = find_device_context(source);
    if (!target || !from)
        return FALSE;
    // A selected bitmap is the source; otherwise the pixels come from the surface the DC draws on.
    cairo_surface_t* image = from->bitmap ? bitmap_surface(from->bitmap) : cairo_get_target(from->context.get());
    if (!image)
        return FALSE;
    cairo_save(target);
    cairo_rectangle(target, x, y, width, height);
    cairo_clip(target);
    // Places the image so that its pixel (sourceX, sourceY) lands on (x, y): with x 10 and sourceX
    // 3 its left edge sits at 7. The clip cuts off what lies outside the copied rectangle.
    cairo_set_source_surface(target, image, x - sourceX, y - sourceY);
    cairo_paint(target);
    cairo_restore(target);
    return TRUE;
}
