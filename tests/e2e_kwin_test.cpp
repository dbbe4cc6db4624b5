// End-to-end tests of the real binary in a KDE Plasma session: KWin on a
// virtual output with XWayland, native clients of our own and X clients on
// its XWayland, the program on XWayland listing them all through Plasma's
// window list; each test in a PID namespace of its own. They run where
// kwin_wayland is installed (tools/test-kwin.sh installs it) and are
// skipped elsewhere, unless VELTRANE_REQUIRE_KWIN is set, as that script
// sets it.
#include "resource.h"
#include "support/compositor_desktop_test.h"
#include "support/kwin_desktop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <fstream>

namespace veltrane::tests {
namespace {

class KwinDesktopTest : public CompositorDesktopTest {
protected:
    CompositorDesktop& desktop() override { return kwin_; }

    // False when there is no desktop: skip_reason_ says why when the machine
    // lacks a tool; with every tool there, a KWin that does not come up
    // fails the test with its log. The program's desktop entry is installed
    // unless the test says otherwise.
    bool start_desktop(bool with_desktop_entry = true)
    {
        if (cannot_run(kwin_tools_missing(), "VELTRANE_REQUIRE_KWIN"))
            return false;
        if (with_desktop_entry)
            kwin_.install_desktop_entry(VELTRANE_BINARY);
        std::string why;
        if (!kwin_.start(why)) {
            ADD_FAILURE() << why;
            return false;
        }
        use_desktop_display();
        return true;
    }

    bool shows_error_box()
    {
        return eventually([&] {
            Json shown = program().boxes()["shown"];
            return !shown.items().empty() && shown[0]["text"].string() == "Error opening process.";
        });
    }

