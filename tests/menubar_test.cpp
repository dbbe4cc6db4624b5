// The shell's menu bar built from the program's resources: where it sits,
// what its buttons and popups send, greyed buttons, and how it leaves.
#include "resource.h"

#include "base/handle_table.h"
#include "controls/popup_menu.h"
#include "testing/headless_testing.h"
#include "window/window.h"

#include <aygshell.h>
#include <commctrl.h>
#include <windows.h>

#include <gtest/gtest.h>

using namespace veltrane::platform;
using namespace veltrane::platform::testing;

namespace {

constexpr COLORREF kGreen = 0x00FF00; // the Switch To image's arrow
constexpr COLORREF kRed = 0xFF0000;   // the End image's cross
constexpr COLORREF kFadedGreen = 0x94DE8C; // the arrow greyed on the bar's face

// Right and bottom lie just outside a RECT, so for a non-empty one on the screen the rounded-down
// middle is still inside: 515 to 540 gives 527.
POINT centre(const RECT& rect) { return POINT { (rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2 }; }

// Queues one half of a tap, so a test can look at the screen between the press and the release.
// The clock moves on first, which sets successive events apart in time.
void push_pointer(DisplayEvent::Kind kind, POINT at)
{
    headless().advance_clock(500);
    DisplayEvent event;
    event.kind = kind;
    event.x = at.x;
    event.y = at.y;
    headless().push(event);
}

// Gives each test a fresh platform with one visible parent and a menu bar made from the program's
// resources. Tests queue their input with then() and run it with pump_until_idle(). The steps
// capture locals by reference, so the pump has to run before those locals go out of scope.
class MenuBar : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The reset comes first, because the window class and the windows made below belong to the
        // platform state it starts afresh.
        reset_platform();
        WNDCLASSW wc {};
        // DefWindowProcW does nothing with WM_COMMAND, so commands such as IDM_EXIT are merely
        // recorded and the parent lives on for the rest of the test.
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"MenuBarTest";
        RegisterClassW(&wc);
        parent = CreateWindowExW(0, u"MenuBarTest", u"Parent", WS_VISIBLE, 0, 0, 360, 515, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(parent, nullptr);
        info = program_bar_info();
        // The call writes the new bar's handle into the record, so the record must be writable and
        // hwndMB is read only after success.
        ASSERT_TRUE(SHCreateMenuBar(&info));
        bar = info.hwndMB;
        ASSERT_NE(bar, nullptr);
        log = std::make_unique<MessageLog>(); // every window's, from here on
    }
    // The parent takes its controls with it, and they their state.
    void TearDown() override { DestroyWindow(parent); }

    // Builds a record that SetUp uses as it is and that the bad-record test spoils one field at a
    // time. Zero initialisation leaves hwndMB null, so a failed creation can be told from a
    // successful one.
    SHMENUBARINFO program_bar_info() const
    {
        SHMENUBARINFO record {};
        record.cbSize = sizeof(record);
        record.hwndParent = parent;
        record.nToolBarId = IDM_MAIN_MENU;
        record.hInstRes = GetModuleHandleW(nullptr);
        record.nBmpId = IDB_MENUBAR_IMAGES;
        record.cBmpImages = 2;
        return record;
    }

    // A button's rectangle on the screen.
    RECT button(int command) const
    {
        // TB_GETRECT takes the command id, not the index, and answers in the bar's client
        // coordinates. Adding the window's corner makes them screen coordinates: a top of 0 in a
        // bar at 515 becomes 515.
        RECT rect {};
        EXPECT_TRUE(SendMessageW(bar, TB_GETRECT, command, reinterpret_cast<LPARAM>(&rect)));
        RECT window;
        GetWindowRect(bar, &window);
        OffsetRect(&rect, window.left, window.top);
        return rect;
    }

    // Goes in at screen coordinates instead of as a message to the bar, so the tests with an open
    // popup or message box can tell who takes the tap.
    void tap_button(int command) const
    {
        POINT at = centre(button(command));
        tap(at.x, at.y);
    }

    // Index counts from 0. A failed assertion returns from this function alone, and the step that
    // called it carries on.
    static void tap_item(int index)
    {
        std::optional<RECT> item = tracked_popup_item_rect(index);
        ASSERT_TRUE(item) << "no popup open, or no item " << index;
        POINT at = centre(*item);
        tap(at.x, at.y);
    }

    // What the parent was sent of one kind.
    std::vector<SentMessage> received(UINT message) const
    {
        // Keeps the order of the log, so element 0 is the earliest match since the last clear().
        std::vector<SentMessage> matching;
        for (const SentMessage& sent : log->messages()) {
            if (sent.window == parent && sent.message == message)
                matching.push_back(sent);
        }
        return matching;
    }

    // The id is the low word of wParam. Comparing the result with a whole vector checks the ids,
    // their order and their number at once.
    std::vector<WORD> commands() const
    {
        std::vector<WORD> ids;
        for (const SentMessage& sent : received(WM_COMMAND))
            ids.push_back(LOWORD(sent.wParam));
        return ids;
    }

    // Whether window was destroyed before the parent got its first command.
    bool gone_before_the_command(HWND window) const
    {
        // Whichever of the two messages turns up first decides the answer. WM_NCDESTROY is the
        // last message a window receives, so seeing it first means that the window had really
        // gone. If neither was logged the answer is false, and the caller's check fails.
        for (const SentMessage& sent : log->messages()) {
            if (sent.window == window && sent.message == WM_NCDESTROY)
                return true;
            if (sent.window == parent && sent.message == WM_COMMAND)
                return false;
        }
        return false;
    }

    std::unique_ptr<MessageLog> log;

    HWND parent = nullptr;
    HWND bar = nullptr;
    SHMENUBARINFO info {};
};

} // namespace

