// The X11 display: the screen is one fixed-size top-level X window that
// shows the surface the window system paints, and the other programs'
// windows are the desktop's own, asked about through XCB.
#include "display/x11/x11_display.h"

#include "base/text.h"
#include "display/x11/x11_atoms.h"
#include "display/x11/x11_clients.h"
#include "display/x11/x11_events.h"
#include "display/x11/x11_identities.h"
#include "display/x11/x11_keyboard.h"
#include "display/x11/x11_settings.h"
#include "display/x11/x11_window_list.h"
#include "display/x11/x11_xlib.h"
#include "display/x11/xcb_handles.h"

#include <xcb/res.h>
#include <xcb/xcb.h>
#include <xcb/xcb_icccm.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

namespace veltrane::platform {

namespace {

using namespace x11;

constexpr UINT kDoubleClickTime = 400;
constexpr uint32_t kIconicState = 3; // of WM_STATE
constexpr uint32_t kScreenEvents = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                   XCB_EVENT_MASK_BUTTON_MOTION | XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE |
                                   XCB_EVENT_MASK_FOCUS_CHANGE;

std::string connection_problem(int code)
{
    switch (code) {
    case XCB_CONN_CLOSED_PARSE_ERR:
        return "the display name cannot be understood";
    case XCB_CONN_CLOSED_INVALID_SCREEN:
        return "the display has no such screen";
    case XCB_CONN_CLOSED_EXT_NOTSUPPORTED:
        return "the X server lacks a needed extension";
    case XCB_CONN_CLOSED_MEM_INSUFFICIENT:
        return "out of memory";
    default:
        return "the X server cannot be reached or refused the connection";
    }
}

// Opening a display returns once the server has answered the connection's
// set-up; a socket that takes the connection and never answers would hold
// start-up for ever, so the attempt runs aside and is given up after this.
constexpr auto kConnectTimeout = std::chrono::seconds(5);

// The display DISPLAY names, or null with timed_out set when its server did
// not answer in time (the attempt then closes what it opens, should it
// ever finish).
std::unique_ptr<XlibDisplay> open_within(std::chrono::seconds limit, bool& timed_out)
{
    struct Attempt {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        bool abandoned = false;
        std::unique_ptr<XlibDisplay> display;
    };
    auto attempt = std::make_shared<Attempt>();
    std::thread([attempt] {
        std::unique_ptr<XlibDisplay> display = XlibDisplay::open();
        std::lock_guard lock(attempt->mutex);
        if (attempt->abandoned)
            return;
        attempt->display = std::move(display);
        attempt->done = true;
        attempt->finished.notify_one();
    }).detach();
    std::unique_lock lock(attempt->mutex);
    if (!attempt->finished.wait_for(lock, limit, [&] { return attempt->done; })) {
        attempt->abandoned = true;
        timed_out = true;
        return nullptr;
    }
    return std::move(attempt->display);
}

std::string host_name()
{
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

// Milliseconds of the monotonic clock, which is the clock a local X server
// stamps its events with.
DWORD monotonic_milliseconds()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<DWORD>(static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000);
}

xcb_screen_t* screen_number(xcb_connection_t* connection, int number)
{
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(connection)); it.rem; --number, xcb_screen_next(&it)) {
        if (number == 0)
            return it.data;
    }
    return nullptr;
}

// A visual whose pixels are cairo's RGB24 words: depth 24, 8 bits a channel.
std::optional<xcb_visualid_t> rgb24_visual(xcb_screen_t* screen)
{
    for (auto depth = xcb_screen_allowed_depths_iterator(screen); depth.rem; xcb_depth_next(&depth)) {
        if (depth.data->depth != 24)
            continue;
        for (auto visual = xcb_depth_visuals_iterator(depth.data); visual.rem; xcb_visualtype_next(&visual)) {
            const xcb_visualtype_t* type = visual.data;
            if (type->_class == XCB_VISUAL_CLASS_TRUE_COLOR && type->red_mask == 0xFF0000 && type->green_mask == 0xFF00 &&
                type->blue_mask == 0xFF)
                return type->visual_id;
        }
    }
    return std::nullopt;
}

bool pixels_are_words(xcb_connection_t* connection)
{
    const xcb_setup_t* setup = xcb_get_setup(connection);
    for (auto format = xcb_setup_pixmap_formats_iterator(setup); format.rem; xcb_format_next(&format)) {
        if (format.data->depth == 24)
            return format.data->bits_per_pixel == 32;
    }
    return false;
}

bool host_is_little_endian()
{
    const uint16_t probe = 1;
    return *reinterpret_cast<const uint8_t*>(&probe) == 1;
}

