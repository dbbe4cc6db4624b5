// The X11 display on a virtual X server of the test's own: the screen
// window's identity and pixels, input, the desktop's window list and
// activation, with and without a window manager, and the server going away.
#ifdef VELTRANE_WITH_X11

#include "display/display.h"
#include "display/x11/x11_display.h"
#include "display/x11/x11_window_list.h"
#include "support/child_process.h"
#include "support/x_server.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcb_icccm.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace veltrane;
using namespace veltrane::platform;
using namespace veltrane::tests;
using namespace std::chrono_literals;

namespace {

using Kind = DisplayEvent::Kind;

std::string this_host()
{
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    return name;
}

// The X window behind one of the display's names for a window.
xcb_window_t x_id(uint64_t name) { return static_cast<xcb_window_t>(name & 0xFFFFFFFFu); }

// The test's own X client: makes windows and reads what the display did.
class Client {
public:
    explicit Client(const std::string& display) : connection_(xcb_connect(display.c_str(), nullptr))
    {
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    }
    ~Client() { xcb_disconnect(connection_); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    xcb_connection_t* get() const { return connection_; }
    xcb_window_t root() const { return screen_->root; }

    xcb_atom_t atom(const char* name)
    {
        auto* reply = xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, std::strlen(name), name), nullptr);
        xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return atom;
    }

    xcb_window_t create(bool override_redirect = false)
    {
        xcb_window_t window = xcb_generate_id(connection_);
        uint32_t values[] = { override_redirect ? 1u : 0u };
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, screen_->root, 10, 10, 100, 80, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, XCB_CW_OVERRIDE_REDIRECT, values);
        sync();
        return window;
    }

    void set(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, const std::string& bytes)
    {
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, property, type, 8, bytes.size(), bytes.data());
    }
    void set32(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, uint32_t value)
    {
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, property, type, 32, 1, &value);
    }

    // Maps the window and returns once the server shows it.
    void map(xcb_window_t window)
    {
        xcb_map_window(connection_, window);
        sync();
        eventually([&] { return viewable(window); });
    }

    void unmap(xcb_window_t window)
    {
        xcb_unmap_window(connection_, window);
        sync();
    }

    bool viewable(xcb_window_t window)
    {
        auto* reply = xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), nullptr);
        bool result = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(reply);
        return result;
    }

    void destroy(xcb_window_t window)
    {
        xcb_destroy_window(connection_, window);
        sync();
    }

    void raise(xcb_window_t window)
    {
        uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(connection_, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        sync();
    }

    // The property's type and bytes (32-bit values as their bytes).
    std::pair<xcb_atom_t, std::string> property(xcb_window_t window, xcb_atom_t property)
    {
        auto* reply = xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096), nullptr);
        if (!reply)
            return { XCB_ATOM_NONE, {} };
        std::pair<xcb_atom_t, std::string> result {
            reply->type, std::string(static_cast<const char*>(xcb_get_property_value(reply)),
                                     static_cast<size_t>(xcb_get_property_value_length(reply)))
        };
        std::free(reply);
        return result;
    }
    uint32_t property32(xcb_window_t window, xcb_atom_t name)
    {
        std::string bytes = property(window, name).second;
        uint32_t value = 0;
        if (bytes.size() >= 4)
            std::memcpy(&value, bytes.data(), 4);
        return value;
    }

    std::vector<xcb_window_t> root_children()
    {
        auto* reply = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, screen_->root), nullptr);
        std::vector<xcb_window_t> children(xcb_query_tree_children(reply),
                                           xcb_query_tree_children(reply) + xcb_query_tree_children_length(reply));
        std::free(reply);
        return children;
    }

    // The top-level window another client made (the display's screen).
    xcb_window_t foreign_top_level()
    {
        uint32_t mask = xcb_get_setup(connection_)->resource_id_mask;
        uint32_t base = xcb_get_setup(connection_)->resource_id_base;
        for (xcb_window_t child : root_children()) {
            if ((child & ~mask) != base)
                return child;
        }
        return XCB_WINDOW_NONE;
    }

    xcb_window_t input_focus()
    {
        auto* reply = xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr);
        xcb_window_t focus = reply ? reply->focus : xcb_window_t(XCB_WINDOW_NONE);
        std::free(reply);
        return focus;
    }

    // The pixel of the window at (x, y), as 0xRRGGBB.
    uint32_t pixel(xcb_window_t window, int x, int y)
    {
        auto* reply = xcb_get_image_reply(
            connection_, xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, x, y, 1, 1, ~0u), nullptr);
        uint32_t value = 0;
        if (reply && xcb_get_image_data_length(reply) >= 4)
            std::memcpy(&value, xcb_get_image_data(reply), 4);
        std::free(reply);
        return value & 0xFFFFFF;
    }

    // Sends an event to whoever made the window, as a synthetic event.
    void send(xcb_window_t window, const void* event)
    {
        xcb_send_event(connection_, 0, window, 0, static_cast<const char*>(event));
        sync();
    }

    xcb_keycode_t keycode_for(xcb_keysym_t keysym)
    {
        const xcb_setup_t* setup = xcb_get_setup(connection_);
        auto* reply = xcb_get_keyboard_mapping_reply(
            connection_, xcb_get_keyboard_mapping(connection_, setup->min_keycode, setup->max_keycode - setup->min_keycode + 1),
            nullptr);
        xcb_keycode_t found = 0;
        xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
        for (int code = setup->min_keycode; code <= setup->max_keycode && !found; ++code) {
            if (syms[(code - setup->min_keycode) * reply->keysyms_per_keycode] == keysym)
                found = static_cast<xcb_keycode_t>(code);
        }
        std::free(reply);
        return found;
    }

    // Returns once a window manager has taken over and manages new windows.
    // Openbox can leave the first request it gets unread until another event
    // comes, so the probe window's map is followed by nudges.
    bool wait_for_window_manager()
    {
        xcb_atom_t check = atom("_NET_SUPPORTING_WM_CHECK");
        if (!eventually([&] { return property32(root(), check) != 0; }))
            return false;
        xcb_window_t probe = create();
        xcb_map_window(connection_, probe);
        xcb_atom_t nudge = atom("VELTRANE_TEST_NUDGE");
        bool managed = eventually([&] {
            set32(root(), nudge, XCB_ATOM_CARDINAL, 1);
            return viewable(probe);
        });
        destroy(probe);
        return managed;
    }

    void sync() { std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }

private:
    xcb_connection_t* connection_;
    xcb_screen_t* screen_;
};

// Starts the test's server and display, and leaves the test when that
// could not be done (skipped or failed).
#define START_DISPLAY(...)                          \
    do {                                            \
        start(__VA_ARGS__);                         \
        if (IsSkipped() || HasFatalFailure())       \
            return;                                 \
    } while (0)

class X11DisplayTest : public ::testing::Test {
protected:
    // Starts the server and opens the display on it; skips without Xvfb.
    void start(const std::vector<std::string>& options = {})
    {
        if (!installed("Xvfb"))
            GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(server.start(options));
        const char* old = std::getenv("DISPLAY");
        saved_display = old ? std::optional<std::string>(old) : std::nullopt;
        setenv("DISPLAY", server.name().c_str(), 1);
        client = std::make_unique<Client>(server.name());
        Result<std::unique_ptr<Display>, std::string> opened = open_x11_display();
        ASSERT_TRUE(opened) << opened.error();
        display = std::move(*opened);
        screen = client->foreign_top_level();
        ASSERT_NE(screen, XCB_WINDOW_NONE);
    }