TEST_F(MenuBar, SitsAsAStripAcrossTheBottomWithItsFiveButtonsInOrder)
{
    RECT rect;
    ASSERT_TRUE(GetWindowRect(bar, &rect));
    EXPECT_EQ(rect.left, 0);
    // The parent covers 0 to 515, so the bar begins where the parent ends and is 25 high.
    EXPECT_EQ(rect.top, 515);
    EXPECT_EQ(rect.right, 360);
    EXPECT_EQ(rect.bottom, 540);
    EXPECT_TRUE(IsWindowVisible(bar));
    // The bar is a separate top-level window owned by the parent, not a child inside it. That
    // ownership is what makes it go when the parent is destroyed.
    EXPECT_EQ(GetWindow(bar, GW_OWNER), parent);
    EXPECT_TRUE(GetWindowLongW(bar, GWL_EXSTYLE) & WS_EX_NOACTIVATE);
    EXPECT_EQ(GetActiveWindow(), parent);

    ASSERT_EQ(SendMessageW(bar, TB_BUTTONCOUNT, 0, 0), 5);
    // The third entry has command 0, so it cannot be looked up by command like the others.
    // TB_GETBUTTON goes by index and reaches it; the loop over rectangles further down leaves it
    // out.
    const int expected[] = { IDM_TOOLS_MENU, IDM_VIEW_MENU, 0, IDM_SWITCH_TO, IDM_END_TASK };
    for (int i = 0; i < 5; ++i) {
        TBBUTTON tb {};
        ASSERT_TRUE(SendMessageW(bar, TB_GETBUTTON, i, reinterpret_cast<LPARAM>(&tb)));
        EXPECT_EQ(tb.idCommand, expected[i]) << "button " << i;
    }
    // Left to right, each inside the bar.
    int right = 0;
    for (int command : { IDM_TOOLS_MENU, IDM_VIEW_MENU, IDM_SWITCH_TO, IDM_END_TASK }) {
        RECT at = button(command);
        // Neighbours may touch, since a rectangle's right edge is exclusive: a button ending at 40
        // allows the next to start at 40.
        EXPECT_GE(at.left, right) << command;
        EXPECT_GT(at.right, at.left) << command;
        EXPECT_EQ(at.top, 515);
        EXPECT_LE(at.right, 360);
        right = at.right;
    }
}

