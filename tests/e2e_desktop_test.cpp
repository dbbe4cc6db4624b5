// End-to-end tests of the real binary: on a virtual X server with real
// windows of a test client, with and without a window manager, and on the
// headless display; each test in a PID namespace of its own.
#include "resource.h"
#include "support/child_process.h"
#include "support/e2e_person.h"
#include "support/e2e_session.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace veltrane::tests {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif
namespace {

using ::testing::Contains;
using ::testing::ElementsAreArray;
using ::testing::Not;

constexpr int kViewRefresh = 0;
constexpr int kViewProcesses = 2;

bool exited_with(std::optional<int> status, int code) { return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code; }

size_t count_processes()
{
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::string name = entry.path().filename().string();
        count += !name.empty() && std::all_of(name.begin(), name.end(), ::isdigit);
    }
    return count;
}

// A desktop inside the test's namespace: the X server, a window manager when
// asked for, and the program on it.
class DesktopTest : public ::testing::Test {
protected:
    static constexpr const char* kScreen = "1024x768";
    static inline const std::vector<std::string> kWithoutXResource { "-extension", "X-Resource" };

    // False when there is no desktop: skip_reason_ says why when the machine
    // lacks a tool; with every tool there, a server or window manager that
    // does not come up fails the test with its log, as a skip would hide it.
    bool start_desktop(bool window_manager, const std::string& size = kScreen, const std::vector<std::string>& server_options = {})
    {
        std::string why;
        if (!x_tools_missing(why) && window_manager && !find_program("openbox"))
            why = "openbox is not installed";
        if (!why.empty()) {
            note_skip(why);
            skip_reason_ = why;
            return false;
        }
        if (!session_.start_x_server(why, size, server_options) ||
            (window_manager && !session_.start_window_manager(why))) {
            ADD_FAILURE() << why;
            return false;
        }
        return true;
    }

    Program& start_program(Session::Screen screen = Session::Screen::X, const std::map<std::string, std::string>& environment = {})
    {
        programs_.push_back(session_.start_program(screen, true, environment));
        Program& program = *programs_.back();
        person_ = std::make_unique<Person>(session_, program, screen);
        EXPECT_TRUE(eventually([&] { return !program.main_window().is_null(); })) << program.output();
        return program;
    }

    Program& program() { return *programs_.front(); }
    Person& person() { return *person_; }

    bool rows_become(const std::vector<std::string>& expected)
    {
        return eventually([&] { return program().row_texts() == expected; });
    }

    Session session_;
    std::vector<std::unique_ptr<Program>> programs_;
    std::unique_ptr<Person> person_;
    std::string skip_reason_;
};

struct DiscoveryCase {
    const char* name;
    bool window_manager;
    std::vector<std::vector<std::string>> clients; // one run of the test client each
    std::vector<std::string> rows;                 // sorted, as the list shows them
};

void PrintTo(const DiscoveryCase& value, std::ostream* out) { *out << value.name; }

class DiscoveryTest : public DesktopTest, public ::testing::WithParamInterface<DiscoveryCase> {};

// Only visible, titled, unowned top-level windows are listed, one row for a
// run of same-titled windows of one process; the program's own window too.
TEST_P(DiscoveryTest, ApplicationsViewListsExactlyTheClientsApplicationWindows)
{
    IN_OWN_PID_NAMESPACE();
    START_DESKTOP(GetParam().window_manager);
    std::vector<XClient> clients;
    for (const std::vector<std::string>& windows : GetParam().clients) {
        std::optional<XClient> client = session_.start_client(windows);
        ASSERT_TRUE(client);
        clients.push_back(std::move(*client));
    }
    start_program();
    EXPECT_TRUE(rows_become(GetParam().rows)) << ::testing::PrintToString(program().row_texts());
}

const std::vector<std::string> kMixedWindows { "a,title=Alpha", "o,title=Owned,transient=a", "h,title=Hidden,hidden",
                                               "c,title=Inner,child=a", "u" };
// The desktop's own shell, which the applications view leaves out.
const std::vector<std::string> kShell { "p,title=Panel,type=DOCK", "k,title=Desktop,type=DESKTOP",
                                        "n,title=Notes,skiptaskbar" };
// WM_NAME as xterm -T 'Привет 日本' writes it: ISO-8859-5 and JIS X 0208
// segments of COMPOUND_TEXT.
const std::vector<std::string> kCompoundTitle { "x,ctext=1b2d4cbfe0d8d2d5e2201b242842467c4b5c" };
const std::vector<std::string> kTwins { "t1,title=Twin", "t2,title=Twin" };
// Created bottom to top: visited Echo, Fox, Echo, Echo.
const std::vector<std::string> kEchoRun { "e1,title=Echo", "e2,title=Echo", "f,title=Fox", "e3,title=Echo" };

INSTANTIATE_TEST_SUITE_P(
    Desktop, DiscoveryTest,
    ::testing::Values(DiscoveryCase { "NoWindowManager", false, { kMixedWindows, kTwins, kEchoRun, kShell, kCompoundTitle },
                                      { "Alpha", "Echo", "Echo", "Fox", "Twin", "Veltrane", "Привет 日本" } },
                      DiscoveryCase { "Openbox", true, { kMixedWindows, kTwins, kShell, kCompoundTitle },
                                      { "Alpha", "Twin", "Veltrane", "Привет 日本" } }),
    [](const auto& info) { return std::string(info.param.name); });

enum class SwitchBy { Button, DoubleClick };
struct SwitchCase {
    const char* name;
    bool window_manager;
    SwitchBy by;
};

void PrintTo(const SwitchCase& value, std::ostream* out) { *out << value.name; }

