// Message boxes on the dialog machinery: what the owner (or, with no owner,
// the active window) sees while a box comes and goes, the ways to close it,
// boxes over boxes, and how the box looks.
#include "support/activation_log.h"
#include "testing/headless_testing.h"
#include "window/window.h"

#include <windows.h>

#include <gtest/gtest.h>

using namespace veltrane::platform;
using namespace veltrane::platform::testing;
using veltrane::tests::activation_log;
using veltrane::tests::create_logging_window;
using veltrane::tests::describe;
using veltrane::tests::Logged;

namespace {

class MessageBoxTest : public ::testing::Test {
protected:
    // The Enter, Escape and OK test calls this again by hand before each of its rows, so it has to
    // bring back a fresh platform and an empty-handed log at any point, not just once per test.
    void SetUp() override
    {
        reset_platform();
        veltrane::tests::restart_activation_log(true);
    }
};

// Gives null when no box is open, so a step can store the result at once and leave the check to
// the test body.
HWND open_box_window()
{
    std::optional<ShownMessageBox> box = open_box();
    return box ? box->window : nullptr;
}

} // namespace

TEST_F(MessageBoxTest, OwnedBoxDisablesTheOwnerAndGivesActivationBackOnOk)
{
    HWND main = create_logging_window();
    HWND box = nullptr;
    // Starts as the opposite of the expected value, so a step that did not run makes the test
    // fail.
    bool enabledInside = true;
    // Queued before the call below because MessageBoxW does not return until the box is closed;
    // the step runs on the box's own loop. The locals it captures by reference outlive it for the
    // same reason.
    then([&] {
        box = open_box_window();
        enabledInside = IsWindowEnabled(main);
        press_ok();
    });
    EXPECT_EQ(MessageBoxW(main, u"Please select a process.", u"Veltrane", MB_OK), IDOK);
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(enabledInside);
    EXPECT_FALSE(IsWindow(box));
    LPARAM boxParam = reinterpret_cast<LPARAM>(box);
    // The owner is disabled before it loses activation and enabled again before activation comes
    // back, since a disabled window could not take it. The whole log is compared, so an extra,
    // missing or reordered message fails as well.
    const std::vector<Logged> expected = {
        { main, WM_CANCELMODE, 0, 0 },
        { main, WM_KILLFOCUS, 0, 0 },
        { main, WM_ENABLE, FALSE, 0 },
        { main, WM_ACTIVATE, WA_INACTIVE, boxParam },
        { main, WM_ENABLE, TRUE, 0 },
        { main, WM_NCACTIVATE, TRUE, 0 },
        { main, WM_ACTIVATE, WA_ACTIVE, boxParam },
        { main, WM_SETFOCUS, 0, 0 },
    };
    EXPECT_EQ(activation_log(), expected) << describe(activation_log(), { { main, "main" }, { box, "box" } });
}

TEST_F(MessageBoxTest, UnownedBoxDeactivatesTheActiveWindowWithoutDisablingIt)
{
    HWND main = create_logging_window();
    HWND box = nullptr;
    bool enabledInside = false;
    then([&] {
        box = open_box_window();
        enabledInside = IsWindowEnabled(main);
        press_ok();
    });
    EXPECT_EQ(MessageBoxW(nullptr, u"Error getting first process", u"Veltrane", MB_OK), IDOK);
    EXPECT_TRUE(enabledInside);
    LPARAM boxParam = reinterpret_cast<LPARAM>(box);
    // Without an owner there is no WM_CANCELMODE and no WM_ENABLE, and the focus goes after
    // WM_ACTIVATE; with an owner WM_KILLFOCUS comes ahead of it.
    const std::vector<Logged> expected = {
        { main, WM_NCACTIVATE, FALSE, 0 },
        { main, WM_ACTIVATE, WA_INACTIVE, boxParam },
        { main, WM_KILLFOCUS, 0, 0 },
        { main, WM_NCACTIVATE, TRUE, 0 },
        { main, WM_ACTIVATE, WA_ACTIVE, boxParam },
        { main, WM_SETFOCUS, 0, 0 },
    };
    EXPECT_EQ(activation_log(), expected) << describe(activation_log(), { { main, "main" }, { box, "box" } });
    EXPECT_EQ(GetActiveWindow(), main);
}

TEST_F(MessageBoxTest, EnterEscapeAndTheOkButtonAllCloseTheBox)
{
    const struct {
        const char* how;
        std::function<void()> act;
    } cases[] = {
        { "Enter", [] { press_key(VK_RETURN); } },
        { "Escape", [] { press_key(VK_ESCAPE); } },
        { "OK button", [] { press_ok(); } },
        { "Enter after a switch to another program and back",
          [] {
              // Activation goes to a foreign window and back to our screen while the box is open;
              // Enter must still reach the box afterwards.
              headless().activate_window(place_window(PlacedWindow { u"Editor", u"Document", true, 0, 300 }));
              headless().activate_screen();
              press_key(VK_RETURN);
          } },
    };
    for (const auto& c : cases) {
        // GoogleTest runs SetUp once for the whole test, so each row resets the platform itself
        // and starts without windows or steps of the row before.
        SetUp();
        HWND main = create_logging_window();
        then([&] { c.act(); });
        EXPECT_EQ(MessageBoxW(main, u"Text", u"Caption", MB_OK), IDOK) << c.how;
        // No step left over shows that the box closed after the row's action was taken from the
        // queue.
        EXPECT_EQ(steps_left(), 0u) << c.how;
        EXPECT_FALSE(open_box().has_value()) << c.how;
        EXPECT_EQ(GetActiveWindow(), main) << c.how;
    }
}