TEST_F(MenuBar, ShowsCaptionsAndTheTwoImagesCrisply)
{
    // Painting has to be finished before pixels are counted.
    pump_until_idle();
    EXPECT_GT(count_pixels(button(IDM_TOOLS_MENU), 0x000000, 60), 5) << "no \"Tools\" caption";
    EXPECT_GT(count_pixels(button(IDM_VIEW_MENU), 0x000000, 60), 5) << "no \"View\" caption";
    // Unscaled images keep their pure colours, each in its own button.
    EXPECT_GT(count_pixels(button(IDM_SWITCH_TO), kGreen, 0), 10);
    // Finding none of the other image's colour shows that the two images are neither swapped nor
    // spilling into each other's button.
    EXPECT_EQ(count_pixels(button(IDM_SWITCH_TO), kRed, 0), 0);
    EXPECT_GT(count_pixels(button(IDM_END_TASK), kRed, 0), 10);
    EXPECT_EQ(count_pixels(button(IDM_END_TASK), kGreen, 0), 0);
}

TEST_F(MenuBar, EachMenuItemSendsItsCommandAfterThePopupHasGone)
{
    struct Case {
        int drop_down;
        int item;
        WORD command;
    };
    const Case cases[] = {
        { IDM_TOOLS_MENU, 0, IDM_SWITCH_TO }, { IDM_TOOLS_MENU, 1, IDM_END_TASK },         { IDM_TOOLS_MENU, 2, IDM_EXIT },
        { IDM_VIEW_MENU, 0, IDM_REFRESH },    { IDM_VIEW_MENU, 1, IDM_VIEW_APPLICATIONS }, { IDM_VIEW_MENU, 2, IDM_VIEW_PROCESSES },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "drop-down " << c.drop_down << " item " << c.item);
        // The log outlives the round, so without clearing it the count of one command below would
        // fail from the second case on.
        log->clear();
        RECT popup_rect {};
        int dark_in_item = 0;
        HWND popup = nullptr;
        // Opening and choosing are separate steps, because the popup must be up before the second
        // one can find its items.
        then([&] { tap_button(c.drop_down); });
        then([&] {
            popup = tracked_popup();
            ASSERT_NE(popup, nullptr);
            GetWindowRect(popup, &popup_rect);
            // Position and pixels are taken before the tap, which makes the popup go away. They
            // are checked after the pump, when the bar is idle again.
            dark_in_item = count_pixels(*tracked_popup_item_rect(c.item), 0x000000, 60);
            // Items count from 0, so no item 3, together with the cases that choose item 2, means
            // exactly three items.
            EXPECT_FALSE(tracked_popup_item_rect(3)) << "more than three items";
            tap_item(c.item);
        });
        pump_until_idle();

        EXPECT_EQ(tracked_popup(), nullptr);
        // Just above the bar, aligned with its button.
        EXPECT_EQ(popup_rect.bottom, 515);
        EXPECT_EQ(popup_rect.left, button(c.drop_down).left);
        EXPECT_GT(dark_in_item, 5) << "item text not drawn";
        std::vector<SentMessage> sent = received(WM_COMMAND);
        ASSERT_EQ(sent.size(), 1u);
        // A menu choice has 0 in the high word of wParam and in lParam. A press on an image button
        // carries the bar's handle in lParam instead, as a later test checks.
        EXPECT_EQ(sent[0].wParam, MAKEWPARAM(c.command, 0));
        EXPECT_EQ(sent[0].lParam, 0);
        EXPECT_TRUE(gone_before_the_command(popup)) << "the command came while the popup was up";
    }
}

