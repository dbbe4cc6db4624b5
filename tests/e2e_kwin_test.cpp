// End-to-end tests of the real binary in a KDE Plasma session: KWin on a
// virtual output with XWayland, native clients of our own and X clients on
// its XWayland, the program on XWayland listing them all through Plasma's
// window list; each test in a PID namespace of its own. They run where
// kwin_wayland is installed (tools/test-kwin.sh installs it) and are
// skipped elsewhere, unless VELTRANE_REQUIRE_KWIN is set, as that script
// sets it.
#include "resource.h"
#include "support/e2e_person.h"
#include "support/e2e_session.h"
#include "support/kwin_desktop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace veltrane::tests {
namespace {

constexpr int kViewRefresh = 0;

bool ended_when_asked(std::optional<int> status)
{
    return status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM;
}

class KwinDesktopTest : public ::testing::Test {
protected:
    ~KwinDesktopTest() override
    {
        // A forked client's child was handed to us, the namespace's init,
        // when its parent exited.
        if (handed_over_ > 0) {
            ::kill(handed_over_, SIGKILL);
            ::waitpid(handed_over_, nullptr, 0);
        }
    }

    // False when there is no desktop: skip_reason_ says why when the machine
    // lacks a tool; with every tool there, a KWin that does not come up
    // fails the test with its log. The program's desktop entry is installed
    // unless the test says otherwise.
    bool start_desktop(bool with_desktop_entry = true)
    {
        skip_reason_ = kwin_tools_missing();
        if (skip_reason_.empty() && !*VELTRANE_X_TEST_CLIENT)
            skip_reason_ = "built without the X11 display";
        if (!skip_reason_.empty() && std::getenv("VELTRANE_REQUIRE_KWIN")) {
            ADD_FAILURE() << "VELTRANE_REQUIRE_KWIN is set, but " << skip_reason_;
            skip_reason_.clear();
            return false;
        }
        if (!skip_reason_.empty()) {
            note_skip(skip_reason_);
            return false;
        }
        if (with_desktop_entry)
            kwin_.install_desktop_entry(VELTRANE_BINARY);
        std::string why;
        if (!kwin_.start(why)) {
            ADD_FAILURE() << why;
            return false;
        }
        session_.use_display(kwin_.environment().at("DISPLAY"));
        session_.run_clients_through(kwin_.as_user({}), kwin_.runnable(VELTRANE_X_TEST_CLIENT));
        return true;
    }

    std::unique_ptr<Program> launch()
    {
        std::string run = std::to_string(++launched_);
        std::filesystem::path socket = session_.scratch() / ("automation-" + run);
        std::filesystem::path output = session_.scratch() / ("veltrane-" + run + ".log");
        ChildProcess::Options options;
        options.environment = kwin_.environment();
        options.environment["XDG_RUNTIME_DIR"] = kwin_.runtime().string();
        options.environment["VELTRANE_AUTOMATION"] = socket.string();
        options.unset = { "SWAYSOCK" };
        options.output_file = output;
        return std::make_unique<Program>(
            std::make_unique<ChildProcess>(std::vector<std::string> { VELTRANE_BINARY }, options), socket, output);
    }

    Program& start_program()
    {
        program_ = launch();
        EXPECT_TRUE(program_->connect()) << "the program's automation channel did not answer: " << program_->output();
        person_ = std::make_unique<Person>(session_, *program_, Session::Screen::X);
        EXPECT_TRUE(eventually([&] { return !program_->main_window().is_null(); })) << program_->output();
        return *program_;
    }

    Program& program() { return *program_; }
    Person& person() { return *person_; }

    bool rows_become(const std::vector<std::string>& expected)
    {
        return eventually([&] { return program().row_texts() == expected; });
    }
    bool shows_error_box()
    {
        return eventually([&] {
            Json shown = program().boxes()["shown"];
            return !shown.items().empty() && shown[0]["text"].string() == "Error opening process.";
        });
    }

    Session session_;
    KwinDesktop kwin_;
    std::unique_ptr<Program> program_;
    std::unique_ptr<Person> person_;
    std::string skip_reason_;
    pid_t handed_over_ = 0;
    int launched_ = 0;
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

struct WindowCase {
    const char* name;
    const char* title;
};

void PrintTo(const WindowCase& value, std::ostream* out) { *out << value.name; }

class KwinWindowTest : public KwinDesktopTest, public ::testing::WithParamInterface<WindowCase> {
protected:
    // A native window and an X window, each with a bystander window of
    // another client beside it.
    bool start_windows()
    {
        native_ = kwin_.start_native({ "Native" });
        native_bystander_ = kwin_.start_native({ "Native Bystander" });
        x_ = session_.start_client({ "a,title=XWayland" });
        x_bystander_ = session_.start_client({ "b,title=XWayland Bystander" });
        return native_ && native_bystander_ && x_ && x_bystander_;
    }
    ChildProcess& client_of(const std::string& title) { return title == "Native" ? *native_->process : *x_->process; }

    std::optional<WaylandClient> native_;
    std::optional<WaylandClient> native_bystander_;
    std::optional<XClient> x_;
    std::optional<XClient> x_bystander_;
};

const std::vector<std::string> kAllRows { "Native", "Native Bystander", "Veltrane", "XWayland", "XWayland Bystander" };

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
