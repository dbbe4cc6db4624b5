// Invalidation and painting: invalid areas are only marked, WM_PAINT comes
// when the queue is empty, once per window however often it was invalidated,
// and each paint is clipped to what of the window can be seen.
#include "window/window.h"

#include "base/last_error.h"
#include "base/text.h"
#include "display/display.h"
#include "gdi/gdi_objects.h"
#include "gdi/text_drawing.h"

#include <algorithm>

namespace veltrane::platform {

namespace {

// Keeps the screen surface in step with the windows through each window's invalid region (client
// coordinates) and frame_pending flag, and one shared PaintState in screen coordinates.
// Invalidation only adds to these. window_needing_paint then fills bare desktop, draws pending
// frames and picks one window whose client area is due, and BeginPaint turns that window's invalid
// region into a clipped device context. What is drawn, or handed out for drawing, is added to the
// damage, which present_damage passes to the display and empties.
constexpr COLORREF kDesktopColor = RGB(58, 110, 165);
constexpr COLORREF kActiveCaption = RGB(0, 84, 166);
constexpr COLORREF kInactiveCaption = RGB(128, 128, 128);
constexpr COLORREF kFrameColor = RGB(64, 64, 64);

struct PaintState {
    Region damage;       // painted since the last present, screen coordinates
    Region desktop;      // screen area no window covers that needs the desktop colour
};

PaintState& painting()
{
    static PaintState state;
    return state;
}

// Goes from edges to origin and size. A reversed rectangle gets a zero extent instead of a
// negative one: left 10, right 4 gives width 0.
cairo_rectangle_int_t to_cairo(const RECT& rect)
{
    return cairo_rectangle_int_t { rect.left, rect.top, std::max(0, rect.right - rect.left), std::max(0, rect.bottom - rect.top) };
}

RECT screen_rect()
{
    SIZE size = display().screen_size();
    return RECT { 0, 0, size.cx, size.cy };
}

const std::vector<HWND>& siblings_of(const Window& window)
{
    static const std::vector<HWND> none;
    if (!window.parent)
        return own_top_levels();
    Window* parent = find_window(window.parent);
    return parent ? parent->children : none;
}

// What of the window (or only of its client area) can be seen, on the screen.
Region visible_region(const Window& window, bool client_only)
{
    Region region(to_cairo(client_only ? client_rect_on_screen(window) : window_rect_on_screen(window)));
    region.intersect(to_cairo(screen_rect()));
    // Climbs to the top-level ancestor, because whatever covers or clips an ancestor does the same
    // to this window. At each level the siblings listed before it, which lie above, are cut out,
    // then the rest is limited to the parent's client area.
    const Window* current = &window;
    while (current) {
        for (HWND sibling : siblings_of(*current)) {
            if (sibling == current->handle)
                break;
            Window* above = find_window(sibling);
            if (above && (above->style & WS_VISIBLE))
                region.subtract(to_cairo(window_rect_on_screen(*above)));
        }
        Window* parent = find_window(current->parent);
        if (parent)
            region.intersect(to_cairo(client_rect_on_screen(*parent)));
        current = parent;
    }
    // Visible children are cut out too, so drawing in a parent clipped to this region leaves their
    // pixels alone.
    for (HWND child : window.children) {
        Window* below = find_window(child);
        if (below && (below->style & WS_VISIBLE))
            region.subtract(to_cairo(window_rect_on_screen(*below)));
    }
    return region;
}

// Works on a copy of the children and looks each handle up again, so visit may change the lists; a
// handle that has gone is passed over.
template <typename Visit>
void visit_tree(HWND handle, Visit& visit)
{
    Window* window = find_window(handle);
    if (!window)
        return;
    visit(*window);
    // Children bottom to top, after their parent.
    std::vector<HWND> children = window->children;
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        visit_tree(*it, visit);
}

template <typename Visit>
void visit_all(Visit visit)
{
    std::vector<HWND> tops = own_top_levels();
    for (auto it = tops.rbegin(); it != tops.rend(); ++it)
        visit_tree(*it, visit);
}

void paint_desktop()
{
    PaintState& state = painting();
    if (state.desktop.empty())
        return;
    // The windows are subtracted as they stand now, not as they stood when the area was marked.
    // With (0,0)-(100,100) marked and a window over (0,0)-(100,60), only the strip from y 60 to
    // 100 is filled.
    Region uncovered = state.desktop;
    for (HWND top : own_top_levels()) {
        Window* window = find_window(top);
        if (window && (window->style & WS_VISIBLE))
            uncovered.subtract(to_cairo(window_rect_on_screen(*window)));
    }
    state.desktop.clear();
    if (uncovered.empty())
        return;
    CairoContext cr(cairo_create(display().surface()));
    add_region_path(cr.get(), uncovered);
    set_source_color(cr.get(), kDesktopColor);
    cairo_fill(cr.get());
    state.damage.add(uncovered);
}

void draw_frame(Window& window)
{
    FrameInsets insets = frame_insets(window);
    if (insets.left == 0 && insets.top == 0 && insets.right == 0 && insets.bottom == 0)
        return;
    // Leaves only the visible ring between outer and client rectangle. The clip made from it keeps
    // the plain rectangles and text below off any window lying above.
    Region frame = visible_region(window, false);
    Region client(to_cairo(client_rect_on_screen(window)));
    frame.subtract(client);
    if (frame.empty())
        return;
    RECT outer = window_rect_on_screen(window);
    CairoContext cr(cairo_create(display().surface()));
    add_region_path(cr.get(), frame);
    cairo_clip(cr.get());
    set_source_color(cr.get(), kFrameColor);
    // The half-pixel offset puts the one-pixel line on pixel centres, so it stays sharp: an outer
    // edge from 0 to 100 is stroked from 0.5 to 99.5 and fills pixels 0 and 99.
    cairo_rectangle(cr.get(), outer.left + 0.5, outer.top + 0.5, outer.right - outer.left - 1, outer.bottom - outer.top - 1);
    cairo_set_line_width(cr.get(), 1);
    cairo_stroke(cr.get());
    if (insets.caption > 0) {
        bool active = active_window() == window.handle;
        RECT caption { outer.left + 1, outer.top + 1, outer.right - 1, outer.top + 1 + insets.caption };
        set_source_color(cr.get(), active ? kActiveCaption : kInactiveCaption);
        cairo_rectangle(cr.get(), caption.left, caption.top, caption.right - caption.left, caption.bottom - caption.top);
        cairo_fill(cr.get());
        RECT title = caption;
        title.left += 6;
        std::optional<RECT> button = caption_button_rect(window);
        if (button)
            title.right = button->left - 4;
        TextStyle style;
        style.color = RGB(255, 255, 255);
        style.bold = true;
        draw_text(cr.get(), window.text, title, DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_END_ELLIPSIS | DT_NOPREFIX, style);
        if (button) {
            set_source_color(cr.get(), RGB(255, 255, 255));
            cairo_rectangle(cr.get(), button->left + 0.5, button->top + 0.5, button->right - button->left - 1,
                            button->bottom - button->top - 1);
            cairo_stroke(cr.get());
            draw_text(cr.get(), u"OK", *button, DT_SINGLELINE | DT_VCENTER | DT_CENTER, style);
        }
    }
    painting().damage.add(frame);
}

} // namespace


void add_damage(const RECT& area) { painting().damage.add(to_cairo(area)); }

// Marks the desktop and every really visible window the area touches, without asking which is on
// top; paint_desktop and visible_region cut the covered parts away at paint time.
void invalidate_screen_area(const RECT& area)
{
    cairo_rectangle_int_t rect = to_cairo(area);
    painting().desktop.add(rect);
    visit_all([&](Window& window) {
        if (!is_really_visible(window))
            return;
        RECT bounds = window_rect_on_screen(window);
        RECT overlap;
        if (!IntersectRect(&overlap, &bounds, &area))
            return;
        window.frame_pending = true;
        RECT client = client_rect_on_screen(window);
        RECT inside;
        if (IntersectRect(&inside, &client, &area)) {
            // From screen to client coordinates: with the client origin at (100,50), a left top
            // corner of (120,60) becomes (20,10).
            OffsetRect(&inside, -client.left, -client.top);
            invalidate_window(window, &inside, true);
        }
    });
}

void invalidate_window(Window& window, const RECT* rect, bool erase)
{
    RECT client = client_rect(window);
    RECT area = client;
    // A null rect means the whole client area. One that lies wholly outside marks nothing and
    // leaves the erase flag as it was.
    if (rect && !IntersectRect(&area, rect, &client))
        return;
    if (IsRectEmpty(&area))
        return;
    window.invalid.add(to_cairo(area));
    // Once one invalidation has asked for erasing, a later one without it cannot withdraw the
    // request; BeginPaint resets it.
    window.erase_pending = window.erase_pending || erase;
}

void invalidate_frame(Window& window)
{
    window.frame_pending = true;
}

// More than a query: it also paints the desktop and the pending frames, so the walk goes on after
// a window is found. As the walk runs bottom to top, the lowest window due is returned. Its region
// is left as it is, so it is found again until something empties that region.
HWND window_needing_paint()
{
    paint_desktop();
    HWND found = nullptr;
    visit_all([&](Window& window) {
        if (window.frame_pending) {
            window.frame_pending = false;
            if (is_really_visible(window))
                draw_frame(window);
        }
        if (!found && !window.invalid.empty()) {
            if (is_really_visible(window))
                found = window.handle;
            else
                window.invalid.clear();
        }
    });
    return found;
}

void present_damage()
{
    PaintState& state = painting();
    // Called for its side effects: desktop and frames must be on the surface, and in the damage,
    // before the damage is taken.
    window_needing_paint();
    if (state.damage.empty())
        return;
    // Copied and cleared first, so damage added while the display presents is kept for the next
    // call.
    Region damage = state.damage;
    state.damage.clear();
    display().present(damage);
}

void reset_painting() { painting() = PaintState {}; }

} // namespace veltrane::platform