class SwitchToTest : public DesktopTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(SwitchToTest, ChosenApplicationBecomesTheActiveWindow)
{
    IN_OWN_PID_NAMESPACE();
    START_DESKTOP(GetParam().window_manager);
    std::optional<XClient> client = session_.start_client({ "a,title=Alpha", "b,title=Bravo" });
    ASSERT_TRUE(client);
    start_program();
    ASSERT_TRUE(rows_become({ "Alpha", "Bravo", "Veltrane" }));
    Json list = program().list();
    if (GetParam().by == SwitchBy::Button) {
        ASSERT_TRUE(person().select_row("Alpha"));
        ASSERT_TRUE(person().tap_button(IDM_SWITCH_TO));
    } else {
        ASSERT_TRUE(person().double_tap(row_point(list, row_index(list, "Alpha"))));
    }
    EXPECT_TRUE(eventually([&] { return session_.active_window() == client->windows["a"]; }))
        << "active: " << session_.active_window() << ", Alpha is " << client->windows["a"];
}

INSTANTIATE_TEST_SUITE_P(Desktop, SwitchToTest,
                         ::testing::Values(SwitchCase { "ButtonUnderOpenbox", true, SwitchBy::Button },
                                           SwitchCase { "DoubleClickUnderOpenbox", true, SwitchBy::DoubleClick },
                                           SwitchCase { "ButtonWithoutWindowManager", false, SwitchBy::Button }),
                         [](const auto& info) { return std::string(info.param.name); });

// The windows a window manager unmaps are the ones a task list exists to
// get back to: a minimized one and one on another desktop.
TEST_F(DesktopTest, MinimizedAndOtherDesktopsWindowsAreListedAndSwitchToBringsThemBack)
{
    IN_OWN_PID_NAMESPACE();
    START_DESKTOP(true);
    std::optional<XClient> client = session_.start_client({ "m,title=Minimized", "d,title=Elsewhere", "h,title=Here" });
    ASSERT_TRUE(client);
    std::string minimized = client->windows["m"];
    std::string elsewhere = client->windows["d"];
    auto viewable = [&](const std::string& window) {
        return session_.x_tool({ "xwininfo", "-id", window }).output.find("IsViewable") != std::string::npos;
    };
    ASSERT_EQ(session_.x_tool({ "xdotool", "windowminimize", "--sync", minimized }).status, 0);
    ASSERT_EQ(session_.x_tool({ "xdotool", "set_desktop_for_window", elsewhere, "1" }).status, 0);
    ASSERT_TRUE(eventually([&] { return !viewable(minimized) && !viewable(elsewhere); }));
    start_program();
    ASSERT_TRUE(rows_become({ "Elsewhere", "Here", "Minimized", "Veltrane" })) << ::testing::PrintToString(program().row_texts());

    ASSERT_TRUE(person().select_row("Minimized"));
    ASSERT_TRUE(person().tap_button(IDM_SWITCH_TO));
    EXPECT_TRUE(eventually([&] { return session_.active_window() == minimized && viewable(minimized); }))
        << "active: " << session_.active_window();

    ASSERT_EQ(session_.x_tool({ "xdotool", "windowactivate", "--sync", person().screen_window() }).status, 0);
    ASSERT_TRUE(person().select_row("Elsewhere"));
    ASSERT_TRUE(person().tap_button(IDM_SWITCH_TO));
    EXPECT_TRUE(eventually([&] { return session_.active_window() == elsewhere && viewable(elsewhere); }))
        << "active: " << session_.active_window();
    EXPECT_EQ(session_.x_tool({ "xdotool", "get_desktop" }).output, "1\n") << "the desktop the window is on is shown";
}

// A HiDPI desktop says its DPI in the resources (xrdb); the program is
// drawn twice as large, and taps land on the rows the person aims at.
TEST_F(DesktopTest, OnAHiDpiDesktopTheScreenIsTwiceAsLargeAndTapsHitWhatTheyAimAt)
{
    IN_OWN_PID_NAMESPACE();
    START_DESKTOP(true, "1600x1200");
    ASSERT_EQ(session_.x_tool({ "xprop", "-root", "-f", "RESOURCE_MANAGER", "8s", "-set", "RESOURCE_MANAGER", "Xft.dpi:\t192\n" }).status, 0);
    std::optional<XClient> client = session_.start_client({ "a,title=Alpha", "b,title=Bravo" });
    ASSERT_TRUE(client);
    start_program();
    person().set_scale(2);
    std::string geometry = session_.x_tool({ "xwininfo", "-id", person().screen_window() }).output;
    EXPECT_THAT(geometry, ::testing::HasSubstr("Width: 720"));
    EXPECT_THAT(geometry, ::testing::HasSubstr("Height: 1080"));
    ASSERT_TRUE(rows_become({ "Alpha", "Bravo", "Veltrane" }));
    ASSERT_TRUE(person().select_row("Bravo"));
    ASSERT_TRUE(person().tap_button(IDM_SWITCH_TO));
    EXPECT_TRUE(eventually([&] { return session_.active_window() == client->windows["b"]; }));
}

TEST_F(DesktopTest, PanelsAndSwitchersGetTheProgramsIcon)
{
    IN_OWN_PID_NAMESPACE();
    START_DESKTOP(true);
    start_program();
    std::string icon = session_.x_tool({ "xprop", "-id", person().screen_window(), "_NET_WM_ICON" }).output;
    EXPECT_THAT(icon, ::testing::HasSubstr("Icon (32 x 32)"));
    EXPECT_THAT(icon, ::testing::HasSubstr("Icon (16 x 16)"));
}

class FocusAcrossSwitchTest : public DesktopTest, public ::testing::WithParamInterface<bool> {};

