// The window system where the program relies on it: message orders around
// creation, activation and closing, coalesced painting, the window walk and
// the queries of other programs' windows.
#include "base/handle_table.h"
#include "base/text.h"
#include "testing/headless_testing.h"
#include "window/window.h"

#include <commctrl.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

using namespace veltrane::platform;
using namespace veltrane::platform::testing;

namespace {

// Runs the window layer on a headless display and checks what it tells windows and callers. Each
// fixture test starts from a reset platform and a registered class whose procedure counts WM_PAINT
// in g_paints and leaves the rest to the default procedure. A MessageLog is opened just before the
// action of interest, so that it records only what that action sends. Other programs' windows are
// put on the display with place_window(). Steps that need the message loop are queued with then()
// and run by pump_until_idle(); without that call their expectations would never be checked.
int g_paints = 0;

LRESULT CALLBACK recording_proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_PAINT)
        ++g_paints;
    // WM_PAINT is passed on as well: the default handling validates the window, and without it the
    // same area would stay invalid and be painted again.
    return DefWindowProcW(window, message, wParam, lParam);
}

class WindowSystem : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The reset comes before the class is registered, so each test begins with no windows or
        // state from the one before.
        reset_platform();
        g_paints = 0;
        WNDCLASSW windowClass {};
        windowClass.lpfnWndProc = recording_proc;
        windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        windowClass.lpszClassName = u"Probe";
        RegisterClassW(&windowClass);
    }
    void TearDown() override { reset_platform(); }

    // The default style makes a visible top-level window, which is activated as it is created; a
    // style of 0 makes a hidden one that leaves activation alone. Returns null when the window
    // cannot be made, which the full-table test relies on.
    static HWND make(const char16_t* title, DWORD style = WS_VISIBLE, HWND parent = nullptr)
    {
        return CreateWindowExW(0, u"Probe", title, style, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                               parent, nullptr, nullptr, nullptr);
    }
};

// Drops painting messages and font queries, so that an expected order does not depend on when a
// window happens to be drawn.
std::vector<UINT> without_paint(const MessageLog& log)
{
    return log.numbers({ WM_PAINT, WM_ERASEBKGND, WM_NCPAINT, WM_GETFONT });
}

TEST_F(WindowSystem, VisibleWindowIsActivatedInsideCreationAfterWmCreate)
{
    MessageLog log;
    HWND window = make(u"First");
    std::vector<UINT> expected { WM_NCCREATE, WM_CREATE, WM_SHOWWINDOW, WM_NCACTIVATE, WM_ACTIVATE, WM_SETFOCUS };
    EXPECT_EQ(without_paint(log), expected);
    EXPECT_EQ(GetActiveWindow(), window);
    EXPECT_EQ(GetFocus(), window);
    // Index 4 is WM_ACTIVATE in the unfiltered log too, which holds only while none of the
    // messages filtered above is sent before it.
    const SentMessage& activate = log.messages()[4];
    EXPECT_EQ(LOWORD(activate.wParam), WA_ACTIVE);
    // No window was active before this one, so there is no other window to name.
    EXPECT_EQ(activate.lParam, 0);
}

TEST_F(WindowSystem, ActivationChangeTellsBothWindowsAboutTheOther)
{
    HWND first = make(u"First");
    // Opened after the first window exists, so the log holds only what creating the second one
    // causes.
    MessageLog log;
    HWND second = make(u"Second");
    std::vector<SentMessage> activations;
    for (const SentMessage& sent : log.messages()) {
        if (sent.message == WM_ACTIVATE)
            activations.push_back(sent);
    }
    // The window losing activation is told first and given the new one's handle; the new one is
    // told second and given the old one's.
    ASSERT_EQ(activations.size(), 2u);
    EXPECT_EQ(activations[0].window, first);
    EXPECT_EQ(LOWORD(activations[0].wParam), WA_INACTIVE);
    EXPECT_EQ(activations[0].lParam, reinterpret_cast<LPARAM>(second));
    EXPECT_EQ(activations[1].window, second);
    EXPECT_EQ(LOWORD(activations[1].wParam), WA_ACTIVE);
    EXPECT_EQ(activations[1].lParam, reinterpret_cast<LPARAM>(first));
}

