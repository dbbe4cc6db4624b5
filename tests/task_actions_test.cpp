// Switch To and End Process / Application on the selected row, with their
// refusals and messages, on scripted processes and on real ones.
#include "support/child_process.h"
#include "support/pid_namespace.h"
#include "support/program_fixture.h"

#include "process/proc_reader.h"

#include "resource.h"
#include "tasklist.h"
#include "veltrane.h"

#include <sys/wait.h>

#include <csignal>

using namespace veltrane::platform;
using namespace veltrane::platform::testing;
using namespace veltrane::tests;

namespace {

// Four windows over three scripted processes, for tests that act as a user would. The steps given
// to run_program run in order while the program is up: one step taps a row or posts a command, and
// a later one looks at the result. Message boxes are closed by a step of their own test before it
// goes on.
class TaskActions : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // Our own process is in the list too, so the program's own window has a process behind it
        // like the others.
        script_processes({ { GetCurrentProcessId(), u"veltrane" }, { 10, u"mail.exe" }, { 20, u"calc.exe" }, { 30, u"desk.exe" } });
        // Inbox and Draft share process 10, so ending either row has to take both away.
        mail_ = place_window(PlacedWindow { u"Mail", u"Inbox", true, 0, 10 });
        mailDraft_ = place_window(PlacedWindow { u"Mail", u"Draft", true, 0, 10 });
        calc_ = place_window(PlacedWindow { u"Calc", u"Calculator", true, 0, 20 });
        // Process 30 is an ordinary one: the refusal to end Desktop belongs to the applications
        // row, and a later test ends desk.exe from the processes view.
        desktop_ = place_window(PlacedWindow { u"Desk", u"Desktop", true, 0, 30 });
    }

    // Posting only queues the command, so it is handled after the calling step has returned. Its
    // effect has to be checked in a later step, not on the next line.
    static void choose(WORD command) { PostMessageW(g_hMainWindow, WM_COMMAND, MAKEWPARAM(command, 0), 0); }
    // Every read also checks the caption, so tests compare just the text. Without an open box the
    // result is empty, which matches no expected text and so fails the comparison.
    static std::optional<std::u16string> open_box_text()
    {
        std::optional<ShownMessageBox> box = open_box();
        if (!box)
            return std::nullopt;
        EXPECT_EQ(box->caption, u"Veltrane");
        return box->text;
    }

    // What place_window returned, kept to be compared with topmost_window().
    uint64_t mail_ = 0, mailDraft_ = 0, calc_ = 0, desktop_ = 0;
};

TEST_F(TaskActions, SwitchToBringsTheSelectedApplicationForward)
{
    run_program({
        [] { tap_row(u"Calculator"); },
        [] { choose(IDM_SWITCH_TO); },
        [&] { EXPECT_EQ(topmost_window(), calc_); },
    });
}

TEST_F(TaskActions, DoubleTapOnAnApplicationSwitchesToIt)
{
    run_program({
        [] { double_tap_row(u"Inbox"); },
        [&] { EXPECT_EQ(topmost_window(), mail_); },
    });
}

TEST_F(TaskActions, DesktopRowCanBeSwitchedToButNotEnded)
{
    run_program({
        [] { tap_row(u"Desktop"); },
        [] { choose(IDM_END_TASK); },
        [] {
            // The refusal is owned by the main window, unlike the error for a process that cannot
            // be opened, which has no owner.
            EXPECT_EQ(open_box_text(), u"You cannot terminate the Desktop process");
            EXPECT_EQ(open_box()->owner, g_hMainWindow);
            press_ok();
        },
        [&] {
            // A count of 0 shows that the refusal came before any attempt to open the process.
            EXPECT_EQ(open_process_calls(), 0);
            tap_row(u"Desktop");
        },
        [] { choose(IDM_SWITCH_TO); },
        [&] { EXPECT_EQ(topmost_window(), desktop_); },
    });
}

TEST_F(TaskActions, EndInApplicationsViewEndsTheWholeProcess)
{
    run_program({
        [] { tap_row(u"Draft"); },
        [] { choose(IDM_END_TASK); },
        [] {
            // Draft was tapped, but process 10 is what gets opened and ended, so Inbox disappears
            // as well.
            EXPECT_EQ(last_opened_pid(), 10u);
            // Both of the process's windows went with it, and the list was read again.
            EXPECT_EQ(row_texts(), (std::vector<std::u16string> { u"Calculator", u"Desktop", u"Veltrane" }));
            EXPECT_TRUE(boxes_shown().empty());
        },
    });
}

