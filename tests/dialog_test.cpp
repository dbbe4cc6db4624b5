// Dialogs from templates: what the owner sees around a modal dialog, how it
// ends (EndDialog, the caption's OK, Enter), the dialog procedure's defaults,
// clean failure for controls of unknown classes or bad templates, the
// shell's full-screen sizing, and the static controls' icon and text.
#include "resource.h"

#include "gdi/gdi_objects.h"
#include "gdi/text_drawing.h"
#include "resources/module.h"
#include "support/activation_log.h"
#include "support/dialog_template_builder.h"
#include "testing/headless_testing.h"
#include "window/window.h"

#include <aygshell.h>
#include <windows.h>

#include <gtest/gtest.h>

using namespace veltrane::platform;
using namespace veltrane::platform::testing;
using veltrane::tests::activation_log;
using veltrane::tests::create_logging_window;
using veltrane::tests::describe;
using veltrane::tests::log_dialog;
using veltrane::tests::Logged;
using veltrane::tests::restart_activation_log;
using veltrane::tests::TemplateBuilder;

namespace {

// Runs dialogs on the headless platform and checks their results, their messages and the pixels
// they show. A modal call returns only once its dialog has ended, so a test first queues steps
// with then() and calls run_dialog afterwards; the steps run while the dialog is up, and one of
// them, or the input it sends, has to end it. The steps reach the dialog through g_dialog, which
// test_dialog_proc fills in. SetUp clears that shared state and restarts the message log that
// several tests compare.
constexpr int kTextId = 100;
constexpr UINT kAskResult = WM_USER + 1;

// Set only by WM_INITDIALOG, so it is still null after a dialog that failed to be created. It
// keeps the old handle value once the dialog is gone, which lets tests check that the window no
// longer exists.
HWND g_dialog = nullptr;       // the dialog the test procedure last initialised
HWND g_first_tab_stop = nullptr; // what its WM_INITDIALOG named
bool g_end_on_cancel = true;   // whether IDCANCEL ends the test dialog

// Ends on IDOK with 1 and on IDCANCEL with 2; answers kAskResult through DWLP_MSGRESULT.
INT_PTR CALLBACK test_dialog_proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SETFONT:
        // Its first message: what it is sent from here on is logged.
        log_dialog(dialog);
        return FALSE;
    case WM_INITDIALOG:
        g_dialog = dialog;
        g_first_tab_stop = reinterpret_cast<HWND>(wParam);
        // TRUE leaves the focus to the dialog manager, which gives it to the control named in
        // wParam.
        return TRUE;
    case WM_DESTROY:
        return FALSE;
    case WM_COMMAND:
        // With g_end_on_cancel false, IDCANCEL still counts as handled but the dialog stays open.
        if (LOWORD(wParam) == IDOK)
            EndDialog(dialog, 1);
        else if (LOWORD(wParam) == IDCANCEL && g_end_on_cancel)
            EndDialog(dialog, 2);
        return TRUE;
    case kAskResult:
        // A dialog procedure's return value only says whether it handled the message. The answer
        // for the sender goes in DWLP_MSGRESULT, so SendMessageW returns 42 here and not TRUE.
        SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 42);
        return TRUE;
    default:
        return FALSE;
    }
}

// 120 × 60 units at the top of the screen, with a text, an OK button and
// whatever extra item is asked for.
std::vector<BYTE> test_template(DWORD exStyle = 0, std::function<void(TemplateBuilder&)> extraItem = {})
{
    TemplateBuilder builder;
    builder.header(WS_POPUP | WS_CAPTION | DS_SETFONT, exStyle, extraItem ? 3 : 2, 0, 0, 120, 60)
        .none()
        .none()
        .string(u"Test dialog")
        .font(8, u"System");
    builder.item(WS_CHILD | WS_VISIBLE | SS_LEFT, 0, 5, 5, 100, 10, kTextId).ordinal(0x0082).string(u"Hello").no_data();
    builder.item(WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 40, 35, 40, 14, IDOK)
        .ordinal(0x0080)
        .string(u"OK")
        .no_data();
    if (extraItem)
        extraItem(builder);
    return builder.bytes();
}

// Returns what EndDialog was given, or -1 if the dialog could not be created. A template passed as
// a temporary lives until the call returns, so it outlasts the whole modal run.
INT_PTR run_dialog(const std::vector<BYTE>& bytes, HWND owner, DLGPROC procedure = test_dialog_proc, LPARAM parameter = 0)
{
    return DialogBoxIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(bytes.data()), owner, procedure, parameter);
}

