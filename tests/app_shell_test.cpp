// The application shell as a user meets it: a single instance, the main
// window and its placement, closing, accelerators, the command and message
// tables, and the greeting.
#include "support/program_fixture.h"

#include "resource.h"
#include "tasklist.h"
#include "veltrane.h"
#include "window/window.h"

using namespace veltrane::platform;
using namespace veltrane::platform::testing;
using namespace veltrane::tests;

namespace {

// Gives the shell tests their suite name on top of the shared program fixture. Most checks run
// inside steps while the program is up, or on values copied there, because its windows are gone
// once run_program returns. A step that only calls ADD_FAILURE marks a point the program must not
// live to reach. Failures to be simulated are set before the run, since startup happens inside it.
class AppShell : public ProgramTest {};

// One window already on the desktop when the program starts, and whether the program should take
// it for a running copy of itself.
struct RunningCopyCase {
    const char* name;
    const char16_t* class_name;
    const char16_t* title;
    bool counts_as_running_copy;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct. Without it a failure would print the parameter as raw bytes.
void PrintTo(const RunningCopyCase& value, std::ostream* out) { *out << value.name; }

// Takes WithParamInterface rather than TestWithParam, because ProgramTest already brings in the
// test base class and a second one would make it ambiguous.
class SingleInstance : public ProgramTest, public ::testing::WithParamInterface<RunningCopyCase> {};

TEST_P(SingleInstance, ARunningCopyIsBroughtForwardAndNothingIsCreated)
{
    const RunningCopyCase& scenario = GetParam();
    uint64_t running = place_window(PlacedWindow { scenario.class_name, scenario.title, true, 0, 4242 });
    // Placed second so that it covers the first window. The first can then be topmost only if the
    // program raised it.
    uint64_t other = place_window(PlacedWindow { u"Other", u"On top", true, 0, 4343 });
    // Stays false both when the step never runs and when it runs without a main window.
    bool started = false;
    int exitCode = run_program({ [&] { started = g_hMainWindow != nullptr; } });
    EXPECT_EQ(exitCode, 0);
    if (scenario.counts_as_running_copy) {
        EXPECT_FALSE(started);
        EXPECT_EQ(topmost_window(), running) << "the running copy should have come to the front";
        // An unregistered class shows that the second copy gave up before it reached window
        // creation.
        WNDCLASSW registered;
        EXPECT_FALSE(GetClassInfoW(nullptr, u"VLT", &registered)) << "no class is registered by the second copy";
        EXPECT_TRUE(own_top_levels().empty());
    } else {
        EXPECT_TRUE(started);
        // With no running copy found, neither foreign window may be on top: the program has opened
        // its own above them.
        EXPECT_NE(topmost_window(), running);
        EXPECT_NE(topmost_window(), other);
    }
}

// Two cases match, one of them in different letter case, and two differ in just one of class and
// title, so both parts are shown to be needed. The names become test name suffixes and must be
// unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(ClassAndTitle, SingleInstance,
                         ::testing::Values(RunningCopyCase { "SameClassAndTitle", u"VLT", u"Veltrane", true },
                                           RunningCopyCase { "OtherLetterCase", u"vlt", u"VELTRANE", true },
                                           RunningCopyCase { "OtherClass", u"Other", u"Veltrane", false },
                                           RunningCopyCase { "OtherTitle", u"VLT", u"Something else", false }),
                         [](const ::testing::TestParamInfo<RunningCopyCase>& info) { return std::string(info.param.name); });

TEST_F(AppShell, MainWindowFillsTheScreenAboveTheMenuBarStrip)
{
    RECT window {};
    RECT list {};
    run_program({ [&] {
        GetWindowRect(g_hMainWindow, &window);
        GetWindowRect(g_hTaskList, &list);
    } });
    // Skips only when the bar is missing and the window has its full height of 540. A window that
    // was shortened without a bar still goes on to the checks below.
    if (!g_hMenuBar && window.bottom == 540)
        GTEST_SKIP() << "no menu bar on this build";
    EXPECT_EQ(window.left, 0);
    EXPECT_EQ(window.top, 0);
    EXPECT_EQ(window.right, 360);
    EXPECT_EQ(window.bottom, 540 - LIST_BAND_HEIGHT);
}

// Panels and switchers show the program with the icon of its main window's
// class, in both of the icon's sizes.
TEST_F(AppShell, DesktopShowsTheScreenWithTheMainWindowsClassIcon)
{
    // An empty step is enough, as the program only has to start and show its window.
    run_program({ [] {} });
    std::vector<std::pair<LONG, LONG>> sizes;
    // Copied into pairs because SIZE has no equality operator of its own. The comparison includes
    // the order, large icon first.
    for (SIZE size : headless().screen_icon_sizes())
        sizes.emplace_back(size.cx, size.cy);
    EXPECT_EQ(sizes, (std::vector<std::pair<LONG, LONG>> { { 32, 32 }, { 16, 16 } }));
}

TEST_F(AppShell, ExitEndsTheProgramWithZero)
{
    // The second step runs only if the program outlives the posted command.
    int exitCode = run_program({ [] { PostMessageW(g_hMainWindow, WM_COMMAND, MAKEWPARAM(IDM_EXIT, 0), 0); },
                                 [] { ADD_FAILURE() << "the program kept running after Exit"; } });
    EXPECT_EQ(exitCode, 0);
    EXPECT_FALSE(IsWindow(g_hMainWindow));
}

TEST_F(AppShell, CtrlQReadsTheListOnceMoreThenCloses)
{
    std::unique_ptr<MessageLog> log;
    int exitCode = run_program({
        [&] {
            log = std::make_unique<MessageLog>(g_hMainWindow);
            SetFocus(g_hMainWindow);
            press_key('Q', Modifier::Control);
        },
        [] { ADD_FAILURE() << "Ctrl+Q did not close the program"; },
    });
    EXPECT_EQ(exitCode, 0);
    ASSERT_TRUE(log);
    // Keeps only activation and closing messages, so that key and paint traffic cannot shift the
    // indexes checked below.
    std::vector<SentMessage> relevant;
    for (const SentMessage& sent : log->messages()) {
        if (sent.message == WM_ACTIVATE || sent.message == WM_CLOSE || sent.message == WM_DESTROY)
            relevant.push_back(sent);
    }
    // Guards the indexing that follows. More than three is accepted, since closing can bring
    // further activation messages.
    ASSERT_GE(relevant.size(), 3u);
    EXPECT_EQ(relevant[0].message, static_cast<UINT>(WM_ACTIVATE));
    EXPECT_EQ(relevant[0].wParam, static_cast<WPARAM>(WA_INACTIVE));
    // The message names the main window itself as the other window, unlike an ordinary change of
    // activation. The handle comes from the log, which was attached to that window.
    EXPECT_EQ(relevant[0].lParam, reinterpret_cast<LPARAM>(log->messages().front().window));
    EXPECT_EQ(relevant[1].message, static_cast<UINT>(WM_CLOSE));
}

TEST_F(AppShell, AcceleratorsActOnlyForKeystrokesAddressedToTheMainWindow)
{
    bool stillRunning = false;
    int exitCode = run_program({
        [] {
            // The keyboard is with the list, so Ctrl+Q is addressed to it.
            if (g_hTaskList)
                SetFocus(g_hTaskList);
            else
                SetFocus(nullptr);
            press_key('Q', Modifier::Control);
        },
        [&] {
            // If the first Ctrl+Q had closed the program, this step would not run and the flag
            // would keep its false.
            stillRunning = IsWindow(g_hMainWindow);
            SetFocus(g_hMainWindow);
            press_key('Q', Modifier::Control);
        },
        [] { ADD_FAILURE() << "Ctrl+Q to the main window did not close it"; },
    });
    if (!g_hTaskList)
        GTEST_SKIP() << "no list to address keystrokes to";
    EXPECT_TRUE(stillRunning) << "a Ctrl+Q addressed to the list closed the program";
    EXPECT_EQ(exitCode, 0);
}

TEST_F(AppShell, FailedMenuBarIsReportedAndTheWindowIsNotMoved)
{
    fail_menu_bar(true);
    RECT window {};
    // Two boxes may need dismissing: the creation failure, and a second one because
    // EnableSwitchToButton also reports when its message gets 0 back, as it does with no bar to
    // answer. Only the first is checked below.
    run_program({ [] { press_ok(); }, [] { press_ok(); }, [&] { GetWindowRect(g_hMainWindow, &window); } });
    ASSERT_FALSE(boxes_shown().empty());
    const ShownMessageBox& box = boxes_shown().front();
    EXPECT_EQ(box.text, u"Error creating menu bar");
    EXPECT_EQ(box.caption, u"error");
    EXPECT_EQ(box.owner, nullptr);
    EXPECT_EQ(window.bottom, 540) << "without a menu bar the window keeps its full height";
}

TEST_F(AppShell, DropDownButtonsAndUnknownCommandsReachTheDefaultProcedure)
{
    std::unique_ptr<MessageLog> defaults;
    run_program({
        [&] {
            defaults = std::make_unique<MessageLog>(g_hMainWindow, true);
            for (WORD command : { IDM_TOOLS_MENU, IDM_VIEW_MENU, 12345 })
                SendMessageW(g_hMainWindow, WM_COMMAND, MAKEWPARAM(command, 0), 0);
            // The counterexample: a command the main window handles itself must not show up in the
            // log of the default procedure. Without it, a window passing on everything would pass
            // the test.
            SendMessageW(g_hMainWindow, WM_COMMAND, MAKEWPARAM(IDM_REFRESH, 0), 0);
        },
    });
    ASSERT_TRUE(defaults);
    for (WORD command : { IDM_TOOLS_MENU, IDM_VIEW_MENU, 12345 })
        EXPECT_TRUE(defaults->contains(WM_COMMAND, MAKEWPARAM(command, 0))) << command;
    EXPECT_FALSE(defaults->contains(WM_COMMAND, MAKEWPARAM(IDM_REFRESH, 0)));
}

TEST_F(AppShell, NotificationsFromOtherControlsGoStraightToTheDefaultProcedure)
{
    std::unique_ptr<MessageLog> defaults;
    run_program({
        [&] {
            defaults = std::make_unique<MessageLog>(g_hMainWindow, true);
            // Identifier 55 stands for a control that is not the task list, sending the
            // double-click code.
            NMHDR header { nullptr, 55, NM_DBLCLK };
            SendMessageW(g_hMainWindow, WM_NOTIFY, 55, reinterpret_cast<LPARAM>(&header));
        },
    });
    ASSERT_TRUE(defaults);
    EXPECT_TRUE(defaults->contains(WM_NOTIFY, 55));
    // Switch To puts up a box when no row is selected in the applications view, so an empty record
    // of boxes shows that it was not called.
    EXPECT_TRUE(boxes_shown().empty()) << "a double tap from another control reached Switch To";
}

TEST_F(AppShell, GreetingIsDrawnInTheMiddleOfTheWindow)
{
    int middle = 0;
    int corners = 0;
    run_program({
        [] {
            // The list covers the greeting; move it aside to see what is behind.
            if (g_hTaskList)
                ShowWindow(g_hTaskList, SW_HIDE);
        },
        [&] {
            RECT client;
            GetClientRect(g_hMainWindow, &client);
            int cx = client.right / 2;
            int cy = client.bottom / 2;
            // A band of 120 by 20 around the centre: with a client width of 360 the centre is 180
            // and the band runs from 120 to 240. The two 80 by 80 corners must hold no black,
            // which shows that the dark pixels belong to centred text and not to a dark
            // background.
            middle = count_pixels(RECT { cx - 60, cy - 10, cx + 60, cy + 10 }, 0x000000, 100);
            corners = count_pixels(RECT { 0, 0, 80, 80 }, 0x000000, 100) +
                      count_pixels(RECT { client.right - 80, client.bottom - 80, client.right, client.bottom }, 0x000000, 100);
        },
    });
    EXPECT_GT(middle, 40) << "no greeting text in the middle of the window";
    EXPECT_EQ(corners, 0);
}

} // namespace
