// End-to-end tests of the real binary where desktops differ from one
// another: keyboard layouts and their changes, window managers that leave
// the focus elsewhere, small screens with panels, and clicks on a window
// that does not have the focus. Each test in a PID namespace of its own.
#include "resource.h"
#include "support/child_process.h"
#include "support/e2e_person.h"
#include "support/e2e_session.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace veltrane::tests {
namespace {

bool exited_with(std::optional<int> status, int code)
{
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

// A desktop inside the test's namespace: the X server, openbox when asked
// for (with a configuration of the test's, when given), and the program.
class EveryDesktopTest : public ::testing::Test {
protected:
    // False when there is no desktop; with every tool there, one that does
    // not come up fails the test with its log.
    bool start_desktop(bool window_manager, const std::string& size = "1024x768",
                       const std::string& openbox_config = {})
    {
        std::string why;
        if (!x_tools_missing(why) && window_manager && !find_program("openbox"))
            why = "openbox is not installed";
        if (why.empty() && !find_program("setxkbmap"))
            why = "setxkbmap is not installed";
        if (!why.empty()) {
            note_skip(why);
            skip_reason_ = why;
            return false;
        }
        std::optional<std::filesystem::path> config;
        if (!openbox_config.empty()) {
            config = session_.scratch() / "rc.xml";
            std::ofstream(*config) << openbox_config;
        }
        if (!session_.start_x_server(why, size) || (window_manager && !session_.start_window_manager(why, config))) {
            ADD_FAILURE() << why;
            return false;
        }
        return true;
    }

    Program& start_program()
    {
        program_ = session_.start_program(Session::Screen::X, true);
        person_ = std::make_unique<Person>(session_, *program_, Session::Screen::X);
        EXPECT_TRUE(eventually([&] { return !program_->main_window().is_null(); })) << program_->output();
        return *program_;
    }

    bool rows_become(const std::vector<std::string>& expected)
    {
        return eventually([&] { return program_->row_texts() == expected; });
    }

    std::string selected_row()
    {
        Json list = program_->list();
        long long mark = list["selection_mark"].integer();
        return mark < 0 ? std::string() : list["rows"][static_cast<size_t>(mark)]["text"].string();
    }

    // A key as xdotool names it: an X key code is a place on the board,
    // whose meaning is the layout's as on a real keyboard (xdotool sends it
    // in the first layout group); a keysym is sent in the group that has it.
    bool press_key(const std::string& key)
    {
        return session_.x_tool({ "xdotool", "key", "--clearmodifiers", key }).status == 0;
    }

    Session session_;
    std::unique_ptr<Program> program_;
    std::unique_ptr<Person> person_;
    std::string skip_reason_;
};

// X key codes of places on the board.
constexpr const char* kKeyAC01 = "38"; // A on the US board, ф on the Russian one
constexpr const char* kKeyAD01 = "24"; // Q, й
constexpr const char* kKeyAC10 = "47"; // ;, ö on the German board
constexpr const char* kKeyAD06 = "29"; // Y, z on the German board

struct LayoutCase {
    const char* name;
    std::vector<std::string> layout;    // setxkbmap's arguments before the program starts
    std::vector<std::string> switch_to; // setxkbmap's arguments while it runs, or none
    std::string key_a;                  // the keys of A and Q, and a letter typed in the list
    std::string key_q;
    std::string letter;
    const char* row; // the row the letter selects
};

void PrintTo(const LayoutCase& value, std::ostream* out) { *out << value.name; }

class KeyboardLayoutDesktopTest : public EveryDesktopTest, public ::testing::WithParamInterface<LayoutCase> {};

// Letters typed in the list find the rows that begin with the layout's own
// letters, and Ctrl+A and Ctrl+Q are the keys of A and Q wherever they are,
// also after the layout changed under the running program.
TEST_P(KeyboardLayoutDesktopTest, TypedLettersFindTheirRowsAndCtrlAAndCtrlQWork)
{
    IN_OWN_PID_NAMESPACE();
    const LayoutCase& layout = GetParam();
    START_DESKTOP(false);
    std::vector<std::string> setxkbmap { "setxkbmap" };
    setxkbmap.insert(setxkbmap.end(), layout.layout.begin(), layout.layout.end());
    ASSERT_EQ(session_.x_tool(setxkbmap).status, 0);
    std::optional<XClient> client =
        session_.start_client({ "a,title=Alpha", "o,title=Österreich", "f,title=Фото", "z,title=Zebra" });
    ASSERT_TRUE(client);
    start_program();
    ASSERT_TRUE(rows_become({ "Alpha", "Österreich", "Veltrane", "Zebra", "Фото" }));
    if (!layout.switch_to.empty()) {
        std::vector<std::string> change { "setxkbmap" };
        change.insert(change.end(), layout.switch_to.begin(), layout.switch_to.end());
        ASSERT_EQ(session_.x_tool(change).status, 0);
    }

    ASSERT_TRUE(press_key("ctrl+" + layout.key_a));
    Json about;
    ASSERT_TRUE(eventually([&] {
        Json open = program_->boxes()["open"];
        Json windows = program_->windows();
        for (const Json& window : windows.items()) {
            if (!open.items().empty() && window["handle"].integer() == open[0]["handle"].integer())
                about = window;
        }
        return about.has("done_button");
    })) << "Ctrl+A did not open the About box";
    ASSERT_TRUE(person_->tap(centre_of(about["done_button"])));
    ASSERT_TRUE(eventually([&] { return program_->boxes()["open"].items().empty(); }));

    ASSERT_TRUE(person_->select_row("Veltrane"));
    ASSERT_TRUE(press_key(layout.letter));
    EXPECT_TRUE(eventually([&] { return selected_row() == layout.row; })) << "selected: " << selected_row();

    // Away and back, so that the main window has the keyboard again.
    session_.x_tool({ "xdotool", "windowfocus", "--sync", client->windows["a"] });
    session_.x_tool({ "xdotool", "windowfocus", "--sync", person_->screen_window() });
    ASSERT_TRUE(eventually([&] { return program_->main_window()["focus"].boolean(); }));
    ASSERT_TRUE(press_key("ctrl+" + layout.key_q));
    EXPECT_TRUE(exited_with(program_->process().wait_for_exit(10s), 0)) << "Ctrl+Q did not close the program";
}

INSTANTIATE_TEST_SUITE_P(
    Desktop, KeyboardLayoutDesktopTest,
    ::testing::Values(
        LayoutCase { "German", { "de" }, {}, kKeyAC01, kKeyAD01, kKeyAC10, "Österreich" },
        LayoutCase { "GermanZ", { "de" }, {}, kKeyAC01, kKeyAD01, kKeyAD06, "Zebra" },
        LayoutCase { "Russian", { "ru" }, {}, kKeyAC01, kKeyAD01, kKeyAC01, "Фото" },
        LayoutCase { "GermanThenRussianWhileRunning", { "de" }, { "ru" }, kKeyAC01, kKeyAD01, kKeyAC01, "Фото" },
        LayoutCase { "RussianThenGermanWhileRunning", { "ru" }, { "de" }, kKeyAC01, kKeyAD01, kKeyAC10, "Österreich" },
        // Each key in the Russian group of two, switched to for the key and back.
        LayoutCase { "RussianGroupOfTwo", { "us,ru" }, {}, "Cyrillic_ef", "Cyrillic_shorti", "Cyrillic_ef", "Фото" }),
    [](const auto& info) { return std::string(info.param.name); });

// Openbox as a user may have set it up: new windows are not given the focus.
constexpr const char* kOpenboxNoFocusForNewWindows = R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>no</focusNew></focus>
</openbox_config>
)";

class FirstActivationDesktopTest : public EveryDesktopTest, public ::testing::WithParamInterface<bool> {};

// The program starts without the desktop's focus (a window manager that
// focuses no new window, or the user's click elsewhere): the first time it
// is activated it reads the desktop afresh, as at every later activation.
TEST_P(FirstActivationDesktopTest, FirstActivationAfterAStartWithoutTheFocusListsWindowsOpenedMeanwhile)
{
    IN_OWN_PID_NAMESPACE();
    bool window_manager = GetParam();
    START_DESKTOP(window_manager, "1024x768", window_manager ? kOpenboxNoFocusForNewWindows : "");
    std::optional<XClient> alpha = session_.start_client({ "a,title=Alpha" });
    ASSERT_TRUE(alpha);
    start_program();
    ASSERT_TRUE(rows_become({ "Alpha", "Veltrane" }));
    std::string ours = person_->screen_window();
    if (window_manager) {
        EXPECT_NE(session_.active_window(), ours) << "the window manager gave the new window the focus";
    } else {
        session_.x_tool({ "xdotool", "windowfocus", "--sync", alpha->windows["a"] });
        ASSERT_TRUE(eventually([&] { return !program_->main_window()["focus"].boolean(); }));
    }

    std::optional<XClient> bravo = session_.start_client({ "b,title=Bravo" });
    ASSERT_TRUE(bravo);
    session_.x_tool({ "xdotool", window_manager ? "windowactivate" : "windowfocus", "--sync", ours });
    EXPECT_TRUE(rows_become({ "Alpha", "Bravo", "Veltrane" })) << ::testing::PrintToString(program_->row_texts());
    EXPECT_TRUE(program_->main_window()["focus"].boolean()) << "the activated window has no keyboard";
}

INSTANTIATE_TEST_SUITE_P(Desktop, FirstActivationDesktopTest, ::testing::Values(true, false), [](const auto& info) {
    return info.param ? "OpenboxFocusingNoNewWindow" : "NoWindowManager";
});

struct SmallScreenCase {
    const char* name;
    bool window_manager;
    int panel; // the height of a panel across the bottom, or 0
};

void PrintTo(const SmallScreenCase& value, std::ostream* out) { *out << value.name; }

class SmallScreenDesktopTest : public EveryDesktopTest, public ::testing::WithParamInterface<SmallScreenCase> {};

// Where the desktop's work area ends, in X pixels: the height of the X
// screen less what panels reserve.
int work_area_bottom(Session& session)
{
    std::string area = session.x_tool({ "xprop", "-root", "_NET_WORKAREA" }).output;
    int x = 0, y = 0, width = 0, height = 0;
    if (std::sscanf(area.c_str(), "_NET_WORKAREA(CARDINAL) = %d, %d, %d, %d", &x, &y, &width, &height) == 4)
        return y + height;
    return 480;
}

// What the window manager's frame adds above and below a window: its title
// bar is as high as the manager's font makes it.
int frame_height(Session& session, const std::string& window)
{
    std::string extents = session.x_tool({ "xprop", "-id", window, "_NET_FRAME_EXTENTS" }).output;
    const char* format = "_NET_FRAME_EXTENTS(CARDINAL) = %d, %d, %d, %d";
    int left = 0, right = 0, top = 0, bottom = 0;
    if (std::sscanf(extents.c_str(), format, &left, &right, &top, &bottom) == 4)
        return top + bottom;
    return 0;
}

// On a 800 x 480 desktop the screen is as high as the desktop leaves room
// for, so the menu bar is in view and works.
TEST_P(SmallScreenDesktopTest, TheWholeScreenMenuBarIncludedIsInViewAndTheMenusWork)
{
    IN_OWN_PID_NAMESPACE();
    const SmallScreenCase& screen = GetParam();
    START_DESKTOP(screen.window_manager, "800x480");
    std::optional<XClient> panel;
    if (screen.panel) {
        panel = session_.start_client({ "p,type=DOCK,strut=" + std::to_string(screen.panel) });
        ASSERT_TRUE(panel);
        ASSERT_TRUE(eventually([&] { return work_area_bottom(session_) == 480 - screen.panel; }))
            << "the window manager did not take the panel's room from the work area: "
            << session_.x_tool({ "xprop", "-root", "_NET_WORKAREA" }).output;
    }
    start_program();
    Json windows = program_->windows();
    long long menu_bar_bottom = -1;
    for (const Json& window : windows.items()) {
        if (window["class"].string() == "menu_worker")
            menu_bar_bottom = window["rect"]["bottom"].integer();
    }
    EXPECT_EQ(menu_bar_bottom, work_area_bottom(session_) - frame_height(session_, person_->screen_window()))
        << "the menu bar is not at the bottom of a screen that fits";

    std::string geometry = session_.x_tool({ "xwininfo", "-id", person_->screen_window() }).output;
    int top = 0;
    int height = 0;
    std::sscanf(geometry.substr(geometry.find("Absolute upper-left Y:")).c_str(), "Absolute upper-left Y: %d", &top);
    std::sscanf(geometry.substr(geometry.find("Height:")).c_str(), "Height: %d", &height);
    EXPECT_GE(top, 0);
    EXPECT_LE(top + height, work_area_bottom(session_))
        << "the bottom of the screen, with the menu bar, is out of view:\n"
        << geometry;

    ASSERT_TRUE(person_->choose_view_item(2));
    EXPECT_TRUE(eventually([&] { return program_->list()["header"].string() == "Process"; }))
        << "the tap on the menu bar's View did not reach it";
}

INSTANTIATE_TEST_SUITE_P(Desktop, SmallScreenDesktopTest,
                         ::testing::Values(SmallScreenCase { "UnderOpenboxWithAPanel", true, 40 },
                                           SmallScreenCase { "WithoutAWindowManager", false, 0 }),
                         [](const auto& info) { return std::string(info.param.name); });

// Without a window manager nobody hands the focus over on a click: the
// click on a window that does not have it activates the window and is
// handled too, so the first tap on the menu bar opens the menu.
TEST_F(EveryDesktopTest, WithoutAWindowManagerTheFirstTapOnTheMenuBarOfAnInactiveWindowOpensTheMenu)
{
    IN_OWN_PID_NAMESPACE();
    START_DESKTOP(false);
    std::optional<XClient> alpha = session_.start_client({ "a,title=Alpha" });
    ASSERT_TRUE(alpha);
    start_program();
    ASSERT_TRUE(rows_become({ "Alpha", "Veltrane" }));
    session_.x_tool({ "xdotool", "windowfocus", "--sync", alpha->windows["a"] });
    ASSERT_TRUE(eventually([&] { return !program_->main_window()["focus"].boolean(); }));

    ASSERT_TRUE(person_->tap_button(IDM_VIEW_MENU));
    auto popup_open = [&] {
        Json windows = program_->windows();
        for (const Json& window : windows.items()) {
            if (window["class"].string() == "menu_popup")
                return true;
        }
        return false;
    };
    EXPECT_TRUE(eventually(popup_open, 2s)) << "the tap that activated the window opened no menu";
    EXPECT_EQ(session_.active_window(), person_->screen_window()) << "the tap did not give the program the focus";
}

} // namespace
// In a Swedish session the rows sort as Swedish does (ä after z), and the
// column a long title is cut at can be dragged wider, and fitted to its
// widest row with a double tap on its divider, which brings a scroll bar
// for the rest.
TEST_F(EveryDesktopTest, ColumnFollowsTheUsersLanguageAndWidensToShowALongTitle)
{
    IN_OWN_PID_NAMESPACE();
    START_DESKTOP(false);
    const std::string long_title = "Ärende with a title far longer than the column is wide at the start";
    std::optional<XClient> client =
        session_.start_client({ "a,title=Alpha", "z,title=Zebra", "l,title=" + long_title });
    ASSERT_TRUE(client);
    program_ = session_.start_program(Session::Screen::X, true, { { "LC_ALL", "sv_SE.UTF-8" } });
    person_ = std::make_unique<Person>(session_, *program_, Session::Screen::X);
    ASSERT_TRUE(rows_become({ "Alpha", "Veltrane", "Zebra", long_title }));

    auto column = [&] {
        Json rect = program_->list()["rows"][0]["rect"];
        return std::pair { rect["left"].integer(), rect["right"].integer() };
    };
    const long long left = column().first;
    const long long start = column().second;
    int header = static_cast<int>(program_->list()["rows"][0]["rect"]["top"].integer()) - 9;
    ASSERT_TRUE(person_->drag({ static_cast<int>(start), header }, { static_cast<int>(start) + 60, header }));
    EXPECT_TRUE(eventually([&] { return column().second == start + 60; })) << column().second << ", from " << start;

    ASSERT_TRUE(person_->double_tap({ static_cast<int>(column().second), header }));
    // Fitted to the long title, which is wider than the whole list.
    EXPECT_TRUE(eventually([&] { return column().second - left > 360; })) << column().second - left;
}

} // namespace veltrane::tests