    void TearDown() override
    {
        unsetenv("GDK_SCALE");
        display.reset();
        client.reset();
        server.stop();
        if (saved_display)
            setenv("DISPLAY", saved_display->c_str(), 1);
        else
            unsetenv("DISPLAY");
    }

    // The next display event of the given kind, skipping others.
    std::optional<DisplayEvent> wait_for(Kind kind)
    {
        auto deadline = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < deadline) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            std::optional<DisplayEvent> event = display->next_event(std::max(left, 1ms));
            if (event && event->kind == kind)
                return event;
        }
        return std::nullopt;
    }

    // The next event, whatever it is, skipping Expose.
    std::optional<DisplayEvent> next_input()
    {
        for (int i = 0; i < 100; ++i) {
            std::optional<DisplayEvent> event = display->next_event(2s);
            if (!event || event->kind != Kind::Expose)
                return event;
        }
        return std::nullopt;
    }

    // The X ids of the listing, kOwnScreen where our screen stands.
    std::vector<uint64_t> listed_ids()
    {
        std::vector<uint64_t> ids;
        for (const ForeignWindow& window : display->list_windows(WindowFields::Walk))
            ids.push_back(x_id(window.id));
        return ids;
    }

    // The window with the X id in a listing, as the display names it.
    std::optional<ForeignWindow> listed(xcb_window_t id, WindowFields fields = WindowFields::Walk)
    {
        for (const ForeignWindow& window : display->list_windows(fields)) {
            if (window.id != kOwnScreen && x_id(window.id) == id)
                return window;
        }
        return std::nullopt;
    }

    uint64_t name_of(xcb_window_t id) { return listed(id).value_or(ForeignWindow {}).id; }

    XServer server;
    std::optional<std::string> saved_display;
    std::unique_ptr<Client> client;
    std::unique_ptr<Display> display;
    xcb_window_t screen = XCB_WINDOW_NONE;
};

TEST(X11DisplayOpen, WithoutAServerSaysWhyItCannotStart)
{
    const char* old = std::getenv("DISPLAY");
    std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;

    // Why an attempt failed, read before DISPLAY is put back.
    auto reason = [] {
        Result<std::unique_ptr<Display>, std::string> opened = open_x11_display();
        return opened ? std::string("it opened") : opened.error();
    };
    unsetenv("DISPLAY");
    std::string unset = reason();
    setenv("DISPLAY", ":4095", 1);
    std::string absent = reason();

    if (saved)
        setenv("DISPLAY", saved->c_str(), 1);
    else
        unsetenv("DISPLAY");

    EXPECT_NE(unset.find("DISPLAY"), std::string::npos) << unset;
    EXPECT_NE(absent.find(":4095"), std::string::npos) << absent;
}

TEST_F(X11DisplayTest, ScreenWindowCarriesTheMainWindowsIdentityOnTheDesktop)
{
    START_DISPLAY();
    display->set_screen_identity(u"VLT", u"Veltrane");
    display->show_screen();
    ASSERT_TRUE(eventually([&] { return client->viewable(screen); }));

    EXPECT_EQ(client->property(screen, XCB_ATOM_WM_CLASS).second, std::string("vlt\0VLT\0", 8));
    EXPECT_EQ(client->property(screen, client->atom("_NET_WM_NAME")),
              std::make_pair(client->atom("UTF8_STRING"), std::string("Veltrane")));
    EXPECT_EQ(client->property(screen, XCB_ATOM_WM_NAME), std::make_pair(xcb_atom_t(XCB_ATOM_STRING), std::string("Veltrane")));
    EXPECT_EQ(client->property32(screen, client->atom("_NET_WM_PID")), static_cast<uint32_t>(getpid()));
    EXPECT_EQ(client->property(screen, XCB_ATOM_WM_CLIENT_MACHINE).second, this_host());
    std::string protocols = client->property(screen, client->atom("WM_PROTOCOLS")).second;
    xcb_atom_t delete_window = client->atom("WM_DELETE_WINDOW");
    EXPECT_NE(protocols.find(std::string(reinterpret_cast<const char*>(&delete_window), 4)), std::string::npos);

    xcb_size_hints_t hints {};
    ASSERT_TRUE(xcb_icccm_get_wm_normal_hints_reply(client->get(), xcb_icccm_get_wm_normal_hints(client->get(), screen), &hints,
                                                    nullptr));
    EXPECT_EQ(hints.min_width, 360);
    EXPECT_EQ(hints.min_height, 540);
    EXPECT_EQ(hints.max_width, 360);
    EXPECT_EQ(hints.max_height, 540);

    // Renamed after it is shown, beyond Latin-1.
    display->set_screen_identity(u"VLT", u"Veltrane \u2713");
    EXPECT_TRUE(eventually([&] { return client->property(screen, client->atom("_NET_WM_NAME")).second == "Veltrane \xE2\x9C\x93"; }));
    EXPECT_EQ(client->property(screen, XCB_ATOM_WM_NAME),
              std::make_pair(client->atom("UTF8_STRING"), std::string("Veltrane \xE2\x9C\x93")));
}

// _NET_WM_ICON holds each image as width, height and ARGB pixels without
// cairo's premultiplied alpha.
TEST_F(X11DisplayTest, ScreenWindowCarriesTheIconForPanelsAndSwitchers)
{
    START_DISPLAY();
    CairoSurface large(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 2, 1));
    CairoSurface small(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1));
    auto* pixels = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(large.get()));
    pixels[0] = 0xFF102030;
    pixels[1] = 0x80400000; // red at half alpha, premultiplied
    cairo_surface_mark_dirty(large.get());
    display->set_screen_icon({ large.get(), small.get() });
    // The display's request reaches the server in its own time: syncing the
    // client's connection alone does not order the two.
    xcb_atom_t icon = client->atom("_NET_WM_ICON");
    ASSERT_TRUE(eventually([&] { return client->property(screen, icon).first == XCB_ATOM_CARDINAL; }));
    auto [type, bytes] = client->property(screen, icon);
    EXPECT_EQ(type, xcb_atom_t(XCB_ATOM_CARDINAL));
    std::vector<uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    EXPECT_EQ(words, (std::vector<uint32_t> { 2, 1, 0xFF102030, 0x80800000, 1, 1, 0 }));
}

TEST_F(X11DisplayTest, PresentShowsOnlyTheDamagedPixels)
{
    START_DISPLAY();
    display->show_screen();
    ASSERT_TRUE(eventually([&] { return client->viewable(screen); }));
    auto fill = [&](double r, double g, double b, int x, int y, int w, int h) {
        cairo_t* cr = cairo_create(display->surface());
        cairo_set_source_rgb(cr, r, g, b);
        cairo_rectangle(cr, x, y, w, h);
        cairo_fill(cr);
        cairo_destroy(cr);
    };
    fill(0, 0, 1, 0, 0, 360, 540);
    display->present(Region(cairo_rectangle_int_t { 0, 0, 360, 540 }));
    fill(1, 0, 0, 10, 20, 30, 40);
    fill(0, 1, 0, 200, 300, 10, 10);
    display->present(Region(cairo_rectangle_int_t { 10, 20, 30, 40 }));
    ASSERT_TRUE(eventually([&] { return client->pixel(screen, 10, 20) == 0xFF0000u; }));

    EXPECT_EQ(client->pixel(screen, 10, 20), 0xFF0000u);
    EXPECT_EQ(client->pixel(screen, 39, 59), 0xFF0000u);
    EXPECT_EQ(client->pixel(screen, 40, 60), 0x0000FFu);
    EXPECT_EQ(client->pixel(screen, 205, 305), 0x0000FFu) << "painted but not presented";
    EXPECT_EQ(client->pixel(screen, 359, 539), 0x0000FFu);
}