TEST_F(TaskActions, EndOfAWindowThatIsGoneReportsTheOpenAndRefreshes)
{
    run_program({
        [] { tap_row(u"Calculator"); },
        [&] {
            // The window goes after its row was selected and in the same step as the command, so
            // the list still shows a row whose window no longer exists.
            headless().remove_window(calc_);
            choose(IDM_END_TASK);
        },
        [] {
            // With no window to ask, the process id is never filled in, and the open is tried with
            // 0 and fails.
            EXPECT_EQ(last_opened_pid(), 0u) << "the window's process id stays at its preset 0";
            EXPECT_EQ(open_box_text(), u"Error opening process.");
            EXPECT_EQ(open_box()->owner, nullptr);
            press_ok();
        },
        [] { EXPECT_EQ(row_of(u"Calculator"), -1); },
    });
}

// The display names a process for the window that did not make it: one
// that holds no connection to the display (the window's client left the id
// behind), or one that started only after the window was first listed (the
// id went to another client since). The processes view still ends that
// process when the user picks it there.
TEST_F(TaskActions, EndOfAWindowWhoseProcessDidNotMakeItEndsNothing)
{
    struct Case {
        const char* what;
        bool connected;
        uint64_t started; // clock ticks since boot
    };
    // The first case fails on the connection alone. The second is connected but starts 100 ticks
    // ahead of now: if now is 5000, the process starts at 5100, later than a window listed at
    // 5010.
    for (const Case& c : { Case { "no client of the display", false, 0 },
                           Case { "started after the window was listed", true, ticks_since_boot() + 100 } }) {
        // Both cases run inside one test, so the second must not inherit windows, boxes or program
        // state from the first. The processes and the window are set up after the reset, as it
        // would otherwise undo them.
        reset_platform();
        reset_program_globals();
        script_processes(
            { { GetCurrentProcessId(), u"veltrane" }, { 10, u"mail.exe" }, { 40, u"sleeper.exe", c.started } });
        place_window(PlacedWindow {
            .class_name = u"Left", .title = u"Left behind", .process_id = 40, .process_connected = c.connected });
        run_program({
            [] { tap_row(u"Left behind"); },
            [] { choose(IDM_END_TASK); },
            [&] {
                // Process 40 is asked for, yet the user sees the same message as for a process
                // that could not be opened.
                EXPECT_EQ(last_opened_pid(), 40u) << c.what;
                EXPECT_EQ(open_box_text(), u"Error opening process.") << c.what;
                press_ok();
            },
            [&] {
                // Ending a process takes its windows with it, so a row that survives shows that
                // process 40 was left running.
                EXPECT_NE(row_of(u"Left behind"), -1) << c.what << ": the process behind the row was ended";
                choose(IDM_VIEW_PROCESSES);
            },
            [] { tap_row(u"sleeper.exe"); },
            [] { choose(IDM_END_TASK); },
            [&] {
                // Here the row stands for the process itself and no window is involved, so neither
                // the connection nor the start time holds back the end.
                EXPECT_EQ(row_of(u"sleeper.exe"), -1)
                    << c.what << ": the processes view could not end the process it lists";
            },
        });
    }
}

TEST_F(TaskActions, ProcessThatCannotBeOpenedIsReportedOnlyInTheApplicationsView)
{
    run_program({
        [] {
            // The failure stays switched on for both attempts, so the two views are compared under
            // the same condition.
            fail_open_process(true);
            tap_row(u"Inbox");
        },
        [] { choose(IDM_END_TASK); },
        [] {
            EXPECT_EQ(open_box_text(), u"Error opening process.");
            press_ok();
        },
        [] { choose(IDM_VIEW_PROCESSES); },
        [] { tap_row(u"calc.exe"); },
        [] { choose(IDM_END_TASK); },
        [] {
            // boxes_shown() covers the whole run: the single entry is the one from the
            // applications view, and the second failure added none. The row that stays shows that
            // calc.exe was not ended.
            EXPECT_FALSE(open_box());
            EXPECT_EQ(boxes_shown().size(), 1u);
            EXPECT_NE(row_of(u"calc.exe"), -1);
        },
    });
}

TEST_F(TaskActions, NoSelectionAsksTheUserToSelectARow)
{
    // No row is tapped in either view. The wording follows the view and not the command: both
    // commands ask for an application first, and End asks for a process after the switch.
    run_program({
        [] { choose(IDM_SWITCH_TO); },
        [] {
            EXPECT_EQ(open_box_text(), u"Please select an application.");
            EXPECT_EQ(open_box()->owner, g_hMainWindow);
            press_ok();
        },
        [] { choose(IDM_END_TASK); },
        [] {
            EXPECT_EQ(open_box_text(), u"Please select an application.");
            press_ok();
        },
        [] { choose(IDM_VIEW_PROCESSES); },
        [] { choose(IDM_END_TASK); },
        [] {
            EXPECT_EQ(open_box_text(), u"Please select a process.");
            press_ok();
        },
        [] { EXPECT_EQ(open_process_calls(), 0); },
    });
}

TEST_F(TaskActions, SwitchToAndDoubleTapDoNothingInTheProcessesView)
{
    run_program({
        [] { choose(IDM_VIEW_PROCESSES); },
        [] { choose(IDM_SWITCH_TO); },
        [] { double_tap_row(u"mail.exe"); },
        [&] {
            EXPECT_TRUE(boxes_shown().empty());
            EXPECT_EQ(topmost_window(), kOwnScreen) << "something was brought forward";
        },
    });
}