TEST_F(WindowSystem, CloseHidesDeactivatesThenDestroysChildrenAfterTheParent)
{
    HWND window = make(u"Main");
    HWND child = make(u"", WS_CHILD | WS_VISIBLE, window);
    MessageLog log;
    // The window procedure passes WM_CLOSE to the default handling, which destroys the window, so
    // the whole sequence is in the log when this call returns.
    SendMessageW(window, WM_CLOSE, 0, 0);
    std::vector<std::pair<HWND, UINT>> seen;
    for (const SentMessage& sent : log.messages()) {
        // WM_KILLFOCUS is left out too, so this test does not fix its place in the order.
        if (sent.message != WM_PAINT && sent.message != WM_ERASEBKGND && sent.message != WM_KILLFOCUS)
            seen.emplace_back(sent.window, sent.message);
    }
    // The parent's WM_DESTROY comes before the child's, but its WM_NCDESTROY is last: a parent can
    // still reach its children when told of the destruction, and outlives them.
    std::vector<std::pair<HWND, UINT>> expected {
        { window, WM_CLOSE }, { window, WM_NCACTIVATE }, { window, WM_ACTIVATE }, { window, WM_DESTROY },
        { child, WM_DESTROY }, { child, WM_NCDESTROY }, { window, WM_NCDESTROY },
    };
    EXPECT_EQ(seen, expected);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(IsWindow(child));
    EXPECT_EQ(GetActiveWindow(), nullptr);
}

TEST_F(WindowSystem, ManyInvalidationsGiveOnePaintWhenTheQueueIsEmpty)
{
    HWND window = make(u"Main");
    then([&] {
        // Clears what creation may have painted, so that only the invalidations below are counted.
        g_paints = 0;
        for (int i = 0; i < 5; ++i)
            InvalidateRect(window, nullptr, TRUE);
        RECT part { 10, 10, 20, 20 };
        InvalidateRect(window, &part, FALSE);
        EXPECT_EQ(g_paints, 0) << "invalidation must only mark";
    });
    // The five whole-window invalidations and the partial one have merged into a single WM_PAINT
    // by this step.
    then([&] { EXPECT_EQ(g_paints, 1); });
    pump_until_idle();
}

TEST_F(WindowSystem, UpdateWindowPaintsAtOnceOnlyWhenSomethingIsInvalid)
{
    HWND window = make(u"Main");
    // Paints whatever creation left invalid, so that the next call starts from a window with
    // nothing to draw.
    UpdateWindow(window);
    g_paints = 0;
    UpdateWindow(window);
    EXPECT_EQ(g_paints, 0);
    InvalidateRect(window, nullptr, TRUE);
    UpdateWindow(window);
    EXPECT_EQ(g_paints, 1);
}

TEST_F(WindowSystem, WindowWalkVisitsEveryTopLevelWindowTopmostFirst)
{
    // The fields, as used in these tests, are class, title, visibility, owner (0 for none) and
    // process id.
    uint64_t below = place_window(PlacedWindow { u"Other", u"Other program", true, 0, 77 });
    HWND hidden = make(u"Hidden", 0);
    HWND first = make(u"First");
    HWND second = make(u"Second");
    HWND child = make(u"", WS_CHILD | WS_VISIBLE, second);
    std::vector<HWND> visited;
    // The callback is a plain function pointer and cannot capture, so the vector travels through
    // the LPARAM. Returning TRUE keeps the walk going.
    EnumWindows([](HWND window, LPARAM into) {
        reinterpret_cast<std::vector<HWND>*>(into)->push_back(window);
        return TRUE;
    }, reinterpret_cast<LPARAM>(&visited));
    // The placed window went on top of our screen when it was placed.
    std::vector<HWND> expected { handle_of(below), second, first, hidden };
    // The hidden window is part of the walk as well; leaving out invisible windows is up to the
    // callback.
    EXPECT_EQ(visited, expected);
    EXPECT_EQ(std::find(visited.begin(), visited.end(), child), visited.end());
}