LPCDLGTEMPLATEW about_template()
{
    HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(IDD_ABOUT), RT_DIALOG);
    return static_cast<LPCDLGTEMPLATEW>(LockResource(LoadResource(nullptr, found)));
}

POINT centre(const RECT& rect) { return POINT { (rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2 }; }

RECT screen_rect_of(HWND window)
{
    RECT rect;
    GetWindowRect(window, &rect);
    return rect;
}

// Taps the OK button the window core draws in the dialog's caption.
void tap_caption_ok()
{
    // Both lookups are dereferenced unchecked, so g_dialog must be a live window whose caption has
    // a button.
    POINT point = centre(*caption_button_rect(*find_window(g_dialog)));
    tap(point.x, point.y);
}

int dark_pixels(const RECT& area) { return count_pixels(area, RGB(0, 0, 0), 110); }

class DialogTest : public ::testing::Test {
protected:
    // Tests that loop over cases also call this by hand, so that each case starts with a fresh
    // platform, no remembered dialog and an empty log.
    void SetUp() override
    {
        reset_platform();
        g_dialog = nullptr;
        g_first_tab_stop = nullptr;
        g_end_on_cancel = true;
        restart_activation_log(true);
    }
};

} // namespace

TEST_F(DialogTest, OwnerIsDisabledBeforeTheDialogAndReactivatedWhenItEnds)
{
    HWND owner = create_logging_window();
    std::vector<BYTE> bytes = test_template();
    // Starts as the wrong answer, so the test fails if the step below never runs.
    bool ownerEnabledInside = true;
    then([&] {
        ownerEnabledInside = IsWindowEnabled(owner);
        EXPECT_EQ(GetActiveWindow(), g_dialog);
        EXPECT_EQ(GetParent(g_dialog), owner);
        EndDialog(g_dialog, 7);
    });
    // The parameter 0x1234 must come back as the lParam of WM_INITDIALOG in the log below.
    INT_PTR result = run_dialog(bytes, owner, test_dialog_proc, 0x1234);

    EXPECT_EQ(result, 7);
    EXPECT_FALSE(ownerEnabledInside);
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_FALSE(IsWindow(g_dialog));
    EXPECT_EQ(GetActiveWindow(), owner);
    HWND dialog = g_dialog;
    LPARAM dialogParam = reinterpret_cast<LPARAM>(dialog);
    // The order matters at both ends. The owner is disabled before the dialog gets its first
    // message, and it is enabled and active again before the dialog's WM_DESTROY. Were the dialog
    // destroyed while its owner was still disabled, the activation could not go back to the owner.
    const std::vector<Logged> expected = {
        { owner, WM_CANCELMODE, 0, 0 },
        { owner, WM_KILLFOCUS, 0, 0 },
        { owner, WM_ENABLE, FALSE, 0 },
        { dialog, WM_SETFONT, 0, 0 },
        { dialog, WM_INITDIALOG, 0, 0x1234 },
        { owner, WM_ACTIVATE, WA_INACTIVE, dialogParam },
        { owner, WM_ENABLE, TRUE, 0 },
        { owner, WM_NCACTIVATE, TRUE, 0 },
        { owner, WM_ACTIVATE, WA_ACTIVE, dialogParam },
        { owner, WM_SETFOCUS, 0, 0 },
        { dialog, WM_DESTROY, 0, 0 },
    };
    EXPECT_EQ(activation_log(), expected) << describe(activation_log(), { { owner, "owner" }, { dialog, "dialog" } });
}

TEST_F(DialogTest, InitDialogNamesTheFirstTabStopAndItGetsTheKeyboard)
{
    HWND owner = create_logging_window();
    HWND focused = nullptr;
    HWND button = nullptr;
    then([&] {
        focused = GetFocus();
        button = GetDlgItem(g_dialog, IDOK);
        // The text item comes first in the template but has no WS_TABSTOP, so the first tab stop
        // is the OK button.
        EXPECT_EQ(g_first_tab_stop, button);
        EndDialog(g_dialog, 1);
    });
    run_dialog(test_template(), owner);
    // Without this check, a missing button and no focus would both be null and compare equal.
    EXPECT_NE(button, nullptr);
    EXPECT_EQ(focused, button);
}