using namespace veltrane::platform;

HDC BeginPaint(HWND handle, LPPAINTSTRUCT paint)
{
    Window* window = find_window(handle);
    if (!window || !paint)
        return fail<HDC>(ERROR_INVALID_WINDOW_HANDLE, nullptr);
    RECT client = client_rect_on_screen(*window);
    Region clip = window->invalid;
    clip.translate(client.left, client.top);
    clip.intersect(visible_region(*window, true));
    bool erase = window->erase_pending;
    cairo_rectangle_int_t extents = window->invalid.extents();
    // Emptied before WM_ERASEBKGND is sent, so whatever that handler invalidates counts as new and
    // is not lost.
    window->invalid.clear();
    window->erase_pending = false;
    HDC dc = add_device_context(display().surface(), handle, client.left, client.top, clip);
    if (DeviceContext* context = find_device_context(dc))
        context->from_begin_paint = true;
    painting().damage.add(clip);
    *paint = PAINTSTRUCT {};
    paint->hdc = dc;
    // The bounding box in client coordinates, not the exact area: invalid squares (0,0)-(10,10)
    // and (50,50)-(60,60) give (0,0)-(60,60), while the clip still holds just the two squares.
    paint->rcPaint = RECT { extents.x, extents.y, extents.x + extents.width, extents.y + extents.height };
    paint->fErase = FALSE;
    // A nonzero answer means the background has been erased; zero leaves fErase TRUE, so the
    // erasing falls to the code that called BeginPaint.
    if (erase)
        paint->fErase = send_message(*window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) ? FALSE : TRUE;
    return dc;
}