TEST_F(WindowSystem, FindWindowMatchesClassAndTitleWithoutRegardToCase)
{
    HWND window = make(u"Veltrane");
    EXPECT_EQ(FindWindowW(u"probe", u"VELTRANE"), window);
    // The whole title has to match; a prefix is not enough.
    EXPECT_EQ(FindWindowW(u"Probe", u"Veltran"), nullptr);
    uint64_t other = place_window(PlacedWindow { u"VLT", u"Veltrane", false, 0, 5 });
    EXPECT_EQ(FindWindowW(u"vlt", u"veltrane"), handle_of(other)) << "hidden windows of other programs count too";
}

TEST_F(WindowSystem, HandlesWithTheLowBitSetReachTheSameWindow)
{
    HWND first = make(u"First");
    HWND second = make(u"Second");
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) >> 32, 0u) << "handles must fit a 32-bit tag";
    // Even handles leave the low bit free for a caller's own mark, which the lookup has to ignore.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) & 1, 0u);
    EXPECT_TRUE(SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<uintptr_t>(first) | 1)));
    EXPECT_EQ(GetActiveWindow(), first);
    EXPECT_NE(GetActiveWindow(), second);
}

TEST_F(WindowSystem, TitlesAreCutToTheBufferWithTheirTerminator)
{
    std::u16string title(100, u'x');
    HWND window = make(title.c_str());
    WCHAR buffer[80];
    // The size counts the terminator, so 80 leaves 79 of the 100 units. The returned length does
    // not count it.
    EXPECT_EQ(GetWindowTextW(window, buffer, 80), 79);
    EXPECT_EQ(std::u16string(buffer).size(), 79u);
    EXPECT_EQ(GetWindowTextW(window, buffer, 1), 0);
    EXPECT_EQ(buffer[0], 0);
}