std::string lower_ascii(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// Cairo keeps colours multiplied by their alpha; icons on X do not.
uint32_t unpremultiplied(uint32_t pixel)
{
    uint32_t alpha = pixel >> 24;
    if (alpha == 0 || alpha == 255)
        return alpha == 0 ? 0 : pixel;
    auto channel = [&](int shift) { return std::min<uint32_t>(255, (((pixel >> shift) & 0xFF) * 255 + alpha / 2) / alpha) << shift; };
    return (alpha << 24) | channel(16) | channel(8) | channel(0);
}

// Where the desktop lets windows be, in X pixels: the window manager's work
// area of the current desktop (the screen less its panels), or the whole X
// screen without one.
struct WorkArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

WorkArea work_area(const Desktop& desktop, const xcb_screen_t& screen)
{
    WorkArea whole { 0, 0, screen.width_in_pixels, screen.height_in_pixels };
    if (!running_window_manager(desktop))
        return whole;
    xcb_connection_t* c = desktop.connection;
    auto current = collect<xcb_get_property_reply_t>(
        c, xcb_get_property_reply,
        xcb_get_property(c, 0, desktop.root, desktop.atoms->_NET_CURRENT_DESKTOP, XCB_ATOM_CARDINAL, 0, 1));
    uint32_t index = 0;
    if (current && current->format == 32 && xcb_get_property_value_length(current.get()) >= 4)
        index = *static_cast<const uint32_t*>(xcb_get_property_value(current.get()));
    if (index > 1024)
        return whole;
    auto areas = collect<xcb_get_property_reply_t>(
        c, xcb_get_property_reply,
        xcb_get_property(c, 0, desktop.root, desktop.atoms->_NET_WORKAREA, XCB_ATOM_CARDINAL, index * 4, 4));
    if (!areas || areas->format != 32 || xcb_get_property_value_length(areas.get()) < 16)
        return whole;
    const auto* area = static_cast<const uint32_t*>(xcb_get_property_value(areas.get()));
    // A work area outside the screen is a manager's mistake; the screen serves.
    if (area[2] == 0 || area[3] == 0 || uint64_t(area[0]) + area[2] > screen.width_in_pixels ||
        uint64_t(area[1]) + area[3] > screen.height_in_pixels)
        return whole;
    return WorkArea { static_cast<int>(area[0]), static_cast<int>(area[1]), static_cast<int>(area[2]),
                      static_cast<int>(area[3]) };
}

// The scale, lowered until the screen's width fits in the work area; its
// height is whatever fits.
int fitting_scale(int scale, const WorkArea& area)
{
    while (scale > 1 && kScreenSize.cx * scale > area.width)
        --scale;
    return scale;
}

// The screen, in the program's coordinates: as high as the work area allows,
// up to the device's own height.
SIZE fitting_screen(int scale, const WorkArea& area)
{
    return SIZE { kScreenSize.cx, std::clamp(area.height / scale, 1, static_cast<int>(kScreenSize.cy)) };
}

// A coordinate of the X window in the program's screen.
int unscaled(int pixels, int scale) { return static_cast<int>(std::floor(static_cast<double>(pixels) / scale)); }

class X11Display final : public Display {
public:
    static Result<std::unique_ptr<Display>, std::string> open();

    // The screen in X pixels.
    SIZE pixel_size() const { return SIZE { screen_size().cx * scale_, screen_size().cy * scale_ }; }
    void set_screen_identity(std::u16string_view class_name, std::u16string_view title) override;
    void set_screen_icon(const std::vector<cairo_surface_t*>& images) override;
    void show_screen() override;
    cairo_surface_t* surface() override { return surface_.get(); }
    void present(const Region& damage) override;
    std::optional<DisplayEvent> next_event(std::optional<std::chrono::milliseconds> timeout) override;
    void set_wake_descriptors(std::vector<pollfd> descriptors) override { events_.set_wake_descriptors(std::move(descriptors)); }
    DWORD now() const override { return monotonic_milliseconds(); }
    UINT double_click_time() const override { return double_click_time_; }
    bool screen_focused() const override { return focused_; }
    std::vector<ForeignWindow> list_windows(WindowFields fields) override;
    std::optional<ForeignWindow> query_window(uint64_t id) override;
    bool activate_window(uint64_t id) override;
    void activate_screen() override { bring_forward(window_.get()); }
    bool is_client_process(uint32_t process_id) override { return holds_connection_to(process_id, server_sockets_); }
    RECT to_desktop(const RECT& rect) override;

private:
    xcb_connection_t* connection() const { return xlib_->connection(); }
    Result<void, std::string> create_screen_window();
    void create_surface();
    void set_fixed_properties();
    void set_size_hints();
    void put_rectangle(const cairo_rectangle_int_t& rect);
    std::optional<DisplayEvent> translate(const xcb_generic_event_t& event);
    std::optional<DisplayEvent> pointer(const xcb_button_press_event_t& event, bool down);
    std::optional<DisplayEvent> key(const xcb_key_press_event_t& event, bool down);
    std::optional<DisplayEvent> focus(const xcb_focus_in_event_t& event, bool in);
    std::optional<DisplayEvent> client_message(const xcb_client_message_event_t& event);
    DisplayEvent make(DisplayEvent::Kind kind, DWORD time) const;
    uint32_t mark();
    uint64_t identify(xcb_window_t window, uint32_t since);
    void name_windows(ForeignWindow& window, uint32_t since, std::unordered_set<uint64_t>* named);
    void bring_forward(xcb_window_t window);
    std::optional<uint32_t> other_desktop_of(xcb_window_t window);
    void send_to_manager(xcb_window_t window, xcb_atom_t type, std::initializer_list<uint32_t> data);
    xcb_timestamp_t user_time();
    std::optional<xcb_timestamp_t> await_property(xcb_atom_t property, std::chrono::milliseconds limit,
                                                  const std::function<void()>& cause);
    void fit_frame_into_work_area();

    std::unique_ptr<XlibDisplay> xlib_; // owns the connection
    xcb_screen_t* screen_ = nullptr;
    Atoms atoms_;
    Desktop desktop_;
    // Where the server listens, which its clients' connections lead to.
    std::vector<UnixServer> server_sockets_;
    OwnedWindow window_;
    OwnedGc gc_;
    CairoSurface surface_;
    Keyboard keyboard_;
    bool swap_pixels_ = false;
    // X pixels to a point of the program's screen: the desktop's HiDPI scale.
    int scale_ = 1;
    // Where the screen starts, inside the desktop's work area.
    WorkArea area_;
    bool focused_ = false;
    // The server's time of the last input, for requests that want one.
    xcb_timestamp_t last_input_time_ = XCB_CURRENT_TIME;
    UINT double_click_time_ = kDoubleClickTime;
    EventQueue events_ { nullptr };
    WindowIdentities identities_;
    RootChildStates root_children_;
    KeptProperties kept_;
    // Names of other programs' windows that have ended, to be reported.
    std::deque<uint64_t> gone_;
    std::vector<uint32_t> scratch_;
};

// Asked each time: the window manager may have moved the screen since.
RECT X11Display::to_desktop(const RECT& rect)
{
    int x = 0;
    int y = 0;
    auto origin = collect<xcb_translate_coordinates_reply_t>(
        connection(), xcb_translate_coordinates_reply,
        xcb_translate_coordinates(connection(), window_.get(), screen_->root, 0, 0));
    if (origin) {
        x = origin->dst_x;
        y = origin->dst_y;
    }
    return RECT { x + rect.left * scale_, y + rect.top * scale_, x + rect.right * scale_, y + rect.bottom * scale_ };
}

Result<std::unique_ptr<Display>, std::string> X11Display::open()
{
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name)
        return Unexpected { std::string("DISPLAY is not set") };
    auto display = std::make_unique<X11Display>();
    bool timed_out = false;
    display->xlib_ = open_within(kConnectTimeout, timed_out);
    if (timed_out)
        return Unexpected { "cannot open display \"" + std::string(name) +
                            "\": the X server took the connection but did not answer within " +
                            std::to_string(kConnectTimeout.count()) + " s" };
    if (!display->xlib_) {
        // Xlib does not say why; XCB does.
        Connection probe(xcb_connect(nullptr, nullptr));
        int problem = xcb_connection_has_error(probe.get());
        return Unexpected { "cannot open display \"" + std::string(name) +
                            "\": " + connection_problem(problem ? problem : XCB_CONN_ERROR) };
    }
    xcb_connection_t* connection = display->connection();
    display->events_ = EventQueue(connection);
    display->events_.set_observer([shown = display.get()](const xcb_generic_event_t& event) {
        if (std::optional<uint64_t> gone = shown->identities_.notice(event))
            shown->gone_.push_back(*gone);
        shown->root_children_.notice(event, shown->desktop_.root);
        shown->kept_.notice(event, shown->atoms_);
    });
    int number = display->xlib_->default_screen();
    display->screen_ = screen_number(connection, number);
    if (!display->screen_)
        return Unexpected { "display \"" + std::string(name) + "\" has no screen " + std::to_string(number) };
    // Windows made and destroyed at the top of the desktop: so an id the
    // server hands on is known for another window.
    uint32_t root_events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, display->screen_->root, XCB_CW_EVENT_MASK, &root_events);
    xcb_prefetch_extension_data(connection, &xcb_res_id);
    if (!intern_atoms(connection, display->atoms_))
        return Unexpected { "display \"" + std::string(name) + "\" does not answer" };
    DesktopSettings settings = read_desktop_settings(connection, number, display->screen_->root);
    // The desktop's own double-click time, when its settings manager says it.
    if (std::optional<int32_t> setting = settings.double_click_time; setting && *setting >= 100 && *setting <= 5000)
        display->double_click_time_ = static_cast<UINT>(*setting);
    Desktop& desktop = display->desktop_;
    desktop.connection = connection;
    desktop.atoms = &display->atoms_;
    desktop.root = display->screen_->root;
    desktop.root_children = &display->root_children_;
    desktop.kept = &display->kept_;
    desktop.observe_events = [shown = display.get()] { shown->events_.drain(); };
    desktop.host = host_name();
    desktop.resource_id_mask = xcb_get_setup(connection)->resource_id_mask;
    desktop.xlib = display->xlib_.get();
    const xcb_query_extension_reply_t* resource = xcb_get_extension_data(connection, &xcb_res_id);
    if (resource && resource->present) {
        auto version = collect<xcb_res_query_version_reply_t>(connection, xcb_res_query_version_reply,
                                                              xcb_res_query_version(connection, 1, 2));
        desktop.has_client_ids =
            version && (version->server_major > 1 || (version->server_major == 1 && version->server_minor >= 2));
    }
    if (!desktop.has_client_ids)
        std::fprintf(stderr,
                     "veltrane: display \"%s\" has no X-Resource 1.2, which names the process behind each "
                     "window; End in the applications view will end none of them\n",
                     name);
    display->area_ = work_area(desktop, *display->screen_);
    display->scale_ = fitting_scale(screen_scale(settings, std::getenv("GDK_SCALE")), display->area_);
    display->screen_size_ = fitting_screen(display->scale_, display->area_);
    display->server_sockets_ = server_sockets(xcb_get_file_descriptor(connection));
    if (display->server_sockets_.empty())
        std::fprintf(stderr, "veltrane: cannot tell which processes are clients of display \"%s\"; End in the applications "
                             "view will end none of them\n", name);
    if (Result<void, std::string> made = display->create_screen_window(); !made)
        return Unexpected { made.error() };
    desktop.own_screen = display->window_.get();
    // The frame the manager puts around a window depends on its hints.
    display->set_size_hints();
    display->fit_frame_into_work_area();
    display->create_surface();
    // Without XKB the keys cannot be read; the pointer still works.
    display->keyboard_.load(connection);
    display->set_fixed_properties();
    xcb_flush(connection);
    return display;
}