BOOL EndPaint(HWND window, const PAINTSTRUCT* paint)
{
    if (!paint)
        return FALSE;
    remove_device_context(paint->hdc);
    return TRUE;
}

// Clips to the whole visible client area, not just its invalid part, and leaves the invalid region
// untouched. The area counts as damage from the start, before anything is drawn.
HDC GetDC(HWND handle)
{
    Window* window = find_window(handle);
    if (!window)
        return fail<HDC>(ERROR_INVALID_WINDOW_HANDLE, nullptr);
    RECT client = client_rect_on_screen(*window);
    Region clip = visible_region(*window, true);
    painting().damage.add(clip);
    return add_device_context(display().surface(), handle, client.left, client.top, clip);
}

int ReleaseDC(HWND window, HDC dc)
{
    if (!find_device_context(dc))
        return 0;
    remove_device_context(dc);
    return 1;
}

BOOL InvalidateRect(HWND handle, const RECT* rect, BOOL erase)
{
    Window* window = find_window(handle);
    if (!window)
        return fail<BOOL>(ERROR_INVALID_WINDOW_HANDLE, FALSE);
    invalidate_window(*window, rect, erase);
    return TRUE;
}

BOOL ValidateRect(HWND handle, const RECT* rect)
{
    Window* window = find_window(handle);
    if (!window)
        return fail<BOOL>(ERROR_INVALID_WINDOW_HANDLE, FALSE);
    if (!rect)
        window->invalid.clear();
    else
        window->invalid.subtract(to_cairo(*rect));
    return TRUE;
}

BOOL GetUpdateRect(HWND handle, LPRECT rect, BOOL erase)
{
    Window* window = find_window(handle);
    if (!window)
        return FALSE;
    cairo_rectangle_int_t extents = window->invalid.extents();
    if (rect)
        *rect = RECT { extents.x, extents.y, extents.x + extents.width, extents.y + extents.height };
    return !window->invalid.empty();
}

// Paints without waiting for the queue: the frame first, then WM_PAINT sent straight to the
// window. A hidden window gets neither and keeps its marks.
BOOL UpdateWindow(HWND handle)
{
    Window* window = find_window(handle);
    if (!window)
        return fail<BOOL>(ERROR_INVALID_WINDOW_HANDLE, FALSE);
    if (window->frame_pending && is_really_visible(*window)) {
        window->frame_pending = false;
        draw_frame(*window);
    }
    if (!window->invalid.empty() && is_really_visible(*window))
        send_message(*window, WM_PAINT, 0, 0);
    return TRUE;
}
