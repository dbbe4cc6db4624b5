// Move-only owners for cairo and pango objects.
#pragma once

#include <cairo.h>
#include <pango/pango.h>

#include <memory>

namespace veltrane::platform {

// Ties cairo, pango and GObject pointers to std::unique_ptr, so each is released by its library's
// own call when its owner goes. The deleters are empty types that the aliases plug in, and
// unique_ptr does not call them for a null pointer. Region builds on the same scheme: its methods
// hand the owned pointer to cairo's region calls, which change it in place. add_region_path turns
// a Region into a path on a cairo context, which the caller then fills or clips by.
struct SurfaceDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextDeleter {
    void operator()(cairo_t* context) const { cairo_destroy(context); }
};
struct RegionDeleter {
    void operator()(cairo_region_t* region) const { cairo_region_destroy(region); }
};
struct FontDescriptionDeleter {
    void operator()(PangoFontDescription* description) const { pango_font_description_free(description); }
};
// Drops one reference; the object lives on while others hold it.
struct GObjectDeleter {
    void operator()(void* object) const { g_object_unref(object); }
};

using CairoSurface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using CairoContext = std::unique_ptr<cairo_t, ContextDeleter>;
using FontDescription = std::unique_ptr<PangoFontDescription, FontDescriptionDeleter>;
using PangoLayoutPtr = std::unique_ptr<PangoLayout, GObjectDeleter>;

// A region with value semantics: copies are deep, so a window's invalid area
// can be handed around without sharing.
class Region {
public:
    Region() : region_(cairo_region_create()) {}
    explicit Region(const cairo_rectangle_int_t& rect) : region_(cairo_region_create_rectangle(&rect)) {}
    Region(const Region& other) : region_(cairo_region_copy(other.get())) {}
    // A moved-from Region holds null, so it needs a new value assigned before its other methods
    // are used.
    Region(Region&&) noexcept = default;
    Region& operator=(const Region& other)
    {
        if (this != &other)
            region_.reset(cairo_region_copy(other.get()));
        return *this;
    }
    Region& operator=(Region&&) noexcept = default;

    cairo_region_t* get() const { return region_.get(); }
    bool empty() const { return cairo_region_is_empty(get()); }
    void add(const cairo_rectangle_int_t& rect) { cairo_region_union_rectangle(get(), &rect); }
    void add(const Region& other) { cairo_region_union(get(), other.get()); }
    void subtract(const cairo_rectangle_int_t& rect) { cairo_region_subtract_rectangle(get(), &rect); }
    void subtract(const Region& other) { cairo_region_subtract(get(), other.get()); }
    void intersect(const cairo_rectangle_int_t& rect) { cairo_region_intersect_rectangle(get(), &rect); }
    void intersect(const Region& other) { cairo_region_intersect(get(), other.get()); }
    void translate(int dx, int dy) { cairo_region_translate(get(), dx, dy); }
    // Puts a new empty region in place rather than null, so get() stays usable for the next add.
    void clear() { region_.reset(cairo_region_create()); }
    cairo_rectangle_int_t extents() const
    {
        cairo_rectangle_int_t rect;
        cairo_region_get_extents(get(), &rect);
        return rect;
    }

private:
    std::unique_ptr<cairo_region_t, RegionDeleter> region_;
};

// Adds the region's rectangles to the context's path, to fill or clip by.
inline void add_region_path(cairo_t* context, const Region& region)
{
    // An empty region adds no rectangle; clipping by a path that is still empty then lets nothing
    // through.
    int count = cairo_region_num_rectangles(region.get());
    for (int i = 0; i < count; ++i) {
        cairo_rectangle_int_t rect;
        cairo_region_get_rectangle(region.get(), i, &rect);
        cairo_rectangle(context, rect.x, rect.y, rect.width, rect.height);
    }
}

} // namespace veltrane::platform