    KwinDesktop kwin_;
};

// The desktop's windows, native and XWayland, each once, under their own
// titles; a skip-taskbar window is a tool window and stays out; the
// program's own window is its own row, as on X11. A terminal people use
// joins our X client where it is installed: xterm, since foot 1.13 dies of
// SIGFPE on KWin's virtual output while it reads the output's properties.
TEST_F(KwinDesktopTest, ApplicationsViewListsEveryNativeAndXWaylandWindowOnce)
{
    IN_OWN_PID_NAMESPACE();
    START_DESKTOP();
    std::optional<WaylandClient> native = kwin_.start_native({ "Native One,org.example.one", "Native Two" });
    std::optional<XClient> x =
        session_.start_client({ "a,title=X Alpha", "h,title=Hidden,hidden", "s,title=Skipper,skiptaskbar" });
    ASSERT_TRUE(native && x);
    std::vector<std::string> expected { "Native One", "Native Two", "Veltrane", "X Alpha" };
    std::unique_ptr<ChildProcess> xterm;
    if (find_program("xterm")) {
        ChildProcess::Options options;
        options.output_file = kwin_.home() / "xterm.log";
        xterm = std::make_unique<ChildProcess>(kwin_.as_user({ "xterm", "-T", "XTerm Window", "-e", "sleep", "1000" }),
                                               options);
        expected.push_back("XTerm Window");
    }
    start_program();
    EXPECT_TRUE(rows_become(expected)) << ::testing::PrintToString(program().row_texts());
    EXPECT_THAT(program().output(), ::testing::Not(::testing::HasSubstr("only the windows of X11 programs")));
}

// KWin 5.27 finds a client's desktop entry by the full path in its Exec
// line; without one it keeps its window list to itself.
TEST_F(KwinDesktopTest, WithoutItsDesktopEntryOnlyXWindowsAreListedAndTheProgramSaysSo)
{
    IN_OWN_PID_NAMESPACE();
    START_DESKTOP(false);
    std::optional<WaylandClient> native = kwin_.start_native({ "Native" });
    std::optional<XClient> x = session_.start_client({ "a,title=X Alpha" });
    ASSERT_TRUE(native && x);
    start_program();
    EXPECT_TRUE(rows_become({ "Veltrane", "X Alpha" })) << ::testing::PrintToString(program().row_texts());
    EXPECT_THAT(program().output(), ::testing::HasSubstr("only the windows of X11 programs are listed"));
}

class KwinWindowTest : public KwinDesktopTest, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(KwinWindowTest, SwitchToActivatesTheChosenWindowAsKwinSeesIt)
{
    IN_OWN_PID_NAMESPACE();
    START_DESKTOP();
    ASSERT_TRUE(start_windows());
    start_program();
    ASSERT_TRUE(rows_become(kAllRows)) << ::testing::PrintToString(program().row_texts());
    ASSERT_TRUE(eventually([&] { return kwin_.active_title() == "Veltrane"; })) << kwin_.active_title();
    ASSERT_TRUE(person().select_row(GetParam().title));
    ASSERT_TRUE(person().tap_button(IDM_SWITCH_TO));
    EXPECT_TRUE(eventually([&] { return kwin_.active_title() == GetParam().title; }))
        << "active: " << kwin_.active_title();
}

TEST_P(KwinWindowTest, AClosedWindowLeavesTheList)
{
    IN_OWN_PID_NAMESPACE();
    START_DESKTOP();
    ASSERT_TRUE(start_windows());
    start_program();
    ASSERT_TRUE(rows_become(kAllRows)) << ::testing::PrintToString(program().row_texts());
    client_of(GetParam().title).stop();
    ASSERT_TRUE(person().choose_view_item(kViewRefresh));
    std::vector<std::string> left = kAllRows;
    std::erase(left, GetParam().title);
    EXPECT_TRUE(rows_become(left)) << ::testing::PrintToString(program().row_texts());
}

TEST_P(KwinWindowTest, EndEndsTheWindowsClientAndNoOther)
{
    IN_OWN_PID_NAMESPACE();
    START_DESKTOP();
    ASSERT_TRUE(start_windows());
    start_program();
    ASSERT_TRUE(rows_become(kAllRows)) << ::testing::PrintToString(program().row_texts());
    ASSERT_TRUE(person().select_row(GetParam().title));
    ASSERT_TRUE(person().tap_button(IDM_END_TASK));
    EXPECT_TRUE(ended_when_asked(client_of(GetParam().title).wait_for_exit(5s))) << program().output();
    EXPECT_TRUE(native_bystander_->process->alive() && x_bystander_->process->alive());
    EXPECT_TRUE(program().boxes()["shown"].items().empty());
}

INSTANTIATE_TEST_SUITE_P(KwinDesktop, KwinWindowTest,
                         ::testing::Values(WindowCase { "Native", "Native" }, WindowCase { "XWayland", "XWayland" }),
                         [](const auto& info) { return std::string(info.param.name); });

// The second copy finds the first by its class and title, among windows
// KWin lists with their class in lower case, and brings it forward.
TEST_F(KwinDesktopTest, SecondStartBringsTheFirstForwardAndExitsWithZero)
{
    IN_OWN_PID_NAMESPACE();
    START_DESKTOP();
    start_program();
    std::optional<WaylandClient> native = kwin_.start_native({ "Native" });
    ASSERT_TRUE(native);
    ASSERT_TRUE(eventually([&] { return kwin_.active_title() == "Native"; })) << kwin_.active_title();
    std::unique_ptr<Program> second = launch();
    std::optional<int> status = second->process().wait_for_exit(10s);
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << second->output();
    EXPECT_TRUE(eventually([&] { return kwin_.active_title() == "Veltrane"; })) << "active: " << kwin_.active_title();
    EXPECT_TRUE(program().process().alive());
}

// KWin hands on an X window's _NET_WM_PID, which the client wrote; here
// it names a native bystander. The X side's word (X-Resource) is the one
// End goes by.
TEST_F(KwinDesktopTest, EndOnAnXWindowEndsItsXClientAndNotTheProcessItsNetWmPidNames)
{
    IN_OWN_PID_NAMESPACE();
    START_DESKTOP();
    std::optional<WaylandClient> bystander = kwin_.start_native({ "Bystander" });
    ASSERT_TRUE(bystander);
    std::optional<XClient> liar =
        session_.start_client({ "l,title=Liar,pid=" + std::to_string(bystander->process->pid()) });
    ASSERT_TRUE(liar);
    start_program();
    ASSERT_TRUE(rows_become({ "Bystander", "Liar", "Veltrane" })) << ::testing::PrintToString(program().row_texts());
    ASSERT_TRUE(person().select_row("Liar"));
    ASSERT_TRUE(person().tap_button(IDM_END_TASK));
    EXPECT_TRUE(ended_when_asked(liar->process->wait_for_exit(5s))) << program().output();
    EXPECT_TRUE(bystander->process->alive()) << "End believed the window's _NET_WM_PID";
}

// KWin keeps the pid of the process that connected, which here forked,
// handed the connection on and exited; its pid went to a bystander, which
// End must not end.
TEST_F(KwinDesktopTest, EndOnAWindowWhoseClientForkedAndExitedRefusesAndTheBystanderLives)
{
    IN_OWN_PID_NAMESPACE();
    START_DESKTOP();
    std::optional<WaylandClient> client = kwin_.start_native({ "--fork", "Stray" });
    ASSERT_TRUE(client);
    handed_over_ = client->serving;
    pid_t connected = client->process->pid();
    ASSERT_TRUE(client->process->wait_for_exit(5s)) << "the client that connected did not exit";
    std::ofstream("/proc/sys/kernel/ns_last_pid") << connected - 1;
    std::unique_ptr<ChildProcess> bystander = kwin_.start_probe();
    ASSERT_EQ(bystander->pid(), connected) << "the bystander did not get the id it was to take over";
    start_program();
    ASSERT_TRUE(rows_become({ "Stray", "Veltrane" })) << ::testing::PrintToString(program().row_texts());
    ASSERT_TRUE(person().select_row("Stray"));
    ASSERT_TRUE(person().tap_button(IDM_END_TASK));
    EXPECT_TRUE(shows_error_box()) << program().output();
    EXPECT_TRUE(bystander->alive()) << "End killed a process that is no client of the compositor";
    EXPECT_EQ(::kill(handed_over_, 0), 0) << "the window's real client was ended as well";
}

} // namespace
} // namespace veltrane::tests
