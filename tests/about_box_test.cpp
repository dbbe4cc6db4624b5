// The About box: Ctrl+A opens it over the whole screen with its three
// controls, its done button closes it, and the program goes on as before.
#include "support/program_fixture.h"

#include "dialogs/modal.h"
#include "resource.h"
#include "tasklist.h"
#include "veltrane.h"
#include "window/window.h"

using namespace veltrane::platform;
using namespace veltrane::platform::testing;
using namespace veltrane::tests;

namespace {

// Scripts one foreign process with one titled window before the program starts, then drives the
// box through the steps given to run_program. A step that opens or closes the box is followed by
// another that looks at the result, because the program's message loop has to run in between. The
// helpers go from the open dialog to its controls and its done button, so the tests hold no
// handles of their own. The base SetUp must run before the processes and the window are scripted.
class AboutBox : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        script_processes({ { GetCurrentProcessId(), u"veltrane" }, { 10, u"mail.exe" } });
        place_window(PlacedWindow { u"Mail", u"Inbox", true, 0, 10 });
    }

    // Returns the last entry of the running modal dialogs, or null when there is none. The tests
    // therefore use the same call to find the box and to prove that it has closed.
    static HWND open_dialog()
    {
        std::vector<HWND> dialogs = running_modal_dialogs();
        return dialogs.empty() ? nullptr : dialogs.back();
    }

    // A copy of what a child window showed at one moment; it stays readable after the dialog is
    // gone.
    struct Control {
        std::u16string class_name;
        std::u16string text;
        LONG style;
        RECT rect;
    };
    // Walks the children in z-order, from GW_CHILD through GW_HWNDNEXT, and that order is what
    // gives the indexes 0, 1 and 2 their meaning in the tests. GetWindowRect yields screen
    // coordinates. A text longer than 127 units is cut to fit the buffer.
    static std::vector<Control> controls_of(HWND dialog)
    {
        std::vector<Control> controls;
        for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
            WCHAR className[64] = {};
            WCHAR text[128] = {};
            GetClassNameW(child, className, 64);
            GetWindowTextW(child, text, 128);
            RECT rect;
            GetWindowRect(child, &rect);
            controls.push_back(Control { className, text, GetWindowLongW(child, GWL_STYLE), rect });
        }
        return controls;
    }
    // Taps the middle of the done button: edges at 330 and 350 give x = 340. The ASSERT macros
    // return from this helper only, so the calling step carries on after a failure here.
    static void press_done(HWND dialog)
    {
        Window* window = find_window(dialog);
        ASSERT_TRUE(window);
        std::optional<RECT> done = caption_button_rect(*window);
        ASSERT_TRUE(done) << "the About box has no done button";
        tap((done->left + done->right) / 2, (done->top + done->bottom) / 2);
    }
};

TEST_F(AboutBox, CtrlAShowsTheBoxOverTheWholeScreenWithItsThreeControls)
{
    // Set only once a dialog has been found. The check after the run then also fails if the second
    // step was never reached.
    bool shown = false;
    run_program({
        [] {
            // Keystrokes go to the focused window, and the accelerators act only for those
            // addressed to the main window, so the focus must be set before the key is pressed.
            SetFocus(g_hMainWindow);
            press_key('A', Modifier::Control);
        },
        [&] {
            HWND dialog = open_dialog();
            ASSERT_TRUE(dialog) << "Ctrl+A did not open a modal box";
            shown = true;
            WCHAR caption[64];
            GetWindowTextW(dialog, caption, 64);
            EXPECT_EQ(std::u16string(caption), u"About vlt");
            RECT rect;
            GetWindowRect(dialog, &rect);
            EXPECT_EQ(rect.left, 0);
            EXPECT_EQ(rect.top, 0);
            EXPECT_EQ(rect.right, 360);
            EXPECT_EQ(rect.bottom, 540);
            // A modal dialog disables its owner while it runs; the next step checks that closing
            // it enables the owner again.
            EXPECT_FALSE(IsWindowEnabled(g_hMainWindow)) << "the box is modal";

            std::vector<Control> controls = controls_of(dialog);
            ASSERT_EQ(controls.size(), 3u);
            for (const Control& control : controls)
                EXPECT_TRUE(equal_ignoring_case(control.class_name, u"STATIC"));
            // The style also carries general window bits such as WS_CHILD, so the static control's
            // type has to be masked out before it is compared.
            EXPECT_EQ(controls[0].style & SS_TYPEMASK, SS_ICON);
            EXPECT_EQ(controls[1].text, u"vlt Version 1.1");
            EXPECT_FALSE(controls[2].text.empty());
            // The icon is drawn, and the texts are.
            RECT icon = controls[0].rect;
            // Some pixels must match white and some must not. In a 32 by 32 rectangle of 1024
            // pixels, any count from 1 to 1023 passes, while a blank white area or one without
            // white fails.
            EXPECT_GT(count_pixels(icon, 0xFFFFFF, 30), 0);
            EXPECT_LT(count_pixels(icon, 0xFFFFFF, 30), (icon.right - icon.left) * (icon.bottom - icon.top));
            EXPECT_GT(count_pixels(controls[1].rect, 0x000000, 100), 10);
            EXPECT_GT(count_pixels(controls[2].rect, 0x000000, 100), 10);
            press_done(dialog);
        },
        [] {
            EXPECT_FALSE(open_dialog());
            EXPECT_TRUE(IsWindowEnabled(g_hMainWindow));
            EXPECT_EQ(GetActiveWindow(), g_hMainWindow);
        },
    });
    EXPECT_TRUE(shown);
}