// With the list focused Ctrl+A is the list's and does nothing. After a switch
// to another program and back the main window has the keyboard again, and
// Ctrl+A opens the About box.
TEST_P(FocusAcrossSwitchTest, CtrlAWorksAgainAfterSwitchingToAnotherWindowAndBack)
{
    IN_OWN_PID_NAMESPACE();
    START_DESKTOP(GetParam());
    std::optional<XClient> client = session_.start_client({ "a,title=Alpha" });
    ASSERT_TRUE(client);
    start_program();
    ASSERT_TRUE(rows_become({ "Alpha", "Veltrane" }));
    ASSERT_TRUE(person().select_row("Alpha"));
    ASSERT_TRUE(eventually([&] { return program().list()["focus"].boolean(); }));
    auto selected = [&] {
        Json list = program().list();
        long long mark = list["selection_mark"].integer();
        return mark < 0 ? std::string() : list["rows"][static_cast<size_t>(mark)]["text"].string();
    };
    // The typed letter comes after Ctrl+A: once it has moved the selection,
    // Ctrl+A has been handled too.
    ASSERT_TRUE(person().press_control('a'));
    ASSERT_TRUE(person().type('v'));
    ASSERT_TRUE(eventually([&] { return selected() == "Veltrane"; })) << "typing in the list did not select the row";
    EXPECT_TRUE(program().boxes()["open"].items().empty()) << "Ctrl+A acted while the list had the keyboard";

    session_.x_tool({ "xdotool", session_.has_window_manager() ? "windowactivate" : "windowfocus", "--sync", client->windows["a"] });
    EXPECT_TRUE(eventually([&] { return !program().list()["focus"].boolean() && !program().main_window()["focus"].boolean(); }))
        << "our window kept the keyboard while another one had the desktop's";
    ASSERT_TRUE(person().press_control('a'));
    EXPECT_TRUE(eventually([&] { return !program().boxes()["open"].items().empty(); })) << "Ctrl+A did nothing after coming back";
}

