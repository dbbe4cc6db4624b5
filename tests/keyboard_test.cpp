// The program from the keyboard, as a person meets it: its accelerators after
// a switch to another program and back, the menu key with access keys, typing
// in the list, and a menu bar that waits while a box is up; and the first tap
// on the menu bar after a switch to another program.
#include "support/program_fixture.h"

#include "controls/popup_menu.h"
#include "dialogs/modal.h"
#include "resource.h"
#include "tasklist.h"
#include "veltrane.h"

#include <commctrl.h>

using namespace veltrane::platform;
using namespace veltrane::platform::testing;
using namespace veltrane::tests;

namespace {

class Keyboard : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        script_processes({ { GetCurrentProcessId(), u"veltrane" }, { 10, u"mail.exe" }, { 20, u"calc.exe" } });
        mail_ = place_window(PlacedWindow { u"Mail", u"Inbox", true, 0, 10 });
        calc_ = place_window(PlacedWindow { u"Calc", u"Calculator", true, 0, 20 });
    }

    static void tap_bar_button(int command)
    {
        RECT button {};
        ASSERT_TRUE(SendMessageW(g_hMenuBar, TB_GETRECT, command, reinterpret_cast<LPARAM>(&button)));
        RECT bar;
        GetWindowRect(g_hMenuBar, &bar);
        tap(bar.left + (button.left + button.right) / 2, bar.top + (button.top + button.bottom) / 2);
    }

    static HWND open_dialog()
    {
        std::vector<HWND> dialogs = running_modal_dialogs();
        return dialogs.empty() ? nullptr : dialogs.back();
    }

    static std::u16string selected_text()
    {
        int mark = static_cast<int>(SendMessageW(g_hTaskList, LVM_GETSELECTIONMARK, 0, 0));
        return mark < 0 ? u"" : row_texts()[static_cast<size_t>(mark)];
    }

    uint64_t mail_ = 0, calc_ = 0;
};

// With the list focused Ctrl+A is the list's and does nothing; after the
// person has been in another program and come back, the main window has the
// keyboard and Ctrl+A opens the About box.
TEST_F(Keyboard, CtrlAWorksAgainAfterSwitchingToAnotherProgramAndBack)
{
    bool aboutWithListFocused = true;
    HWND focusAway = g_hMainWindow;
    HWND focusBack = nullptr;
    bool aboutAfterReturn = false;
    run_program({
        [] { tap_row(u"Inbox"); },
        [] {
            ASSERT_EQ(GetFocus(), g_hTaskList);
            press_key('A', Modifier::Control);
        },
        [&] {
            aboutWithListFocused = open_dialog() != nullptr;
            headless().activate_window(mail_);
        },
        [&] {
            focusAway = GetFocus();
            headless().activate_screen();
        },
        [&] {
            focusBack = GetFocus();
            press_key('A', Modifier::Control);
        },
        [&] {
            aboutAfterReturn = open_dialog() != nullptr;
            if (HWND about = open_dialog())
                EndDialog(about, 1);
        },
    });
    EXPECT_FALSE(aboutWithListFocused) << "Ctrl+A acted while the list had the keyboard";
    EXPECT_EQ(focusAway, nullptr) << "our window kept the keyboard while another program had the desktop's";
    EXPECT_EQ(focusBack, g_hMainWindow);
    EXPECT_TRUE(aboutAfterReturn) << "Ctrl+A did nothing after coming back from another program";
}

TEST_F(Keyboard, MenuKeyAndAnAccessKeySwitchToTheProcessesViewWithTheListFocused)
{
    std::u16string header;
    run_program({
        [] { tap_row(u"Inbox"); },
        [] { press_key(VK_F10); },
        [] { press_key(VK_RIGHT); },
        [] { press_key('P', Modifier::None, U'p'); },
        [&] { header = header_text(); },
    });
    EXPECT_EQ(header, u"Process");
}

TEST_F(Keyboard, TypingInTheListSelectsTheApplicationThenSwitchToBringsItForward)
{
    std::u16string selected;
    run_program({
        [] { tap_row(u"Inbox"); },
        [] { press_key('C', Modifier::None, U'c'); },
        [&] {
            selected = selected_text();
            tap_bar_button(IDM_SWITCH_TO);
        },
        [&] { EXPECT_EQ(topmost_window(), calc_); },
    });
    EXPECT_EQ(selected, u"Calculator");
}

// The tap that brings the program back from another one is handled too: it
// opens the menu it is on, and the program is active again.
TEST_F(Keyboard, FirstTapOnTheMenuBarAfterAnotherProgramOpensTheMenu)
{
    bool popupOpen = false;
    HWND activeWithPopup = nullptr;
    run_program({
        [&] { headless().activate_window(mail_); },
        [&] {
            ASSERT_EQ(GetActiveWindow(), nullptr);
            tap_bar_button(IDM_VIEW_MENU);
        },
        [&] {
            popupOpen = tracked_popup() != nullptr;
            activeWithPopup = GetActiveWindow();
            press_key(VK_ESCAPE);
        },
    });
    EXPECT_TRUE(popupOpen) << "the tap that brought the program back opened no menu";
    EXPECT_EQ(activeWithPopup, g_hMainWindow);
}

// "Please select an application." is up: Tools > Exit cannot be reached, so
// no second box and no closing behind the person's back.
TEST_F(Keyboard, WhileASelectionMessageIsUpTheMenuBarOpensNothing)
{
    bool popupOverBox = true;
    bool running = false;
    run_program({
        [] { tap_bar_button(IDM_SWITCH_TO); },
        [] {
            ASSERT_TRUE(open_box());
            tap_bar_button(IDM_TOOLS_MENU);
        },
        [&] {
            popupOverBox = tracked_popup() != nullptr;
            press_ok();
        },
        [&] { running = IsWindow(g_hMainWindow); },
    });
    EXPECT_FALSE(popupOverBox);
    EXPECT_TRUE(running);
    EXPECT_EQ(boxes_shown().size(), 1u);
}

} // namespace