TEST_F(WindowSystem, GoneWindowsAnswerZeroAndLeaveTheCallersVariable)
{
    HWND window = make(u"Gone");
    DestroyWindow(window);
    // A value no call here would produce, so that a write to the variable on failure would show.
    DWORD processId = 1234;
    EXPECT_EQ(GetWindowThreadProcessId(window, &processId), 0u);
    EXPECT_EQ(processId, 1234u);
    EXPECT_EQ(GetWindowThreadProcessId(nullptr, &processId), 0u);
    EXPECT_EQ(processId, 1234u);
    // Cleared first, so that the code read below can only come from the SendMessageW call.
    SetLastError(0);
    EXPECT_EQ(SendMessageW(window, WM_USER, 0, 0), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_EQ(SendMessageW(nullptr, 0x1061 /* LVM_INSERTCOLUMNW */, 0, 0), 0);
}

TEST_F(WindowSystem, OtherProgramsWindowsAnswerTheWalksQueries)
{
    uint64_t owner = place_window(PlacedWindow { u"Editor", u"Document", true, 0, 300 });
    uint64_t dialog = place_window(PlacedWindow { u"Editor", u"Save as", true, owner, 300 });
    // An empty process id stands for a window whose process is not known.
    uint64_t remote = place_window(PlacedWindow { u"Term", u"Remote", true, 0, std::nullopt });
    EXPECT_TRUE(IsWindowVisible(handle_of(owner)));
    EXPECT_EQ(GetParent(handle_of(owner)), nullptr);
    // For a top-level window GetParent gives the owner, here the one named when the dialog was
    // placed.
    EXPECT_EQ(GetParent(handle_of(dialog)), handle_of(owner));
    DWORD processId = 0;
    // The return value is a thread id on Windows; for another program's window it equals the
    // process id here.
    EXPECT_EQ(GetWindowThreadProcessId(handle_of(dialog), &processId), 300u);
    EXPECT_EQ(processId, 300u);
    // Set to something other than 300, so that a value left over from the dialog cannot pass for
    // an untouched one.
    processId = 7;
    GetWindowThreadProcessId(handle_of(remote), &processId);
    EXPECT_EQ(processId, 7u) << "a window whose process is unknown leaves the variable alone";
    WCHAR title[80];
    EXPECT_EQ(GetWindowTextW(handle_of(dialog), title, 80), 7);
    EXPECT_EQ(std::u16string(title), u"Save as");
}

// Task lists leave out windows with WS_EX_TOOLWINDOW: the desktop's panels
// carry it, its applications do not.
TEST_F(WindowSystem, OtherProgramsStylesSayWhatTheWindowIs)
{
    uint64_t editor = place_window(PlacedWindow { u"Editor", u"Document", true, 0, 300 });
    uint64_t dialog = place_window(PlacedWindow { u"Editor", u"Save as", true, editor, 300 });
    // The sixth field marks a desktop panel, and it is what gives the window WS_EX_TOOLWINDOW.
    uint64_t panel = place_window(PlacedWindow { u"Panel", u"panel", true, 0, 301, true });
    uint64_t minimized = place_window(PlacedWindow { u"Term", u"Term", false, 0, 302 });
    EXPECT_EQ(GetWindowLongW(handle_of(editor), GWL_EXSTYLE) & WS_EX_TOOLWINDOW, 0);
    EXPECT_EQ(GetWindowLongW(handle_of(panel), GWL_EXSTYLE) & WS_EX_TOOLWINDOW, WS_EX_TOOLWINDOW);
    // GetWindowLongW returns a signed value and WS_POPUP is its top bit, so both sides are
    // compared as DWORD.
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(handle_of(editor), GWL_STYLE)), static_cast<DWORD>(WS_VISIBLE));
    // Having an owner is what adds WS_POPUP, consistent with GetParent reporting an owner for
    // popup windows.
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(handle_of(dialog), GWL_STYLE)), static_cast<DWORD>(WS_VISIBLE | WS_POPUP));
    EXPECT_EQ(GetWindowLongW(handle_of(minimized), GWL_STYLE) & WS_VISIBLE, 0);
    SetLastError(0);
    EXPECT_EQ(GetWindowLongW(handle_of(editor), GWLP_USERDATA), 0) << "another program's memory is not ours to read";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // The same handle now fails in another way: a live foreign window refuses its user data with
    // access denied, while a removed one answers 0 with an invalid handle.
    headless().remove_window(panel);
    EXPECT_EQ(GetWindowLongW(handle_of(panel), GWL_EXSTYLE), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

// The walk answers from one listing that leaves out class names; a class
// asked for inside the walk, and a search by class, still find them.
TEST_F(WindowSystem, OtherProgramsClassesAreKnownInsideAWalkAndToASearch)
{
    uint64_t editor = place_window(PlacedWindow { u"Editor", u"Document", true, 0, 300 });
    place_window(PlacedWindow { u"Term", u"Shell", true, 0, 301 });
    std::vector<std::u16string> classes;
    EnumWindows(
        [](HWND window, LPARAM into) {
            WCHAR name[32] = {};
            // A length of 0 means that no class name was found; skipping it makes the list below
            // come out short.
            if (GetClassNameW(window, name, 32) > 0)
                reinterpret_cast<std::vector<std::u16string>*>(into)->push_back(name);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&classes));
    // The window placed last is on top, so it is visited first.
    EXPECT_EQ(classes, (std::vector<std::u16string> { u"Term", u"Editor" }));
    // A null title matches any title.
    EXPECT_EQ(FindWindowW(u"editor", nullptr), handle_of(editor));
    // Class and title must belong to the same window: Shell is the title of the Term window, not
    // of the Editor one.
    EXPECT_EQ(FindWindowW(u"Editor", u"Shell"), nullptr);
}

TEST_F(WindowSystem, SwitchingToAnotherProgramDeactivatesOursAndBackAgain)
{
    HWND window = make(u"Main");
    uint64_t other = place_window(PlacedWindow { u"Editor", u"Document", true, 0, 300 });
    MessageLog log(window);
    // The switch is asked for in one step and checked in the next, which lets the loop deliver
    // what the display reports in between.
    then([&] { SetForegroundWindow(handle_of(other)); });
    then([&] {
        EXPECT_TRUE(log.contains(WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0)));
        EXPECT_EQ(topmost_window(), other);
        // Without this the second check would also be looking at messages from the switch away.
        log.clear();
        SetForegroundWindow(window);
    });
    then([&] {
        EXPECT_TRUE(log.contains(WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0)));
        EXPECT_EQ(GetActiveWindow(), window);
    });
    pump_until_idle();
}

