// The ext toplevel list against a small compositor of our own on
// libwayland-server: what it lists and when, closed and finished windows,
// names by identifier, no activation and no process for a native window,
// the list's stop at teardown, which list the choice takes, and compositors
// that never answer.
#include "display/compositor/ext_toplevels.h"
#include "display/compositor/window_source.h"
#include "display/headless/headless_display.h"
#include "support/fake_compositor.h"

#include <gtest/gtest.h>

#include <wayland-client.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace veltrane::platform {
namespace {

using namespace std::chrono_literals;
using tests::ToplevelCompositor;

class ExtToplevelsTest : public tests::CompositorSourceTest {
protected:
    bool connect(const std::vector<ForeignWindow>& x_windows = {})
    {
        return CompositorSourceTest::connect(use_ext_toplevels, compositor_, x_windows);
    }
    // The windows the display reports gone until it has had nothing to say
    // for a moment.
    std::vector<uint64_t> reported_gone()
    {
        std::vector<uint64_t> gone;
        while (std::optional<DisplayEvent> event = display_->next_event(100ms)) {
            if (event->kind == DisplayEvent::Kind::WindowGone)
                gone.push_back(event->window);
        }
        return gone;
    }

    ToplevelCompositor compositor_ { { .wlr = false, .ext = true } };
};

TEST_F(ExtToplevelsTest, AToplevelCountsOnceItsPropertiesAreDoneAndItsTitleChangesAtDone)
{
    int editor = compositor_.add({ "Editor", "org.example.editor" });
    int half = compositor_.add({ .title = "Half made", .app_id = "org.example.slow", .done = false });
    ASSERT_TRUE(connect());
    std::vector<ForeignWindow> windows = listed();
    ASSERT_EQ(windows.size(), 1u) << "a toplevel without its first done was listed";
    EXPECT_EQ(windows[0].title, u"Editor");
    EXPECT_EQ(windows[0].class_name, u"org.example.editor");
    EXPECT_TRUE(windows[0].visible);
    compositor_.retitle(half, "Half made", true);
    EXPECT_TRUE(titled(u"Half made"));
    compositor_.retitle(editor, "Editor — notes", false);
    EXPECT_TRUE(titled(u"Editor"));
    compositor_.retitle(editor, "Editor — notes", true);
    EXPECT_TRUE(titled(u"Editor — notes"));
    EXPECT_EQ(titled(u"Editor — notes")->id, windows[0].id) << "a new title made another window";
}

TEST_F(ExtToplevelsTest, AClosedToplevelIsReportedGoneAndLeavesTheList)
{
    int editor = compositor_.add({ "Editor", "org.example.editor" });
    compositor_.add({ "Terminal", "org.example.terminal" });
    ASSERT_TRUE(connect());
    std::optional<ForeignWindow> closing = titled(u"Editor");
    ASSERT_TRUE(closing);
    compositor_.close(editor);
    EXPECT_EQ(reported_gone(), std::vector { closing->id });
    EXPECT_FALSE(display_->query_window(closing->id));
    std::vector<ForeignWindow> windows = listed();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].title, u"Terminal");
}

// The identifier says which handles are one window: a second handle of a
// listed window does not list it twice, and the window lasts as long as
// one of them; a window opened after another closed is another window,
// whatever its title.
TEST_F(ExtToplevelsTest, AWindowIsTheToplevelItsIdentifierNames)
{
    int first = compositor_.add({ .title = "Editor", .app_id = "org.example.editor", .identifier = "same" });
    int second = compositor_.add({ .title = "Editor", .app_id = "org.example.editor", .identifier = "same" });
    ASSERT_TRUE(connect());
    std::vector<ForeignWindow> windows = listed();
    ASSERT_EQ(windows.size(), 1u) << "two handles of one toplevel were listed as two windows";
    uint64_t editor = windows[0].id;
    compositor_.close(first);
    EXPECT_TRUE(reported_gone().empty());
    EXPECT_EQ(listed().size(), 1u);
    compositor_.close(second);
    EXPECT_EQ(reported_gone(), std::vector { editor });
    compositor_.add({ "Editor", "org.example.editor" });
    windows = listed();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_NE(windows[0].id, editor) << "a new window took the name of one that closed";
}

// The compositor stopped the list of its own accord: its windows go, the
// X side's stay, and the program goes on with them.
TEST_F(ExtToplevelsTest, AFinishedListEmptiesSaysSoOnceAndTheXWindowsStay)
{
    compositor_.add({ "Editor", "org.example.editor" });
    compositor_.add({ "Terminal", "org.example.terminal" });
    ASSERT_TRUE(connect({ tests::x_window(u"xclock", u"XClock", 4242) }));
    ASSERT_EQ(listed().size(), 3u);
    testing::internal::CaptureStderr();
    compositor_.finish_ext_list();
    EXPECT_EQ(reported_gone().size(), 2u);
    compositor_.add({ "Late", "org.example.late" });
    std::vector<ForeignWindow> windows = listed();
    std::string said = testing::internal::GetCapturedStderr();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].title, u"xclock");
    EXPECT_EQ(windows[0].process_id, 4242u);
    EXPECT_NE(said.find("stopped telling its windows"), std::string::npos) << said;
    EXPECT_EQ(said.find("veltrane:"), said.rfind("veltrane:")) << "said more than once: " << said;
}

