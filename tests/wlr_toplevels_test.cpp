// The foreign toplevel source against a small compositor of our own on
// libwayland-server, run on a thread of its own: what it lists, when a title
// counts, closed and parent, activation, XWayland windows matched by the X
// side, and compositors that do not serve the list.
#include "display/compositor/wlr_toplevels.h"
#include "display/headless/headless_display.h"
#include "support/fake_compositor.h"

#include <gtest/gtest.h>

#include <wayland-client.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <vector>

namespace veltrane::platform {
namespace {

using namespace std::chrono_literals;

using tests::ToplevelCompositor;

// Runs use_wlr_toplevels against a scripted compositor and checks what the resulting display
// lists, reports and activates. A test usually adds toplevels to compositor_, calls connect, then
// reads windows through listed, titled or next_event, or acts through the inherited display_. The
// compositor works on its own thread, so the effect of a request to it is polled for rather than
// read at once. The integers that add returns name toplevels on the compositor's side only; the
// display's side uses ForeignWindow ids, and tests go from one to the other by title.
class WlrToplevelsTest : public tests::CompositorSourceTest {
protected:
    // Hides the base's connect and fixes its source and compositor, so a test that brings its own
    // compositor must name the base version explicitly.
    bool connect(const std::vector<ForeignWindow>& x_windows = {})
    {
        return CompositorSourceTest::connect(use_wlr_toplevels, compositor_, x_windows);
    }

    ToplevelCompositor compositor_;
};

TEST_F(WlrToplevelsTest, ToplevelsAreListedWithTheirTitlesAndOwnersAndNoProcess)
{
    // The returned handle is passed as the third field of the next toplevel, making this one its
    // parent; that link comes back as owner below.
    int editor = compositor_.add({ "Editor", "org.example.editor" });
    compositor_.add({ "Find", "org.example.editor", editor });
    ASSERT_TRUE(connect());
    std::vector<ForeignWindow> windows = listed();
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0].title, u"Editor");
    EXPECT_EQ(windows[0].class_name, u"org.example.editor");
    EXPECT_TRUE(windows[0].visible);
    EXPECT_EQ(windows[0].owner, 0u);
    // No X windows were passed to connect, so there is nothing to match a process from.
    EXPECT_FALSE(windows[0].process_id);
    EXPECT_EQ(windows[1].title, u"Find");
    EXPECT_EQ(windows[1].owner, windows[0].id);
}

TEST_F(WlrToplevelsTest, ANewTitleCountsOnlyOnceTheCompositorSaysDone)
{
    int editor = compositor_.add({ "Editor", "org.example.editor" });
    ASSERT_TRUE(connect());
    // The last argument says whether done follows the title. The same title is sent twice, so only
    // done can account for the change between the two checks.
    compositor_.retitle(editor, "Editor — notes", false);
    EXPECT_TRUE(titled(u"Editor"));
    compositor_.retitle(editor, "Editor — notes", true);
    EXPECT_TRUE(titled(u"Editor — notes"));
}

TEST_F(WlrToplevelsTest, AClosedToplevelIsReportedGoneAndLeavesTheList)
{
    int editor = compositor_.add({ "Editor", "org.example.editor" });
    compositor_.add({ "Find", "org.example.editor", editor });
    ASSERT_TRUE(connect());
    // The id is taken before closing, because afterwards the title no longer leads to it.
    std::optional<ForeignWindow> closing = titled(u"Editor");
    ASSERT_TRUE(closing);
    compositor_.close(editor);
    std::optional<DisplayEvent> event = next_event();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->kind, DisplayEvent::Kind::WindowGone);
    EXPECT_EQ(event->window, closing->id);
    EXPECT_FALSE(display_->query_window(closing->id));
    std::vector<ForeignWindow> windows = listed();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].title, u"Find");
    // Find was added with the editor as its parent, so its owner must fall back to 0 instead of
    // keeping an id that query_window no longer answers.
    EXPECT_EQ(windows[0].owner, 0u) << "the owner that closed is still named";
}