// One activation or focus message with the window that got it. The defaulted comparison lets whole
// sequences be checked with one EXPECT_EQ.
struct FocusStep {
    HWND window;
    UINT message;
    WPARAM wParam;
    bool operator==(const FocusStep&) const = default;
};

// GoogleTest finds this by argument lookup and uses it to print the steps when a comparison fails.
void PrintTo(const FocusStep& step, std::ostream* out) { *out << step.window << " " << step.message << " " << step.wParam; }

// Keeps just the four activation and focus messages, in the order they were sent, so that painting
// between them does not disturb the comparison.
std::vector<FocusStep> activation_and_focus(const MessageLog& log)
{
    std::vector<FocusStep> steps;
    for (const SentMessage& sent : log.messages()) {
        if (sent.message == WM_NCACTIVATE || sent.message == WM_ACTIVATE || sent.message == WM_SETFOCUS || sent.message == WM_KILLFOCUS)
            steps.push_back(FocusStep { sent.window, sent.message, sent.wParam });
    }
    return steps;
}

// The keyboard leaves our windows for the other program; coming back, it goes
// to the top-level window, not to the control that had it before.
TEST_F(WindowSystem, FocusLeavesForAnotherProgramAndComesBackToTheTopLevelWindow)
{
    HWND window = make(u"Main");
    HWND control = make(u"Control", WS_CHILD | WS_VISIBLE, window);
    // Puts the keyboard on the child first, so that the way back can show whether it returns
    // there.
    SetFocus(control);
    uint64_t other = place_window(PlacedWindow { u"Editor", u"Document", true, 0, 300 });
    MessageLog log;
    then([&] { headless().activate_window(other); });
    then([&] {
        // The top-level window is deactivated before the control loses the keyboard. The 0 with
        // WM_KILLFOCUS says that none of our windows receives it.
        std::vector<FocusStep> away { { window, WM_NCACTIVATE, FALSE }, { window, WM_ACTIVATE, WA_INACTIVE }, { control, WM_KILLFOCUS, 0 } };
        EXPECT_EQ(activation_and_focus(log), away);
        EXPECT_EQ(GetFocus(), nullptr);
        log.clear();
        headless().activate_screen();
    });
    then([&] {
        std::vector<FocusStep> back { { window, WM_NCACTIVATE, TRUE }, { window, WM_ACTIVATE, WA_ACTIVE }, { window, WM_SETFOCUS, 0 } };
        EXPECT_EQ(activation_and_focus(log), back);
        EXPECT_EQ(GetFocus(), window);
    });
    pump_until_idle();
}

