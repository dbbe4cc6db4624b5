// The drawing objects behind HGDIOBJ, HICON and HDC, for the rest of the
// platform: controls and resources create and draw them through these.
#pragma once

#include "gdi/cairo_handles.h"

#include <windows.h>

#include <optional>
#include <variant>
#include <vector>

namespace veltrane::platform {

struct Brush {
    std::optional<COLORREF> color; // none for the null brush
};

struct Font {
    FontDescription description;
};

struct Bitmap {
    CairoSurface surface; // ARGB32 image
};

using GdiObject = std::variant<Brush, Font, Bitmap>;

// Stock objects are never freed by DeleteObject.
HGDIOBJ add_gdi_object(GdiObject object);
GdiObject* find_gdi_object(HGDIOBJ object);
void remove_gdi_object(HGDIOBJ object);

HBITMAP add_bitmap(CairoSurface surface);
cairo_surface_t* bitmap_surface(HBITMAP bitmap);

// An icon keeps every image of its group; drawing picks the one that fits.
struct Icon {
    std::vector<CairoSurface> images;
    cairo_surface_t* best_for(int width, int height) const;
};
HICON add_icon(Icon icon);
const Icon* find_icon(HICON icon);
bool remove_icon(HICON icon);

// The font controls and dialogs use unless WM_SETFONT gives another.
HFONT default_font();
const PangoFontDescription* font_description(HFONT font);

// Colours as cairo takes them.
void set_source_color(cairo_t* context, COLORREF color);

struct DeviceContext {
    CairoContext context;  // origin at the client area's top-left
    HWND window = nullptr; // null for a memory DC
    bool from_begin_paint = false;
    HFONT font = nullptr;
    COLORREF text_color = RGB(0, 0, 0);
    COLORREF background_color = RGB(255, 255, 255);
    int background_mode = OPAQUE;
    HBITMAP bitmap = nullptr; // the bitmap selected into a memory DC
};

// Makes a DC drawing on surface, translated by (x, y) and clipped to clip
// (in surface coordinates).
HDC add_device_context(cairo_surface_t* surface, HWND window, int x, int y, const Region& clip);
DeviceContext* find_device_context(HDC dc);
void remove_device_context(HDC dc);
cairo_t* cairo_of(HDC dc);

HGDIOBJ stock_object(int index);
bool is_stock_object(HGDIOBJ object);

// Forgets every object and DC; the next call creates the stock objects anew.
void reset_gdi_objects();

} // namespace veltrane::platform