Result<void, std::string> X11Display::create_screen_window()
{
    xcb_connection_t* c = connection();
    std::optional<xcb_visualid_t> visual = rgb24_visual(screen_);
    if (!visual || !pixels_are_words(c))
        return Unexpected { std::string("the X screen has no 24-bit true-colour visual") };
    swap_pixels_ = (xcb_get_setup(c)->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST) != host_is_little_endian();

    // A visual other than the root's needs a colormap and a border of its own.
    xcb_colormap_t colormap = XCB_COPY_FROM_PARENT;
    if (*visual != screen_->root_visual) {
        colormap = xcb_generate_id(c);
        xcb_create_colormap(c, XCB_COLORMAP_ALLOC_NONE, colormap, screen_->root, *visual);
    }
    SIZE size = pixel_size();
    xcb_window_t id = xcb_generate_id(c);
    // No background: the server never clears what present() put there, so
    // nothing flickers.
    uint32_t values[] = { XCB_BACK_PIXMAP_NONE, 0, XCB_GRAVITY_NORTH_WEST, kScreenEvents, colormap };
    uint32_t mask = XCB_CW_BACK_PIXMAP | XCB_CW_BORDER_PIXEL | XCB_CW_BIT_GRAVITY | XCB_CW_EVENT_MASK | XCB_CW_COLORMAP;
    xcb_void_cookie_t created = xcb_create_window_checked(c, 24, id, screen_->root, static_cast<int16_t>(area_.x),
                                                          static_cast<int16_t>(area_.y), static_cast<uint16_t>(size.cx),
                                                          static_cast<uint16_t>(size.cy), 0,
                                                          XCB_WINDOW_CLASS_INPUT_OUTPUT, *visual, mask, values);
    if (colormap != XCB_COPY_FROM_PARENT)
        xcb_free_colormap(c, colormap);
    if (!succeeded(c, created))
        return Unexpected { std::string("the X server would not create the window") };
    window_ = OwnedWindow(c, id);
    xcb_gcontext_t gc = xcb_generate_id(c);
    uint32_t no_exposures = 0;
    xcb_create_gc(c, gc, id, XCB_GC_GRAPHICS_EXPOSURES, &no_exposures);
    gc_ = OwnedGc(c, gc);
    return {};
}