TEST_F(TaskActions, WithSeveralRowsSelectedTheSelectionMarkRowIsEnded)
{
    run_program({
        [] { choose(IDM_VIEW_PROCESSES); },
        [] { tap_row(u"mail.exe"); },
        [] { tap_row(u"desk.exe", Modifier::Control); },
        [] {
            // The count proves that the Control tap added desk.exe instead of replacing mail.exe;
            // with one row selected the test would show nothing about the choice between them. The
            // tap also moved the selection mark, so process 30 is ended and 10 stays.
            EXPECT_EQ(SendMessageW(g_hTaskList, LVM_GETSELECTEDCOUNT, 0, 0), 2);
            choose(IDM_END_TASK);
        },
        [] {
            EXPECT_EQ(last_opened_pid(), 30u);
            EXPECT_EQ(row_of(u"desk.exe"), -1);
            EXPECT_NE(row_of(u"mail.exe"), -1);
        },
    });
}

TEST_F(TaskActions, WithoutAListNothingIsEverEnded)
{
    // The class has to go before the program starts, so that creating the list fails. The first
    // step then closes the box that reports this at startup.
    UnregisterClassW(u"SysListView32", nullptr);
    run_program({
        [] { press_ok(); },
        [] { choose(IDM_END_TASK); },
        [] {
            EXPECT_EQ(open_box_text(), u"Please select an application.");
            press_ok();
        },
        [] { choose(IDM_SWITCH_TO); },
        [] {
            EXPECT_EQ(open_box_text(), u"Please select an application.");
            press_ok();
        },
        [] { EXPECT_EQ(open_process_calls(), 0); },
    });
}

// Real processes: children of this test, with names of their own, in a PID
// namespace of the test's own so that nothing else can be listed or ended.
using RealProcesses = ProgramTest;

TEST_F(RealProcesses, ProcessesViewShowsTheMachinesProcessesAndEndKillsTheChosenOne)
{
    // This comes before any child is started, so that the children land in the new namespace and
    // the row count of three below holds.
    IN_OWN_PID_NAMESPACE();
    // Declared before the children, the directory is destroyed after them, so the copied programs
    // outlast the processes running them.
    ScratchDir scratch;
    std::string name = unique_name("vlt-end-");
    std::string bystander_name = unique_name("vlt-stay-");
    ChildProcess child(scratch.copy_probe(name));
    ChildProcess bystander(scratch.copy_probe(bystander_name));
    run_program({
        [] { PostMessageW(g_hMainWindow, WM_COMMAND, MAKEWPARAM(IDM_VIEW_PROCESSES, 0), 0); },
        [&] {
            EXPECT_TRUE(has_row(u"veltrane_tests")) << "our own process is listed";
            EXPECT_EQ(row_texts().size(), 3u) << "the namespace holds this test, its child and a bystander";
            int row = row_of(from_utf8(name));
            // A failed ASSERT inside a step leaves only that step, here before a row number of -1
            // could be used; the remaining steps still run.
            ASSERT_GE(row, 0);
            EXPECT_EQ(GetTaskRowTag(row), static_cast<DWORD>(child.pid()));
            tap_row(from_utf8(name));
        },
        [] { PostMessageW(g_hMainWindow, WM_COMMAND, MAKEWPARAM(IDM_END_TASK, 0), 0); },
        [&] { EXPECT_FALSE(has_row(from_utf8(name))) << "the ended process is still listed"; },
    });
    // This has to stop the test before wait(), which would otherwise hang on a child that is still
    // running.
    ASSERT_FALSE(child.alive()) << "End left the chosen process running";
    int status = child.wait();
    // Dying from SIGTERM, and not from SIGKILL, shows that the process was asked to end and not
    // forced.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "asked to close, and it did";
    EXPECT_TRUE(bystander.alive());
}

TEST_F(RealProcesses, EndOnAnApplicationRowKillsTheProcessBehindTheWindow)
{
    IN_OWN_PID_NAMESPACE();
    ScratchDir scratch;
    ChildProcess child(scratch.copy_probe(unique_name("vlt-app-")));
    // The window is scripted but its process id is real. The child is already running before the
    // program lists the window, so it does not count as started later.
    place_window(PlacedWindow { u"Viewer", u"Picture viewer", true, 0, static_cast<uint32_t>(child.pid()) });
    run_program({
        [] { tap_row(u"Picture viewer"); },
        [] { PostMessageW(g_hMainWindow, WM_COMMAND, MAKEWPARAM(IDM_END_TASK, 0), 0); },
        [] { EXPECT_FALSE(has_row(u"Picture viewer")); },
    });
    ASSERT_FALSE(child.alive()) << "End left the window's process running";
    int status = child.wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "asked to close, and it did";
}

} // namespace
