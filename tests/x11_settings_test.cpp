// The desktop's double-click time and HiDPI scale, read from its XSETTINGS
// manager and its resource database.
#include "display/x11/x11_display.h"
#include "display/x11/x11_settings.h"
#include "support/x_server.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace veltrane::platform;
using namespace veltrane::platform::x11;
using namespace veltrane::tests;

namespace {

// Settings data as a manager writes it, in either byte order.
class SettingsBlob {
public:
    // Leaves a valid blob with no settings: twelve bytes holding the order byte, three of padding,
    // the serial and a zero count. Each setting is then appended behind them.
    explicit SettingsBlob(bool big_endian) : big_endian_(big_endian)
    {
        bytes_ = { static_cast<uint8_t>(big_endian ? 1 : 0), 0, 0, 0 };
        card32(7);     // serial
        // Offset 8, after the order byte with its padding and the serial; counted() rewrites the
        // four bytes found here.
        count_at_ = bytes_.size();
        card32(0);     // setting count, patched as settings are added
    }
    SettingsBlob& integer(const std::string& name, int32_t value)
    {
        header(0, name);
        card32(static_cast<uint32_t>(value));
        return counted();
    }
    // The length field holds the text's own size and the padding is left out of it, so a reader
    // has to round up to find the next setting: "Adwaita" is written as 7 but takes 8 bytes.
    SettingsBlob& string(const std::string& name, const std::string& value)
    {
        header(1, name);
        card32(static_cast<uint32_t>(value.size()));
        padded(value);
        return counted();
    }
    // Four 16-bit channels make an 8-byte value, which needs no padding. Its size differs from
    // that of an integer or a string, so a reader must skip it by its type.
    SettingsBlob& color(const std::string& name)
    {
        header(2, name);
        for (int i = 0; i < 4; ++i)
            card16(0x8000);
        return counted();
    }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    // Writes what the three types share, up to the point where the value starts. An integer named
    // "Xft/DPI" takes 4 bytes for type, pad and name length, 8 for the padded name, 4 for the
    // serial and 4 for the value: 20 in all.
    void header(uint8_t type, const std::string& name)
    {
        bytes_.push_back(type);
        bytes_.push_back(0);
        card16(static_cast<uint16_t>(name.size()));
        padded(name);
        card32(1); // last-change serial
    }
    // Has to come after the setting's last byte. The count is patched by cutting the blob back to
    // count_at_, letting card32() append the new count in the right byte order, and putting back
    // what followed the old four bytes.
    SettingsBlob& counted()
    {
        ++count_;
        std::vector<uint8_t> saved;
        saved.swap(bytes_);
        bytes_.assign(saved.begin(), saved.begin() + static_cast<long>(count_at_));
        card32(count_);
        bytes_.insert(bytes_.end(), saved.begin() + static_cast<long>(count_at_) + 4, saved.end());
        return *this;
    }
    // Pads by the size of the whole blob, not of the text. That comes to the same thing because
    // the text always starts at a multiple of 4, which the callers' other fields preserve.
    void padded(const std::string& text)
    {
        bytes_.insert(bytes_.end(), text.begin(), text.end());
        while (bytes_.size() % 4)
            bytes_.push_back(0);
    }
    void card16(uint16_t value)
    {
        uint8_t high = static_cast<uint8_t>(value >> 8), low = static_cast<uint8_t>(value);
        if (big_endian_)
            bytes_.insert(bytes_.end(), { high, low });
        else
            bytes_.insert(bytes_.end(), { low, high });
    }
    void card32(uint32_t value)
    {
        for (int i = 0; i < 4; ++i) {
            // The shift picks the byte to write next: 24, 16, 8, 0 for big endian and the reverse
            // for little. 250 becomes 00 00 00 FA or FA 00 00 00.
            int shift = big_endian_ ? 24 - 8 * i : 8 * i;
            bytes_.push_back(static_cast<uint8_t>(value >> shift));
        }
    }