TEST_F(DialogTest, TapsOnTheOwnerDoNothingWhileTheDialogRuns)
{
    HWND owner = create_logging_window();
    // The dialog is 60 units high and sits at the top of the screen, so this point lies below it,
    // over the owner.
    then([] { tap(180, 500); });
    then([&] {
        EXPECT_EQ(GetActiveWindow(), g_dialog);
        EndDialog(g_dialog, 3);
    });
    EXPECT_EQ(run_dialog(test_template(), owner), 3);
    for (const Logged& entry : activation_log())
        EXPECT_NE(entry.message, static_cast<UINT>(WM_LBUTTONDOWN)) << "the disabled owner got a tap";
}

TEST_F(DialogTest, CaptionOkEnterAndEscapeEndTheDialog)
{
    // The expected results come from test_dialog_proc: 1 means that IDOK arrived and 2 that
    // IDCANCEL did. Each way of closing must therefore turn into the right command, not just make
    // the dialog vanish.
    const struct {
        const char* how;
        std::function<void()> act;
        INT_PTR result;
    } cases[] = {
        { "caption OK", tap_caption_ok, 1 },
        { "Enter", [] { press_key(VK_RETURN); }, 1 },
        { "Escape", [] { press_key(VK_ESCAPE); }, 2 },
        { "the OK button", [] { tap_window(GetDlgItem(g_dialog, IDOK)); }, 1 },
    };
    for (const auto& c : cases) {
        SetUp();
        HWND owner = create_logging_window();
        then([&] {
            // Checked first because tap_caption_ok dereferences this rectangle. The button comes
            // from the WS_EX_CAPTIONOKBTN style passed to the template below.
            ASSERT_TRUE(caption_button_rect(*find_window(g_dialog)).has_value());
            c.act();
        });
        EXPECT_EQ(run_dialog(test_template(WS_EX_CAPTIONOKBTN), owner), c.result) << c.how;
        EXPECT_EQ(steps_left(), 0u) << c.how;
        EXPECT_TRUE(IsWindowEnabled(owner)) << c.how;
        EXPECT_EQ(GetActiveWindow(), owner) << c.how;
    }
}

TEST_F(DialogTest, UnhandledCloseBecomesCancelAndDwlpMsgResultAnswers)
{
    HWND owner = create_logging_window();
    // The procedure now swallows IDCANCEL, so the dialog outlives WM_CLOSE and the second step can
    // still look at it before ending it with 5.
    g_end_on_cancel = false;
    LRESULT answer = 0;
    then([&] {
        answer = SendMessageW(g_dialog, kAskResult, 0, 0);
        SendMessageW(g_dialog, WM_CLOSE, 0, 0);
    });
    bool stillOpen = false;
    then([&] {
        stillOpen = IsWindowVisible(g_dialog);
        EndDialog(g_dialog, 5);
    });
    EXPECT_EQ(run_dialog(test_template(), owner), 5);
    EXPECT_EQ(answer, 42);
    EXPECT_TRUE(stillOpen) << "closing a dialog whose procedure does not end it left it open";
    // The dialog staying open does not show that the close was noticed. The log has to hold the
    // WM_COMMAND with IDCANCEL that WM_CLOSE was turned into.
    bool cancelled = false;
    for (const Logged& entry : activation_log())
        cancelled = cancelled || (entry.message == WM_COMMAND && entry.wParam == IDCANCEL);
    EXPECT_TRUE(cancelled);
}

TEST_F(DialogTest, ControlOfAnUnregisteredClassFailsTheDialogCleanly)
{
    const struct {
        const char* name;
        std::function<void(TemplateBuilder&)> addClass;
    } cases[] = {
        { "edit", [](TemplateBuilder& b) { b.ordinal(0x0081); } },
        { "listbox", [](TemplateBuilder& b) { b.ordinal(0x0083); } },
        { "scrollbar", [](TemplateBuilder& b) { b.ordinal(0x0084); } },
        { "combobox", [](TemplateBuilder& b) { b.ordinal(0x0085); } },
        { "unknown ordinal", [](TemplateBuilder& b) { b.ordinal(0x0099); } },
        { "unknown name", [](TemplateBuilder& b) { b.string(u"NoSuchClass"); } },
    };
    for (const auto& c : cases) {
        SetUp();
        HWND owner = create_logging_window();
        // The builder needs an item's parts in order: the fixed fields, the class, the title, the
        // creation data. The case supplies only the class, in between the others.
        std::vector<BYTE> bytes = test_template(0, [&](TemplateBuilder& b) {
            b.item(WS_CHILD | WS_VISIBLE, 0, 5, 20, 50, 10, 200);
            c.addClass(b);
            b.string(u"").no_data();
        });
        // Cleared so that an error left by an earlier call or case cannot pass for this one's.
        SetLastError(0);
        EXPECT_EQ(run_dialog(bytes, owner), -1) << c.name;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS)) << c.name;
        EXPECT_EQ(g_dialog, nullptr) << c.name << ": WM_INITDIALOG came";
        EXPECT_TRUE(IsWindowEnabled(owner)) << c.name;
        // The bad item is the third, after two valid controls. Whatever was built before the
        // failure has to be gone, leaving the owner as the only top-level window.
        EXPECT_EQ(own_top_levels(), std::vector<HWND> { owner }) << c.name << ": a window was left behind";
    }
}