// Drawn at the scale: text and lines are as sharp as the screen allows,
// while every window keeps to the program's coordinates.
void X11Display::create_surface()
{
    SIZE size = pixel_size();
    surface_.reset(cairo_image_surface_create(CAIRO_FORMAT_RGB24, size.cx, size.cy));
    cairo_surface_set_device_scale(surface_.get(), scale_, scale_);
    CairoContext cr(cairo_create(surface_.get()));
    cairo_set_source_rgb(cr.get(), 58 / 255.0, 110 / 255.0, 165 / 255.0);
    cairo_paint(cr.get());
}

// The screen has one size, which the window manager may not change, and
// starts inside the work area: a manager that honours the program's
// position keeps the whole screen, menu bar included, in view.
void X11Display::set_size_hints()
{
    SIZE size = pixel_size();
    xcb_size_hints_t hints {};
    xcb_icccm_size_hints_set_min_size(&hints, size.cx, size.cy);
    xcb_icccm_size_hints_set_max_size(&hints, size.cx, size.cy);
    xcb_icccm_size_hints_set_base_size(&hints, size.cx, size.cy);
    xcb_icccm_size_hints_set_position(&hints, 0, area_.x, area_.y);
    xcb_icccm_set_wm_normal_hints(connection(), window_.get(), &hints);
}

// What does not change with the main window: who we are, where we run, what
// the window manager may do with the screen.
void X11Display::set_fixed_properties()
{
    xcb_connection_t* c = connection();
    xcb_window_t w = window_.get();
    xcb_icccm_wm_hints_t wm_hints {};
    xcb_icccm_wm_hints_set_input(&wm_hints, 1);
    xcb_icccm_wm_hints_set_normal(&wm_hints);
    xcb_icccm_set_wm_hints(c, w, &wm_hints);
    xcb_atom_t protocols[] = { atoms_.WM_DELETE_WINDOW, atoms_.WM_TAKE_FOCUS };
    xcb_icccm_set_wm_protocols(c, w, atoms_.WM_PROTOCOLS, 2, protocols);
    uint32_t pid = static_cast<uint32_t>(getpid());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atoms_._NET_WM_PID, XCB_ATOM_CARDINAL, 32, 1, &pid);
    const std::string& host = desktop_.host;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, 8,
                        static_cast<uint32_t>(host.size()), host.data());
}