// On a HiDPI desktop the screen keeps its size in the program's points and
// is drawn with twice the pixels: half a point is one pixel, not a blur.
TEST_F(X11DisplayTest, AtScaleTwoTheScreenIsDrawnAtTwiceThePixelsAndInputIsScaledBack)
{
    setenv("GDK_SCALE", "2", 1);
    START_DISPLAY({ "-screen", "0", "1600x1200x24" });
    unsetenv("GDK_SCALE");
    display->show_screen();
    ASSERT_TRUE(eventually([&] { return client->viewable(screen); }));
    EXPECT_EQ(display->screen_size().cx, 360);
    xcb_size_hints_t hints {};
    ASSERT_TRUE(xcb_icccm_get_wm_normal_hints_reply(client->get(), xcb_icccm_get_wm_normal_hints(client->get(), screen), &hints,
                                                    nullptr));
    EXPECT_EQ(hints.min_width, 720);
    EXPECT_EQ(hints.max_height, 1080);

    cairo_t* cr = cairo_create(display->surface());
    cairo_set_source_rgb(cr, 0, 0, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_rectangle(cr, 10, 20, 30, 40);
    cairo_rectangle(cr, 100.5, 0, 0.5, 10);
    cairo_fill(cr);
    cairo_destroy(cr);
    display->present(Region(cairo_rectangle_int_t { 0, 0, 360, 540 }));
    ASSERT_TRUE(eventually([&] { return client->pixel(screen, 20, 40) == 0xFF0000u; }));
    EXPECT_EQ(client->pixel(screen, 79, 119), 0xFF0000u);
    EXPECT_EQ(client->pixel(screen, 80, 120), 0x0000FFu);
    EXPECT_EQ(client->pixel(screen, 200, 5), 0x0000FFu);
    EXPECT_EQ(client->pixel(screen, 201, 5), 0xFF0000u) << "half a point is one whole pixel";
    EXPECT_EQ(client->pixel(screen, 202, 5), 0x0000FFu);
    EXPECT_EQ(client->pixel(screen, 719, 1079), 0x0000FFu);

    xcb_button_press_event_t press {};
    press.response_type = XCB_BUTTON_PRESS;
    press.detail = 1;
    press.time = 5000;
    press.root = client->root();
    press.event = screen;
    press.event_x = 101;
    press.event_y = 61;
    press.same_screen = 1;
    client->send(screen, &press);
    std::optional<DisplayEvent> down = wait_for(Kind::PointerDown);
    ASSERT_TRUE(down);
    EXPECT_EQ(down->x, 50);
    EXPECT_EQ(down->y, 30);
}

// A scale the X screen is not wide enough for is lowered until the screen
// fits; its height would shrink to fit instead.
TEST_F(X11DisplayTest, ScaleTooLargeForTheXScreenIsLowered)
{
    setenv("GDK_SCALE", "3", 1);
    START_DISPLAY({ "-screen", "0", "1000x1200x24" });
    unsetenv("GDK_SCALE");
    // The display's requests reach the server on a connection of its own.
    xcb_size_hints_t hints {};
    EXPECT_TRUE(eventually([&] {
        return xcb_icccm_get_wm_normal_hints_reply(client->get(), xcb_icccm_get_wm_normal_hints(client->get(), screen), &hints,
                                                   nullptr) &&
               hints.min_height != 0;
    }));
    EXPECT_EQ(hints.min_height, 1080) << "three times 360 is more than 1000";
}

// The input a person gives the shown screen, sent as the server would deliver it.
class X11InputTest : public X11DisplayTest {
protected:
    // Shows the screen, which takes the focus when there is no window manager.
    void show_focused()
    {
        display->show_screen();
        ASSERT_TRUE(wait_for(Kind::FocusIn)) << "no window manager: the screen takes the focus when shown";
        EXPECT_TRUE(display->screen_focused());
    }

    void send_button(uint8_t type, uint8_t detail, int16_t x, int16_t y, uint16_t state, uint32_t time)
    {
        xcb_button_press_event_t event {};
        event.response_type = type;
        event.detail = detail;
        event.time = time;
        event.root = client->root();
        event.event = screen;
        event.event_x = x;
        event.event_y = y;
        event.state = state;
        event.same_screen = 1;
        client->send(screen, &event);
    }

    void send_focus(uint8_t type, uint8_t detail, uint8_t mode)
    {
        xcb_focus_in_event_t event {};
        event.response_type = type;
        event.detail = detail;
        event.event = screen;
        event.mode = mode;
        client->send(screen, &event);
    }

    void send_close_request()
    {
        xcb_client_message_event_t close {};
        close.response_type = XCB_CLIENT_MESSAGE;
        close.format = 32;
        close.window = screen;
        close.type = client->atom("WM_PROTOCOLS");
        close.data.data32[0] = client->atom("WM_DELETE_WINDOW");
        client->send(screen, &close);
    }
};

#define START_SHOWN_SCREEN()   \
    do {                       \
        START_DISPLAY();       \
        show_focused();        \
        if (HasFatalFailure()) \
            return;            \
    } while (0)

TEST_F(X11InputTest, PointerPressMoveReleaseAndWheelArriveAsDisplayEvents)
{
    START_SHOWN_SCREEN();
    send_button(XCB_BUTTON_PRESS, 1, 15, 25, 0, 5000);
    std::optional<DisplayEvent> down = next_input();
    ASSERT_TRUE(down);
    EXPECT_EQ(down->kind, Kind::PointerDown);
    EXPECT_EQ(down->x, 15);
    EXPECT_EQ(down->y, 25);
    EXPECT_EQ(down->time, 5000u) << "double clicks are timed by the server's clock";

    send_button(XCB_MOTION_NOTIFY, 0, 18, 27, XCB_BUTTON_MASK_1, 5010);
    std::optional<DisplayEvent> moved = next_input();
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->kind, Kind::PointerMove);
    EXPECT_EQ(moved->x, 18);

    send_button(XCB_BUTTON_RELEASE, 1, 18, 27, XCB_BUTTON_MASK_1, 5020);
    EXPECT_EQ(next_input()->kind, Kind::PointerUp);

    send_button(XCB_BUTTON_PRESS, 4, 50, 60, 0, 5030);
    send_button(XCB_BUTTON_RELEASE, 4, 50, 60, 0, 5031);
    send_button(XCB_BUTTON_PRESS, 5, 50, 60, 0, 5040);
    std::optional<DisplayEvent> up = next_input();
    std::optional<DisplayEvent> back = next_input();
    ASSERT_TRUE(up && back);
    EXPECT_EQ(up->kind, Kind::Wheel);
    EXPECT_EQ(up->wheel_delta, 120);
    EXPECT_EQ(back->wheel_delta, -120);
}

