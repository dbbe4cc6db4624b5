// Which windows the applications view lists: visible, titled, unowned
// windows of processes the walk saw, other than the shell's and the
// desktop's own panels, one row per run of same-titled windows of a process.
#include "support/program_fixture.h"

#include "resource.h"
#include "tasklist.h"
#include "veltrane.h"

using namespace veltrane::platform;
using namespace veltrane::platform::testing;
using namespace veltrane::tests;

namespace {

// Scripts a process list and a set of windows, runs the program against them and compares the rows
// of its list with the expected titles. Processes and windows are set up before run_program, whose
// lambdas then look at the running program. Where a test passes several lambdas, one step changes
// the walk, asks for a refresh or presses a box's button, and a later step checks the outcome. The
// parameterized suite varies one window against fixed processes; the plain tests cover empty,
// repeated and long titles, many processes and failed walks.
class ApplicationDiscovery : public ProgramTest {
protected:
    // Takes its vector by value, so the caller's rows keep their order. It serves comparisons
    // where only the set of rows matters.
    static std::vector<std::u16string> sorted(std::vector<std::u16string> texts)
    {
        std::sort(texts.begin(), texts.end());
        return texts;
    }
    // Sends the command as a menu choice would: the identifier in the low word and 0 in the high
    // word.
    static void refresh() { SendMessageW(g_hMainWindow, WM_COMMAND, MAKEWPARAM(IDM_REFRESH, 0), 0); }
};

struct DiscoveryCase {
    const char* name;
    const char* what;
    // An owner of 1 stands for the window the test places first, whose handle is not known when
    // the table is built; 0 leaves the window unowned.
    PlacedWindow window;
    bool listed;
};

// GoogleTest finds this by overload and prints a case by its name instead of dumping the bytes of
// the struct.
void PrintTo(const DiscoveryCase& value, std::ostream* out) { *out << value.name; }

class DiscoveryRules : public ApplicationDiscovery, public ::testing::WithParamInterface<DiscoveryCase> {};

TEST_P(DiscoveryRules, WindowIsListedOnlyWhenEveryTestPasses)
{
    const DiscoveryCase& scenario = GetParam();
    // Our own process has to be scripted too, since a window whose process is not in the walk gets
    // no row. Processes 20 and 30 differ only in the case of one letter.
    script_processes({ { GetCurrentProcessId(), u"veltrane" }, { 10, u"app.exe" }, { 20, u"shell32.exe" }, { 30, u"Shell32.exe" } });
    uint64_t owner = place_window(PlacedWindow { u"Owner", u"Owner window", true, 0, 10 });
    PlacedWindow window = scenario.window;
    // The parameter is const, so the placeholder is replaced by the real handle in a copy.
    if (window.owner == 1)
        window.owner = owner;
    place_window(window);
    run_program({ [&] {
        // The titles in the table differ from the owner's and our own, so a match can come only
        // from the window under test.
        EXPECT_EQ(has_row(window.title), scenario.listed) << scenario.what;
        EXPECT_TRUE(has_row(u"Veltrane")) << "our own window is listed like any other";
    } });
}

// Each refused case departs from Plain in one tested property, so a failure points at one rule.
// Process 99 is not scripted, which makes its window a newcomer.
INSTANTIATE_TEST_SUITE_P(
    Cases, DiscoveryRules,
    ::testing::Values(DiscoveryCase { "Plain", "visible titled unowned", { u"A", u"Plain", true, 0, 10 }, true },
                      DiscoveryCase { "Invisible", "invisible", { u"A", u"Hidden", false, 0, 10 }, false },
                      DiscoveryCase { "Owned", "owned by another window", { u"A", u"Owned", true, 1, 10 }, false },
                      DiscoveryCase { "DesktopPanel", "a panel of the desktop's shell", { u"A", u"Panel", true, 0, 10, true }, false },
                      DiscoveryCase { "InputPanelButton", "input panel button", { u"A", u"MS_SIPBUTTON", true, 0, 10 }, false },
                      DiscoveryCase { "Shell", "of the shell", { u"A", u"Start", true, 0, 20 }, false },
                      DiscoveryCase { "ShellNameInOtherCase", "of a process named like the shell in other case", { u"A", u"Almost shell", true, 0, 30 }, true },
                      DiscoveryCase { "ProcessStartedAfterTheWalk", "of a process the walk did not see", { u"A", u"Newcomer", true, 0, 99 }, false }),
    [](const ::testing::TestParamInfo<DiscoveryCase>& info) { return std::string(info.param.name); });

TEST_F(ApplicationDiscovery, UntitledWindowIsNotListed)
{
    script_processes({ { GetCurrentProcessId(), u"veltrane" }, { 10, u"app.exe" } });
    place_window(PlacedWindow { u"A", u"", true, 0, 10 });
    run_program({ [] { EXPECT_EQ(row_texts(), (std::vector<std::u16string> { u"Veltrane" })); } });
}

// Only neighbours in the walk are folded: A, A gives one row, B interrupts the run, and the last A
// gives a second row. Sorting then puts the two A rows together.
TEST_F(ApplicationDiscovery, SameTitledWindowsOfAProcessInARowGiveOneRow)
{
    script_processes({ { GetCurrentProcessId(), u"veltrane" }, { 10, u"app.exe" } });
    // Placed bottom first, so the walk meets them as A, A, B, A.
    for (const char16_t* title : { u"A", u"B", u"A", u"A" })
        place_window(PlacedWindow { u"W", title, true, 0, 10 });
    run_program({ [] { EXPECT_EQ(row_texts(), (std::vector<std::u16string> { u"A", u"A", u"B", u"Veltrane" })); } });
}

TEST_F(ApplicationDiscovery, LongTitlesAreCutTo79Characters)
{
    script_processes({ { GetCurrentProcessId(), u"veltrane" }, { 10, u"app.exe" } });
    std::u16string title(100, u'x');
    place_window(PlacedWindow { u"W", title, true, 0, 10 });
    run_program({ [] {
        EXPECT_EQ(sorted(row_texts()), (std::vector<std::u16string> { u"Veltrane", std::u16string(79, u'x') }));
    } });
}

TEST_F(ApplicationDiscovery, EveryOneOfHundredsOfProcessesGetsItsWindowListed)
{
    std::vector<ScriptedProcess> processes { { GetCurrentProcessId(), u"veltrane" } };
    for (uint32_t pid = 1000; pid < 1250; ++pid) {
        processes.push_back({ pid, u"worker.exe" });
        // Each process gets a title of its own, Worker 1000 to Worker 1249, so a missing window
        // cannot hide behind another's row.
        place_window(PlacedWindow { u"W", u"Worker " + from_utf8(std::to_string(pid)), true, 0, pid });
    }
    script_processes(processes);
    run_program({ [] {
        // 250 workers and our own process make 251 rows.
        EXPECT_EQ(row_texts().size(), 251u);
        EXPECT_GE(g_processCapacity, g_processCount);
        EXPECT_EQ(g_processCount, 251u);
    } });
}

TEST_F(ApplicationDiscovery, AfterAFailedWalkTheClaimsOfTheLastWalkStay)
{
    script_processes({ { GetCurrentProcessId(), u"veltrane" }, { 10, u"app.exe" } });
    place_window(PlacedWindow { u"W", u"Solo", true, 0, 10 });
    run_program({
        [] {
            // Veltrane and Solo are listed by a walk that worked, which is what leaves claims
            // behind for the failing one.
            EXPECT_EQ(row_texts().size(), 2u);
            fail_process_walk(true);
            refresh();
        },
        [] {
            std::optional<ShownMessageBox> box = open_box();
            // Stops this step before the empty optional is dereferenced.
            ASSERT_TRUE(box);
            EXPECT_EQ(box->text, u"Error getting first process");
            EXPECT_EQ(box->caption, u"Veltrane");
            EXPECT_EQ(box->owner, nullptr);
            press_ok();
        },
        [] {
            // The list was cleared; each window's process had been claimed under
            // the same title by the last walk, so none is listed.
            EXPECT_TRUE(row_texts().empty());
            EXPECT_EQ(boxes_shown().size(), 1u);
        },
    });
}

TEST_F(ApplicationDiscovery, ALastingWalkFailureShowsOneBoxPerRefresh)
{
    script_processes({ { GetCurrentProcessId(), u"veltrane" } });
    run_program({
        [] {
            fail_process_walk(true);
            refresh();
        },
        // The box's coming and going changes activation; that must not start
        // another refresh, and so another box.
        [] { press_ok(); },
        [] {
            EXPECT_EQ(boxes_shown().size(), 1u);
            EXPECT_FALSE(open_box());
            // A refresh asked for on purpose does raise a second box, so the total must reach 2
            // and no more.
            refresh();
        },
        [] { press_ok(); },
        [] {
            EXPECT_EQ(boxes_shown().size(), 2u);
            EXPECT_FALSE(open_box());
            fail_process_walk(false);
        },
    });
}

} // namespace