TEST_F(MessageBoxTest, TapsOnTheOwnerDoNothingWhileTheBoxIsOpen)
{
    HWND main = create_logging_window();
    // A point near the lower left corner, away from the box centred around (180, 270), so the tap
    // is aimed at the owner. The next step then finds out whether the box survived it.
    then([] { tap(20, 520); });
    std::optional<ShownMessageBox> stillOpen;
    then([&] {
        stillOpen = open_box();
        press_ok();
    });
    MessageBoxW(main, u"Please select an application.", u"Veltrane", MB_OK);
    EXPECT_TRUE(stillOpen.has_value());
    for (const Logged& entry : activation_log())
        EXPECT_NE(entry.message, static_cast<UINT>(WM_LBUTTONDOWN)) << "the disabled owner got a tap";
}

TEST_F(MessageBoxTest, BoxOverABoxDisablesTheOuterBoxUntilItCloses)
{
    HWND main = create_logging_window();
    HWND outer = nullptr;
    HWND inner = nullptr;
    bool outerEnabledUnderInner = true;
    bool mainEnabledUnderInner = true;
    int innerResult = 0;
    // This step stays blocked in the inner MessageBoxW while the second step runs on the inner
    // loop. Once that one presses OK, control comes back here, and the outer box must be enabled,
    // active and the open one again.
    then([&] {
        outer = open_box_window();
        // The step runs on the outer box's loop; this box runs a loop inside it.
        innerResult = MessageBoxW(outer, u"Inner", u"Second", MB_OK);
        EXPECT_TRUE(IsWindowEnabled(outer));
        EXPECT_EQ(GetActiveWindow(), outer);
        EXPECT_EQ(open_box_window(), outer);
        press_ok();
    });
    // Queued before the outer box exists, yet it can rely on outer: the first step stores that
    // handle before it opens the inner box.
    then([&] {
        inner = open_box_window();
        outerEnabledUnderInner = IsWindowEnabled(outer);
        mainEnabledUnderInner = IsWindowEnabled(main);
        EXPECT_EQ(open_box()->caption, u"Second");
        press_ok();
    });
    EXPECT_EQ(MessageBoxW(main, u"Outer", u"First", MB_OK), IDOK);
    EXPECT_EQ(innerResult, IDOK);
    EXPECT_NE(inner, outer);
    EXPECT_FALSE(outerEnabledUnderInner);
    // The main window stays disabled because its own box, the outer one, is still open beneath the
    // inner.
    EXPECT_FALSE(mainEnabledUnderInner);
    EXPECT_TRUE(IsWindowEnabled(main));
    EXPECT_EQ(GetActiveWindow(), main);
    ASSERT_EQ(boxes_shown().size(), 2u);
    EXPECT_EQ(boxes_shown()[1].owner, outer);
}

TEST_F(MessageBoxTest, BoxIsACentredDialogWithItsCaptionTextAndOkButton)
{
    HWND main = create_logging_window();
    RECT rect {};
    WCHAR caption[64] {};
    WCHAR className[16] {};
    int textPixels = 0;
    WCHAR buttonText[8] {};
    // The window is gone once MessageBoxW returns, so position, texts and pixels are all read here
    // and checked afterwards.
    then([&] {
        std::optional<ShownMessageBox> box = open_box();
        ASSERT_TRUE(box.has_value());
        GetWindowRect(box->window, &rect);
        GetWindowTextW(box->window, caption, 64);
        GetClassNameW(box->window, className, 16);
        GetWindowTextW(box->ok_button, buttonText, 8);
        // Runs from below the caption bar to the top of the OK button, so neither the caption nor
        // the button's label counts as message text.
        RECT textArea { rect.left, rect.top + kCaptionHeight, rect.right, rect.bottom };
        RECT button;
        GetWindowRect(box->ok_button, &button);
        textArea.bottom = button.top;
        textPixels = count_pixels(textArea, RGB(0, 0, 0), 110);
        press_ok();
    });
    MessageBoxW(main, u"You cannot terminate the Desktop process", u"Veltrane", MB_OK);
    EXPECT_EQ(std::u16string(caption), u"Veltrane");
    // The class name Windows itself gives to dialog boxes.
    EXPECT_EQ(std::u16string(className), u"#32770");
    EXPECT_EQ(std::u16string(buttonText), u"OK");
    // The sum of both edges is twice the centre, so 360 means a centre at x = 180. An odd width
    // may miss by one: 201 pixels from 79 to 280 add up to 359.
    EXPECT_LE(std::abs((rect.left + rect.right) - 360), 1);
    EXPECT_LE(std::abs((rect.top + rect.bottom) - 540), 1);
    EXPECT_GT(textPixels, 30) << "the box shows no text";
    ASSERT_EQ(boxes_shown().size(), 1u);
    EXPECT_EQ(boxes_shown()[0].text, u"You cannot terminate the Desktop process");
    EXPECT_EQ(boxes_shown()[0].owner, main);
}