TEST_F(X11InputTest, KeysArriveWithTheirVirtualKeyCharacterAndModifiers)
{
    START_SHOWN_SCREEN();
    struct KeyCase {
        xcb_keysym_t keysym;
        uint16_t state;
        UINT virtual_key;
        char32_t character;
        Modifier modifiers;
    };
    const KeyCase keys[] = {
        { 'a', 0, 'A', U'a', Modifier::None },
        { 'a', XCB_MOD_MASK_SHIFT, 'A', U'A', Modifier::Shift },
        { 'a', XCB_MOD_MASK_CONTROL, 'A', 0, Modifier::Control },
        { '1', XCB_MOD_MASK_SHIFT, '1', U'!', Modifier::Shift },
        { 0xff0d /* Return */, 0, VK_RETURN, U'\r', Modifier::None },
        { 0xffff /* Delete */, 0, VK_DELETE, 0, Modifier::None },
        { 0xff54 /* Down */, 0, VK_DOWN, 0, Modifier::None },
        { 0xff56 /* Next */, 0, VK_NEXT, 0, Modifier::None },
        { 0xffc9 /* F12 */, 0, VK_F1 + 11, 0, Modifier::None },
        { 0xffe3 /* Control_L */, 0, VK_CONTROL, 0, Modifier::Control },
        { 'q', XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1, 'Q', 0, Modifier::Control | Modifier::Alt },
    };
    for (const KeyCase& key : keys) {
        xcb_keycode_t code = client->keycode_for(key.keysym);
        ASSERT_NE(code, 0) << std::hex << key.keysym;
        xcb_key_press_event_t event {};
        event.response_type = XCB_KEY_PRESS;
        event.detail = code;
        event.time = 6000;
        event.root = client->root();
        event.event = screen;
        event.state = key.state;
        event.same_screen = 1;
        client->send(screen, &event);
        std::optional<DisplayEvent> got = next_input();
        ASSERT_TRUE(got) << std::hex << key.keysym;
        EXPECT_EQ(got->kind, Kind::KeyDown);
        EXPECT_EQ(got->virtual_key, key.virtual_key) << std::hex << key.keysym;
        EXPECT_EQ(got->character, key.character) << std::hex << key.keysym;
        EXPECT_EQ(got->modifiers, key.modifiers) << std::hex << key.keysym;
    }
}

// A grab (a window manager's switcher) is not a change of focus; a real one
// is, once.
TEST_F(X11InputTest, FocusLeavingArrivesOnceAndAGrabIsNotALoss)
{
    START_SHOWN_SCREEN();
    send_focus(XCB_FOCUS_OUT, XCB_NOTIFY_DETAIL_NONLINEAR, XCB_NOTIFY_MODE_GRAB);
    send_focus(XCB_FOCUS_OUT, XCB_NOTIFY_DETAIL_INFERIOR, XCB_NOTIFY_MODE_NORMAL);
    send_focus(XCB_FOCUS_OUT, XCB_NOTIFY_DETAIL_NONLINEAR, XCB_NOTIFY_MODE_NORMAL);
    send_focus(XCB_FOCUS_OUT, XCB_NOTIFY_DETAIL_NONLINEAR, XCB_NOTIFY_MODE_NORMAL);
    EXPECT_EQ(next_input()->kind, Kind::FocusOut);
    EXPECT_FALSE(display->screen_focused());
    send_close_request();
    EXPECT_EQ(next_input()->kind, Kind::CloseRequest) << "the repeated FocusOut must not come through";
}

TEST_F(X11InputTest, TheDesktopsCloseAndExposeArriveAsDisplayEvents)
{
    START_SHOWN_SCREEN();
    send_close_request();
    EXPECT_EQ(next_input()->kind, Kind::CloseRequest);

    xcb_expose_event_t expose {};
    expose.response_type = XCB_EXPOSE;
    expose.window = screen;
    expose.width = 10;
    expose.height = 10;
    client->send(screen, &expose);
    std::optional<DisplayEvent> exposed = display->next_event(2s);
    ASSERT_TRUE(exposed);
    EXPECT_EQ(exposed->kind, Kind::Expose);
}

TEST_F(X11DisplayTest, ListsTheDesktopsWindowsTopmostFirstWithWhatTheWalkAsks)
{
    START_DISPLAY();
    display->show_screen();
    xcb_atom_t utf8 = client->atom("UTF8_STRING");
    xcb_atom_t net_name = client->atom("_NET_WM_NAME");

    xcb_window_t plain = client->create();
    client->set(plain, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, "caf\xE9");
    client->set(plain, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, std::string("plain\0Plain\0", 12));
    client->map(plain);
    xcb_window_t unicode = client->create();
    client->set(unicode, net_name, utf8, "Z\xC3\xBCrich \xE2\x9C\x93");
    client->set(unicode, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, "ignored");
    client->map(unicode);
    xcb_window_t broken = client->create();
    client->set(broken, XCB_ATOM_WM_NAME, utf8, "bad\xFF\xFEtitle\x01");
    client->map(broken);
    xcb_window_t dialog = client->create();
    client->set(dialog, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, "Dialog");
    client->set32(dialog, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, plain);
    client->map(dialog);
    xcb_window_t hidden = client->create();
    client->set(hidden, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, "Hidden");
    xcb_window_t menu = client->create(true);
    client->map(menu);
    xcb_window_t remote = client->create();
    client->set(remote, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, "elsewhere.example");
    client->map(remote);
    // A _NET_WM_NAME that is not text does not hide the old title.
    xcb_window_t odd = client->create();
    client->set32(odd, net_name, utf8, 7);
    client->set(odd, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, "Odd");
    client->map(odd);
    // Nor does an empty one.
    xcb_window_t empty = client->create();
    client->set(empty, net_name, utf8, "");
    client->set(empty, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, "Legacy");
    client->map(empty);

    std::vector<uint64_t> expected { empty, odd, remote, hidden, dialog, broken, unicode, plain, kOwnScreen };
    EXPECT_EQ(listed_ids(), expected) << "override-redirect windows are not applications";

    auto window = [&](xcb_window_t id) { return listed(id).value_or(ForeignWindow {}); };
    EXPECT_EQ(window(plain).title, u"caf\u00E9");
    EXPECT_EQ(window(plain).class_name, std::nullopt) << "the walk does not pay for class names";
    EXPECT_EQ(listed(plain, WindowFields::ClassAndTitle).value_or(ForeignWindow {}).class_name, u"Plain");
    EXPECT_EQ(window(odd).title, u"Odd");
    EXPECT_EQ(window(empty).title, u"Legacy");
    EXPECT_TRUE(window(plain).visible);
    EXPECT_EQ(window(plain).owner, 0u);
    EXPECT_EQ(window(plain).process_id, static_cast<uint32_t>(getpid())) << "from the server's knowledge of its clients";
    EXPECT_EQ(window(unicode).title, u"Z\u00FCrich \u2713");
    EXPECT_EQ(window(broken).title, u"bad\uFFFD\uFFFDtitle\u0001");
    EXPECT_EQ(x_id(window(dialog).owner), plain);
    EXPECT_EQ(window(dialog).owner, name_of(plain));
    EXPECT_FALSE(window(hidden).visible);
    EXPECT_EQ(window(remote).process_id, std::nullopt) << "a window of another machine has no local process";

    // Each listing answers as asking one window at a time would.
    // A search by class and title finds the same windows with the same
    // class and title.
    auto ids_of = [&](WindowFields fields) {
        std::vector<uint64_t> ids;
        for (const ForeignWindow& window : display->list_windows(fields))
            ids.push_back(window.id);
        return ids;
    };
    EXPECT_EQ(ids_of(WindowFields::ClassAndTitle), ids_of(WindowFields::Walk));
    for (WindowFields fields : { WindowFields::Walk, WindowFields::ClassAndTitle }) {
        for (const ForeignWindow& in_listing : display->list_windows(fields)) {
            if (in_listing.id == kOwnScreen)
                continue;
            std::optional<ForeignWindow> alone = display->query_window(in_listing.id);
            ASSERT_TRUE(alone) << in_listing.id;
            EXPECT_EQ(in_listing.title, alone->title) << in_listing.id;
            if (fields == WindowFields::ClassAndTitle) {
                EXPECT_EQ(in_listing.class_name, alone->class_name) << in_listing.id;
                continue;
            }
            EXPECT_EQ(in_listing.visible, alone->visible) << in_listing.id;
            EXPECT_EQ(in_listing.owner, alone->owner) << in_listing.id;
            EXPECT_EQ(in_listing.process_id, alone->process_id) << in_listing.id;
        }
    }

    client->raise(plain);
    EXPECT_EQ(listed_ids().front(), plain);

    uint64_t unicode_name = name_of(unicode);
    std::optional<ForeignWindow> queried = display->query_window(unicode_name);
    ASSERT_TRUE(queried);
    EXPECT_EQ(queried->title, u"Z\u00FCrich \u2713");
    client->destroy(unicode);
    EXPECT_EQ(display->query_window(unicode_name), std::nullopt);
    EXPECT_FALSE(listed(unicode));
    EXPECT_EQ(display->query_window(kOwnScreen), std::nullopt);
}