INSTANTIATE_TEST_SUITE_P(Desktop, FocusAcrossSwitchTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Openbox" : "NoWindowManager"; });

TEST_F(DesktopTest, EndOnApplicationRowEndsItsProcessAndTheRowGoes)
{
    IN_OWN_PID_NAMESPACE();
    START_DESKTOP(true);
    std::optional<XClient> victim = session_.start_client({ "a,title=Alpha", "a2,title=Alpha Two" });
    std::optional<XClient> bystander = session_.start_client({ "b,title=Bravo" });
    ASSERT_TRUE(victim && bystander);
    start_program();
    ASSERT_TRUE(rows_become({ "Alpha", "Alpha Two", "Bravo", "Veltrane" }));
    ASSERT_TRUE(person().select_row("Alpha"));
    ASSERT_TRUE(person().tap_button(IDM_END_TASK));
    EXPECT_TRUE(ended_when_asked(victim->process->wait_for_exit(5s)));
    EXPECT_TRUE(bystander->process->alive());
    EXPECT_TRUE(rows_become({ "Bravo", "Veltrane" })) << ::testing::PrintToString(program().row_texts());
    EXPECT_TRUE(program().boxes()["shown"].items().empty());
}

// Without X-Resource only a window's own _NET_WM_PID names its process,
// and any window can name any process: End ends none, not even the client
// that tells the truth.
TEST_F(DesktopTest, WithoutXResourceEndEndsNoClientEvenOneThatNamesItself)
{
    IN_OWN_PID_NAMESPACE();
    START_DESKTOP(false, kScreen, kWithoutXResource);
    std::optional<XClient> client = session_.start_client({ "a,title=Alpha" });
    ASSERT_TRUE(client);
    start_program();
    ASSERT_TRUE(rows_become({ "Alpha", "Veltrane" }));
    ASSERT_TRUE(person().select_row("Alpha"));
    ASSERT_TRUE(person().tap_button(IDM_END_TASK));
    EXPECT_TRUE(eventually([&] {
        Json shown = program().boxes()["shown"];
        return !shown.items().empty() && shown[0]["text"].string() == "Error opening process.";
    }));
    EXPECT_TRUE(client->process->alive());
}

// Ways a window's process id, as the display gives it, comes to name a
// process that did not make the window.
enum class Stray {
    ForkedClient,     // the client connected, forked and exited; its id went to the bystander
    RetainedWindows,  // the client kept its windows (RetainPermanent) and exited; likewise
    ContainedServer,  // the X server runs in another PID namespace, whose ids are not ours
    ForgedNetWmPid,   // no X-Resource: the window's _NET_WM_PID names the bystander
};
// The bystander that has the id by the time End is tapped.
enum class Bystander {
    Plain,   // no client of the display
    XClient, // another client of the same display, as the user's editor would be
};
struct StrayCase {
    const char* name;
    Stray how;
    Bystander bystander;
};

void PrintTo(const StrayCase& value, std::ostream* out) { *out << value.name; }

class StrayWindowTest : public DesktopTest, public ::testing::WithParamInterface<StrayCase> {
protected:
    ~StrayWindowTest() override
    {
        // The client's child was handed to us, the namespace's init, when
        // its parent exited.
        if (handed_over_ > 0) {
            ::kill(handed_over_, SIGKILL);
            ::waitpid(handed_over_, nullptr, 0);
        }
    }

    // Puts up the window "Stray", starts the program and waits until it
    // lists the window, and returns the bystander the window's id names by
    // then; null when the test cannot go on (skip_reason_ says why, if it
    // skips). Except for the forged id, which names a process of the
    // user's that was there first, the id goes to the bystander only after
    // the program has read the desktop, as when an id is reused.
    std::unique_ptr<ChildProcess> arrange(const StrayCase& how);

    std::unique_ptr<ChildProcess> start_bystander(Bystander kind)
    {
        if (kind == Bystander::Plain)
            return std::make_unique<ChildProcess>(scratch_.copy_probe(unique_name("bystander-")));
        // A client with a window never shown, which neither takes the
        // process's row from the stray window nor covers the program.
        std::optional<XClient> client = session_.start_client({ "b,hidden" });
        return client ? std::move(client->process) : nullptr;
    }

    // A bystander that gets exactly the id pid, which must be free: the
    // namespace's last handed-out id is set just below it first. The
    // program's own threads take ids too, so a start that missed is tried
    // again.
    std::unique_ptr<ChildProcess> start_bystander_at(pid_t pid, Bystander kind)
    {
        for (int attempt = 0; attempt < 5; ++attempt) {
            std::ofstream("/proc/sys/kernel/ns_last_pid") << pid - 1;
            std::unique_ptr<ChildProcess> bystander = start_bystander(kind);
            if (!bystander || bystander->pid() == pid)
                return bystander;
            bystander->kill_and_wait();
        }
        ADD_FAILURE() << "the bystander did not get the id it was to take over";
        return nullptr;
    }

    // The client has exited, and its id is free for another process.
    std::optional<pid_t> exited_client(XClient& client)
    {
        pid_t connected = client.process->pid();
        if (!exited_with(client.process->wait_for_exit(5s), 0)) {
            ADD_FAILURE() << "the client that connected did not exit";
            return std::nullopt;
        }
        return connected;
    }

    // The program lists a window only while its process runs, so a window
    // whose id names no process is not shown; a refresh shows it once the
    // id has gone to a process.
    bool program_lists_stray()
    {
        auto shows_stray = [&] {
            std::vector<std::string> rows = program().row_texts();
            return std::find(rows.begin(), rows.end(), "Stray") != rows.end();
        };
        bool listed = shows_stray() || (person().choose_view_item(kViewRefresh) && eventually(shows_stray));
        EXPECT_TRUE(listed) << ::testing::PrintToString(program().row_texts());
        return listed;
    }

    // The program is up and has read the desktop, the window "Stray" on it.
    bool program_has_read_the_desktop()
    {
        start_program();
        bool read = eventually([&] { return !program().row_texts().empty(); });
        EXPECT_TRUE(read) << program().output();
        return read;
    }

    std::optional<XClient> start_contained_desktop();

    ScratchDir scratch_;
    std::optional<XClient> client_;
    pid_t handed_over_ = 0;
};

std::unique_ptr<ChildProcess> StrayWindowTest::arrange(const StrayCase& how)
{
    if (how.how != Stray::ContainedServer &&
        !start_desktop(false, kScreen,
                       how.how == Stray::ForgedNetWmPid ? kWithoutXResource : std::vector<std::string> {}))
        return nullptr;
    std::optional<pid_t> stray_id;
    switch (how.how) {
    case Stray::ForkedClient:
        client_ = session_.start_client({ "--fork", "s,title=Stray" });
        if (!client_)
            return nullptr;
        handed_over_ = client_->serving;
        stray_id = exited_client(*client_);
        break;
    case Stray::RetainedWindows:
        client_ = session_.start_client({ "--retain", "s,title=Stray" });
        if (client_)
            stray_id = exited_client(*client_);
        break;
    case Stray::ContainedServer:
        client_ = start_contained_desktop();
        if (client_)
            stray_id = client_->serving;
        break;
    case Stray::ForgedNetWmPid: {
        std::unique_ptr<ChildProcess> bystander = start_bystander(how.bystander);
        if (!bystander)
            return nullptr;
        client_ = session_.start_client({ "s,title=Stray,pid=" + std::to_string(bystander->pid()) });
        return client_ && program_has_read_the_desktop() && program_lists_stray() ? std::move(bystander) : nullptr;
    }
    }
    if (!stray_id || !program_has_read_the_desktop())
        return nullptr;
    // Start times count in the kernel's clock ticks, which the listing's
    // time is rounded down to: a process started within the very tick of the
    // listing counts as started before it.
    std::this_thread::sleep_for(50ms);
    std::unique_ptr<ChildProcess> bystander = start_bystander_at(*stray_id, how.bystander);
    return bystander && program_lists_stray() ? std::move(bystander) : nullptr;
}

// An X server and its client in a PID namespace of their own, sharing our
// X socket folder, network and host name, as a container would. The client
// takes an id there that is free here.
std::optional<XClient> StrayWindowTest::start_contained_desktop()
{
    std::string why;
    std::optional<std::filesystem::path> unshare = find_program("unshare");
    std::optional<std::filesystem::path> xvfb = find_program("Xvfb");
    if (x_tools_missing(why) || !unshare || !xvfb) {
        skip_reason_ = why.empty() ? "unshare or Xvfb is not installed" : why;
        note_skip(skip_reason_);
        return std::nullopt;
    }
    const std::string script = xvfb->string() + " :5 -nolock -nolisten tcp -noreset -screen 0 1024x768x24 &\n"
                               "while [ ! -S /tmp/.X11-unix/X5 ]; do sleep 0.05; done\n"
                               "echo 4999 > /proc/sys/kernel/ns_last_pid\n"
                               "DISPLAY=:5 \"$0\" s,title=Stray &\n"
                               "wait\n";
    ChildProcess::Options options;
    options.capture_stdout = true;
    options.output_file = session_.scratch() / "contained.log";
    XClient contained { std::make_unique<ChildProcess>(std::vector<std::string> { unshare->string(), "--pid", "--fork",
                                                                                  "--mount-proc", "--kill-child",
                                                                                  "/bin/sh", "-c", script,
                                                                                  VELTRANE_X_TEST_CLIENT },
                                                       options),
                        {} };
    while (std::optional<std::string> line = contained.process->read_line(20s)) {
        if (line->starts_with("serving "))
            contained.serving = static_cast<pid_t>(std::atoi(line->c_str() + 8));
        if (*line == "ready") {
            session_.use_display(":5");
            return contained;
        }
    }
    ADD_FAILURE() << "the contained desktop did not come up: " << read_file(session_.scratch() / "contained.log");
    return std::nullopt;
}

TEST_P(StrayWindowTest, EndOnTheWindowSaysItCannotOpenTheProcessAndTheBystanderLives)
{
    IN_OWN_PID_NAMESPACE();
    std::unique_ptr<ChildProcess> bystander = arrange(GetParam());
    if (!bystander && !skip_reason_.empty())
        GTEST_SKIP() << skip_reason_;
    ASSERT_TRUE(bystander);
    ASSERT_TRUE(person().select_row("Stray"))
        << ::testing::PrintToString(program().row_texts()) << " mark " << program().list()["selection_mark"].integer();
    ASSERT_TRUE(person().tap_button(IDM_END_TASK));
    EXPECT_TRUE(eventually([&] {
        Json shown = program().boxes()["shown"];
        return !shown.items().empty() && shown[0]["text"].string() == "Error opening process.";
    })) << program().boxes()["shown"].items().size() << " boxes";
    EXPECT_TRUE(bystander->alive()) << "End killed a process that did not make the window";
    if (handed_over_ > 0) {
        EXPECT_EQ(::kill(handed_over_, 0), 0) << "the window's real client was ended as well";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Desktop, StrayWindowTest,
    ::testing::Values(StrayCase { "ForkedClient", Stray::ForkedClient, Bystander::Plain },
                      StrayCase { "RetainedWindows", Stray::RetainedWindows, Bystander::Plain },
                      StrayCase { "ContainedServer", Stray::ContainedServer, Bystander::Plain },
                      StrayCase { "ForgedNetWmPid", Stray::ForgedNetWmPid, Bystander::Plain },
                      StrayCase { "ForkedClientsIdTakenByAnotherClient", Stray::ForkedClient, Bystander::XClient },
                      StrayCase { "RetainedWindowsIdTakenByAnotherClient", Stray::RetainedWindows, Bystander::XClient },
                      StrayCase { "ContainedServersIdTakenByAnotherClient", Stray::ContainedServer,
                                  Bystander::XClient },
                      StrayCase { "ForgedNetWmPidNamingAnotherClient", Stray::ForgedNetWmPid, Bystander::XClient }),
    [](const auto& info) { return std::string(info.param.name); });

class ProcessesViewTest : public DesktopTest, public ::testing::WithParamInterface<Session::Screen> {};

// The namespace holds only the test's processes, so the view is exactly them.
TEST_P(ProcessesViewTest, ListsASpawnedChildAndEndEndsIt)
{
    IN_OWN_PID_NAMESPACE();
    if (GetParam() == Session::Screen::X)
        START_DESKTOP(false);
    ScratchDir scratch;
    std::string name = unique_name("probe");
    auto child = std::make_unique<ChildProcess>(scratch.copy_probe(name));
    start_program(GetParam());
    ASSERT_TRUE(person().choose_view_item(kViewProcesses));
    ASSERT_TRUE(eventually([&] { return program().list()["header"].string() == "Process"; }));
    ASSERT_TRUE(person().choose_view_item(kViewRefresh));
    // The xdotool that chose Refresh may still be running when the list is
    // read; it is the one process here that comes and goes.
    ASSERT_TRUE(eventually([&] {
        std::vector<std::string> rows = program().row_texts();
        std::erase(rows, "xdotool");
        return std::count(rows.begin(), rows.end(), name) == 1 && std::count(rows.begin(), rows.end(), "veltrane") == 1 &&
               rows.size() == count_processes();
    })) << ::testing::PrintToString(program().row_texts()) << " for " << count_processes() << " processes";
    ASSERT_TRUE(person().select_row(name));
    ASSERT_TRUE(person().tap_button(IDM_END_TASK));
    EXPECT_TRUE(eventually([&] { return !child->alive(); }));
    EXPECT_TRUE(ended_when_asked(child->wait()));
    EXPECT_TRUE(eventually([&] {
        std::vector<std::string> rows = program().row_texts();
        return std::find(rows.begin(), rows.end(), name) == rows.end();
    }));
}

INSTANTIATE_TEST_SUITE_P(Desktop, ProcessesViewTest, ::testing::Values(Session::Screen::Headless, Session::Screen::X),
                         [](const auto& info) { return std::string(screen_name(info.param)); });

TEST_F(DesktopTest, SecondStartBringsTheFirstForwardAndExitsWithZero)
{
    IN_OWN_PID_NAMESPACE();
    START_DESKTOP(true);
    std::optional<XClient> client = session_.start_client({ "a,title=Alpha" });
    ASSERT_TRUE(client);
    start_program();
    std::string ours = person().screen_window();
    ASSERT_FALSE(ours.empty());
    session_.x_tool({ "xdotool", "windowactivate", "--sync", client->windows["a"] });
    ASSERT_TRUE(eventually([&] { return session_.active_window() == client->windows["a"]; }));
    std::unique_ptr<Program> second = session_.start_program(Session::Screen::X, false);
    EXPECT_TRUE(exited_with(second->process().wait_for_exit(10s), 0)) << second->output();
    EXPECT_TRUE(eventually([&] { return session_.active_window() == ours; })) << session_.active_window();
    EXPECT_TRUE(program().process().alive());
}

enum class CloseBy { ControlQ, FrameClose };
struct CloseCase {
    const char* name;
    bool window_manager;
    CloseBy by;
};

void PrintTo(const CloseCase& value, std::ostream* out) { *out << value.name; }

class CloseTest : public DesktopTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseTest, ProgramEndsWithStatusZero)
{
    IN_OWN_PID_NAMESPACE();
    START_DESKTOP(GetParam().window_manager);
    Program& veltrane = start_program();
    std::string ours = person().screen_window();
    ASSERT_FALSE(ours.empty());
    if (GetParam().by == CloseBy::ControlQ)
        ASSERT_TRUE(person().press_control('q'));
    else
        ASSERT_EQ(session_.x_tool({ VELTRANE_X_TEST_CLIENT, "--send-delete", ours }).status, 0);
    EXPECT_TRUE(exited_with(veltrane.process().wait_for_exit(10s), 0)) << veltrane.output();
    EXPECT_FALSE(std::filesystem::exists(session_.scratch() / "automation-1")) << "the automation socket was left behind";
}

INSTANTIATE_TEST_SUITE_P(Desktop, CloseTest,
                         ::testing::Values(CloseCase { "ControlQWithoutWindowManager", false, CloseBy::ControlQ },
                                           CloseCase { "ControlQUnderOpenbox", true, CloseBy::ControlQ },
                                           CloseCase { "FrameCloseWithoutWindowManager", false, CloseBy::FrameClose },
                                           CloseCase { "FrameCloseUnderOpenbox", true, CloseBy::FrameClose }),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DesktopTest, ControlQEndsTheHeadlessProgramWithStatusZero)
{
    IN_OWN_PID_NAMESPACE();
    Program& veltrane = start_program(Session::Screen::Headless);
    ASSERT_TRUE(person().press_control('q'));
    EXPECT_TRUE(exited_with(veltrane.process().wait_for_exit(10s), 0)) << veltrane.output();
    EXPECT_FALSE(std::filesystem::exists(session_.scratch() / "automation-1"));
}

TEST_F(DesktopTest, AboutBoxAppearsAndItsDoneButtonClosesIt)
{
    IN_OWN_PID_NAMESPACE();
    START_DESKTOP(false);
    start_program();
    ASSERT_TRUE(person().press_control('a'));
    Json about;
    ASSERT_TRUE(eventually([&] {
        Json open = program().boxes()["open"];
        if (open.items().empty())
            return false;
        Json windows = program().windows();
        for (const Json& window : windows.items()) {
            if (window["handle"].integer() == open[0]["handle"].integer())
                about = window;
        }
        return about.has("done_button");
    }));
    ASSERT_TRUE(person().tap(centre_of(about["done_button"])));
    EXPECT_TRUE(eventually([&] { return program().boxes()["open"].items().empty(); }));
    EXPECT_TRUE(program().process().alive());
}

// Windows vanish between the listing and the questions about them while the
// program refreshes on every change of activation.
TEST_F(DesktopTest, WindowDestroyedDuringARefreshCausesNoError)
{
    IN_OWN_PID_NAMESPACE();
    START_DESKTOP(true);
    constexpr int kDoomed = 30;
    std::vector<std::string> windows { "k,title=Keeper" };
    for (int i = 1; i <= kDoomed; ++i)
        windows.push_back("d" + std::to_string(i) + ",title=Doomed " + std::to_string(i) + ",usr1");
    std::optional<XClient> client = session_.start_client(windows);
    ASSERT_TRUE(client);
    start_program();
    std::string ours = person().screen_window();
    for (int i = 0; i < kDoomed; ++i) {
        session_.x_tool({ "xdotool", "windowactivate", client->windows["k"] });
        ::kill(client->process->pid(), SIGUSR1);
        session_.x_tool({ "xdotool", "windowactivate", ours });
    }
    ASSERT_TRUE(person().choose_view_item(kViewRefresh));
    EXPECT_TRUE(rows_become({ "Keeper", "Veltrane" })) << ::testing::PrintToString(program().row_texts());
    EXPECT_TRUE(program().process().alive()) << program().output();
    EXPECT_TRUE(program().boxes()["shown"].items().empty());
    EXPECT_TRUE(client->process->alive());
}

// How long a click may take, with nothing else happening on the desktop,
// before it counts as left unhandled. The program is not asked anything
// meanwhile: asking would wake it, and a click sitting in its queue would
// then be handled as if it had never been stuck.
constexpr auto kClickQuiet = 400ms;

// The OK button of the message box that is open, or nothing.
std::optional<Point> open_box_button(Program& program)
{
    Json open = program.boxes()["open"];
    if (open.items().empty())
        return std::nullopt;
    Json windows = program.windows();
    for (const Json& window : windows.items()) {
        if (window["handle"].integer() != open[0]["handle"].integer())
            continue;
        for (const Json& child : window["children"].items()) {
            if (child["class"].string() == "BUTTON")
                return centre_of(child["rect"]);
        }
    }
    return std::nullopt;
}

// Openbox with its stock click-to-focus hands the focus over on each click
// (WM_TAKE_FOCUS) and then lets the click through: every click is handled
// at once all the same, never left for some later event to bring in.
TEST_F(DesktopTest, EveryClickUnderStockOpenboxIsHandledAtOnce)
{
    IN_OWN_PID_NAMESPACE();
    START_DESKTOP(true);
    // A window of another machine: End on it cannot open a process here and
    // says so in a box, which is the third click of each round.
    std::optional<XClient> client = session_.start_client({ "r,title=Remote,machine=elsewhere.example" });
    ASSERT_TRUE(client);
    start_program();
    ASSERT_TRUE(rows_become({ "Remote", "Veltrane" }));
    constexpr int kRounds = 4;
    for (int round = 1; round <= kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Json list = program().list();
        ASSERT_TRUE(person().tap(row_point(list, row_index(list, "Remote"))));
        std::this_thread::sleep_for(kClickQuiet);
        Json now = program().list();
        ASSERT_EQ(now["selection_mark"].integer(), row_index(now, "Remote")) << "the tap on the row was not handled";

        ASSERT_TRUE(person().tap_button(IDM_END_TASK));
        std::this_thread::sleep_for(kClickQuiet);
        std::optional<Point> ok = open_box_button(program());
        ASSERT_TRUE(ok) << "the tap on End was not handled";

        ASSERT_TRUE(person().tap(*ok));
        std::this_thread::sleep_for(kClickQuiet);
        ASSERT_TRUE(program().boxes()["open"].items().empty()) << "the tap on OK was not handled";
        ASSERT_TRUE(rows_become({ "Remote", "Veltrane" }));
    }
    Json shown = program().boxes()["shown"];
    ASSERT_EQ(shown.items().size(), static_cast<size_t>(kRounds));
    EXPECT_EQ(shown[0]["text"].string(), "Error opening process.");
}

// Without a window manager a new client takes the id range of one that has
// gone, so its first window gets the id of the gone one's. The row of the
// gone window refers to nothing: End on it opens nothing and kills nobody.
TEST_F(DesktopTest, EndOnARowWhoseWindowIdWasHandedOnKillsNobody)
{
    IN_OWN_PID_NAMESPACE();
    START_DESKTOP(false);
    std::optional<XClient> victim = session_.start_client({ "a,title=Victim A" });
    ASSERT_TRUE(victim);
    start_program();
    ASSERT_TRUE(rows_become({ "Veltrane", "Victim A" }));
    ASSERT_TRUE(person().select_row("Victim A"));
    std::string id = victim->windows["a"];
    ::kill(victim->process->pid(), SIGKILL);
    ASSERT_TRUE(victim->process->wait_for_exit(5s));
    std::optional<XClient> bystander = session_.start_client({ "b,title=Bystander" });
    ASSERT_TRUE(bystander);
    ASSERT_EQ(bystander->windows["b"], id) << "the server did not hand the id on; nothing to test";
    std::vector<std::string> before = program().row_texts();
    ASSERT_THAT(before, Contains("Victim A")) << "the list was refreshed; the stale row is gone";

    ASSERT_TRUE(person().tap_button(IDM_END_TASK));
    EXPECT_TRUE(eventually([&] { return program().boxes()["shown"].items().size() == 1; }));
    EXPECT_EQ(program().boxes()["shown"][0]["text"].string(), "Error opening process.");
    EXPECT_TRUE(bystander->process->alive());
    EXPECT_TRUE(rows_become({ "Bystander", "Veltrane" })) << ::testing::PrintToString(program().row_texts());
    EXPECT_TRUE(bystander->process->alive());
}

TEST_F(DesktopTest, LosingTheXServerEndsTheProgramWithStatusOneAndSaysSo)
{
    IN_OWN_PID_NAMESPACE();
    START_DESKTOP(false);
    Program& veltrane = start_program();
    ASSERT_TRUE(rows_become({ "Veltrane" }));
    session_.stop_x_server();
    EXPECT_TRUE(exited_with(veltrane.process().wait_for_exit(10s), 1)) << veltrane.output();
    EXPECT_EQ(veltrane.output(), "veltrane: the connection to the display was lost\n") << "one line, and nothing else";
}

TEST_F(DesktopTest, StartUpGivesUpOnADisplayThatNeverAnswers)
{
    IN_OWN_PID_NAMESPACE();
    std::string why;
    if (!session_.start_silent_x_server(why))
        SKIP_IN_OWN_PID_NAMESPACE(why);
    std::unique_ptr<Program> veltrane = session_.start_program(Session::Screen::X, false);
    std::optional<int> status = veltrane->process().wait_for_exit(20s);
    ASSERT_TRUE(status) << "start-up still waits on a server that never answers";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) != 0);
    EXPECT_THAT(veltrane->output(), ::testing::HasSubstr("did not answer"));
}