TEST_F(WindowSystem, TapOnAnInactiveWindowActivatesItByClick)
{
    // Fixed places instead of default ones: the tap at (50, 50) falls inside this window and well
    // clear of the other, which begins at x = 200.
    HWND first = CreateWindowExW(0, u"Probe", u"Left", WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    HWND second = CreateWindowExW(0, u"Probe", u"Right", WS_VISIBLE, 200, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(GetActiveWindow(), second);
    MessageLog log(first);
    then([] { tap(50, 50); });
    then([&] {
        EXPECT_EQ(GetActiveWindow(), first);
        // Activation by a tap is told apart from activation by a call, which sends WA_ACTIVE.
        EXPECT_TRUE(log.contains(WM_ACTIVATE, MAKEWPARAM(WA_CLICKACTIVE, 0)));
        // The tap that activates the window also reaches it as a button press; activation does not
        // swallow it.
        EXPECT_TRUE(log.contains(WM_LBUTTONDOWN, MK_LBUTTON));
    });
    pump_until_idle();
}

TEST_F(WindowSystem, DisabledWindowTakesNoTaps)
{
    HWND window = make(u"Main");
    EnableWindow(window, FALSE);
    // Opened after the window is disabled, so it holds only what follows that change.
    MessageLog log(window);
    then([] { tap(100, 100); });
    then([&] { EXPECT_FALSE(log.contains(WM_LBUTTONDOWN, MK_LBUTTON)); });
    pump_until_idle();
}

// The user data slot is the control's user's, as on the system: a program
// that keeps its own value there leaves the control working.
TEST_F(WindowSystem, ControlsLeaveTheUserDataSlotToTheirUser)
{
    HWND window = make(u"Main");
    const struct {
        const char16_t* class_name;
        DWORD style;
    } controls[] = {
        { WC_LISTVIEWW, LVS_REPORT },
        { u"BUTTON", 0 },
        { u"STATIC", SS_LEFT },
    };
    for (const auto& control : controls) {
        HWND made = CreateWindowExW(0, control.class_name, u"Text", WS_CHILD | WS_VISIBLE | control.style, 0, 0, 100,
                                    40, window, nullptr, nullptr, nullptr);
        ASSERT_NE(made, nullptr) << to_utf8(control.class_name);
        // Stored right after creation, so the tap makes the control run its own code while a
        // foreign value sits in the slot. A control that kept a pointer there would follow 0x1234
        // instead.
        SetWindowLongPtrW(made, GWLP_USERDATA, 0x1234);
        tap_window(made);
        pump_until_idle();
        EXPECT_EQ(GetWindowLongPtrW(made, GWLP_USERDATA), 0x1234) << to_utf8(control.class_name);
        // Destruction is part of the check, since a control releases its own state then and must
        // not look for it in the slot.
        EXPECT_TRUE(DestroyWindow(made)) << to_utf8(control.class_name);
    }
    HWND list = CreateWindowExW(0, WC_LISTVIEWW, u"", WS_CHILD | WS_VISIBLE | LVS_REPORT, 0, 0, 100, 100, window,
                                nullptr, nullptr, nullptr);
    SetWindowLongPtrW(list, GWLP_USERDATA, 0x1234);
    LVITEMW item {};
    item.mask = LVIF_TEXT;
    item.pszText = const_cast<LPWSTR>(u"Row");
    // The message returns the index of the new row, so 0 means success for the first one.
    EXPECT_EQ(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)), 0);
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 1) << "the list lost its rows to the user's value";
}

} // namespace

namespace {

// Counts what the walk visits. The walk also takes a new listing of other programs' windows, and
// several tests call this just to have removed windows noticed.
int count_windows()
{
    int count = 0;
    // The comma expression adds to the counter and then returns TRUE, so the walk does not stop
    // early.
    EnumWindows([](HWND, LPARAM counted) { return ++*reinterpret_cast<int*>(counted), TRUE; }, reinterpret_cast<LPARAM>(&count));
    return count;
}

// Checks that a handle is dead for each kind of query: it is no window, has no title, and leaves
// the caller's process variable at 77.
void expect_invalid_window(HWND window)
{
    EXPECT_FALSE(IsWindow(window));
    WCHAR title[80] = { u'x' };
    EXPECT_EQ(GetWindowTextW(window, title, 80), 0);
    DWORD processId = 77;
    EXPECT_EQ(GetWindowThreadProcessId(window, &processId), 0u);
    EXPECT_EQ(processId, 77u) << "a gone window names no process";
}

} // namespace

// However the desktop says a window has gone (it reports the destruction,
// or a listing no longer shows it), its handle fails every query, and a
// window that comes later never answers to it.
TEST_F(WindowSystem, HandleOfAnotherProgramsWindowEndsWhenTheWindowGoes)
{
    uint64_t reported = place_window(PlacedWindow { u"Editor", u"Victim A", true, 0, 300 });
    uint64_t unlisted = place_window(PlacedWindow { u"Editor", u"Victim B", true, 0, 300 });
    // Lets the walk see both windows while they are still there, before their handles are taken.
    count_windows();
    HWND reportedHandle = handle_of(reported);
    HWND unlistedHandle = handle_of(unlisted);
    ASSERT_TRUE(IsWindow(reportedHandle) && IsWindow(unlistedHandle));

    DisplayEvent gone;
    gone.kind = DisplayEvent::Kind::WindowGone;
    gone.window = reported;
    headless().push(gone);
    MSG message;
    // Makes the pending display event take effect without taking a message from the queue.
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
    expect_invalid_window(reportedHandle);

    // Removed without pushing an event, so only the next walk can find out that it is missing.
    headless().remove_window(unlisted);
    count_windows();
    expect_invalid_window(unlistedHandle);

    uint64_t later = place_window(PlacedWindow { u"Editor", u"Bystander", true, 0, 301 });
    count_windows();
    // If a new window were given an old handle, a program still holding that handle would reach
    // the wrong window.
    EXPECT_NE(handle_of(later), reportedHandle);
    EXPECT_NE(handle_of(later), unlistedHandle);
    expect_invalid_window(reportedHandle);
    expect_invalid_window(unlistedHandle);
}