// Without X-Resource only the window's own word names a process, and any
// window can name any process: none has one, whatever it says.
TEST_F(X11DisplayTest, WithoutClientIdsNoWindowHasAProcessWhateverItsNetWmPidSays)
{
    START_DISPLAY({ "-extension", "X-Resource" });
    xcb_atom_t pid = client->atom("_NET_WM_PID");
    for (const std::optional<std::string>& machine :
         { std::optional<std::string>(this_host()), std::optional<std::string>("elsewhere.example"),
           std::optional<std::string>() }) {
        xcb_window_t window = client->create();
        client->set32(window, pid, XCB_ATOM_CARDINAL, static_cast<uint32_t>(getpid()));
        if (machine)
            client->set(window, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, *machine);
        client->sync();
        std::optional<ForeignWindow> in_listing = listed(window);
        std::optional<ForeignWindow> alone = display->query_window(name_of(window));
        ASSERT_TRUE(in_listing && alone);
        EXPECT_EQ(in_listing->process_id, std::nullopt) << machine.value_or("(no machine)");
        EXPECT_EQ(alone->process_id, std::nullopt) << machine.value_or("(no machine)");
    }
}

// Clients reach a local server by its abstract name (as we do) or by its
// socket file; a process holding neither is no client, whatever a window says.
TEST_F(X11DisplayTest, AProcessIsAClientWhileItHoldsAConnectionByEitherSocketName)
{
    START_DISPLAY();
    EXPECT_TRUE(display->is_client_process(static_cast<uint32_t>(getpid())));
    std::string path = "/tmp/.X11-unix/X" + server.name().substr(1);
    int ready[2];
    ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
    pid_t by_file = fork();
    if (by_file == 0) {
        // Only this connection outlives the exec: every other descriptor
        // of ours closes on it.
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            _exit(126);
        execl("/bin/sleep", "sleep", "1000", nullptr);
        _exit(127);
    }
    close(ready[1]);
    char ignored;
    (void)!read(ready[0], &ignored, 1); // closes on exec
    close(ready[0]);
    ScratchDir scratch;
    ChildProcess unconnected(scratch.copy_probe("unconnected"));
    EXPECT_TRUE(eventually([&] { return display->is_client_process(static_cast<uint32_t>(by_file)); }))
        << "a client by the socket file is not counted";
    EXPECT_FALSE(display->is_client_process(static_cast<uint32_t>(unconnected.pid())));
    kill(by_file, SIGKILL);
    waitpid(by_file, nullptr, 0);
}

TEST_F(X11DisplayTest, ActivationWithoutWindowManagerRaisesAndFocuses)
{
    START_DISPLAY();
    display->show_screen();
    ASSERT_TRUE(wait_for(Kind::FocusIn));
    xcb_window_t first = client->create();
    client->map(first);
    xcb_window_t second = client->create();
    client->map(second);

    EXPECT_TRUE(display->activate_window(name_of(first)));
    EXPECT_EQ(listed_ids().front(), first);
    EXPECT_TRUE(eventually([&] { return client->input_focus() == first; }));
    EXPECT_TRUE(wait_for(Kind::FocusOut));
    EXPECT_FALSE(display->screen_focused());

    display->activate_screen();
    EXPECT_TRUE(wait_for(Kind::FocusIn));
    EXPECT_EQ(listed_ids().front(), kOwnScreen);
    EXPECT_TRUE(eventually([&] { return client->input_focus() == screen; }));

    uint64_t second_name = name_of(second);
    client->destroy(second);
    EXPECT_FALSE(display->activate_window(second_name));
}

// Titles in the old encodings, as the programs that still use them write
// them: xterm -T 'Привет 日本' gives COMPOUND_TEXT with ISO-8859-5 and
// JIS X 0208 segments.
TEST_F(X11DisplayTest, OldStyleTitlesReadAsTheirProgramsMeantThem)
{
    START_DISPLAY();
    xcb_atom_t compound = client->atom("COMPOUND_TEXT");
    struct Case {
        xcb_atom_t type;
        std::string bytes;
        std::u16string title;
    };
    const Case cases[] = {
        { compound, "\x1b-L\xbf\xe0\xd8\xd2\xd5\xe2 \x1b$(BF|K\\", u"Привет 日本" },
        { compound, "caf\xe9 \x1b%Gna\xc3\xafve\x1b%@", u"café naïve" },
        { compound, "\x1b-F\xe1\xe8\xe1", u"αθα" },
        { XCB_ATOM_STRING, "gr\xfc\xdf", u"grüß" },
    };
    for (const Case& c : cases) {
        xcb_window_t window = client->create();
        client->set(window, XCB_ATOM_WM_NAME, c.type, c.bytes);
        client->map(window);
        EXPECT_EQ(listed(window).value_or(ForeignWindow {}).title, c.title) << c.bytes;
        EXPECT_EQ(display->query_window(name_of(window)).value_or(ForeignWindow {}).title, c.title) << c.bytes;
    }
}