// The heap the program holds, in bytes, as it says itself.
long long heap_bytes(Program& program) { return program.automation().ask("memory")["heap"].integer(); }

// Moves the desktop's focus to the program's screen and away again, over
// and over: each change of activation makes the program read the desktop
// afresh.
class FocusToggler {
public:
    FocusToggler(const std::string& display, const std::string& screen)
        : connection_(xcb_connect(display.c_str(), nullptr)), screen_(static_cast<xcb_window_t>(std::strtoul(screen.c_str(), nullptr, 0)))
    {
    }
    ~FocusToggler() { xcb_disconnect(connection_); }
    FocusToggler(const FocusToggler&) = delete;
    FocusToggler& operator=(const FocusToggler&) = delete;

    void run_for(Clock::duration duration, const std::function<void()>& every_second = {})
    {
        Clock::time_point end = Clock::now() + duration;
        Clock::time_point tick = Clock::now() + 1s;
        for (bool ours = true; Clock::now() < end; ours = !ours) {
            xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_POINTER_ROOT, ours ? screen_ : xcb_window_t(XCB_INPUT_FOCUS_POINTER_ROOT),
                                XCB_CURRENT_TIME);
            std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
            std::this_thread::sleep_for(10ms);
            if (every_second && Clock::now() >= tick) {
                every_second();
                tick += 1s;
            }
        }
        xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_POINTER_ROOT, screen_, XCB_CURRENT_TIME);
        std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }

private:
    xcb_connection_t* connection_;
    xcb_window_t screen_;
};

// How long the churn runs: about 20 s, or VELTRANE_CHURN_SECONDS.
Clock::duration churn_time()
{
    const char* wanted = std::getenv("VELTRANE_CHURN_SECONDS");
    long seconds = wanted ? std::strtol(wanted, nullptr, 10) : 0;
    return std::chrono::seconds(seconds > 0 ? seconds : 20);
}

// A client makes and destroys a thousand windows a second while the
// program reads the desktop again and again: nothing breaks, nothing piles
// up, and afterwards the program still opens its menus and boxes.
TEST_F(DesktopTest, LongChurnOfOtherWindowsLeavesTheProgramWorkingAndItsMemoryFlat)
{
    IN_OWN_PID_NAMESPACE();
    START_DESKTOP(false);
    Program& veltrane = start_program();
    ASSERT_TRUE(rows_become({ "Veltrane" }));
    FocusToggler focus(session_.display(), person().screen_window());
    focus.run_for(2s);
    long long before = heap_bytes(veltrane);
    ASSERT_GT(before, 0);

    std::optional<XClient> churn = session_.start_client({ "--churn", "1000" });
    ASSERT_TRUE(churn);
    int samples = 0;
    int churning = 0;
    focus.run_for(churn_time(), [&] {
        std::vector<std::string> rows = program().row_texts();
        ++samples;
        churning += std::any_of(rows.begin(), rows.end(), [](const std::string& row) { return row.rfind("Churn ", 0) == 0; });
    });
    ASSERT_TRUE(churn->process->alive()) << "the churning client gave up";
    churn->process->stop();
    EXPECT_GT(churning, samples / 2) << "the program hardly ever listed the churning windows";
    focus.run_for(2s);
    ASSERT_TRUE(rows_become({ "Veltrane" })) << ::testing::PrintToString(program().row_texts());
    ASSERT_TRUE(veltrane.process().alive()) << veltrane.output();
    long long after = heap_bytes(veltrane);
    // Unbounded, the handles alone grew by hundreds of bytes a window (7 MB
    // in 20 s). What may grow: the window table's slot array, until it has
    // all its slots (1 MB), and what the allocator keeps at hand.
    EXPECT_LT(after - before, 3 << 20) << before << " bytes before, " << after << " after";
    EXPECT_TRUE(program().boxes()["shown"].items().empty());

    ASSERT_TRUE(person().choose_view_item(kViewRefresh)) << "the View menu did not open";
    ASSERT_TRUE(person().tap_button(IDM_END_TASK));
    std::optional<Point> ok;
    ASSERT_TRUE(eventually([&] { return (ok = open_box_button(program())).has_value(); })) << "no message box came up";
    EXPECT_EQ(program().boxes()["shown"][0]["text"].string(), "Please select an application.");
    ASSERT_TRUE(person().tap(*ok));
    EXPECT_TRUE(eventually([&] { return program().boxes()["open"].items().empty(); }));
    EXPECT_TRUE(veltrane.process().alive()) << veltrane.output();
    std::printf("churn: %d of %d samples listed churning windows; heap %lld bytes before, %lld after\n", churning, samples, before, after);
}