// As the protocol asks: stop, then the handles and the list go once the
// compositor has answered, and that answer is no news for the user.
TEST_F(ExtToplevelsTest, AtTeardownTheListIsStoppedWithoutAWord)
{
    compositor_.add({ "Editor", "org.example.editor" });
    ASSERT_TRUE(connect());
    testing::internal::CaptureStderr();
    display_.reset();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(compositor_.ext_list_stopped());
}

// The list has no activation and names no process: Switch To asks nothing,
// and End has a process only for an XWayland window that exactly one X
// window matches.
TEST_F(ExtToplevelsTest, ANativeWindowCanBeNeitherSwitchedToNorEndedAndAnXWaylandOneEndsByItsXProcess)
{
    compositor_.add({ "Editor", "org.example.editor" });
    compositor_.add({ "xterm", "XTerm" });
    ASSERT_TRUE(connect({ tests::x_window(u"xterm", u"XTerm", 4242) }));
    std::optional<ForeignWindow> native = titled(u"Editor");
    std::optional<ForeignWindow> xwayland = titled(u"xterm");
    ASSERT_TRUE(native && xwayland);
    EXPECT_EQ(listed().size(), 2u) << "the XWayland window was listed twice";
    EXPECT_FALSE(display_->activate_window(native->id));
    EXPECT_FALSE(native->process_id);
    ASSERT_TRUE(display_->query_window(native->id));
    EXPECT_FALSE(display_->query_window(native->id)->process_id);
    EXPECT_EQ(xwayland->process_id, 4242u);
    EXPECT_TRUE(display_->is_client_process(4242));
}

// Where both lists are offered the wlroots one wins, since only it can
// bring a window forward; the ext list alone is taken, and said to be
// unable to.
TEST(ExtToplevels, TheChoiceTakesTheWlrListWhereBothAreOfferedAndTheExtListAlone)
{
    struct Case {
        const char* name;
        tests::OfferedLists lists;
        CompositorList taken;
        bool activates;
        const char* said;
    };
    const Case cases[] = {
        { "both", { .wlr = true, .ext = true }, CompositorList::Wlr, true, "" },
        { "wlr only", { .wlr = true, .ext = false }, CompositorList::Wlr, true, "" },
        { "ext only", { .wlr = false, .ext = true }, CompositorList::Ext, false, "lets no other program bring one" },
        { "neither", { .wlr = false, .ext = false }, CompositorList::None, false, "does not tell other programs" },
    };
    for (const Case& test : cases) {
        ToplevelCompositor compositor(test.lists);
        int editor = compositor.add({ "Editor", "org.example.editor" });
        std::unique_ptr<Display> display = std::make_unique<HeadlessDisplay>();
        testing::internal::CaptureStderr();
        CompositorList taken = use_compositor_list(display, wl_display_connect_to_fd(compositor.take_client_fd()));
        std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(taken, test.taken) << test.name;
        EXPECT_NE(said.find(test.said), std::string::npos) << test.name << ": " << said;
        if (!*test.said) {
            EXPECT_EQ(said, "") << test.name;
        }
        std::vector<ForeignWindow> windows = display->list_windows(WindowFields::Walk);
        std::erase_if(windows, [](const ForeignWindow& window) { return window.id == kOwnScreen; });
        if (taken == CompositorList::None)
            continue;
        ASSERT_EQ(windows.size(), 1u) << test.name;
        EXPECT_EQ(display->activate_window(windows[0].id), test.activates) << test.name;
        if (test.activates) {
            EXPECT_TRUE(tests::soon([&] { return compositor.activated() == std::vector { editor }; })) << test.name;
        }
    }
}

// A socket that takes the connection and never answers: neither the ext
// source nor the choice waits for it longer than one round trip's limit.
TEST(ExtToplevels, ACompositorThatNeverAnswersHoldsStartUpOnlyBriefly)
{
    const std::function<bool(std::unique_ptr<Display>&, wl_display*)> uses[] = {
        use_ext_toplevels,
        [](std::unique_ptr<Display>& display, wl_display* connection) {
            return use_compositor_list(display, connection) != CompositorList::NoAnswer;
        },
    };
    for (const auto& use : uses) {
        int ends[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        std::unique_ptr<Display> display = std::make_unique<HeadlessDisplay>();
        Display* before = display.get();
        testing::internal::CaptureStderr();
        auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE(use(display, wl_display_connect_to_fd(ends[1])));
        EXPECT_LT(std::chrono::steady_clock::now() - started, 3500ms) << "waited more than once";
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(display.get(), before);
        ::close(ends[0]);
    }
}

} // namespace
} // namespace veltrane::platform