// A title longer than what is read shows its beginning, cut after the last
// whole character: a character or escape sequence the cut goes through is
// left out rather than shown as garbage, and the text before it converts
// as its program meant it.
TEST_F(X11DisplayTest, LongTitlesShowTheirBeginningUpToTheLastWholeCharacter)
{
    START_DISPLAY();
    xcb_atom_t net_name = client->atom("_NET_WM_NAME");
    xcb_atom_t utf8 = client->atom("UTF8_STRING");
    xcb_atom_t compound = client->atom("COMPOUND_TEXT");
    struct Case {
        const char* what;
        xcb_atom_t property;
        xcb_atom_t type;
        std::string piece;    // what the cut goes through
        size_t fits;          // bytes of it within the limit
        std::u16string shown; // of it
    };
    const Case cases[] = {
        { "two-byte UTF-8", net_name, utf8, "\xC3\xA9", 1, u"" },
        { "three-byte UTF-8", net_name, utf8, "\xE2\x9C\x93", 2, u"" },
        { "four-byte UTF-8", net_name, utf8, "\xF0\x9F\x98\x80", 3, u"" },
        { "four-byte UTF-8 ending at the limit", net_name, utf8, "\xF0\x9F\x98\x80", 4, u"\U0001F600" },
        { "JIS X 0208 in compound text", XCB_ATOM_WM_NAME, compound, "\x1b$(BF|K\\", 7, u"\u65E5" },
        { "a designation in compound text", XCB_ATOM_WM_NAME, compound, "\x1b-L\xbf\xe0", 2, u"" },
        { "Cyrillic in compound text", XCB_ATOM_WM_NAME, compound, "\x1b-L\xbf\xe0", 4, u"\u041F" },
        { "a UTF-8 segment in compound text", XCB_ATOM_WM_NAME, compound, "\x1b%G\xc3\xa9\x1b%@", 4, u"" },
    };
    for (const Case& c : cases) {
        size_t filler = x11::kTitleBytes - c.fits;
        xcb_window_t window = client->create();
        client->set(window, c.property, c.type, std::string(filler, 'a') + c.piece + std::string(8192, 'z'));
        client->map(window);
        std::u16string expected = std::u16string(filler, u'a') + c.shown;
        EXPECT_EQ(listed(window).value_or(ForeignWindow {}).title, expected) << c.what;
        EXPECT_EQ(display->query_window(name_of(window)).value_or(ForeignWindow {}).title, expected) << c.what;
    }
}

// The desktop's shell (panels, docks, the desktop window) and windows that
// ask to stay out of task lists are tool windows; applications are not.
TEST_F(X11DisplayTest, PanelsDocksAndTheDesktopAreToolWindows)
{
    START_DISPLAY();
    xcb_atom_t type = client->atom("_NET_WM_WINDOW_TYPE");
    xcb_atom_t state = client->atom("_NET_WM_STATE");
    struct Case {
        const char* what;
        xcb_atom_t property;
        std::vector<const char*> atoms;
        bool tool_window;
    };
    const Case cases[] = {
        { "a panel", type, { "_NET_WM_WINDOW_TYPE_DOCK" }, true },
        { "the desktop", type, { "_NET_WM_WINDOW_TYPE_DESKTOP" }, true },
        { "a window out of task lists", state, { "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR" }, true },
        { "an application", type, { "_NET_WM_WINDOW_TYPE_NORMAL" }, false },
        { "a maximized application", state, { "_NET_WM_STATE_MAXIMIZED_VERT" }, false },
        { "a window that says nothing", XCB_ATOM_NONE, {}, false },
    };
    for (const Case& c : cases) {
        xcb_window_t window = client->create();
        std::vector<xcb_atom_t> atoms;
        for (const char* name : c.atoms)
            atoms.push_back(client->atom(name));
        if (c.property != XCB_ATOM_NONE)
            xcb_change_property(client->get(), XCB_PROP_MODE_REPLACE, window, c.property, XCB_ATOM_ATOM, 32,
                                static_cast<uint32_t>(atoms.size()), atoms.data());
        client->map(window);
        EXPECT_EQ(listed(window).value_or(ForeignWindow {}).tool_window, c.tool_window) << c.what;
        EXPECT_EQ(display->query_window(name_of(window)).value_or(ForeignWindow {}).tool_window, c.tool_window) << c.what;
    }
}

// What a listing keeps of a window (whom it is transient for, its type, its
// host, its class, whether it has a _NET_WM_NAME) is asked again once its
// program changes it, however soon after a listing: the next listing
// shows the change, as does the title asked each time.
TEST_F(X11DisplayTest, PropertiesChangedAfterAListingAreSeenByTheNext)
{
    START_DISPLAY();
    xcb_atom_t net_name = client->atom("_NET_WM_NAME");
    xcb_atom_t utf8 = client->atom("UTF8_STRING");
    xcb_atom_t type = client->atom("_NET_WM_WINDOW_TYPE");
    xcb_atom_t dock = client->atom("_NET_WM_WINDOW_TYPE_DOCK");
    xcb_window_t owner = client->create();
    client->set(owner, net_name, utf8, "Owner");
    client->map(owner);
    struct Case {
        const char* what;
        std::function<void(xcb_window_t)> change;
        std::function<bool(const ForeignWindow&)> seen;
    };
    const Case cases[] = {
        { "a new title", [&](xcb_window_t w) { client->set(w, net_name, utf8, "After"); },
          [](const ForeignWindow& w) { return w.title == u"After"; } },
        { "a panel's type set late", [&](xcb_window_t w) { client->set32(w, type, XCB_ATOM_ATOM, dock); },
          [](const ForeignWindow& w) { return w.tool_window; } },
        { "a dialog's owner set late",
          [&](xcb_window_t w) { client->set32(w, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, owner); },
          [&](const ForeignWindow& w) { return x_id(w.owner) == owner; } },
        { "another host",
          [&](xcb_window_t w) { client->set(w, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, "elsewhere.example"); },
          [](const ForeignWindow& w) { return !w.process_id; } },
        { "the old title given up for a new one",
          [&](xcb_window_t w) {
              xcb_delete_property(client->get(), w, net_name);
              client->set(w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, "Old only");
          },
          [](const ForeignWindow& w) { return w.title == u"Old only"; } },
    };
    std::vector<xcb_window_t> windows;
    for (size_t i = 0; i < std::size(cases); ++i) {
        xcb_window_t window = client->create();
        client->set(window, net_name, utf8, "Before");
        client->set(window, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, this_host());
        client->set(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, std::string("before\0Before\0", 14));
        client->map(window);
        windows.push_back(window);
    }
    auto in = [&](const std::vector<ForeignWindow>& listing, xcb_window_t id) {
        for (const ForeignWindow& window : listing) {
            if (window.id != kOwnScreen && x_id(window.id) == id)
                return window;
        }
        return ForeignWindow {};
    };
    std::vector<ForeignWindow> first = display->list_windows(WindowFields::Walk);
    display->list_windows(WindowFields::ClassAndTitle);
    for (size_t i = 0; i < windows.size(); ++i)
        ASSERT_FALSE(cases[i].seen(in(first, windows[i]))) << cases[i].what << " before the change";

    for (size_t i = 0; i < windows.size(); ++i)
        cases[i].change(windows[i]);
    client->set(windows[0], XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, std::string("after\0After\0", 12));
    client->sync();
    std::vector<ForeignWindow> next = display->list_windows(WindowFields::Walk);
    for (size_t i = 0; i < windows.size(); ++i)
        EXPECT_TRUE(cases[i].seen(in(next, windows[i]))) << cases[i].what;
    EXPECT_EQ(in(display->list_windows(WindowFields::ClassAndTitle), windows[0]).class_name, u"After") << "a new class";

    // And back: the old title replaced by a _NET_WM_NAME again.
    client->set(windows.back(), net_name, utf8, "New again");
    client->sync();
    EXPECT_EQ(listed(windows.back()).value_or(ForeignWindow {}).title, u"New again");
}