// A process's resident memory in bytes, now and at its peak, from /proc.
struct Resident {
    long long now = 0;
    long long peak = 0;
};

Resident resident_memory(pid_t pid)
{
    Resident resident;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            resident.now = std::strtoll(line.c_str() + 6, nullptr, 10) * 1024;
        if (line.rfind("VmHWM:", 0) == 0)
            resident.peak = std::strtoll(line.c_str() + 6, nullptr, 10) * 1024;
    }
    return resident;
}

// A client whose windows have titles of 64 KiB: each row shows the title's
// beginning, and the program holds no more for it than the row needs, while
// the windows live or after they have gone.
TEST_F(DesktopTest, HugeTitlesShowTheirBeginningWithoutTheProgramsMemoryGrowingWithThem)
{
    IN_OWN_PID_NAMESPACE();
    START_DESKTOP(false);
    Program& veltrane = start_program();
    ASSERT_TRUE(rows_become({ "Veltrane" }));
    FocusToggler focus(session_.display(), person().screen_window());
    focus.run_for(1s);
    long long heap_before = heap_bytes(veltrane);
    Resident before = resident_memory(veltrane.process().pid());
    ASSERT_GT(before.peak, 0);

    constexpr int kWindows = 400;
    std::optional<XClient> client = session_.start_client({ "--long-titles", std::to_string(kWindows), "65536" });
    ASSERT_TRUE(client);
    focus.run_for(1s);
    ASSERT_TRUE(eventually([&] { return program().row_texts().size() == kWindows + 1; }))
        << program().row_texts().size() << " rows";
    // The row's 79 characters: ten, 17 times the four, and one more.
    std::string title = "Long 0001 ";
    for (int i = 0; i < 17; ++i)
        title += "\xC3\xA9\xE2\x9C\x93\xD0\xB6-";
    title += "\xC3\xA9";
    EXPECT_THAT(program().row_texts(), Contains(title));
    Resident during = resident_memory(veltrane.process().pid());

    client->process->stop();
    focus.run_for(1s);
    ASSERT_TRUE(rows_become({ "Veltrane" })) << program().row_texts().size() << " rows";
    long long heap_after = heap_bytes(veltrane);
    Resident after = resident_memory(veltrane.process().pid());
    // Read whole, the titles took 64 MB of replies in one refresh and twice
    // that as text, and most of it stayed resident. Under the address
    // sanitizer, whose quarantine keeps freed memory resident, only the heap
    // in use tells.
    if (!kAddressSanitizer) {
        EXPECT_LT(during.peak - before.peak, 24 << 20)
            << before.peak << " bytes at the peak before, " << during.peak << " after";
        EXPECT_LT(after.now - before.now, 16 << 20)
            << before.now << " bytes resident before, " << after.now << " after";
    }
    EXPECT_LT(heap_after - heap_before, 3 << 20) << heap_before << " bytes of heap before, " << heap_after << " after";
    std::printf("long titles: peak %lld -> %lld bytes, resident %lld -> %lld, heap %lld -> %lld\n", before.peak,
                during.peak, before.now, after.now, heap_before, heap_after);
}

