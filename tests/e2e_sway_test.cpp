// End-to-end tests of the real binary in a sway session: headless sway
// with XWayland, native clients of our own and X clients on its XWayland,
// the program on XWayland listing them all; each test in a PID namespace of
// its own, the desktop and its clients as a throwaway user.
#include "resource.h"
#include "support/compositor_desktop_test.h"
#include "support/sway_desktop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <cstring>
#include <fstream>

namespace veltrane::tests {
namespace {

using ::testing::ElementsAreArray;

class SwayDesktopTest : public CompositorDesktopTest {
protected:
    CompositorDesktop& desktop() override { return sway_; }

    // False when there is no desktop: skip_reason_ says why when the machine
    // lacks a tool; with every tool there, a sway that does not come up
    // fails the test with its log.
    bool start_desktop()
    {
        if (cannot_run(sway_tools_missing()))
            return false;
        std::string why;
        if (!sway_.start(why)) {
            ADD_FAILURE() << why;
            return false;
        }
        use_desktop_display();
        return true;
    }

    SwayDesktop sway_;
};

// The desktop's windows, native and XWayland, each once, under their own
// titles; the program's own window is its own row, as on X11. A terminal
// people use joins our own native client where it is installed.
TEST_F(SwayDesktopTest, ApplicationsViewListsEveryNativeAndXWaylandWindowOnce)
{
    IN_OWN_PID_NAMESPACE();
    START_DESKTOP();
    std::optional<WaylandClient> native = sway_.start_native({ "Native One,org.example.one", "Native Two" });
    std::optional<XClient> x = session_.start_client({ "a,title=X Alpha", "h,title=Hidden,hidden" });
    ASSERT_TRUE(native && x);
    std::vector<std::string> expected { "Native One", "Native Two", "Veltrane", "X Alpha" };
    std::unique_ptr<ChildProcess> foot;
    if (find_program("foot")) {
        ChildProcess::Options options;
        options.output_file = sway_.home() / "foot.log";
        foot = std::make_unique<ChildProcess>(sway_.as_user({ "foot", "--title", "Foot Terminal", "sleep", "1000" }),
                                              options);
        expected.insert(expected.begin(), "Foot Terminal");
    }
    start_program();
    EXPECT_TRUE(rows_become(expected)) << ::testing::PrintToString(program().row_texts());
}

class SwayWindowTest : public SwayDesktopTest, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(SwayWindowTest, SwitchToFocusesTheChosenWindow)
{
    IN_OWN_PID_NAMESPACE();
    START_DESKTOP();
    ASSERT_TRUE(start_windows());
    start_program();
    ASSERT_TRUE(rows_become(kAllRows)) << ::testing::PrintToString(program().row_texts());
    ASSERT_TRUE(person().select_row(GetParam().title));
    ASSERT_TRUE(person().tap_button(IDM_SWITCH_TO));
    EXPECT_TRUE(eventually([&] { return sway_.focused_title() == GetParam().title; }))
        << "focused: " << sway_.focused_title();
}

TEST_P(SwayWindowTest, AClosedWindowLeavesTheList)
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

TEST_P(SwayWindowTest, EndEndsTheWindowsClientAndNoOther)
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

INSTANTIATE_TEST_SUITE_P(SwayDesktop, SwayWindowTest,
                         ::testing::Values(WindowCase { "Native", "Native" }, WindowCase { "XWayland", "XWayland" }),
                         [](const auto& info) { return std::string(info.param.name); });

// Without its IPC sway is one of the wlroots compositors: their toplevel
// list names no process, so only an XWayland window that exactly one X
// window matches can be ended, through the X side's word about it.
class SwayToplevelListTest : public SwayWindowTest {
protected:
    Program& start_program() { return SwayDesktopTest::start_program({ { "SWAYSOCK", "" } }); }
};

TEST_P(SwayToplevelListTest, EveryWindowIsListedOnceAndSwitchToFocusesTheChosenOne)
{
    IN_OWN_PID_NAMESPACE();
    START_DESKTOP();
    ASSERT_TRUE(start_windows());
    start_program();
    ASSERT_TRUE(rows_become(kAllRows)) << ::testing::PrintToString(program().row_texts());
    ASSERT_TRUE(person().select_row(GetParam().title));
    ASSERT_TRUE(person().tap_button(IDM_SWITCH_TO));
    EXPECT_TRUE(eventually([&] { return sway_.focused_title() == GetParam().title; }))
        << "focused: " << sway_.focused_title();
}

TEST_P(SwayToplevelListTest, EndEndsAnXWaylandWindowsClientAndRefusesANativeWindow)
{
    IN_OWN_PID_NAMESPACE();
    START_DESKTOP();
    ASSERT_TRUE(start_windows());
    start_program();
    ASSERT_TRUE(rows_become(kAllRows)) << ::testing::PrintToString(program().row_texts());
    ASSERT_TRUE(person().select_row(GetParam().title));
    ASSERT_TRUE(person().tap_button(IDM_END_TASK));
    if (std::string(GetParam().title) == "XWayland") {
        EXPECT_TRUE(ended_when_asked(x_->process->wait_for_exit(5s))) << program().output();
    } else {
        EXPECT_TRUE(eventually([&] {
            Json shown = program().boxes()["shown"];
            return !shown.items().empty() && shown[0]["text"].string() == "Error opening process.";
        })) << program().output();
        EXPECT_TRUE(native_->process->alive());
    }
    EXPECT_TRUE(native_bystander_->process->alive() && x_bystander_->process->alive());
}

INSTANTIATE_TEST_SUITE_P(SwayDesktop, SwayToplevelListTest,
                         ::testing::Values(WindowCase { "Native", "Native" }, WindowCase { "XWayland", "XWayland" }),
                         [](const auto& info) { return std::string(info.param.name); });

struct SourceCase {
    const char* name;
    std::map<std::string, std::string> environment;
};

void PrintTo(const SourceCase& value, std::ostream* out) { *out << value.name; }

class SwaySecondStartTest : public SwayDesktopTest, public ::testing::WithParamInterface<SourceCase> {};

// Sway only marks an X window that asks for the focus urgent; the second
// copy brings the first forward through the compositor instead.
TEST_P(SwaySecondStartTest, SecondStartBringsTheFirstForwardAndExitsWithZero)
{
    IN_OWN_PID_NAMESPACE();
    START_DESKTOP();
    std::optional<WaylandClient> native = sway_.start_native({ "Native" });
    ASSERT_TRUE(native);
    start_program(GetParam().environment);
    ASSERT_EQ(run_command(sway_.as_user({ "swaymsg", "[title=\"^Native$\"]", "focus" })).status, 0);
    ASSERT_TRUE(eventually([&] { return sway_.focused_title() == "Native"; })) << sway_.focused_title();
    std::unique_ptr<Program> second = launch(GetParam().environment);
    std::optional<int> status = second->process().wait_for_exit(10s);
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << second->output();
    EXPECT_TRUE(eventually([&] { return sway_.focused_title() == "Veltrane"; }))
        << "focused: " << sway_.focused_title();
    EXPECT_TRUE(program().process().alive());
}

INSTANTIATE_TEST_SUITE_P(SwayDesktop, SwaySecondStartTest,
                         ::testing::Values(SourceCase { "SwayIpc", {} },
                                           SourceCase { "ToplevelList", { { "SWAYSOCK", "" } } }),
                         [](const auto& info) { return std::string(info.param.name); });

// Sway keeps the pid of the process that connected, which here forked,
// handed the connection on and exited; its pid went to a bystander of the
// same user, which End must not end.
TEST_F(SwayDesktopTest, EndOnAWindowWhoseClientForkedAndExitedRefusesAndTheBystanderLives)
{
    IN_OWN_PID_NAMESPACE();
    START_DESKTOP();
    std::optional<WaylandClient> client = sway_.start_native({ "--fork", "Stray" });
    ASSERT_TRUE(client);
    handed_over_ = client->serving;
    pid_t connected = client->process->pid();
    ASSERT_TRUE(client->process->wait_for_exit(5s)) << "the client that connected did not exit";
    std::ofstream("/proc/sys/kernel/ns_last_pid") << connected - 1;
    std::unique_ptr<ChildProcess> bystander = sway_.start_probe();
    ASSERT_EQ(bystander->pid(), connected) << "the bystander did not get the id it was to take over";
    start_program();
    ASSERT_TRUE(shows_row("Stray")) << ::testing::PrintToString(program().row_texts());
    ASSERT_TRUE(person().select_row("Stray"));
    ASSERT_TRUE(person().tap_button(IDM_END_TASK));
    EXPECT_TRUE(eventually([&] {
        Json shown = program().boxes()["shown"];
        return !shown.items().empty() && shown[0]["text"].string() == "Error opening process.";
    })) << program().output();
    EXPECT_TRUE(bystander->alive()) << "End killed a process that is no client of the compositor";
    EXPECT_EQ(::kill(handed_over_, 0), 0) << "the window's real client was ended as well";
}

// A SWAYSOCK naming a socket that is not our compositor's is not believed:
// the program says so and lists the X windows it sees itself.
TEST_F(SwayDesktopTest, ASwaysockOfAnotherProcessIsNotBelieved)
{
    IN_OWN_PID_NAMESPACE();
    START_DESKTOP();
    std::filesystem::path impostor = sway_.home() / "impostor.sock";
    int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, impostor.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ::chmod(impostor.c_str(), 0777);
    std::optional<WaylandClient> native = sway_.start_native({ "Native" });
    std::optional<XClient> x = session_.start_client({ "a,title=X Alpha" });
    ASSERT_TRUE(native && x);
    start_program({ { "SWAYSOCK", impostor.string() } });
    EXPECT_TRUE(rows_become({ "Veltrane", "X Alpha" })) << ::testing::PrintToString(program().row_texts());
    EXPECT_THAT(program().output(), ::testing::HasSubstr("is not the IPC socket of this session's compositor"));
    ::close(listener);
}

} // namespace
} // namespace veltrane::tests