TEST_F(WlrToplevelsTest, SwitchToAsksTheCompositorToActivateTheToplevelForTheSeat)
{
    compositor_.add({ "Editor", "org.example.editor" });
    // The target is the second toplevel added, so activating simply the first one would fail the
    // test.
    int terminal = compositor_.add({ "Terminal", "org.example.terminal" });
    ASSERT_TRUE(connect());
    std::optional<ForeignWindow> chosen = titled(u"Terminal");
    ASSERT_TRUE(chosen);
    EXPECT_TRUE(display_->activate_window(chosen->id));
    // Comparing the whole vector also rejects extra activations, not just a missing one.
    EXPECT_TRUE(tests::soon([&] { return compositor_.activated() == std::vector<int> { terminal }; }));
}

// An XWayland window is in both lists; only a match that is one to one
// gives it the process the X side knows.
TEST_F(WlrToplevelsTest, AnXWaylandWindowIsListedOnceAndHasAProcessOnlyWhenOneXWindowMatches)
{
    struct Case {
        const char* name;
        int x_windows; // X windows titled "xterm"
        int toplevels; // toplevels titled "xterm"
        bool has_process;
    };
    const Case cases[] = {
        { "one to one", 1, 1, true },
        { "two X windows alike", 2, 1, false },
        { "two toplevels alike", 1, 2, false },
    };
    for (const Case& test : cases) {
        // A new compositor for each case keeps toplevels of the previous case out of the count.
        ToplevelCompositor compositor;
        for (int i = 0; i < test.toplevels; ++i)
            compositor.add({ "xterm", "XTerm" });
        std::vector<ForeignWindow> x_windows;
        // Lookalike X windows differ only in process, 4242 and 4243, so with two of them and one
        // toplevel there is no single right answer and no process may be given.
        for (int i = 0; i < test.x_windows; ++i)
            x_windows.push_back(tests::x_window(u"xterm", u"XTerm", 4242 + i));
        ASSERT_TRUE(CompositorSourceTest::connect(use_wlr_toplevels, compositor, x_windows)) << test.name;
        std::vector<ForeignWindow> windows = listed();
        // The count follows the toplevels, not the sum: two X windows and one toplevel must give 1
        // entry, not 3.
        EXPECT_EQ(windows.size(), static_cast<size_t>(test.toplevels)) << test.name;
        EXPECT_EQ(windows[0].process_id.has_value(), test.has_process) << test.name;
        if (test.has_process) {
            EXPECT_EQ(windows[0].process_id, 4242u) << test.name;
            EXPECT_TRUE(display_->is_client_process(4242)) << test.name;
        }
    }
}

TEST(WlrToplevels, ACompositorWithoutTheListOrThatNeverAnswersIsNotUsed)
{
    {
        // Serves everything but the list, so the refusal comes from the missing global rather than
        // a failed connection.
        ToplevelCompositor without_list({ .wlr = false });
        std::unique_ptr<Display> display = std::make_unique<HeadlessDisplay>();
        Display* before = display.get();
        EXPECT_FALSE(use_wlr_toplevels(display, wl_display_connect_to_fd(without_list.take_client_fd())));
        // A refusal must leave the caller's display in place, the very same object, so that it can
        // go on being used.
        EXPECT_EQ(display.get(), before);
    }
    // A bare socket pair stands for a silent compositor: ends[0] stays open but is never read or
    // answered, so the client sees silence rather than a hang-up.
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    std::unique_ptr<Display> display = std::make_unique<HeadlessDisplay>();
    auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(use_wlr_toplevels(display, wl_display_connect_to_fd(ends[1])));
    // Without a time limit of its own, the call would wait forever here.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    ::close(ends[0]);
}

} // namespace
} // namespace veltrane::platform