TEST_F(DialogTest, TruncatedResourceTemplateFailsWithInvalidData)
{
    HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(IDD_ABOUT), RT_DIALOG);
    auto* about = static_cast<const BYTE*>(LockResource(LoadResource(nullptr, found)));
    std::vector<BYTE> whole(about, about + SizeofResource(nullptr, found));
    HWND owner = create_logging_window();
    // Cuts inside the caption, the font face, the second item's text and the last WORD.
    for (size_t length : { size_t(30), size_t(50), size_t(120), whole.size() - 1 }) {
        std::vector<BYTE> cut(whole.begin(), whole.begin() + static_cast<long>(length));
        // A resource after it, so that reading on past the cut would find bytes.
        veltrane::tests::ResBuilder res;
        // Type 5 is RT_DIALOG, so the cut template is found below as dialog 1. The whole template
        // follows it as a resource of another type.
        res.add(5, 1, cut).add(10, 2, whole);
        auto made = add_module(Bytes(res.bytes().data(), res.bytes().size()));
        ASSERT_TRUE(made.has_value());
        HMODULE module = *made;
        HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(1), RT_DIALOG);
        // DialogBoxIndirectParamW gets a pointer and no length, so the end of the template has to
        // come from the resource it lies in. This makes sure that the module records the cut
        // length.
        ASSERT_EQ(SizeofResource(module, resource), length);
        auto* loaded = static_cast<LPCDLGTEMPLATEW>(LockResource(LoadResource(module, resource)));
        SetLastError(0);
        EXPECT_EQ(DialogBoxIndirectParamW(module, loaded, owner, test_dialog_proc, 0), -1) << "cut at " << length;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA)) << "cut at " << length;
        EXPECT_TRUE(IsWindowEnabled(owner));
        // The module was made from a view of the bytes in res, so it is removed before res goes
        // out of scope at the end of this pass.
        remove_module(module);
    }
    EXPECT_EQ(g_dialog, nullptr);
}

TEST_F(DialogTest, ShellSizesTheDialogToTheScreenAndGivesItTheDoneButton)
{
    // The second case ends at 515 where the full-screen one ends at 540, so plain SHIDIF_SIZEDLG
    // leaves the bottom 25 rows free. The third asks for no sizing and must only add the button.
    const struct {
        DWORD flags;
        RECT rect; // (0,0,0,0): left as the template made it
        bool done_button;
    } cases[] = {
        { SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_SIPDOWN, { 0, 0, 360, 540 }, true },
        { SHIDIF_SIZEDLG, { 0, 0, 360, 515 }, false },
        { SHIDIF_DONEBUTTON, { 0, 0, 0, 0 }, true },
    };
    for (const auto& c : cases) {
        SetUp();
        HWND owner = create_logging_window();
        RECT before {};
        RECT after {};
        bool hasButton = false;
        BOOL answered = FALSE;
        then([&] {
            // Measured before SHInitDialog, because a case with an empty rectangle expects exactly
            // this position and size afterwards.
            before = screen_rect_of(g_dialog);
            SHINITDLGINFO info { SHIDIM_FLAGS, g_dialog, c.flags };
            answered = SHInitDialog(&info);
            after = screen_rect_of(g_dialog);
            hasButton = caption_button_rect(*find_window(g_dialog)).has_value();
            EndDialog(g_dialog, 1);
        });
        run_dialog(test_template(), owner);
        EXPECT_TRUE(answered) << c.flags;
        RECT expected = IsRectEmpty(&c.rect) ? before : c.rect;
        EXPECT_TRUE(EqualRect(&after, &expected)) << c.flags << ": " << after.left << "," << after.top << "," << after.right
                                                  << "," << after.bottom;
        EXPECT_EQ(hasButton, c.done_button) << c.flags;
    }
    // A null window and a null structure are both refused with FALSE.
    SHINITDLGINFO noWindow { SHIDIM_FLAGS, nullptr, SHIDIF_SIZEDLGFULLSCREEN };
    EXPECT_FALSE(SHInitDialog(&noWindow));
    EXPECT_FALSE(SHInitDialog(nullptr));
}

