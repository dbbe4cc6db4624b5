// The foreign toplevel source against a small compositor of our own on
// libwayland-server, run on a thread of its own: what it lists, when a title
// counts, closed and parent, activation, XWayland windows matched by the X
// side, and compositors that do not serve the list.
#include "display/compositor/wlr_toplevels.h"
#include "display/headless/headless_display.h"
#include "support/fake_compositor.h"
#include "wlr-foreign-toplevel-management-unstable-v1-server-protocol.h"

#include <gtest/gtest.h>

#include <wayland-client.h>
#include <wayland-server.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace veltrane::platform {
namespace {

using namespace std::chrono_literals;

// A compositor that announces the toplevels a test gives it.
class ToplevelCompositor : public tests::FakeCompositor {
public:
    explicit ToplevelCompositor(bool with_manager = true)
    {
        if (with_manager)
            wl_global_create(display(), &zwlr_foreign_toplevel_manager_v1_interface, 3, this, bind_manager);
        start();
    }
    ~ToplevelCompositor() override { stop(); }

    // A toplevel announced with its first properties; its index.
    int add(const std::string& title, const std::string& app_id, int parent = -1)
    {
        int index = 0;
        run([&] {
            index = static_cast<int>(toplevels_.size());
            toplevels_.push_back({ title, app_id, parent, nullptr });
            announce(toplevels_.back());
        });
        return index;
    }
    void retitle(int index, const std::string& title, bool done)
    {
        run([&] {
            zwlr_foreign_toplevel_handle_v1_send_title(toplevels_[index].handle, title.c_str());
            if (done)
                zwlr_foreign_toplevel_handle_v1_send_done(toplevels_[index].handle);
        });
    }
    void close(int index)
    {
        run([&] { zwlr_foreign_toplevel_handle_v1_send_closed(toplevels_[index].handle); });
    }
    // The toplevels asked to be activated, with a seat.
    std::vector<int> activated()
    {
        std::vector<int> copy;
        run([&] { copy = activated_; });
        return copy;
    }

private:
    struct Toplevel {
        std::string title;
        std::string app_id;
        int parent;
        wl_resource* handle;
    };

    static void bind_manager(wl_client* client, void* data, uint32_t version, uint32_t id)
    {
        auto* self = static_cast<ToplevelCompositor*>(data);
        self->manager_ =
            wl_resource_create(client, &zwlr_foreign_toplevel_manager_v1_interface, static_cast<int>(version), id);
        wl_resource_set_implementation(self->manager_, &kManager, self, nullptr);
        for (Toplevel& toplevel : self->toplevels_)
            self->announce(toplevel);
    }
    void announce(Toplevel& toplevel)
    {
        if (!manager_)
            return;
        toplevel.handle = wl_resource_create(client(), &zwlr_foreign_toplevel_handle_v1_interface,
                                             wl_resource_get_version(manager_), 0);
        wl_resource_set_implementation(toplevel.handle, &kHandle, this, nullptr);
        zwlr_foreign_toplevel_manager_v1_send_toplevel(manager_, toplevel.handle);
        zwlr_foreign_toplevel_handle_v1_send_title(toplevel.handle, toplevel.title.c_str());
        zwlr_foreign_toplevel_handle_v1_send_app_id(toplevel.handle, toplevel.app_id.c_str());
        if (toplevel.parent >= 0)
            zwlr_foreign_toplevel_handle_v1_send_parent(toplevel.handle, toplevels_[toplevel.parent].handle);
        zwlr_foreign_toplevel_handle_v1_send_done(toplevel.handle);
    }
    static void activate(wl_client*, wl_resource* handle, wl_resource* seat)
    {
        auto* self = static_cast<ToplevelCompositor*>(wl_resource_get_user_data(handle));
        for (size_t i = 0; i < self->toplevels_.size(); ++i) {
            if (self->toplevels_[i].handle == handle && seat)
                self->activated_.push_back(static_cast<int>(i));
        }
    }
    static void destroy(wl_client*, wl_resource* resource) { wl_resource_destroy(resource); }
    static void nothing(wl_client*, wl_resource*) {}

    static const struct zwlr_foreign_toplevel_manager_v1_interface kManager;
    static const struct zwlr_foreign_toplevel_handle_v1_interface kHandle;