// A minimized window is still visible, as on the device: its WM_STATE says
// Iconic though the window manager unmapped it. Switch To shows it again.
TEST_F(X11DisplayTest, MinimizedWindowsAreVisibleAndActivationShowsThemAgain)
{
    START_DISPLAY();
    xcb_atom_t wm_state = client->atom("WM_STATE");
    auto managed = [&](uint32_t state, bool mapped) {
        xcb_window_t window = client->create();
        uint32_t values[] = { state, XCB_WINDOW_NONE };
        xcb_change_property(client->get(), XCB_PROP_MODE_REPLACE, window, wm_state, wm_state, 32, 2, values);
        if (mapped)
            client->map(window);
        client->sync();
        return window;
    };
    xcb_window_t normal = managed(1, true);
    xcb_window_t minimized = managed(3, false);
    xcb_window_t withdrawn = managed(0, false);
    for (xcb_window_t window : { normal, minimized, withdrawn }) {
        bool expected = window != withdrawn;
        EXPECT_EQ(listed(window).value_or(ForeignWindow {}).visible, expected) << window;
        EXPECT_EQ(display->query_window(name_of(window)).value_or(ForeignWindow {}).visible, expected) << window;
    }

    EXPECT_TRUE(display->activate_window(name_of(minimized)));
    EXPECT_TRUE(eventually([&] { return client->viewable(minimized); }));
    EXPECT_TRUE(display->activate_window(name_of(withdrawn)));
    client->sync();
    EXPECT_FALSE(client->viewable(withdrawn)) << "a window its program never showed is not shown for it";
}

// Without a window manager, whether a window is shown comes from the root's
// events once a listing has asked it: what changes after that is seen.
TEST_F(X11DisplayTest, WithoutAWindowManagerWindowsShownOrHiddenSinceTheLastListingAreSeen)
{
    START_DISPLAY();
    xcb_atom_t net_name = client->atom("_NET_WM_NAME");
    xcb_atom_t utf8 = client->atom("UTF8_STRING");
    auto titled = [&](const char* title) {
        xcb_window_t window = client->create();
        client->set(window, net_name, utf8, title);
        client->sync();
        return window;
    };
    xcb_window_t shown = titled("Shown");
    client->map(shown);
    xcb_window_t hidden = titled("Hidden");
    listed_ids();

    client->unmap(shown);
    client->map(hidden);
    xcb_window_t later = titled("Later");
    client->map(later);
    // Made override-redirect after it was made, before it was mapped.
    xcb_window_t menu = titled("Menu");
    uint32_t on = 1;
    xcb_change_window_attributes(client->get(), menu, XCB_CW_OVERRIDE_REDIRECT, &on);
    client->map(menu);
    for (int round = 0; round < 2; ++round) {
        EXPECT_FALSE(listed(shown).value_or(ForeignWindow {}).visible)
            << "a window hidden since is shown; round " << round;
        EXPECT_TRUE(listed(hidden).value_or(ForeignWindow {}).visible)
            << "a window shown since is hidden; round " << round;
        EXPECT_TRUE(listed(later).value_or(ForeignWindow {}).visible) << "round " << round;
        EXPECT_FALSE(listed(menu)) << "a menu is listed as an application; round " << round;
    }
}

// A window manager that frames windows without a stacking list: the clients
// are the windows with WM_STATE, one level below the frames.
TEST_F(X11DisplayTest, UnderAFramingManagerListsClientsNotFrames)
{
    START_DISPLAY();
    // What makes a window manager: it takes the root's substructure redirect.
    uint32_t redirect = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
    xcb_change_window_attributes(client->get(), client->root(), XCB_CW_EVENT_MASK, &redirect);
    xcb_atom_t wm_state = client->atom("WM_STATE");
    auto frame = [&](xcb_window_t inner) {
        xcb_window_t outer = client->create();
        xcb_reparent_window(client->get(), inner, outer, 0, 0);
        client->set32(inner, wm_state, wm_state, 1);
        xcb_map_window(client->get(), inner);
        client->map(outer);
        return outer;
    };
    display->show_screen();
    frame(screen);
    xcb_window_t app = client->create();
    client->set(app, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, "App");
    frame(app);
    client->create(); // a frame-less window of the manager's own

    std::vector<uint64_t> expected { app, kOwnScreen };
    EXPECT_EQ(listed_ids(), expected);
}

// A manager whose stacking list holds a million ids that are no windows,
// with the one real window on top: the listing reads only as many as the
// protocol can have and shows that window.
TEST_F(X11DisplayTest, HugeBogusStackingListIsCutToWhatTheProtocolAllows)
{
    START_DISPLAY();
    xcb_window_t manager = client->create();
    xcb_atom_t check = client->atom("_NET_SUPPORTING_WM_CHECK");
    client->set32(manager, check, XCB_ATOM_WINDOW, manager);
    client->set32(client->root(), check, XCB_ATOM_WINDOW, manager);
    xcb_window_t real = client->create();
    client->set(real, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, "Real");
    std::vector<uint32_t> list(1000000);
    for (size_t i = 0; i < list.size(); ++i)
        list[i] = 0x7F000000u + static_cast<uint32_t>(i % 500000);
    list.back() = real;
    xcb_change_property(client->get(), XCB_PROP_MODE_REPLACE, client->root(), client->atom("_NET_CLIENT_LIST_STACKING"),
                        XCB_ATOM_WINDOW, 32, static_cast<uint32_t>(list.size()), list.data());
    client->sync();

    auto started = std::chrono::steady_clock::now();
    std::vector<ForeignWindow> listing = display->list_windows(WindowFields::Walk);
    auto took = std::chrono::steady_clock::now() - started;
    ASSERT_EQ(listing.size(), 1u);
    EXPECT_EQ(x_id(listing[0].id), real);
    EXPECT_EQ(listing[0].title, u"Real");
    // Unbounded, this took seconds a listing even on a fast machine.
    EXPECT_LT(took, 5s);
}

TEST_F(X11DisplayTest, UnderAWindowManagerFollowsItsStackingAndActivatesThroughIt)
{
    if (!installed("openbox"))
        GTEST_SKIP() << "openbox is not installed";
    START_DISPLAY();
    ASSERT_TRUE(server.start_window_manager());
    ASSERT_TRUE(client->wait_for_window_manager());

    display->set_screen_identity(u"VLT", u"Veltrane");
    display->show_screen();
    xcb_window_t first = client->create();
    client->set(first, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, "First");
    client->map(first);
    xcb_window_t second = client->create();
    client->set(second, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, "Second");
    client->map(second);
    xcb_atom_t stacking = client->atom("_NET_CLIENT_LIST_STACKING");
    ASSERT_TRUE(eventually([&] { return client->property(client->root(), stacking).second.size() == 12; }))
        << client->property(client->root(), stacking).second.size() / 4 << " windows managed";

    // The listing is the manager's list turned over, with client windows
    // rather than their frames and our screen once in its place.
    std::string list = client->property(client->root(), stacking).second;
    std::vector<uint64_t> expected;
    for (size_t i = list.size(); i >= 4; i -= 4) {
        uint32_t id = 0;
        std::memcpy(&id, list.data() + i - 4, 4);
        expected.push_back(id == screen ? kOwnScreen : id);
    }
    EXPECT_EQ(listed_ids(), expected);
    EXPECT_EQ(listed(first).value_or(ForeignWindow {}).title, u"First");

    EXPECT_TRUE(display->activate_window(name_of(first)));
    EXPECT_TRUE(eventually([&] { return listed_ids().front() == first; }));
    EXPECT_TRUE(eventually([&] { return client->input_focus() == first; }));

    display->activate_screen();
    EXPECT_TRUE(eventually([&] { return listed_ids().front() == kOwnScreen; }));
    EXPECT_TRUE(wait_for(Kind::FocusIn));
    EXPECT_TRUE(display->screen_focused());
}