TEST_F(DialogTest, ShellsDoneButtonEndsTheDialogWithOk)
{
    HWND owner = create_logging_window();
    // The template has no caption button of its own, so this step must come first: the tap in the
    // next step needs the button that SHIDIF_DONEBUTTON adds. The result of 1 shows that the tap
    // arrived as IDOK.
    then([] {
        SHINITDLGINFO info { SHIDIM_FLAGS, g_dialog, SHIDIF_DONEBUTTON };
        SHInitDialog(&info);
    });
    then(tap_caption_ok);
    EXPECT_EQ(run_dialog(test_template(), owner), 1);
    EXPECT_EQ(steps_left(), 0u);
}

TEST_F(DialogTest, AboutDialogIsSizedInUnitsOfItsFontAndShowsItsIconAndTexts)
{
    HWND owner = create_logging_window();
    RECT window {};
    RECT client {};
    RECT icon {};
    RECT version {};
    HICON shownIcon = nullptr;
    int iconPixels = 0;
    int rightOfImage = -1;
    int versionPixels = 0;
    SIZE units {};
    // Everything is measured inside the step, since the dialog and its controls no longer exist
    // once the modal call returns.
    then([&] {
        window = screen_rect_of(g_dialog);
        GetClientRect(g_dialog, &client);
        // A dialog unit is a quarter of the font's base width and an eighth of its base height, so
        // mapping 4 by 8 units gives those two base sizes in pixels.
        RECT mapped { 0, 0, 4, 8 };
        MapDialogRect(g_dialog, &mapped);
        units = SIZE { mapped.right, mapped.bottom };
        // The About items all share the id 0xFFFF, so GetDlgItem could not tell them apart. They
        // are reached in template order instead: the icon first, then the version line.
        HWND iconControl = GetWindow(g_dialog, GW_CHILD);
        HWND versionControl = GetWindow(iconControl, GW_HWNDNEXT);
        icon = screen_rect_of(iconControl);
        version = screen_rect_of(versionControl);
        shownIcon = reinterpret_cast<HICON>(SendMessageW(iconControl, STM_GETICON, 0, 0));
        iconPixels = count_pixels(RECT { icon.left, icon.top, icon.left + 32, icon.top + 32 }, RGB(255, 255, 255), 8);
        // Turns the count of white background pixels into a count of icon pixels: 700 white ones
        // out of 1024 would leave 324.
        iconPixels = 32 * 32 - iconPixels;
        // Drawn at its natural 32 × 32: nothing but background to its right.
        if (icon.right > icon.left + 32)
            rightOfImage = 32 * (icon.right - icon.left - 32) - count_pixels(RECT { icon.left + 32, icon.top, icon.right, icon.top + 32 }, RGB(255, 255, 255), 8);
        versionPixels = dark_pixels(version);
        EndDialog(g_dialog, 1);
    });
    DialogBoxIndirectParamW(nullptr, about_template(), owner, test_dialog_proc, 0);

    // "System" 8 is a real font whose units size the dialog.
    ASSERT_GT(units.cx, 3);
    ASSERT_GT(units.cy, 7);
    // Units become pixels with rounding to the nearest: for a base height of 13, 57 units give
    // (741 + 4) / 8 = 93, where plain division would give 92.
    EXPECT_EQ(client.right, (140 * units.cx + 2) / 4);
    EXPECT_EQ(client.bottom, (57 * units.cy + 4) / 8);
    // The window adds a one-pixel border on each side of the client area, and in height the
    // caption as well.
    EXPECT_EQ(window.right - window.left, client.right + 2);
    EXPECT_EQ(window.bottom - window.top, client.bottom + 2 + kCaptionHeight);
    // The icon item is 20 units wide, so base widths from 6 to 8 pixels give 30 to 40 pixels here.
    EXPECT_GE(icon.right - icon.left, 30);
    EXPECT_LE(icon.right - icon.left, 40);
    EXPECT_NE(shownIcon, nullptr);
    EXPECT_GT(iconPixels, 200) << "the icon control shows no icon";
    EXPECT_LE(rightOfImage, 0) << "the icon was stretched past its natural size";
    EXPECT_GT(versionPixels, 10) << "the version line shows no text";
}