    wl_resource* manager_ = nullptr;
    std::vector<Toplevel> toplevels_;
    std::vector<int> activated_;
};

const struct zwlr_foreign_toplevel_manager_v1_interface ToplevelCompositor::kManager {
    [](wl_client*, wl_resource*) {}
};
const struct zwlr_foreign_toplevel_handle_v1_interface ToplevelCompositor::kHandle {
    nothing, nothing, nothing, nothing, activate, nothing,
        [](wl_client*, wl_resource*, wl_resource*, int32_t, int32_t, int32_t, int32_t) {}, destroy,
        [](wl_client*, wl_resource*, wl_resource*) {}, nothing,
};

// Checks condition every few milliseconds until it holds or time runs out.
bool soon(const std::function<bool()>& condition)
{
    auto deadline = std::chrono::steady_clock::now() + 2s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

class WlrToplevelsTest : public ::testing::Test {
protected:
    // The source around a headless display, on the compositor's connection.
    bool connect()
    {
        auto headless = std::make_unique<HeadlessDisplay>();
        x11_ = headless.get();
        display_ = std::move(headless);
        return use_wlr_toplevels(display_, wl_display_connect_to_fd(compositor_.take_client_fd()));
    }
    std::vector<ForeignWindow> listed()
    {
        std::vector<ForeignWindow> windows = display_->list_windows(WindowFields::Walk);
        std::erase_if(windows, [](const ForeignWindow& window) { return window.id == kOwnScreen; });
        return windows;
    }
    std::optional<ForeignWindow> titled(const std::u16string& title)
    {
        for (const ForeignWindow& window : listed()) {
            if (window.title == title)
                return window;
        }
        return std::nullopt;
    }

    ToplevelCompositor compositor_;
    HeadlessDisplay* x11_ = nullptr;
    std::unique_ptr<Display> display_;
};

TEST_F(WlrToplevelsTest, ToplevelsAreListedWithTheirTitlesAndOwnersAndNoProcess)
{
    int editor = compositor_.add("Editor", "org.example.editor");
    compositor_.add("Find", "org.example.editor", editor);
    ASSERT_TRUE(connect());
    std::vector<ForeignWindow> windows = listed();
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0].title, u"Editor");
    EXPECT_EQ(windows[0].class_name, u"org.example.editor");
    EXPECT_TRUE(windows[0].visible);
    EXPECT_EQ(windows[0].owner, 0u);
    EXPECT_FALSE(windows[0].process_id);
    EXPECT_EQ(windows[1].title, u"Find");
    EXPECT_EQ(windows[1].owner, windows[0].id);
}

TEST_F(WlrToplevelsTest, ANewTitleCountsOnlyOnceTheCompositorSaysDone)
{
    int editor = compositor_.add("Editor", "org.example.editor");
    ASSERT_TRUE(connect());
    compositor_.retitle(editor, "Editor — notes", false);
    EXPECT_TRUE(titled(u"Editor"));
    compositor_.retitle(editor, "Editor — notes", true);
    EXPECT_TRUE(titled(u"Editor — notes"));
}

TEST_F(WlrToplevelsTest, AClosedToplevelIsReportedGoneAndLeavesTheList)
{
    int editor = compositor_.add("Editor", "org.example.editor");
    compositor_.add("Find", "org.example.editor", editor);
    ASSERT_TRUE(connect());
    std::optional<ForeignWindow> closing = titled(u"Editor");
    ASSERT_TRUE(closing);
    compositor_.close(editor);
    std::optional<DisplayEvent> event;
    ASSERT_TRUE(soon([&] { return (event = display_->next_event(10ms)).has_value(); }));
    EXPECT_EQ(event->kind, DisplayEvent::Kind::WindowGone);
    EXPECT_EQ(event->window, closing->id);
    EXPECT_FALSE(display_->query_window(closing->id));
    std::vector<ForeignWindow> windows = listed();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].title, u"Find");
    EXPECT_EQ(windows[0].owner, 0u) << "the owner that closed is still named";
}

TEST_F(WlrToplevelsTest, SwitchToAsksTheCompositorToActivateTheToplevelForTheSeat)
{
    compositor_.add("Editor", "org.example.editor");
    int terminal = compositor_.add("Terminal", "org.example.terminal");
    ASSERT_TRUE(connect());
    std::optional<ForeignWindow> chosen = titled(u"Terminal");
    ASSERT_TRUE(chosen);
    EXPECT_TRUE(display_->activate_window(chosen->id));
    EXPECT_TRUE(soon([&] { return compositor_.activated() == std::vector<int> { terminal }; }));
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
        ToplevelCompositor compositor;
        for (int i = 0; i < test.toplevels; ++i)
            compositor.add("xterm", "XTerm");
        auto headless = std::make_unique<HeadlessDisplay>();
        for (int i = 0; i < test.x_windows; ++i) {
            ForeignWindow x;
            x.visible = true;
            x.title = u"xterm";
            x.class_name = u"XTerm";
            x.process_id = 4242 + i;
            headless->place_window(x);
            headless->connect_client(4242 + i);
        }
        std::unique_ptr<Display> display = std::move(headless);
        ASSERT_TRUE(use_wlr_toplevels(display, wl_display_connect_to_fd(compositor.take_client_fd()))) << test.name;
        std::vector<ForeignWindow> windows = display->list_windows(WindowFields::Walk);
        std::erase_if(windows, [](const ForeignWindow& window) { return window.id == kOwnScreen; });
        EXPECT_EQ(windows.size(), static_cast<size_t>(test.toplevels)) << test.name;
        EXPECT_EQ(windows[0].process_id.has_value(), test.has_process) << test.name;
        if (test.has_process) {
            EXPECT_EQ(windows[0].process_id, 4242u) << test.name;
            EXPECT_TRUE(display->is_client_process(4242)) << test.name;
        }
    }
}

TEST(WlrToplevels, ACompositorWithoutTheListOrThatNeverAnswersIsNotUsed)
{
    {
        ToplevelCompositor without_list(false);
        std::unique_ptr<Display> display = std::make_unique<HeadlessDisplay>();
        Display* before = display.get();
        EXPECT_FALSE(use_wlr_toplevels(display, wl_display_connect_to_fd(without_list.take_client_fd())));
        EXPECT_EQ(display.get(), before);
    }
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    std::unique_ptr<Display> display = std::make_unique<HeadlessDisplay>();
    auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(use_wlr_toplevels(display, wl_display_connect_to_fd(ends[1])));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    ::close(ends[0]);
}

} // namespace
} // namespace veltrane::platform