// The server gives a closed client's ids to the next client. The window
// listed before is gone, whoever has its id now: its name answers nothing,
// is reported gone, and the newcomer gets a name of its own.
TEST_F(X11DisplayTest, WindowIdHandedOnToAnotherClientIsANewWindow)
{
    START_DISPLAY();
    auto victim = std::make_unique<Client>(server.name());
    xcb_window_t first = victim->create();
    victim->set(first, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, "Victim A");
    victim->map(first);
    std::optional<ForeignWindow> shown = listed(first);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->title, u"Victim A");
    EXPECT_EQ(display->query_window(shown->id).value_or(ForeignWindow {}).title, u"Victim A");

    victim.reset();
    Client bystander(server.name());
    xcb_window_t reused = bystander.create();
    ASSERT_EQ(reused, first) << "the server did not hand the id on; nothing to test";
    bystander.set(reused, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, "Bystander");
    bystander.map(reused);

    // Asked before the program has read any event since.
    EXPECT_EQ(display->query_window(shown->id), std::nullopt) << "the old name reached the newcomer";
    EXPECT_FALSE(display->activate_window(shown->id));
    std::optional<ForeignWindow> newcomer = listed(reused);
    ASSERT_TRUE(newcomer);
    EXPECT_EQ(newcomer->title, u"Bystander");
    EXPECT_NE(newcomer->id, shown->id);
    bool reported = false;
    while (std::optional<DisplayEvent> event = display->next_event(200ms)) {
        if (event->kind == Kind::WindowGone && event->window == shown->id)
            reported = true;
    }
    EXPECT_TRUE(reported);
    EXPECT_EQ(display->query_window(newcomer->id).value_or(ForeignWindow {}).title, u"Bystander");
}

TEST_F(X11DisplayTest, ServerGoingAwayEndsTheProgramsWait)
{
    START_DISPLAY();
    display->show_screen();
    client.reset();
    server.stop();
    // What the server sent before it went (Expose, FocusIn) comes first.
    std::optional<DisplayEvent> event;
    for (int i = 0; i < 10 && (!event || event->kind != Kind::Lost); ++i)
        event = display->next_event(std::nullopt);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->kind, Kind::Lost);
    std::vector<ForeignWindow> listing = display->list_windows(WindowFields::Walk);
    EXPECT_TRUE(listing.empty() || listing.front().id == kOwnScreen);
    display->present(Region(cairo_rectangle_int_t { 0, 0, 10, 10 }));
    EXPECT_EQ(display->next_event(0ms)->kind, Kind::Lost);
}

} // namespace

#endif // VELTRANE_WITH_X11

namespace {

// Requests a listing sends, counted by the connection's sequence numbers.
size_t requests_of_a_listing(xcb_connection_t* connection, const x11::Desktop& desktop,
                             WindowFields fields = WindowFields::Walk)
{
    xcb_get_input_focus_cookie_t before = xcb_get_input_focus(connection);
    free(xcb_get_input_focus_reply(connection, before, nullptr));
    x11::list_top_levels(desktop, fields);
    xcb_get_input_focus_cookie_t after = xcb_get_input_focus(connection);
    free(xcb_get_input_focus_reply(connection, after, nullptr));
    return after.sequence - before.sequence - 1;
}

} // namespace

// Each request costs the server's time a refresh waits for. A window is
// asked what does not change (whom it is transient for, its type, its
// host) and, without a window manager, its attributes (which a manager's
// list answers) only the first time, after the selection of its events,
// which the display needs anyway to hear of its destruction; after that,
// only its title and state. Nothing is probed for frames.
TEST_F(X11DisplayTest, ListingAsksNoMoreOfAWindowWithoutAWindowManager)
{
    START_DISPLAY();
    xcb_connection_t* connection = xcb_connect(server.name().c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(connection));
    x11::Atoms atoms;
    ASSERT_TRUE(x11::intern_atoms(connection, atoms));
    x11::Desktop desktop;
    desktop.connection = connection;
    desktop.atoms = &atoms;
    desktop.root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    desktop.has_client_ids = true;
    desktop.resource_id_mask = xcb_get_setup(connection)->resource_id_mask;
    // The root's events and the windows', as the display takes them in.
    x11::RootChildStates root_children;
    x11::KeptProperties kept;
    uint32_t root_events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, desktop.root, XCB_CW_EVENT_MASK, &root_events);
    desktop.root_children = &root_children;
    desktop.kept = &kept;
    desktop.observe_events = [&] {
        while (xcb_generic_event_t* event = xcb_poll_for_queued_event(connection)) {
            root_children.notice(*event, desktop.root);
            kept.notice(*event, atoms);
            free(event);
        }
    };

    constexpr size_t kWindows = 40;
    xcb_atom_t net_wm_name = client->atom("_NET_WM_NAME");
    xcb_atom_t utf8 = client->atom("UTF8_STRING");
    for (size_t i = 0; i < kWindows; ++i) {
        xcb_window_t window = client->create();
        client->set(window, net_wm_name, utf8, "Window " + std::to_string(i));
        client->map(window);
    }
    // The windows with the test's own screen and a few of the manager's;
    // one round to find them.
    auto bound = [](size_t per_window) { return per_window * (kWindows + 4) + 8; };
    // The selection of its events, its attributes, and five properties.
    EXPECT_LE(requests_of_a_listing(connection, desktop), bound(7)) << "without a window manager, the first listing";
    // The title and _NET_WM_STATE; whether it is shown comes from the root's events.
    EXPECT_LE(requests_of_a_listing(connection, desktop), bound(2))
        << "without a window manager, once the windows are known";
    // A search for a running copy, at every start, asks the class the
    // first time and the title each time.
    EXPECT_LE(requests_of_a_listing(connection, desktop, WindowFields::ClassAndTitle), bound(2))
        << "a first search by class and title";
    EXPECT_LE(requests_of_a_listing(connection, desktop, WindowFields::ClassAndTitle), bound(1))
        << "a search by class and title";

    if (installed("openbox")) {
        ASSERT_TRUE(server.start_window_manager());
        ASSERT_TRUE(client->wait_for_window_manager());
        xcb_atom_t list = client->atom("_NET_CLIENT_LIST_STACKING");
        ASSERT_TRUE(eventually([&] { return client->property(client->root(), list).second.size() >= 4 * kWindows; }));
        requests_of_a_listing(connection, desktop);
        EXPECT_LE(requests_of_a_listing(connection, desktop), bound(2)) << "under openbox";
    }
    xcb_disconnect(connection);
}