TEST_F(AboutBox, OtherCommandsLeaveItOpenAndAreNotHandled)
{
    run_program({
        [] { SendMessageW(g_hMainWindow, WM_COMMAND, MAKEWPARAM(IDM_ABOUT, 0), 0); },
        [] {
            HWND dialog = open_dialog();
            ASSERT_TRUE(dialog);
            // The procedure is called directly because its return value is what counts: FALSE
            // tells the dialog manager that the message was not handled. The step after this one
            // checks that the box is still open.
            EXPECT_FALSE(AboutDialogProc(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0));
            EXPECT_FALSE(AboutDialogProc(dialog, WM_COMMAND, MAKEWPARAM(IDM_ABOUT, 0), 0));
            EXPECT_FALSE(AboutDialogProc(dialog, WM_USER, 0, 0));
        },
        [] {
            HWND dialog = open_dialog();
            ASSERT_TRUE(dialog) << "a command other than OK closed the box";
            PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
        },
        [] { EXPECT_FALSE(open_dialog()); },
    });
}

TEST_F(AboutBox, EndsWithResultOne)
{
    INT_PTR result = 0;
    run_program({
        [&] {
            HRSRC found = FindResourceW(g_hInstance, MAKEINTRESOURCE(IDD_ABOUT), RT_DIALOG);
            // DialogBoxIndirectParamW returns only after the dialog has ended, so the press has to
            // be queued before the call. Queued after it, nothing would close the box.
            then([] { press_done(open_dialog()); });
            result = DialogBoxIndirectParamW(g_hInstance, static_cast<LPCDLGTEMPLATEW>(LoadResource(g_hInstance, found)),
                                             g_hMainWindow, AboutDialogProc, 0);
        },
    });
    EXPECT_EQ(result, 1);
}

TEST_F(AboutBox, BoxChangesNothingButActivationReReadsTheList)
{
    std::unique_ptr<MessageLog> log;
    run_program({
        [] { PostMessageW(g_hMainWindow, WM_COMMAND, MAKEWPARAM(IDM_VIEW_PROCESSES, 0), 0); },
        [&] {
            // The log starts after the switch to the process view, so it holds only what the box
            // causes. It is created inside the step because the main window does not exist before
            // the program runs.
            log = std::make_unique<MessageLog>(g_hMainWindow);
            SendMessageW(g_hMainWindow, WM_COMMAND, MAKEWPARAM(IDM_ABOUT, 0), 0);
        },
        [&] {
            EXPECT_TRUE(log->contains(WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0)));
            // What the list shows now is a fresh read, as the activation asked.
            place_window(PlacedWindow { u"Late", u"Late", true, 0, 10 });
            // A third process appears while the box is open. Only a new process walk can bring
            // late.exe into the list, so its row proves the re-read.
            script_processes({ { GetCurrentProcessId(), u"veltrane" }, { 10, u"mail.exe" }, { 11, u"late.exe" } });
            PostMessageW(open_dialog(), WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
        },
        [&] {
            EXPECT_TRUE(log->contains(WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0)));
            EXPECT_EQ(g_viewMode, static_cast<ViewMode>(VIEW_PROCESSES));
            EXPECT_EQ(header_text(), u"Process");
            // The rows come back in alphabetical order, not in the scripted order, because the
            // list has LVS_SORTASCENDING. The window titled Late is absent since this view lists
            // executable names.
            EXPECT_EQ(row_texts(), (std::vector<std::u16string> { u"late.exe", u"mail.exe", u"veltrane" }));
        },
    });
}

} // namespace