void X11Display::set_screen_identity(std::u16string_view class_name, std::u16string_view title)
{
    xcb_connection_t* c = connection();
    xcb_window_t w = window_.get();
    std::string name = to_utf8(class_name);
    std::string classes = lower_ascii(name) + '\0' + name + '\0';
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        static_cast<uint32_t>(classes.size()), classes.data());
    std::string utf8 = to_utf8(title);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atoms_._NET_WM_NAME, atoms_.UTF8_STRING, 8,
                        static_cast<uint32_t>(utf8.size()), utf8.data());
    // WM_NAME is Latin-1 by the old rules; a title beyond Latin-1 goes as
    // UTF-8, which every reader of the last decades understands.
    bool latin1 = std::all_of(title.begin(), title.end(), [](char16_t unit) { return unit <= 0xFF; });
    std::string legacy;
    if (latin1) {
        for (char16_t unit : title)
            legacy.push_back(static_cast<char>(unit));
    }
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, latin1 ? xcb_atom_t(XCB_ATOM_STRING) : atoms_.UTF8_STRING, 8,
                        static_cast<uint32_t>(latin1 ? legacy.size() : utf8.size()), latin1 ? legacy.data() : utf8.data());
    xcb_flush(c);
}

// _NET_WM_ICON: each image as its width, its height and its pixels, ARGB
// words without premultiplied alpha, as window managers read them.
void X11Display::set_screen_icon(const std::vector<cairo_surface_t*>& images)
{
    std::vector<uint32_t> data;
    for (cairo_surface_t* image : images) {
        if (cairo_image_surface_get_format(image) != CAIRO_FORMAT_ARGB32)
            continue;
        cairo_surface_flush(image);
        int width = cairo_image_surface_get_width(image);
        int height = cairo_image_surface_get_height(image);
        int stride = cairo_image_surface_get_stride(image);
        const uint8_t* pixels = cairo_image_surface_get_data(image);
        data.push_back(static_cast<uint32_t>(width));
        data.push_back(static_cast<uint32_t>(height));
        for (int y = 0; y < height; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(pixels + static_cast<size_t>(y) * static_cast<size_t>(stride));
            for (int x = 0; x < width; ++x)
                data.push_back(unpremultiplied(row[x]));
        }
    }
    xcb_connection_t* c = connection();
    if (data.empty())
        xcb_delete_property(c, window_.get(), atoms_._NET_WM_ICON);
    else
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_.get(), atoms_._NET_WM_ICON, XCB_ATOM_CARDINAL, 32,
                            static_cast<uint32_t>(data.size()), data.data());
    xcb_flush(c);
}

void X11Display::show_screen()
{
    xcb_connection_t* c = connection();
    xcb_map_window(c, window_.get());
    // With nobody to hand out the focus, the screen takes it as it appears.
    if (!running_window_manager(desktop_))
        xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, window_.get(), XCB_CURRENT_TIME);
    xcb_flush(c);
}

void X11Display::present(const Region& damage)
{
    cairo_surface_flush(surface_.get());
    SIZE size = screen_size();
    Region shown = damage;
    shown.intersect(cairo_rectangle_int_t { 0, 0, size.cx, size.cy });
    int count = cairo_region_num_rectangles(shown.get());
    for (int i = 0; i < count; ++i) {
        cairo_rectangle_int_t rect;
        cairo_region_get_rectangle(shown.get(), i, &rect);
        put_rectangle(cairo_rectangle_int_t { rect.x * scale_, rect.y * scale_, rect.width * scale_, rect.height * scale_ });
    }
    xcb_flush(connection());
}

// Sends one rectangle of the surface, in X pixels, as many rows to a
// request as the server takes.
void X11Display::put_rectangle(const cairo_rectangle_int_t& rect)
{
    if (rect.width <= 0 || rect.height <= 0)
        return;
    const uint8_t* pixels = cairo_image_surface_get_data(surface_.get());
    int stride = cairo_image_surface_get_stride(surface_.get());
    size_t row_bytes = static_cast<size_t>(rect.width) * 4;
    size_t request_bytes = static_cast<size_t>(xcb_get_maximum_request_length(connection())) * 4;
    constexpr size_t kHeader = sizeof(xcb_put_image_request_t);
    int rows_per_request = static_cast<int>(std::max<size_t>(1, (request_bytes - kHeader) / row_bytes));
    for (int top = rect.y; top < rect.y + rect.height; top += rows_per_request) {
        int rows = std::min(rows_per_request, rect.y + rect.height - top);
        scratch_.resize(static_cast<size_t>(rect.width) * static_cast<size_t>(rows));
        for (int row = 0; row < rows; ++row) {
            const uint8_t* source = pixels + static_cast<size_t>(top + row) * static_cast<size_t>(stride) + static_cast<size_t>(rect.x) * 4;
            std::memcpy(scratch_.data() + static_cast<size_t>(row) * static_cast<size_t>(rect.width), source, row_bytes);
        }
        if (swap_pixels_) {
            for (uint32_t& word : scratch_)
                word = __builtin_bswap32(word);
        }
        xcb_put_image(connection(), XCB_IMAGE_FORMAT_Z_PIXMAP, window_.get(), gc_.get(), static_cast<uint16_t>(rect.width),
                      static_cast<uint16_t>(rows), static_cast<int16_t>(rect.x), static_cast<int16_t>(top), 0, 24,
                      static_cast<uint32_t>(scratch_.size() * 4), reinterpret_cast<const uint8_t*>(scratch_.data()));
    }
}

