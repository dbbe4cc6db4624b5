// Tables of drawing objects, icons and device contexts, with the stock objects.
#include "gdi/gdi_objects.h"

#include "base/handle_table.h"

#include <array>

namespace veltrane::platform {

namespace {

// Keeps the drawing objects, icons and device contexts in handle tables and answers lookups from
// them. One GdiTables instance is shared by the functions here, so a handle means the same object
// to each of them. Adding moves an object into its table and returns the handle; finding lends a
// pointer that stays the table's. Stock objects and the default font are made on first request,
// remembered by handle, and shielded from deletion through is_stock_object. reset_gdi_objects
// empties the tables and those remembered handles together.
struct GdiTables {
    HandleTable<GdiObject> objects { HandleKind::GdiObject };
    HandleTable<Icon> icons { HandleKind::Icon };
    HandleTable<DeviceContext> contexts { HandleKind::DeviceContext };
    // Indexed by the stock object's number; null means not created yet.
    std::array<HGDIOBJ, 18> stock {};
    HFONT default_font = nullptr;
};

GdiTables& tables()
{
    // Built on the first call, so no other static's construction order matters.
    static GdiTables instance;
    return instance;
}

FontDescription make_font(const char* description)
{
    return FontDescription(pango_font_description_from_string(description));
}

} // namespace

HGDIOBJ add_gdi_object(GdiObject object)
{
    return to_handle<HGDIOBJ>(tables().objects.add(std::make_unique<GdiObject>(std::move(object))));
}

GdiObject* find_gdi_object(HGDIOBJ object) { return tables().objects.find(object); }

void remove_gdi_object(HGDIOBJ object) { tables().objects.remove(object); }

HBITMAP add_bitmap(CairoSurface surface)
{
    return static_cast<HBITMAP>(add_gdi_object(Bitmap { std::move(surface) }));
}

cairo_surface_t* bitmap_surface(HBITMAP bitmap)
{
    GdiObject* object = find_gdi_object(bitmap);
    // The type check comes first because std::get throws when the variant holds another kind.
    if (!object || !std::holds_alternative<Bitmap>(*object))
        return nullptr;
    return std::get<Bitmap>(*object).surface.get();
}

cairo_surface_t* Icon::best_for(int width, int height) const
{
    // The smallest image at least as large as asked, else the largest there is.
    cairo_surface_t* best = nullptr;
    int best_area = 0;
    cairo_surface_t* largest = nullptr;
    int largest_area = 0;
    for (const CairoSurface& image : images) {
        int w = cairo_image_surface_get_width(image.get());
        int h = cairo_image_surface_get_height(image.get());
        int area = w * h;
        // With images of 16, 32 and 48 pixels, asking for 24 gives 32, as its area 1024 is below
        // 2304. Asking for 64 finds none large enough and gives 48. Without images the result is
        // null.
        if (w >= width && h >= height && (!best || area < best_area)) {
            best = image.get();
            best_area = area;
        }
        if (area > largest_area) {
            largest = image.get();
            largest_area = area;
        }
    }
    return best ? best : largest;
}

HICON add_icon(Icon icon) { return to_handle<HICON>(tables().icons.add(std::make_unique<Icon>(std::move(icon)))); }

const Icon* find_icon(HICON icon) { return tables().icons.find(icon); }

bool remove_icon(HICON icon) { return tables().icons.remove(icon) != nullptr; }

HFONT default_font()
{
    GdiTables& all = tables();
    if (!all.default_font)
        all.default_font = static_cast<HFONT>(add_gdi_object(Font { make_font("DejaVu Sans 9") }));
    return all.default_font;
}

const PangoFontDescription* font_description(HFONT font)
{
    GdiObject* object = find_gdi_object(font);
    // A null, deleted or non-font handle falls back to the default font, so callers get a
    // description to draw with. It belongs to the font object and must not be freed.
    if (!object || !std::holds_alternative<Font>(*object))
        object = find_gdi_object(default_font());
    return std::get<Font>(*object).description.get();
}

void set_source_color(cairo_t* context, COLORREF color)
{
    // Cairo takes channels from 0 to 1: RGB(0, 84, 166) becomes about 0, 0.33 and 0.65.
    cairo_set_source_rgb(context, GetRValue(color) / 255.0, GetGValue(color) / 255.0, GetBValue(color) / 255.0);
}

HDC add_device_context(cairo_surface_t* surface, HWND window, int x, int y, const Region& clip)
{
    auto dc = std::make_unique<DeviceContext>();
    dc->context.reset(cairo_create(surface));
    cairo_t* cr = dc->context.get();
    // The clip is given in surface coordinates, so it is set before the translation; afterwards it
    // would be shifted by (x, y). From then on drawing at (0, 0) lands on surface point (x, y).
    add_region_path(cr, clip);
    cairo_clip(cr);
    cairo_translate(cr, x, y);
    dc->window = window;
    dc->font = default_font();
    return to_handle<HDC>(tables().contexts.add(std::move(dc)));
}

DeviceContext* find_device_context(HDC dc) { return tables().contexts.find(dc); }

void remove_device_context(HDC dc) { tables().contexts.remove(dc); }

cairo_t* cairo_of(HDC dc)
{
    DeviceContext* context = find_device_context(dc);
    return context ? context->context.get() : nullptr;
}

void reset_gdi_objects()
{
    GdiTables& all = tables();
    all.contexts.clear();
    all.icons.clear();
    all.objects.clear();
    // The remembered handles must go with the objects, or stock_object and default_font would keep
    // returning handles whose objects are gone.
    all.stock.fill(nullptr);
    all.default_font = nullptr;
}

HGDIOBJ stock_object(int index)
{
    GdiTables& all = tables();
    // The index comes straight from GetStockObject's caller, so it is checked before it reaches
    // the array.
    if (index < 0 || index >= static_cast<int>(all.stock.size()))
        return nullptr;
    if (all.stock[index])
        return all.stock[index];
    switch (index) {
    case WHITE_BRUSH:
        all.stock[index] = add_gdi_object(Brush { RGB(255, 255, 255) });
        break;
    case LTGRAY_BRUSH:
        all.stock[index] = add_gdi_object(Brush { RGB(192, 192, 192) });
        break;
    case GRAY_BRUSH:
        all.stock[index] = add_gdi_object(Brush { RGB(128, 128, 128) });
        break;
    case DKGRAY_BRUSH:
        all.stock[index] = add_gdi_object(Brush { RGB(64, 64, 64) });
        break;
    case BLACK_BRUSH:
        all.stock[index] = add_gdi_object(Brush { RGB(0, 0, 0) });
        break;
    case NULL_BRUSH:
        // No colour at all, which FillRect takes as nothing to paint.
        all.stock[index] = add_gdi_object(Brush { std::nullopt });
        break;
    // Both numbers share the default font's handle.
    case SYSTEM_FONT:
    case DEFAULT_GUI_FONT:
        all.stock[index] = default_font();
        break;
    default:
        return nullptr;
    }
    return all.stock[index];
}

bool is_stock_object(HGDIOBJ object)
{
    for (HGDIOBJ stock : tables().stock) {
        // Empty slots are skipped, so a null handle does not count as a stock object.
        if (stock && stock == object)
            return true;
    }
    // default_font() may have handed out its font before any stock font was asked for, so it is in
    // no slot yet but must be kept all the same.
    return object && object == tables().default_font;
}

} // namespace veltrane::platform