TEST_F(DialogTest, TextStaticsDrawMnemonicsUnlessNoPrefixAndRepaintOnNewText)
{
    // Returns a function that adds one static item. It keeps only a view of the text, which is
    // enough for the string literals used here.
    auto text_item = [](DWORD style, short y, WORD id, std::u16string_view text) {
        return [=](TemplateBuilder& b) { b.item(WS_CHILD | WS_VISIBLE | style, 0, 5, y, 100, 10, id).ordinal(0x0082).string(text).no_data(); };
    };
    HWND owner = create_logging_window();
    TemplateBuilder builder;
    builder.header(WS_POPUP | WS_CAPTION | DS_SETFONT, 0, 3, 0, 0, 120, 60).none().none().string(u"Texts").font(8, u"System");
    // Eight ampersands are drawn as four here and as eight in the SS_NOPREFIX item below, so the
    // two lines differ only in how they treat the prefix.
    text_item(SS_LEFT, 5, 101, u"&&&&&&&&")(builder);
    text_item(SS_LEFT | SS_NOPREFIX, 20, 102, u"&&&&&&&&")(builder);
    text_item(SS_CENTER, 35, 103, u"")(builder);
    std::vector<BYTE> bytes = builder.bytes();
    int prefixed = 0;
    int literal = 0;
    int emptyBefore = -1;
    int filledAfter = 0;
    WCHAR readBack[32] {};
    then([&] {
        prefixed = dark_pixels(screen_rect_of(GetDlgItem(g_dialog, 101)));
        literal = dark_pixels(screen_rect_of(GetDlgItem(g_dialog, 102)));
        emptyBefore = dark_pixels(screen_rect_of(GetDlgItem(g_dialog, 103)));
        // The text changes in this step and the pixels are counted in the next, which gives the
        // control the chance to repaint in between.
        SetDlgItemTextW(g_dialog, 103, u"New text");
    });
    then([&] {
        filledAfter = dark_pixels(screen_rect_of(GetDlgItem(g_dialog, 103)));
        GetDlgItemTextW(g_dialog, 103, readBack, 32);
        EndDialog(g_dialog, 1);
    });
    run_dialog(bytes, owner);
    EXPECT_GT(prefixed, 10);
    // "&&" is one ampersand unless SS_NOPREFIX, so the literal line shows twice as many.
    EXPECT_GT(literal, prefixed + prefixed / 2);
    EXPECT_EQ(emptyBefore, 0);
    EXPECT_GT(filledAfter, 10) << "the static did not repaint its new text";
    EXPECT_EQ(std::u16string(readBack), u"New text");
}

TEST_F(DialogTest, ModelessDialogShowsOnlyWhenItsTemplateSaysVisible)
{
    HWND owner = create_logging_window();
    std::vector<BYTE> hidden = test_template();
    // Unlike the modal call, this returns at once with the dialog's handle and leaves the owner
    // enabled.
    HWND dialog = CreateDialogIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(hidden.data()), owner, test_dialog_proc, 0);
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(IsWindowVisible(dialog));
    EXPECT_TRUE(IsWindowEnabled(owner));
    DestroyWindow(dialog);

    std::vector<BYTE> visible = test_template();
    // The style is the template's first DWORD and is stored low byte first, so byte 3 holds its
    // top eight bits, and 0x10 there is 0x10000000 in the whole value.
    visible[3] |= 0x10; // WS_VISIBLE in the style's high byte
    dialog = CreateDialogIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(visible.data()), owner, test_dialog_proc, 0);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(IsWindowVisible(dialog));
    EXPECT_EQ(GetActiveWindow(), dialog);
    // For a modeless dialog EndDialog does not destroy the window, so the handle stays valid and
    // DestroyWindow is still needed.
    EXPECT_TRUE(EndDialog(dialog, 1));
    EXPECT_FALSE(IsWindowVisible(dialog)) << "EndDialog hides a modeless dialog";
    EXPECT_TRUE(IsWindow(dialog));
    DestroyWindow(dialog);
}