struct NoDisplayCase {
    const char* name;
    Session::Screen screen;
    std::vector<std::string> says;
    std::vector<std::string> never_says;
};

void PrintTo(const NoDisplayCase& value, std::ostream* out) { *out << value.name; }

class NoDisplayTest : public DesktopTest, public ::testing::WithParamInterface<NoDisplayCase> {};

TEST_P(NoDisplayTest, ItSaysWhatItNeedsAndFails)
{
    IN_OWN_PID_NAMESPACE();
    std::unique_ptr<Program> veltrane = session_.start_program(GetParam().screen, false);
    std::optional<int> status = veltrane->process().wait_for_exit(10s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) != 0);
    for (const std::string& text : GetParam().says)
        EXPECT_THAT(veltrane->output(), ::testing::HasSubstr(text));
    for (const std::string& text : GetParam().never_says)
        EXPECT_THAT(veltrane->output(), Not(::testing::HasSubstr(text)));
}

// In a Wayland session a virtual X server would show nothing of the
// user's desktop: only XWayland helps.
INSTANTIATE_TEST_SUITE_P(
    Desktop, NoDisplayTest,
    ::testing::Values(NoDisplayCase { "WithoutAnyDisplay", Session::Screen::None, { "needs an X display", "xvfb-run" }, {} },
                      NoDisplayCase { "InAWaylandSessionWithoutXWayland", Session::Screen::WaylandOnly,
                                      { "needs an X11 display (XWayland)", "native Wayland windows cannot be listed" },
                                      { "xvfb" } }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace veltrane::tests