TEST_F(MenuBar, TappingOutsideOrPressingEscapeClosesThePopupWithoutACommand)
{
    struct Case {
        const char* what;
        std::function<void()> dismiss;
    };
    // The third case taps the button whose own menu is open, which must close it and not open it
    // again. The fourth taps a button that would send IDM_END_TASK if no menu were open.
    const Case cases[] = {
        { "tap on the window beneath", [] { tap(180, 200); } },
        { "Escape", [] { press_key(VK_ESCAPE); } },
        { "tap on the same drop-down", [this] { tap_button(IDM_TOOLS_MENU); } },
        { "tap on an image button", [this] { tap_button(IDM_END_TASK); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log->clear();
        then([&] { tap_button(IDM_TOOLS_MENU); });
        then([&] {
            ASSERT_NE(tracked_popup(), nullptr);
            c.dismiss();
        });
        // Looks in a step of its own, once the dismissing input from the step before has been
        // handled.
        then([&] { EXPECT_EQ(tracked_popup(), nullptr); });
        pump_until_idle();
        EXPECT_EQ(commands(), std::vector<WORD> {});
        // The tap that closes a menu goes no further.
        EXPECT_TRUE(received(WM_LBUTTONDOWN).empty());
        // The first case taps at 180, 200, inside the parent's 360 by 515 area, so the parent
        // would get these messages if the closing tap were passed on.
        EXPECT_TRUE(received(WM_LBUTTONUP).empty());
    }
}

TEST_F(MenuBar, TappingTheOtherDropDownSwitchesPopups)
{
    RECT viewPopup {};
    then([&] { tap_button(IDM_TOOLS_MENU); });
    // Unlike a tap on an image button, this one is not just swallowed: it closes the Tools menu
    // and opens the View menu in a single tap.
    then([&] { tap_button(IDM_VIEW_MENU); });
    then([&] {
        ASSERT_NE(tracked_popup(), nullptr);
        GetWindowRect(tracked_popup(), &viewPopup);
        tap_item(2);
    });
    pump_until_idle();
    // The left edge tells which popup was open, as each one lines up with its own button.
    EXPECT_EQ(viewPopup.left, button(IDM_VIEW_MENU).left);
    EXPECT_EQ(commands(), std::vector<WORD> { IDM_VIEW_PROCESSES });
}

TEST_F(MenuBar, ArrowKeysMoveThroughThePopupAndEnterChooses)
{
    struct Case {
        const char* what;
        int drop_down;
        std::vector<UINT> keys;
        WORD command;
    };
    // A menu opened by a tap starts with no item selected. Two Downs therefore go to item 0 and
    // then 1, and four Downs in a menu of three go 0, 1, 2, 0. Up from nothing lands on item 2.
    // Left and Right select item 0 of the menu they reach, so Left, Down, Enter chooses item 1.
    const Case cases[] = {
        { "Down twice", IDM_VIEW_MENU, { VK_DOWN, VK_DOWN, VK_RETURN }, IDM_VIEW_APPLICATIONS },
        { "Up from the top goes round", IDM_VIEW_MENU, { VK_UP, VK_RETURN }, IDM_VIEW_PROCESSES },
        { "Down past the end goes round", IDM_TOOLS_MENU, { VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN }, IDM_SWITCH_TO },
        { "Right moves to the next menu, onto its first item", IDM_TOOLS_MENU, { VK_RIGHT, VK_RETURN }, IDM_REFRESH },
        { "Left from the first menu goes round to the last", IDM_TOOLS_MENU, { VK_LEFT, VK_DOWN, VK_RETURN }, IDM_VIEW_APPLICATIONS },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log->clear();
        then([&] { tap_button(c.drop_down); });
        // One key per step lets the menu act on each before the next arrives.
        for (UINT key : c.keys)
            then([key] { press_key(key); });
        pump_until_idle();
        EXPECT_EQ(commands(), std::vector<WORD> { c.command });
        EXPECT_EQ(tracked_popup(), nullptr);
    }
}

// Queues a single press or release, so that a key can be held while another is used. The caller
// states the modifiers itself, and they must fit the keys held at that moment.
void key_event(UINT key, bool down, Modifier modifiers)
{
    headless().advance_clock(50);
    DisplayEvent event;
    event.kind = down ? DisplayEvent::Kind::KeyDown : DisplayEvent::Kind::KeyUp;
    event.virtual_key = key;
    event.modifiers = modifiers;
    headless().push(event);
}

// An access key is typed as its letter, lower case.
void type(char letter) { press_key(static_cast<UINT>(std::toupper(letter)), Modifier::None, static_cast<char32_t>(letter)); }

TEST_F(MenuBar, MenuKeysOpenTheFirstMenuOnItsFirstItemAndKeysChooseFromIt)
{
    struct Case {
        const char* what;
        std::vector<Step> keys;
        std::vector<WORD> commands;
    };
    // Opened by key, the menu starts on item 0, unlike after a tap. Enter alone therefore sends
    // IDM_SWITCH_TO, and one Down reaches IDM_END_TASK. A letter that fits one item chooses it at
    // once. A shared one only moves the selection: from item 0 the first 'e' goes to 1 and the
    // second to 2, so Enter sends IDM_EXIT.
    const Case cases[] = {
        { "F10 then Enter", { [] { press_key(VK_F10); }, [] { press_key(VK_RETURN); } }, { IDM_SWITCH_TO } },
        { "Alt on its own", { [] { press_key(VK_MENU); }, [] { press_key(VK_DOWN); }, [] { press_key(VK_RETURN); } }, { IDM_END_TASK } },
        { "Right to the View menu",
          { [] { press_key(VK_F10); }, [] { press_key(VK_RIGHT); }, [] { press_key(VK_DOWN); }, [] { press_key(VK_RETURN); } },
          { IDM_VIEW_APPLICATIONS } },
        { "a first letter chooses its item", { [] { press_key(VK_F10); }, [] { type('s'); } }, { IDM_SWITCH_TO } },
        { "a letter two items share steps between them",
          { [] { press_key(VK_F10); }, [] { type('e'); }, [] { type('e'); }, [] { press_key(VK_RETURN); } }, { IDM_EXIT } },
        { "a letter no item begins with chooses nothing", { [] { press_key(VK_F10); }, [] { type('x'); }, [] { press_key(VK_ESCAPE); } }, {} },
        { "access keys of the other menu", { [] { press_key(VK_MENU); }, [] { press_key(VK_RIGHT); }, [] { type('p'); } },
          { IDM_VIEW_PROCESSES } },
        { "Escape closes", { [] { press_key(VK_F10); }, [] { press_key(VK_ESCAPE); } }, {} },
        { "F10 again closes", { [] { press_key(VK_F10); }, [] { press_key(VK_F10); } }, {} },
        { "Alt again closes", { [] { press_key(VK_MENU); }, [] { press_key(VK_MENU); } }, {} },
        { "Alt used with another key opens nothing",
          { [] {
               // Q falls between Alt going down and coming up, so the release must not open the
               // menu. The Enter that follows would send IDM_SWITCH_TO from an open menu, so an
               // empty command list shows that none opened.
               key_event(VK_MENU, true, Modifier::Alt);
               key_event('Q', true, Modifier::Alt);
               key_event('Q', false, Modifier::Alt);
               key_event(VK_MENU, false, Modifier::None);
           },
            [] { press_key(VK_RETURN); } },
          {} },
        { "Shift+F10 opens nothing", { [] { press_key(VK_F10, Modifier::Shift); }, [] { press_key(VK_RETURN); } }, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log->clear();
        for (const Step& key : c.keys)
            then(key);
        pump_until_idle();
        EXPECT_EQ(commands(), c.commands);
        EXPECT_EQ(tracked_popup(), nullptr);
    }
}

// On the device a box's own bar stands in for the program's: with a box of
// ours up, the program's bar opens no menu and sends no command.
TEST_F(MenuBar, TakesNoInputWhileAMessageBoxIsUp)
{
    // A message box disables its owner, but one without an owner leaves the parent enabled. The
    // bar must stay quiet in both cases, so it cannot depend on the parent's state alone.
    for (bool owned : { true, false }) {
        SCOPED_TRACE(owned ? "box owned by the parent" : "box without owner");
        log->clear();
        bool blocked = true;
        // MessageBoxW does not return until the box closes. The steps after it run while that call
        // is still waiting, and one of them has to press OK.
        then([&] { MessageBoxW(owned ? parent : nullptr, u"Please select an application.", u"Veltrane", MB_OK); });
        then([&] {
            ASSERT_TRUE(open_box());
            tap_button(IDM_TOOLS_MENU);
        });
        then([&] {
            // Once false, the flag stays false, so the check after the pump covers both looks:
            // after the tap on Tools and after F10.
            blocked = blocked && tracked_popup() == nullptr;
            tap_button(IDM_END_TASK);
        });
        then([&] { press_key(VK_F10); });
        then([&] {
            blocked = blocked && tracked_popup() == nullptr;
            press_ok();
        });
        // The same tap must work once the box has closed, which shows that the box was what held
        // the bar back. Escape then leaves no popup open for the next round.
        then([&] { tap_button(IDM_TOOLS_MENU); });
        then([&] {
            EXPECT_NE(tracked_popup(), nullptr) << "the bar stayed dead after the box closed";
            press_key(VK_ESCAPE);
        });
        pump_until_idle();
        EXPECT_TRUE(blocked) << "a popup opened over the box";
        EXPECT_EQ(commands(), std::vector<WORD> {});
        EXPECT_FALSE(open_box());
    }
}

TEST_F(MenuBar, ImageButtonsSendTheirCommandsWhenReleasedOverThemselves)
{
    then([&] { tap_button(IDM_SWITCH_TO); });
    then([&] { tap_button(IDM_END_TASK); });
    pump_until_idle();
    // Fatal, because the next line reads element 0 of the commands.
    ASSERT_EQ(commands(), (std::vector<WORD> { IDM_SWITCH_TO, IDM_END_TASK }));
    EXPECT_EQ(received(WM_COMMAND)[0].lParam, reinterpret_cast<LPARAM>(bar));

    // Held down it looks pressed; released elsewhere it sends nothing.
    log->clear();
    RECT end = button(IDM_END_TASK);
    int pressedFace = 0;
    // Press and release are separate steps, so the pressed face can be counted while the pointer
    // is still down.
    then([&] { push_pointer(DisplayEvent::Kind::PointerDown, centre(end)); });
    then([&] {
        pressedFace = count_pixels(end, 0xA8A8A8, 4);
        push_pointer(DisplayEvent::Kind::PointerUp, POINT { 180, 200 });
    });
    pump_until_idle();
    EXPECT_GT(pressedFace, 50);
    // The release happened over the parent, outside the bar, and the button must still return to
    // its normal face.
    EXPECT_EQ(count_pixels(end, 0xA8A8A8, 4), 0);
    EXPECT_EQ(commands(), std::vector<WORD> {});
}

TEST_F(MenuBar, EnableButtonAnswersForExistingButtonsOnly)
{
    struct Case {
        int command;
        BOOL enable;
        LRESULT result;
        bool enabled_after;
    };
    // The rows act on one bar in turn, so order matters: the second and fourth repeat the state
    // set by the row before. For a command that is no button, TB_ISBUTTONENABLED answers 0, hence
    // false in the last two rows.
    const Case cases[] = {
        { IDM_SWITCH_TO, FALSE, 1, false },
        { IDM_SWITCH_TO, FALSE, 1, false }, // no change still answers 1
        { IDM_SWITCH_TO, TRUE, 1, true },
        { IDM_SWITCH_TO, TRUE, 1, true },
        { IDM_VIEW_MENU, TRUE, 1, true },
        { IDM_EXIT, FALSE, 0, false },      // a menu item, not a button
        { 12345, TRUE, 0, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.command << " enable " << c.enable);
        // TB_ENABLEBUTTON reads its flag from the low word of lParam, which is why the value is
        // packed with MAKELONG.
        EXPECT_EQ(SendMessageW(bar, TB_ENABLEBUTTON, c.command, MAKELONG(c.enable, 0)), c.result);
        EXPECT_EQ(SendMessageW(bar, TB_ISBUTTONENABLED, c.command, 0) != 0, c.enabled_after);
    }
    EXPECT_EQ(SendMessageW(nullptr, TB_ENABLEBUTTON, IDM_SWITCH_TO, 1), 0);
}

TEST_F(MenuBar, DisabledSwitchToButtonIsGreyAndSendsNothing)
{
    RECT switchTo = button(IDM_SWITCH_TO);
    SendMessageW(bar, TB_ENABLEBUTTON, IDM_SWITCH_TO, MAKELONG(FALSE, 0));
    then([&] { tap_button(IDM_SWITCH_TO); });
    pump_until_idle();
    EXPECT_EQ(commands(), std::vector<WORD> {});
    // The faded green differs from the pure one by 0x94, or 148, in its first byte. That is well
    // beyond 60, so a greyed arrow is not counted here.
    EXPECT_EQ(count_pixels(switchTo, kGreen, 60), 0) << "image not washed out";
    // Still there, faded towards the bar's face.
    EXPECT_GT(count_pixels(switchTo, kFadedGreen, 8), 10) << "image gone instead of greyed";
    // The End button beside it is untouched.
    EXPECT_GT(count_pixels(button(IDM_END_TASK), kRed, 0), 10);

    SendMessageW(bar, TB_ENABLEBUTTON, IDM_SWITCH_TO, MAKELONG(TRUE, 0));
    then([&] { tap_button(IDM_SWITCH_TO); });
    pump_until_idle();
    EXPECT_GT(count_pixels(switchTo, kGreen, 0), 10);
    // The log was not cleared after the first half, so a single command means that the tap on the
    // greyed button added nothing.
    EXPECT_EQ(commands(), std::vector<WORD> { IDM_SWITCH_TO });
}

TEST_F(MenuBar, OpeningAndUsingAMenuLeavesTheParentActive)
{
    then([&] { tap_button(IDM_TOOLS_MENU); });
    then([&] {
        // Checked while the popup is up, and again after everything has closed.
        EXPECT_EQ(GetActiveWindow(), parent);
        tap_item(2);
    });
    then([&] { tap_button(IDM_END_TASK); });
    pump_until_idle();
    EXPECT_EQ(GetActiveWindow(), parent);
    // Catches a brief loss of activation that was made good before the last check and would not
    // show in GetActiveWindow.
    EXPECT_TRUE(received(WM_ACTIVATE).empty());
    EXPECT_EQ(commands(), (std::vector<WORD> { IDM_EXIT, IDM_END_TASK }));
}

TEST_F(MenuBar, BadRecordOrMissingResourceCreatesNoBar)
{
    struct Case {
        const char* what;
        std::function<void(SHMENUBARINFO&)> spoil;
    };
    const Case cases[] = {
        { "missing menu bar", [](SHMENUBARINFO& r) { r.nToolBarId = 999; } },
        { "missing bitmap", [](SHMENUBARINFO& r) { r.nBmpId = 999; } },
        { "more images than the bitmap holds", [](SHMENUBARINFO& r) { r.cBmpImages = 3; } },
        { "wrong size", [](SHMENUBARINFO& r) { r.cbSize = sizeof(r) - 4; } },
        { "no parent", [](SHMENUBARINFO& r) { r.hwndParent = nullptr; } },
    };
    // The fixture's parent and bar already exist, so the count is compared with this starting
    // value and not with zero.
    size_t windows = own_top_levels().size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh record for each case means that one spoiled field alone is behind the failure.
        SHMENUBARINFO record = program_bar_info();
        c.spoil(record);
        EXPECT_FALSE(SHCreateMenuBar(&record));
        EXPECT_EQ(record.hwndMB, nullptr);
        // A creation that fails part of the way must not leave a window behind.
        EXPECT_EQ(own_top_levels().size(), windows);
    }
}

TEST_F(MenuBar, DestroyingTheBarTakesItsOpenPopupWithIt)
{
    HWND popup = nullptr;
    then([&] { tap_button(IDM_TOOLS_MENU); });
    then([&] {
        // The handle is kept, because tracked_popup() no longer gives it once the popup is gone.
        popup = tracked_popup();
        ASSERT_NE(popup, nullptr);
        // Destroys the bar while its menu is still being tracked, so the tracking has to end
        // without a choice or a key.
        EXPECT_TRUE(DestroyWindow(bar));
    });
    then([&] {
        EXPECT_FALSE(IsWindow(bar));
        EXPECT_FALSE(IsWindow(popup));
        EXPECT_EQ(tracked_popup(), nullptr);
    });
    pump_until_idle();
    EXPECT_EQ(commands(), std::vector<WORD> {});
    EXPECT_EQ(own_top_levels(), std::vector<HWND> { parent });
}

TEST_F(MenuBar, DestroyingTheParentTakesTheBar)
{
    DestroyWindow(parent);
    // Nobody destroys the bar directly here. TearDown counts on the same rule in the other tests.
    EXPECT_FALSE(IsWindow(bar));
}

// One client holding every window the table has room for leaves our own
// windows their share: the menus and message boxes still open.
TEST_F(MenuBar, MenusAndMessageBoxesStillOpenWhenAnotherProgramHoldsWindowsWithoutEnd)
{
    // Asks for as many foreign windows as the handle table has slots, so the popup and box opened
    // below need room that the other program could not take.
    place_window(PlacedWindow { u"Hoarder", u"Hoarded", true, 0, 400 }, HandleTable<Window>::kMaxSlots);
    int handed_out = 0;
    // A lambda without captures converts to the plain callback that EnumWindows wants, so the
    // counter travels through LPARAM. Returning TRUE keeps the walk going.
    auto count = [](HWND, LPARAM counted) -> BOOL {
        ++*reinterpret_cast<int*>(counted);
        return TRUE;
    };
    EnumWindows(count, reinterpret_cast<LPARAM>(&handed_out));
    // Guards the premise: with few foreign windows present, the menu and the box would open anyway
    // and the test would prove nothing.
    ASSERT_GT(handed_out, 60000) << "the walk handed out few of the other program's windows";

    HWND popup = nullptr;
    std::optional<ShownMessageBox> box;
    then([&] { tap_button(IDM_TOOLS_MENU); });
    then([&] {
        popup = tracked_popup();
        press_key(VK_ESCAPE);
    });
    then([&] { MessageBoxW(parent, u"Please select an application.", u"Veltrane", MB_OK); });
    then([&] {
        // Recorded before OK is pressed, as the box is gone by the time the pump ends. If no box
        // opened, the optional stays empty and the last check fails.
        box = open_box();
        press_ok();
    });
    pump_until_idle();
    EXPECT_NE(popup, nullptr) << "the Tools menu did not open";
    EXPECT_TRUE(box) << "the message box did not open";
}