    bool big_endian_;
    std::vector<uint8_t> bytes_;
    size_t count_at_ = 0;
    uint32_t count_ = 0;
};

SettingsBlob desktop_settings(bool big_endian, int32_t double_click)
{
    SettingsBlob blob(big_endian);
    // The string and the colour stand before the double-click time, so finding it means stepping
    // over values of other types and sizes. 98304 is 96 * 1024, a DPI of 96 in the 1024ths that
    // Xft/DPI counts in.
    blob.string("Net/ThemeName", "Adwaita").color("Gtk/Color").integer("Net/DoubleClickTime", double_click).integer("Xft/DPI", 98304);
    return blob;
}

TEST(DesktopSettings, DoubleClickTimeIsFoundAmongTheOtherSettingsInEitherByteOrder)
{
    for (bool big_endian : { false, true }) {
        SettingsBlob blob = desktop_settings(big_endian, 250);
        EXPECT_EQ(find_integer_setting(blob.bytes(), "Net/DoubleClickTime"), 250) << "big endian " << big_endian;
        EXPECT_EQ(find_integer_setting(blob.bytes(), "Xft/DPI"), 98304);
        EXPECT_EQ(find_integer_setting(blob.bytes(), "Net/ThemeName"), std::nullopt) << "a string is not an integer";
        EXPECT_EQ(find_integer_setting(blob.bytes(), "Net/CursorBlinkTime"), std::nullopt);
    }
}

TEST(DesktopSettings, TruncatedOrMalformedDataGivesNothing)
{
    std::vector<uint8_t> whole = desktop_settings(false, 250).bytes();
    // The value ends the third setting; the fourth, Xft/DPI, takes the last
    // 20 bytes. Every cut before the value's end loses it, none after does.
    size_t value_end = whole.size() - 20;
    // The bound is inclusive, so the last pass checks the uncut data. The blob is 128 bytes and
    // value_end 108: cuts from 108 to 127 still give 250 although the count promises a fourth
    // setting that is incomplete.
    for (size_t cut = 0; cut <= whole.size(); ++cut) {
        std::vector<uint8_t> part(whole.begin(), whole.begin() + static_cast<long>(cut));
        std::optional<int32_t> expected = cut >= value_end ? std::optional<int32_t>(250) : std::nullopt;
        EXPECT_EQ(find_integer_setting(part, "Net/DoubleClickTime"), expected) << "cut at " << cut;
    }
    std::vector<uint8_t> bad_order = whole;
    // The first byte names the byte order, and 7 is neither 0 for little endian nor 1 for big.
    bad_order[0] = 7;
    EXPECT_EQ(find_integer_setting(bad_order, "Net/DoubleClickTime"), std::nullopt);
}

// The scale the desktop asks for, in the order its settings count.
TEST(DesktopSettings, ScaleComesFromTheScalingFactorThenTheDpiThenGdkScale)
{
    struct Case {
        const char* what;
        DesktopSettings settings;
        const char* gdk_scale;
        int scale;
    };
    // A DPI is divided by 96 and rounded: 144 gives 1.5 and so 2, 143 gives about 1.49 and so 1.
    // xft_dpi is in 1024ths, resource_dpi in plain dots per inch. A DPI of 96 still decides,
    // giving 1 even with a GDK_SCALE of 2. Results stay within 1 to 8 for the extreme factors.
    const Case cases[] = {
        { "nothing said", {}, nullptr, 1 },
        { "the scaling factor first", { .window_scaling_factor = 2, .xft_dpi = 96 * 1024, .resource_dpi = 288 }, "3", 2 },
        { "the settings manager's DPI", { .xft_dpi = 192 * 1024, .resource_dpi = 96 }, "3", 2 },
        { "an ordinary DPI", { .xft_dpi = 96 * 1024 }, "2", 1 },
        { "halfway rounds up", { .xft_dpi = 144 * 1024 }, nullptr, 2 },
        { "just below halfway", { .xft_dpi = 143 * 1024 }, nullptr, 1 },
        { "the resources' DPI", { .resource_dpi = 288 }, "2", 3 },
        { "GDK_SCALE last", {}, "2", 2 },
        { "a GDK_SCALE that is no number", {}, "big", 1 },
        { "a nonsense factor", { .window_scaling_factor = 0 }, nullptr, 1 },
        { "an absurd factor", { .window_scaling_factor = 1000 }, nullptr, 8 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(screen_scale(c.settings, c.gdk_scale), c.scale) << c.what;
}

TEST(DesktopSettings, DpiResourceIsFoundAmongTheOtherResources)
{
    EXPECT_EQ(find_dpi_resource("Xcursor.size:\t24\nXft.dpi:\t192\nXft.antialias:\t1\n"), 192.0);
    // Blanks before the colon and a missing final newline are both accepted.
    EXPECT_EQ(find_dpi_resource("Xft.dpi : 120.5"), 120.5);
    EXPECT_EQ(find_dpi_resource("*dpi:\t144\n"), 144.0);
    // The name must match to its end: "dpix" and "dpi-ish" merely begin with it.
    EXPECT_EQ(find_dpi_resource("Xft.dpix:\t192\nXterm*dpi-ish: 3\n"), std::nullopt);
    EXPECT_EQ(find_dpi_resource("Xft.dpi:\tlarge\n"), std::nullopt);
    EXPECT_EQ(find_dpi_resource(""), std::nullopt);
}

// A settings manager of the test's own on a server of its own.
class DesktopSettingsManager : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!installed("Xvfb"))
            GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(server.start());
        const char* old = std::getenv("DISPLAY");
        // Copied into a string because the setenv() below may invalidate the pointer getenv()
        // returned.
        saved = old ? old : "";
        setenv("DISPLAY", server.name().c_str(), 1);
        manager = xcb_connect(server.name().c_str(), nullptr);
        // xcb_connect() returns a connection object even on failure, so the error has to be asked
        // for; a null check would not show it.
        ASSERT_FALSE(xcb_connection_has_error(manager));
    }
    void TearDown() override
    {
        // Googletest runs TearDown() even when SetUp() stopped early, in which case there may be
        // no connection yet.
        if (manager)
            xcb_disconnect(manager);
        server.stop();
        if (saved.empty())
            unsetenv("DISPLAY");
        else
            setenv("DISPLAY", saved.c_str(), 1);
    }
    // Passing 0 for only-if-exists creates the atom when the fresh server does not know it. The
    // reply belongs to the caller and is null on failure, which gives XCB_ATOM_NONE.
    xcb_atom_t atom(const char* name)
    {
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(manager, xcb_intern_atom(manager, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
        xcb_atom_t value = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        free(reply);
        return value;
    }
    // Acts as the settings manager of screen 0. The window is never destroyed here, so it and its
    // selection last until TearDown() disconnects.
    void publish(const SettingsBlob& blob)
    {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(manager)).data;
        xcb_window_t window = xcb_generate_id(manager);
        xcb_create_window(manager, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_atom_t settings = atom("_XSETTINGS_SETTINGS");
        // Format 8 sends plain bytes, which the server does not swap, so the blob keeps its own
        // byte order. The property is set before the selection is taken, so whoever finds an owner
        // also finds the data.
        xcb_change_property(manager, XCB_PROP_MODE_REPLACE, window, settings, settings, 8,
                            static_cast<uint32_t>(blob.bytes().size()), blob.bytes().data());
        xcb_set_selection_owner(manager, window, atom("_XSETTINGS_S0"), XCB_CURRENT_TIME);
        // Waiting for any reply flushes the queued requests and shows the server has handled them,
        // as it takes one connection's requests in order. Without it the selection request could
        // still be in the buffer when another connection looks for the owner.
        free(xcb_get_input_focus_reply(manager, xcb_get_input_focus(manager), nullptr));
    }

    XServer server;
    xcb_connection_t* manager = nullptr;
    std::string saved;
};

TEST_F(DesktopSettingsManager, DoubleTapTimeIsTheDesktopsDoubleClickTime)
{
    publish(desktop_settings(false, 250));
    Result<std::unique_ptr<Display>, std::string> display = open_x11_display();
    ASSERT_TRUE(display) << display.error();
    EXPECT_EQ((*display)->double_click_time(), 250u);
}

TEST_F(DesktopSettingsManager, ScaleSettingsAreReadFromTheManagerAndTheResources)
{
    SettingsBlob blob(false);
    // No double-click time is included, so the test can also check that a setting the manager
    // leaves out stays empty.
    blob.integer("Gdk/WindowScalingFactor", 2).integer("Xft/DPI", 192 * 1024);
    publish(blob);
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(manager)).data->root;
    std::string resources = "Xft.dpi:\t192\n";
    xcb_change_property(manager, XCB_PROP_MODE_REPLACE, root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 8,
                        static_cast<uint32_t>(resources.size()), resources.data());
    free(xcb_get_input_focus_reply(manager, xcb_get_input_focus(manager), nullptr));
    DesktopSettings settings = read_desktop_settings(manager, 0, root);
    EXPECT_EQ(settings.window_scaling_factor, 2);
    // The same 192 DPI arrives from both sources in different units: 196608 from the manager,
    // 192.0 from the resource text.
    EXPECT_EQ(settings.xft_dpi, 192 * 1024);
    EXPECT_EQ(settings.resource_dpi, 192.0);
    EXPECT_EQ(settings.double_click_time, std::nullopt);
}

TEST_F(DesktopSettingsManager, WithoutASettingsManagerTheUsualTimeHolds)
{
    // Nothing was published, so the selection has no owner on this server, and the display falls
    // back to 400.
    Result<std::unique_ptr<Display>, std::string> display = open_x11_display();
    ASSERT_TRUE(display) << display.error();
    EXPECT_EQ((*display)->double_click_time(), 400u);
}

} // namespace
