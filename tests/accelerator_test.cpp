// The program's accelerator table at work: which keystrokes become which
// commands, and which window the command goes to.
#include "resource.h"

#include "testing/headless_testing.h"

#include <windows.h>

#include <gtest/gtest.h>

using namespace veltrane::platform;
using namespace veltrane::platform::testing;

namespace {

// One received command with the window that got it. The defaulted equality compares all three
// fields, which lets a test check target, identifier and source in a single vector comparison.
struct Command {
    HWND window;
    WPARAM wParam;
    LPARAM lParam;
    bool operator==(const Command&) const = default;
};
// Global because a window procedure has no access to the fixture. It is emptied in SetUp and again
// before each case of the keystroke table.
std::vector<Command> g_commands; // every WM_COMMAND the test windows received

LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND)
        g_commands.push_back({ window, wParam, lParam });
    return DefWindowProcW(window, message, wParam, lParam);
}

// Two windows of one class, parent and child, share the recording procedure, so a command's target
// shows in the recorded handle. The platform is reset before the class, windows and table are
// made.
class Accelerators : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_platform();
        g_commands.clear();
        WNDCLASSW wc {};
        wc.lpfnWndProc = RecordingProc;
        wc.lpszClassName = u"AcceleratorTest";
        RegisterClassW(&wc);
        parent = CreateWindowExW(0, u"AcceleratorTest", u"Parent", WS_VISIBLE, 0, 0, 200, 200, nullptr, nullptr, nullptr, nullptr);
        child = CreateWindowExW(0, u"AcceleratorTest", u"Child", WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, parent, nullptr, nullptr, nullptr);
        table = LoadAcceleratorsW(nullptr, MAKEINTRESOURCEW(IDR_ACCELERATORS));
        ASSERT_NE(table, nullptr);
    }
    void TearDown() override
    {
        DestroyAcceleratorTable(table);
        // Destroying the parent destroys the child with it.
        DestroyWindow(parent);
    }

    // The program's loop: every message is offered to the table with the window it is addressed to.
    int pump()
    {
        int translated = 0;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // TranslateAcceleratorW sends WM_COMMAND before it returns, so g_commands is complete
            // once the queue is empty. A translated message must not be dispatched as well, or the
            // keystroke would act twice.
            if (TranslateAcceleratorW(msg.hwnd, table, &msg)) {
                ++translated;
                continue;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        return translated;
    }

    HWND parent = nullptr;
    HWND child = nullptr;
    HACCEL table = nullptr;
};

} // namespace

TEST_F(Accelerators, ControlKeysSendTheirCommandsOnlyWithExactlyControlHeld)
{
    struct Case {
        const char* what;
        UINT key;
        Modifier modifiers;
        int command; // 0 for none
    };
    // The match on modifiers is exact: Ctrl+A gives a command, but adding Shift to it gives none.
    // Ctrl+B holds the right modifier with a key the table does not bind.
    const Case cases[] = {
        { "Ctrl+A", 'A', Modifier::Control, IDM_ABOUT },
        { "Ctrl+Q", 'Q', Modifier::Control, IDOK },
        { "A alone", 'A', Modifier::None, 0 },
        { "Shift+A", 'A', Modifier::Shift, 0 },
        { "Ctrl+Shift+A", 'A', Modifier::Control | Modifier::Shift, 0 },
        { "Ctrl+Alt+Q", 'Q', Modifier::Control | Modifier::Alt, 0 },
        { "Ctrl+B", 'B', Modifier::Control, 0 },
    };
    SetFocus(parent);
    for (const Case& c : cases) {
        g_commands.clear();
        press_key(c.key, c.modifiers);
        int translated = pump();
        if (c.command) {
            // Only one message of the whole keystroke may be translated, although pressing Ctrl
            // and a letter involves several key events.
            EXPECT_EQ(translated, 1) << c.what;
            // The high word of wParam is 1 for a command from an accelerator, where a menu would
            // give 0, and lParam is 0.
            EXPECT_EQ(g_commands, (std::vector<Command> { { parent, MAKEWPARAM(c.command, 1), 0 } })) << c.what;
        } else {
            EXPECT_EQ(translated, 0) << c.what;
            EXPECT_TRUE(g_commands.empty()) << c.what;
        }
    }
}

// pump passes each message's own window to the table, so moving the focus to the child is enough
// to change who receives the command.
TEST_F(Accelerators, CommandGoesToTheFocusedChildNotItsParent)
{
    SetFocus(child);
    press_key('A', Modifier::Control);
    EXPECT_EQ(pump(), 1);
    EXPECT_EQ(g_commands, (std::vector<Command> { { child, MAKEWPARAM(IDM_ABOUT, 1), 0 } }));
}

TEST_F(Accelerators, NothingIsTranslatedWithoutATableOrMessage)
{
    MSG key { parent, WM_KEYDOWN, 'A', 0, 0, {} };
    EXPECT_EQ(TranslateAcceleratorW(parent, nullptr, &key), 0);
    EXPECT_EQ(TranslateAcceleratorW(parent, table, nullptr), 0);
    MSG up { parent, WM_KEYUP, 'A', 0, 0, {} };
    EXPECT_EQ(TranslateAcceleratorW(parent, table, &up), 0);
    EXPECT_TRUE(DestroyAcceleratorTable(table));
    EXPECT_EQ(TranslateAcceleratorW(parent, table, &key), 0) << "a destroyed table";
    // TearDown destroys the table, so a live one has to take the place of the one destroyed above.
    table = LoadAcceleratorsW(nullptr, MAKEINTRESOURCEW(IDR_ACCELERATORS));
    EXPECT_TRUE(g_commands.empty());
    EXPECT_EQ(LoadAcceleratorsW(nullptr, MAKEINTRESOURCEW(99)), nullptr);
}