std::optional<DisplayEvent> X11Display::next_event(std::optional<std::chrono::milliseconds> timeout)
{
    std::optional<EventClock::time_point> deadline;
    if (timeout)
        deadline = EventClock::now() + *timeout;
    for (;;) {
        if (!gone_.empty()) {
            DisplayEvent gone = make(DisplayEvent::Kind::WindowGone, now());
            gone.window = gone_.front();
            gone_.pop_front();
            return gone;
        }
        Event event = events_.next_event(deadline);
        if (!event)
            return events_.lost() ? std::optional(make(DisplayEvent::Kind::Lost, now())) : std::nullopt;
        if (std::optional<DisplayEvent> translated = translate(*event))
            return translated;
    }
}

DisplayEvent X11Display::make(DisplayEvent::Kind kind, DWORD time) const
{
    DisplayEvent event;
    event.kind = kind;
    event.time = time;
    return event;
}

std::optional<DisplayEvent> X11Display::translate(const xcb_generic_event_t& event)
{
    // Errors of requests nobody checked arrive here; a window that went away
    // under a request is no reason to stop.
    if (keyboard_.notice(event))
        return std::nullopt;
    switch (event.response_type & 0x7F) {
    case XCB_EXPOSE: {
        const auto& expose = reinterpret_cast<const xcb_expose_event_t&>(event);
        if (expose.window != window_.get() || expose.count != 0)
            return std::nullopt;
        return make(DisplayEvent::Kind::Expose, now());
    }
    case XCB_BUTTON_PRESS:
        return pointer(reinterpret_cast<const xcb_button_press_event_t&>(event), true);
    case XCB_BUTTON_RELEASE:
        return pointer(reinterpret_cast<const xcb_button_press_event_t&>(event), false);
    case XCB_MOTION_NOTIFY: {
        const auto& motion = reinterpret_cast<const xcb_motion_notify_event_t&>(event);
        if (motion.event != window_.get())
            return std::nullopt;
        last_input_time_ = motion.time;
        DisplayEvent moved = make(DisplayEvent::Kind::PointerMove, motion.time);
        moved.x = unscaled(motion.event_x, scale_);
        moved.y = unscaled(motion.event_y, scale_);
        moved.modifiers = modifiers_after(motion.state, 0, false);
        return moved;
    }
    case XCB_KEY_PRESS:
        return key(reinterpret_cast<const xcb_key_press_event_t&>(event), true);
    case XCB_KEY_RELEASE:
        return key(reinterpret_cast<const xcb_key_press_event_t&>(event), false);
    case XCB_FOCUS_IN:
        return focus(reinterpret_cast<const xcb_focus_in_event_t&>(event), true);
    case XCB_FOCUS_OUT:
        return focus(reinterpret_cast<const xcb_focus_in_event_t&>(event), false);
    case XCB_CLIENT_MESSAGE:
        return client_message(reinterpret_cast<const xcb_client_message_event_t&>(event));
    case XCB_MAPPING_NOTIFY: {
        const auto& mapping = reinterpret_cast<const xcb_mapping_notify_event_t&>(event);
        if (mapping.request != XCB_MAPPING_POINTER)
            keyboard_.load(connection());
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

std::optional<DisplayEvent> X11Display::pointer(const xcb_button_press_event_t& event, bool down)
{
    if (event.event != window_.get())
        return std::nullopt;
    last_input_time_ = event.time;
    DisplayEvent result = make(DisplayEvent::Kind::PointerDown, event.time);
    result.x = unscaled(event.event_x, scale_);
    result.y = unscaled(event.event_y, scale_);
    result.modifiers = modifiers_after(event.state, 0, false);
    switch (event.detail) {
    case 1:
        result.kind = down ? DisplayEvent::Kind::PointerDown : DisplayEvent::Kind::PointerUp;
        return result;
    case 4:
    case 5:
        // The wheel is a press and a release; one notch is the press.
        if (!down)
            return std::nullopt;
        result.kind = DisplayEvent::Kind::Wheel;
        result.wheel_delta = event.detail == 4 ? WHEEL_DELTA : -WHEEL_DELTA;
        return result;
    default:
        return std::nullopt;
    }
}

std::optional<DisplayEvent> X11Display::key(const xcb_key_press_event_t& event, bool down)
{
    if (event.event != window_.get() || !keyboard_.loaded())
        return std::nullopt;
    last_input_time_ = event.time;
    KeyTranslation translation =
        keyboard_.translate(event.detail, event.state, down ? KeyMotion::Press : KeyMotion::Release);
    if (!translation.virtual_key)
        return std::nullopt;
    DisplayEvent result = make(down ? DisplayEvent::Kind::KeyDown : DisplayEvent::Kind::KeyUp, event.time);
    result.virtual_key = translation.virtual_key;
    result.character = translation.character;
    result.modifiers = modifiers_after(event.state, translation.virtual_key, down);
    return result;
}

std::optional<DisplayEvent> X11Display::focus(const xcb_focus_in_event_t& event, bool in)
{
    if (event.event != window_.get())
        return std::nullopt;
    // Grabs (a window manager's Alt+Tab, a menu) come and go without the
    // focus really moving; inferior and pointer changes are not ours.
    if (event.mode == XCB_NOTIFY_MODE_GRAB || event.mode == XCB_NOTIFY_MODE_UNGRAB)
        return std::nullopt;
    if (event.detail == XCB_NOTIFY_DETAIL_INFERIOR || event.detail == XCB_NOTIFY_DETAIL_POINTER)
        return std::nullopt;
    if (focused_ == in)
        return std::nullopt;
    focused_ = in;
    return make(in ? DisplayEvent::Kind::FocusIn : DisplayEvent::Kind::FocusOut, now());
}

std::optional<DisplayEvent> X11Display::client_message(const xcb_client_message_event_t& event)
{
    if (event.window != window_.get() || event.type != atoms_.WM_PROTOCOLS || event.format != 32)
        return std::nullopt;
    xcb_atom_t protocol = event.data.data32[0];
    if (protocol == atoms_.WM_DELETE_WINDOW)
        return make(DisplayEvent::Kind::CloseRequest, now());
    if (protocol == atoms_.WM_TAKE_FOCUS)
        xcb_set_input_focus(connection(), XCB_INPUT_FOCUS_POINTER_ROOT, window_.get(), event.data.data32[1]);
    return std::nullopt;
}

// The sequence number of a request that costs the server nothing: what
// happens to a window after it is about windows seen since.
uint32_t X11Display::mark() { return xcb_no_operation(connection()).sequence; }

// Names a window seen at request since, and asks to hear of its
// destruction (a frame's client is not the root's child) and of its
// property changes the first time, unless a listing asked that already. A
// window watched since earlier is the one seen then: what was kept of it
// holds only while no other window has had its id since.
uint64_t X11Display::identify(xcb_window_t window, uint32_t since)
{
    std::optional<uint32_t> watched = kept_.watched_since(window);
    if (watched && static_cast<int32_t>(*watched - since) < 0)
        since = *watched;
    bool fresh = false;
    uint64_t name = identities_.identify(window, since, &fresh);
    if (fresh) {
        if (!watched) {
            watched =
                xcb_change_window_attributes(connection(), window, XCB_CW_EVENT_MASK, &kForeignWindowEvents).sequence;
            kept_.watched_by(window, *watched);
        }
        identities_.watched_by(window, *watched);
    }
    return name;
}

// Turns the server's ids in a window's fields into names.
void X11Display::name_windows(ForeignWindow& window, uint32_t since, std::unordered_set<uint64_t>* named)
{
    window.id = identify(static_cast<xcb_window_t>(window.id), since);
    if (window.owner)
        window.owner = identify(static_cast<xcb_window_t>(window.owner), since);
    if (named) {
        named->insert(window.id);
        if (window.owner)
            named->insert(window.owner);
    }
}

std::vector<ForeignWindow> X11Display::list_windows(WindowFields fields)
{
    uint32_t since = mark();
    std::vector<ForeignWindow> listing = list_top_levels(desktop_, fields);
    std::unordered_set<uint64_t> named;
    for (ForeignWindow& window : listing) {
        if (window.id != kOwnScreen)
            name_windows(window, since, &named);
    }
    // What XCB read while the listing was answered tells which of these
    // windows were made or destroyed meanwhile: those are left out, as
    // windows that came or went a moment later would be.
    events_.drain();
    std::erase_if(listing, [&](const ForeignWindow& window) {
        return window.id != kOwnScreen && (!identities_.live(window.id) || (window.owner && !identities_.live(window.owner)));
    });
    identities_.keep_only(named);
    return listing;
}

std::optional<ForeignWindow> X11Display::query_window(uint64_t id)
{
    std::optional<xcb_window_t> window = identities_.live(id);
    if (!window)
        return std::nullopt;
    uint32_t since = mark();
    std::optional<ForeignWindow> found = query_top_level(desktop_, *window);
    if (found)
        name_windows(*found, since, nullptr);
    // The window destroyed before the server answered is gone, whoever has
    // its id now.
    events_.drain();
    if (!found || found->id != id || !identities_.live(id))
        return std::nullopt;
    return found;
}

bool X11Display::activate_window(uint64_t id)
{
    std::optional<xcb_window_t> window = identities_.live(id);
    if (!window)
        return false;
    auto exists = collect<xcb_get_window_attributes_reply_t>(connection(), xcb_get_window_attributes_reply,
                                                             xcb_get_window_attributes(connection(), *window));
    events_.drain();
    if (!exists || !identities_.live(id))
        return false;
    bring_forward(*window);
    return true;
}

// Through the window manager where there is one, which raises, focuses,
// restores a minimized window and switches to its desktop; else straight to
// the server.
void X11Display::bring_forward(xcb_window_t window)
{
    xcb_connection_t* c = connection();
    if (window_manager_supports(desktop_, atoms_._NET_ACTIVE_WINDOW)) {
        xcb_timestamp_t time = user_time();
        // Some managers (openbox) will not leave the current desktop for an
        // activation; a pager switches to the window's desktop first.
        if (std::optional<uint32_t> elsewhere = other_desktop_of(window))
            send_to_manager(desktop_.root, atoms_._NET_CURRENT_DESKTOP, { *elsewhere, time });
        // Source 2: a pager or task list, acting for the user.
        send_to_manager(window, atoms_._NET_ACTIVE_WINDOW, { 2, time, XCB_WINDOW_NONE });
        // A round trip, so the request has reached the window manager even
        // when we end right after (a second copy bringing the first forward).
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    } else {
        // A window left minimized (by a window manager that has gone) is
        // shown again; one its program never showed stays hidden.
        auto state = collect<xcb_get_property_reply_t>(
            c, xcb_get_property_reply, xcb_get_property(c, 0, window, atoms_.WM_STATE, atoms_.WM_STATE, 0, 1));
        if (state && state->format == 32 && xcb_get_property_value_length(state.get()) >= 4 &&
            *static_cast<const uint32_t*>(xcb_get_property_value(state.get())) == kIconicState)
            xcb_map_window(c, window);
        uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(c, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        // An unmapped window cannot take the focus; the error that says so
        // is dropped with the other unchecked ones.
        xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    }
    xcb_flush(c);
}

// The desktop the window is on when that is not the one shown; nothing for
// a window on every desktop or a manager without desktops.
std::optional<uint32_t> X11Display::other_desktop_of(xcb_window_t window)
{
    xcb_connection_t* c = connection();
    auto read = [&](xcb_window_t of, xcb_atom_t property) -> std::optional<uint32_t> {
        auto reply = collect<xcb_get_property_reply_t>(c, xcb_get_property_reply,
                                                       xcb_get_property(c, 0, of, property, XCB_ATOM_CARDINAL, 0, 1));
        if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
            return std::nullopt;
        return *static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    };
    std::optional<uint32_t> on = read(window, atoms_._NET_WM_DESKTOP);
    std::optional<uint32_t> shown = read(desktop_.root, atoms_._NET_CURRENT_DESKTOP);
    constexpr uint32_t kEveryDesktop = 0xFFFFFFFF;
    if (!on || !shown || *on == kEveryDesktop || *on == *shown)
        return std::nullopt;
    return on;
}

// A request to the window manager goes to the root, for whoever redirects
// its substructure, as window managers expect them.
void X11Display::send_to_manager(xcb_window_t window, xcb_atom_t type, std::initializer_list<uint32_t> data)
{
    xcb_client_message_event_t message {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = type;
    std::copy(data.begin(), data.end(), message.data.data32);
    xcb_send_event(connection(), 0, desktop_.root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
}

// The time of the user's last input to us; before there was any (a second
// copy bringing the first forward), the server's time now, read from a
// property change on our own window, so that the window manager does not
// take the request for a stale one.
xcb_timestamp_t X11Display::user_time()
{
    if (last_input_time_ != XCB_CURRENT_TIME)
        return last_input_time_;
    std::optional<xcb_timestamp_t> changed = await_property(XCB_ATOM_WM_NAME, std::chrono::milliseconds(500), [&] {
        xcb_change_property(connection(), XCB_PROP_MODE_APPEND, window_.get(), XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0,
                            nullptr);
    });
    return changed.value_or(XCB_CURRENT_TIME);
}

// Does what cause does and waits, at most for limit, for it to change the
// property of our window; the time of the change. Other events wait their
// turn.
std::optional<xcb_timestamp_t> X11Display::await_property(xcb_atom_t property, std::chrono::milliseconds limit,
                                                          const std::function<void()>& cause)
{
    xcb_connection_t* c = connection();
    uint32_t events = kScreenEvents | XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c, window_.get(), XCB_CW_EVENT_MASK, &events);
    cause();
    xcb_flush(c);
    std::optional<xcb_timestamp_t> changed;
    auto deadline = EventClock::now() + limit;
    while (Event event = events_.read_event(deadline, EventQueue::Wake::OnlyForEvents)) {
        if ((event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY) {
            auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
            if (change->window == window_.get() && change->atom == property) {
                changed = change->time;
                break;
            }
        }
        events_.hold(std::move(event));
    }
    xcb_change_window_attributes(c, window_.get(), XCB_CW_EVENT_MASK, &kScreenEvents);
    return changed;
}

// A window manager's frame takes room from the work area too. The manager
// says how much before the window is shown, when asked; the screen is then
// made as high as fits with it.
void X11Display::fit_frame_into_work_area()
{
    // Where the whole screen fits with room to spare for any frame, the
    // manager is not asked: a busy one may take a while to answer.
    constexpr int kTallestFrame = 128;
    if (area_.height - pixel_size().cy >= kTallestFrame)
        return;
    if (!window_manager_supports(desktop_, atoms_._NET_REQUEST_FRAME_EXTENTS))
        return;
    xcb_connection_t* c = connection();
    bool answered = await_property(atoms_._NET_FRAME_EXTENTS, std::chrono::milliseconds(200), [&] {
                        send_to_manager(window_.get(), atoms_._NET_REQUEST_FRAME_EXTENTS, {});
                    }).has_value();
    if (!answered)
        return;
    auto extents = collect<xcb_get_property_reply_t>(
        c, xcb_get_property_reply,
        xcb_get_property(c, 0, window_.get(), atoms_._NET_FRAME_EXTENTS, XCB_ATOM_CARDINAL, 0, 4));
    if (!extents || extents->format != 32 || xcb_get_property_value_length(extents.get()) < 16)
        return;
    const auto* sides = static_cast<const uint32_t*>(xcb_get_property_value(extents.get())); // left, right, top, bottom
    WorkArea inside = area_;
    inside.height -= static_cast<int>(std::min<uint32_t>(sides[2] + sides[3], static_cast<uint32_t>(inside.height)));
    screen_size_ = fitting_screen(scale_, inside);
    uint32_t height = static_cast<uint32_t>(screen_size_.cy * scale_);
    xcb_configure_window(c, window_.get(), XCB_CONFIG_WINDOW_HEIGHT, &height);
    set_size_hints();
}

} // namespace

Result<std::unique_ptr<Display>, std::string> open_x11_display() { return X11Display::open(); }

uint32_t x11_window_of(uint64_t name) { return WindowIdentities::window_of(name); }

} // namespace veltrane::platform
