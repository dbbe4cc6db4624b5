// The task list's two views, as a user switches between them: the header,
// the Switch To button, the rows in order, and reading the list again.
#include "support/program_fixture.h"

#include "resource.h"
#include "tasklist.h"
#include "veltrane.h"

using namespace veltrane::platform;
using namespace veltrane::platform::testing;
using namespace veltrane::tests;

namespace {

// Processes and windows placed out of order, to show that each view sorts what it reads. Tests
// switch views by posting menu commands and look at the header, the button and the rows in the
// step that follows, since a posted command is handled only after its step returns. Windows or
// processes changed while the program runs show up in the rows only once something makes it read
// the list again.
class TaskListViews : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // Ids and names are in no order, one name occurs twice and one starts with a capital, so
        // neither scripted order nor plain character order gives the expected rows.
        script_processes({ { GetCurrentProcessId(), u"veltrane" }, { 30, u"zeta.exe" }, { 10, u"alpha.exe" },
                           { 20, u"Beta.exe" }, { 40, u"alpha.exe" } });
        place_window(PlacedWindow { u"Mail", u"Mail", true, 0, 10 });
        place_window(PlacedWindow { u"Calc", u"calculator", true, 0, 20 });
    }
    static void choose(WORD command) { PostMessageW(g_hMainWindow, WM_COMMAND, MAKEWPARAM(command, 0), 0); }
};

TEST_F(TaskListViews, FreshProgramShowsApplicationsSortedByTitle)
{
    run_program({ [] {
        EXPECT_EQ(header_text(), u"Application");
        EXPECT_TRUE(switch_to_enabled());
        // Case is ignored: by character code "Mail" and "Veltrane" would come before "calculator".
        EXPECT_EQ(row_texts(), (std::vector<std::u16string> { u"calculator", u"Mail", u"Veltrane" }));
        EXPECT_TRUE(boxes_shown().empty());
    } });
}

TEST_F(TaskListViews, ProcessesViewListsEveryProcessByNameInOrder)
{
    run_program({
        [] { choose(IDM_VIEW_PROCESSES); },
        [] {
            EXPECT_EQ(header_text(), u"Process");
            EXPECT_FALSE(switch_to_enabled());
            EXPECT_EQ(row_texts(), (std::vector<std::u16string> { u"alpha.exe", u"alpha.exe", u"Beta.exe", u"veltrane", u"zeta.exe" }));
            // Both rows have the same name, so either may come first. Sorting the tags keeps the
            // check independent of that order.
            std::vector<DWORD> alphaTags { GetTaskRowTag(0), GetTaskRowTag(1) };
            std::sort(alphaTags.begin(), alphaTags.end());
            EXPECT_EQ(alphaTags, (std::vector<DWORD> { 10, 40 })) << "two processes of one executable keep their own ids";
            choose(IDM_VIEW_APPLICATIONS);
        },
        [] {
            EXPECT_EQ(header_text(), u"Application");
            EXPECT_TRUE(switch_to_enabled());
            EXPECT_EQ(row_texts().size(), 3u);
        },
    });
}

TEST_F(TaskListViews, ChoosingTheCurrentViewAgainReadsTheListAndSetsTheButtonAgain)
{
    // Declared outside the steps because three of them share it, and filled in the first one
    // because the menu bar exists only once the program runs.
    std::unique_ptr<MessageLog> barLog;
    run_program({
        [&] {
            barLog = std::make_unique<MessageLog>(g_hMenuBar);
            // Added after the list was first read, so Notes can appear only if choosing the same
            // view reads it again.
            place_window(PlacedWindow { u"Notes", u"Notes", true, 0, 30 });
            choose(IDM_VIEW_APPLICATIONS);
        },
        [&] {
            EXPECT_TRUE(barLog->contains(TB_ENABLEBUTTON, IDM_SWITCH_TO));
            EXPECT_EQ(row_texts(), (std::vector<std::u16string> { u"calculator", u"Mail", u"Notes", u"Veltrane" }));
            choose(IDM_VIEW_PROCESSES);
        },
        [&] {
            // Drops the button message from the switch to this view, so the one found in the next
            // step comes from choosing the view a second time.
            barLog->clear();
            script_processes({ { GetCurrentProcessId(), u"veltrane" }, { 50, u"new.exe" } });
            choose(IDM_VIEW_PROCESSES);
        },
        [&] {
            EXPECT_TRUE(barLog->contains(TB_ENABLEBUTTON, IDM_SWITCH_TO));
            EXPECT_FALSE(switch_to_enabled());
            EXPECT_EQ(row_texts(), (std::vector<std::u16string> { u"new.exe", u"veltrane" }));
        },
    });
}

TEST_F(TaskListViews, RefreshAndActivationReadTheCurrentViewAgain)
{
    run_program({
        [] {
            place_window(PlacedWindow { u"Notes", u"Notes", true, 0, 30 });
            choose(IDM_REFRESH);
        },
        [] {
            EXPECT_EQ(row_texts().size(), 4u);
            place_window(PlacedWindow { u"Clock", u"Clock", true, 0, 40 });
            // Deactivation re-reads the list as activation does.
            SendMessageW(g_hMainWindow, WM_ACTIVATE, WA_INACTIVE, 0);
            // SendMessageW returns after the message was handled, so this check can stand in the
            // same step: three rows at the start, Notes and now Clock make five.
            EXPECT_EQ(row_texts().size(), 5u);
        },
    });
}

TEST_F(TaskListViews, WithoutAMenuBarEveryViewSwitchReportsTheButton)
{
    // Set before the start, since the bar is created while the program comes up. The first two
    // steps close one box each, and the third reads the history of all boxes.
    fail_menu_bar(true);
    std::vector<std::u16string> texts;
    run_program({
        [] { press_ok(); },
        [] { press_ok(); },
        [&] {
            for (const ShownMessageBox& box : boxes_shown())
                texts.push_back(box.text + u"|" + box.caption);
        },
    });
    // The texts are checked outside the steps so that this ASSERT ends the test before an index
    // past the end is used.
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[0], u"Error creating menu bar|error");
    EXPECT_EQ(texts[1], u"Error disabling Menu|Corvashel");
}

TEST_F(TaskListViews, WithoutAListTheProgramRunsAndReportsIt)
{
    UnregisterClassW(u"SysListView32", nullptr);
    int exitCode = run_program({ [] {
        ASSERT_FALSE(boxes_shown().empty());
        EXPECT_EQ(boxes_shown().front().text, u"Error TreeView Window");
        EXPECT_EQ(boxes_shown().front().caption, u"Corvashel");
        EXPECT_EQ(boxes_shown().size(), 1u) << "a column insert into no list answers 0, so no second box";
        press_ok();
    } });
    // A missing list is reported but not fatal: the program goes on and exits normally.
    EXPECT_EQ(exitCode, 0);
}

} // namespace