// A long session beside a program that makes and destroys windows all the
// time: the handles of the windows it destroyed do not pile up, so the
// program can still make windows of its own.
TEST_F(WindowSystem, WindowsComingAndGoingElsewhereNeverFillTheWindowTable)
{
    // More rounds than the table has slots: if each passing window kept its slot, the table would
    // be full 1000 rounds before the end.
    const size_t rounds = HandleTable<Window>::kMaxSlots + 1000;
    for (size_t i = 0; i < rounds; ++i) {
        uint64_t passing = place_window(PlacedWindow { u"Churn", u"Passing", true, 0, 400 });
        // The walk gives the new window its handle and notices that the one from the round before
        // has gone. The count of 1 shows that both happened.
        ASSERT_EQ(count_windows(), 1) << "round " << i;
        headless().remove_window(passing);
    }
    // Lets the last removed window be noticed as well before we make our own.
    count_windows();
    HWND ours = make(u"Still possible");
    EXPECT_TRUE(IsWindow(ours));
}

TEST_F(WindowSystem, FullWindowTableRefusesNewWindowsCleanly)
{
    std::vector<HWND> ours;
    for (;;) {
        // Hidden windows, so that filling the table does not also activate each one.
        HWND window = make(u"Filler", 0);
        if (!window)
            break;
        ours.push_back(window);
    }
    // Read straight after the failed creation, before another call can change the code.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_EQ(ours.size(), HandleTable<Window>::kMaxSlots);
    // Another program's window finds no room either; the walk goes on
    // without it.
    uint64_t other = place_window(PlacedWindow { u"Editor", u"Late", true, 0, 300 });
    EXPECT_EQ(count_windows(), static_cast<int>(ours.size()));
    SetLastError(0);
    // With no free slot the placed window cannot be given a handle, and the failure carries the
    // same error as creating one of ours.
    EXPECT_EQ(handle_of(other), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    ASSERT_TRUE(DestroyWindow(ours.back()));
    ours.pop_back();
    // Destroying one window frees exactly one slot: this creation takes it and the next is refused
    // again.
    EXPECT_NE(make(u"Room again", 0), nullptr);
    EXPECT_EQ(make(u"No more", 0), nullptr);
}

// The display going away is no choice of the program's: its windows are
// destroyed as on any ending, and the loop ends with status 1.
TEST_F(WindowSystem, LostDisplayDestroysTheWindowsAndEndsTheLoopWithStatusOne)
{
    HWND main = make(u"Main");
    // Without WS_CHILD the parent argument makes the main window the owner, so this is a second
    // top-level window that has to go as well.
    HWND owned = CreateWindowExW(0, u"Probe", u"Box", WS_VISIBLE, 0, 0, 10, 10, main, nullptr, nullptr, nullptr);
    MessageLog log;
    DisplayEvent lost;
    lost.kind = DisplayEvent::Kind::Lost;
    headless().push(lost);
    MSG message {};
    // GetMessageW returns FALSE only for WM_QUIT, whose wParam carries the exit status.
    EXPECT_FALSE(GetMessageW(&message, nullptr, 0, 0));
    EXPECT_EQ(message.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(message.wParam, 1u);
    EXPECT_TRUE(display_was_lost());
    EXPECT_FALSE(IsWindow(main));
    EXPECT_FALSE(IsWindow(owned));
    std::vector<UINT> sent = log.numbers();
    // One WM_DESTROY for each of the two windows, so both are told before the loop ends and
    // neither is told twice.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), static_cast<UINT>(WM_DESTROY)), 2);
    // Whatever runs afterwards is told to end too, not left waiting.
    EXPECT_FALSE(GetMessageW(&message, nullptr, 0, 0));
}
