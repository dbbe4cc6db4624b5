// Plasma's window list against a small compositor of our own on
// libwayland-server: what it lists and when, unmapped windows, activation,
// X11 windows whose process only the X side may name, and the process of a
// native window, which holds only for a client of the compositor.
#include "display/compositor/plasma_windows.h"
#include "display/headless/headless_display.h"
#include "plasma-window-management-server-protocol.h"
#include "support/fake_compositor.h"

#include <gtest/gtest.h>

#include <wayland-client.h>
#include <wayland-server.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace veltrane::platform {
namespace {

// A window as the fake compositor describes it to the client. The pid is only the compositor's
// claim, which the tests may make a false one.
struct Shown {
    std::string title;
    std::string app_id;
    uint32_t pid = 0;
    uint32_t flags = 0;
    // Index of the parent in the same list, or -1 for none. The parent has to stand before its
    // child, because its resource must exist when the child is described.
    int parent = -1;
    bool complete = true; // initial_state sent
};

class PlasmaCompositor : public tests::FakeCompositor {
public:
    explicit PlasmaCompositor(Connection connection = Connection::Pair) : FakeCompositor(connection)
    {
        // The global is created before the loop starts, so a client finds it in the registry from
        // the first moment.
        wl_global_create(display(), &org_kde_plasma_window_management_interface, 16, this, bind_management);
        start();
    }
    // Stopped here and not left to the base class, whose destructor runs only after the vectors
    // below are gone, while handlers could still be using them.
    ~PlasmaCompositor() override { stop(); }

    // Windows the compositor has before the client binds.
    void show(std::vector<Shown> windows)
    {
        // The lists belong to the compositor's loop, so the tests reach them through run().
        // Resources stay null until the client asks for the window.
        run([&] {
            windows_ = std::move(windows);
            resources_.resize(windows_.size(), nullptr);
        });
    }
    // Sends the initial_state held back by a window with complete set to false. The client must
    // already have asked for the window, or there is no resource to send on.
    void complete(int index)
    {
        run([&] { org_kde_plasma_window_send_initial_state(resources_[index]); });
    }
    void unmap(int index)
    {
        run([&] { org_kde_plasma_window_send_unmapped(resources_[index]); });
    }
    // The set_state requests that reached each window: its index, flags and state.
    std::vector<std::tuple<int, uint32_t, uint32_t>> requests()
    {
        std::vector<std::tuple<int, uint32_t, uint32_t>> copy;
        run([&] { copy = requests_; });
        return copy;
    }

private:
    // Runs when a client binds the global and announces the windows present at that moment; a
    // later show() would not be announced. Each window goes out in both forms: the one at index 2
    // gets the number 3 and the uuid "2".
    static void bind_management(wl_client* client, void* data, uint32_t version, uint32_t id)
    {
        auto* self = static_cast<PlasmaCompositor*>(data);
        wl_resource* management =
            wl_resource_create(client, &org_kde_plasma_window_management_interface, static_cast<int>(version), id);
        // The callbacks are static, so the compositor travels as the resource's user data and each
        // handler casts it back.
        wl_resource_set_implementation(management, &kManagement, self, nullptr);
        for (size_t i = 0; i < self->windows_.size(); ++i) {
            org_kde_plasma_window_management_send_window(management, static_cast<uint32_t>(i + 1));
            org_kde_plasma_window_management_send_window_with_uuid(management, static_cast<uint32_t>(i + 1),
                                                                   std::to_string(i).c_str());
        }
    }
    // The uuid is the decimal index written by bind_management, so stoul leads straight back to
    // the entry. Title, app id, state, pid and parent go out first and initial_state last, as it
    // tells the client that the description is complete.
    static void get_window_by_uuid(wl_client* client, wl_resource* management, uint32_t id, const char* uuid)
    {
        auto* self = static_cast<PlasmaCompositor*>(wl_resource_get_user_data(management));
        size_t index = std::stoul(uuid);
        wl_resource* window =
            wl_resource_create(client, &org_kde_plasma_window_interface, wl_resource_get_version(management), id);
        wl_resource_set_implementation(window, &kWindow, self, nullptr);
        self->resources_[index] = window;
        const Shown& shown = self->windows_[index];
        org_kde_plasma_window_send_title_changed(window, shown.title.c_str());
        org_kde_plasma_window_send_app_id_changed(window, shown.app_id.c_str());
        org_kde_plasma_window_send_state_changed(window, shown.flags);
        org_kde_plasma_window_send_pid_changed(window, shown.pid);
        if (shown.parent >= 0)
            org_kde_plasma_window_send_parent_window(window, self->resources_[shown.parent]);
        if (shown.complete)
            org_kde_plasma_window_send_initial_state(window);
    }
    // The request carries only the resource, so its index is searched for. The flags say which
    // state bits are to change and the state gives their new values.
    static void set_state(wl_client*, wl_resource* window, uint32_t flags, uint32_t state)
    {
        auto* self = static_cast<PlasmaCompositor*>(wl_resource_get_user_data(window));
        for (size_t i = 0; i < self->resources_.size(); ++i) {
            if (self->resources_[i] == window)
                self->requests_.emplace_back(static_cast<int>(i), flags, state);
        }
    }
    static void destroy(wl_client*, wl_resource* resource) { wl_resource_destroy(resource); }

    static const struct org_kde_plasma_window_management_interface kManagement;
    static const struct org_kde_plasma_window_interface kWindow;

    std::vector<Shown> windows_;
    std::vector<wl_resource*> resources_;
    std::vector<std::tuple<int, uint32_t, uint32_t>> requests_;
};

// Requests left null have no handler, and libwayland aborts the process when one arrives. The
// client therefore has to fetch its windows by uuid.
const struct org_kde_plasma_window_management_interface PlasmaCompositor::kManagement {
    .show_desktop = nullptr, .get_window = nullptr, .get_window_by_uuid = get_window_by_uuid,
};
const struct org_kde_plasma_window_interface PlasmaCompositor::kWindow {
    .set_state = set_state, .destroy = destroy,
};

class PlasmaWindowsTest : public tests::CompositorSourceTest {
protected:
    // Hides the base class's connect and fixes the source under test to use_plasma_windows. The X
    // windows are what the X side reports; by default it reports none.
    bool connect(PlasmaCompositor& compositor, const std::vector<ForeignWindow>& x_windows = {})
    {
        return CompositorSourceTest::connect(use_plasma_windows, compositor, x_windows);
    }
};

TEST_F(PlasmaWindowsTest, WindowsAreListedWithOwnerAndSkipTaskbarAsToolWindowOnceTheirStateIsComplete)
{
    PlasmaCompositor compositor;
    // "Find" names entry 0 as its parent, "Clipboard" asks to be kept off the taskbar, and "Half
    // made" has no parent and lacks its initial_state, so three of the four are expected at first.
    compositor.show({ { "Editor", "org.example.editor", 1234 },
                      { "Find", "org.example.editor", 1234, 0, 0 },
                      { "Clipboard", "org.example.clip", 1300, ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_SKIPTASKBAR },
                      { "Half made", "org.example.slow", 1400, 0, -1, false } });
    ASSERT_TRUE(connect(compositor));
    std::vector<ForeignWindow> windows = listed();
    ASSERT_EQ(windows.size(), 3u);
    EXPECT_EQ(windows[0].title, u"Editor");
    EXPECT_EQ(windows[0].process_id, 1234u);
    EXPECT_FALSE(windows[0].tool_window);
    EXPECT_EQ(windows[1].owner, windows[0].id);
    EXPECT_TRUE(windows[2].tool_window);
    // Nothing but the missing initial_state is sent now, and that alone must bring the fourth
    // window into the list.
    compositor.complete(3);
    windows = listed();
    ASSERT_EQ(windows.size(), 4u);
    EXPECT_EQ(windows[3].title, u"Half made");
}

TEST_F(PlasmaWindowsTest, AnUnmappedWindowIsReportedGoneAndLeavesTheList)
{
    PlasmaCompositor compositor;
    compositor.show({ { "Editor", "org.example.editor", 1234 }, { "Terminal", "org.example.terminal", 1235 } });
    ASSERT_TRUE(connect(compositor));
    // Kept from before the unmapping, since the event names the window by an id that the list no
    // longer holds afterwards.
    ForeignWindow editor = listed().at(0);
    compositor.unmap(0);
    std::optional<DisplayEvent> event = next_event();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->kind, DisplayEvent::Kind::WindowGone);
    EXPECT_EQ(event->window, editor.id);
    std::vector<ForeignWindow> windows = listed();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].title, u"Terminal");
}

TEST_F(PlasmaWindowsTest, SwitchToAsksForTheWindowActiveAndNoLongerMinimized)
{
    PlasmaCompositor compositor;
    compositor.show({ { "Editor", "org.example.editor", 1234 }, { "Terminal", "org.example.terminal", 1235 } });
    ASSERT_TRUE(connect(compositor));
    EXPECT_TRUE(display_->activate_window(listed().at(1).id));
    constexpr uint32_t active = ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE;
    constexpr uint32_t minimized = ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_MINIMIZED;
    // The request crosses a socket to the compositor's loop, so the test polls for it. Exactly one
    // is expected, for index 1: the mask covers both bits and only active is set in the value,
    // which clears minimized.
    EXPECT_TRUE(tests::soon([&] {
        return compositor.requests() == std::vector { std::tuple { 1, active | minimized, active } };
    }));
}

// What the compositor says, what the X side says, and the merged rows expected from the two. A row
// without a value is a window whose process cannot be told.
struct XPairCase {
    const char* name;
    std::vector<Shown> compositor;
    std::vector<std::tuple<std::u16string, std::u16string, uint32_t>> x; // title, class, process
    std::vector<std::pair<std::u16string, std::optional<uint32_t>>> rows;
};

// GoogleTest finds this by argument lookup and prints the case's name in place of the raw bytes of
// the struct.
void PrintTo(const XPairCase& value, std::ostream* out) { *out << value.name; }

class PlasmaXWindowsTest : public PlasmaWindowsTest, public ::testing::WithParamInterface<XPairCase> {};

// KWin repeats an X11 client's own _NET_WM_PID (999 here, a process that
// did not make the window); the X side knows better. KWin lowers the
// window's class and tells same captions apart with " <2>" and a
// left-to-right mark; a title on its way may differ for a moment.
TEST_P(PlasmaXWindowsTest, AnX11WindowIsListedOnceAndOnlyTheXSideNamesItsProcess)
{
    PlasmaCompositor compositor;
    compositor.show(GetParam().compositor);
    std::vector<ForeignWindow> x_windows;
    for (const auto& [title, class_name, process] : GetParam().x)
        x_windows.push_back(tests::x_window(title, class_name, process));
    ASSERT_TRUE(connect(compositor, x_windows));
    // Both sides are reduced to title and process, and the order of the rows counts in the
    // comparison.
    std::vector<std::pair<std::u16string, std::optional<uint32_t>>> rows;
    for (const ForeignWindow& window : listed())
        rows.emplace_back(window.title, window.process_id);
    EXPECT_EQ(rows, GetParam().rows);
    // A search by class and title (a second start looking for the first) sees each once too.
    std::vector<std::u16string> searched;
    // This list can also hold our own screen, which no row describes, so it is skipped before the
    // titles are compared.
    for (const ForeignWindow& window : display_->list_windows(WindowFields::ClassAndTitle)) {
        if (window.id != kOwnScreen)
            searched.push_back(window.title);
    }
    std::vector<std::u16string> titles;
    for (const auto& row : GetParam().rows)
        titles.push_back(row.first);
    EXPECT_EQ(searched, titles);
    // No case gives 999 on the X side, so believing it could only come from the compositor's
    // claim.
    EXPECT_FALSE(display_->is_client_process(999)) << "the compositor's word about an X client was taken";
}

// With two X windows both called "bash", neither 4242 nor 4243 can be tied to one row, so both
// stay without a process. In "TitleOnItsWay" the titles do not match, so the pair is not joined:
// the compositor's row has no process and the X row keeps 4242. The last argument turns each name
// into part of the test's name.
INSTANTIATE_TEST_SUITE_P(PlasmaWindows, PlasmaXWindowsTest,
                         ::testing::Values(XPairCase { "SameTitleAndClass",
                                                       { { "xterm", "XTerm", 999 } },
                                                       { { u"xterm", u"XTerm", 4242 } },
                                                       { { u"xterm", 4242u } } },
                                           XPairCase { "ClassInLowerCase",
                                                       { { "xterm", "xterm", 999 } },
                                                       { { u"xterm", u"XTerm", 4242 } },
                                                       { { u"xterm", 4242u } } },
                                           XPairCase {
                                               "SameCaptionsNumbered",
                                               { { "bash", "xterm", 999 }, { "bash <2>\u200e", "xterm", 999 } },
                                               { { u"bash", u"XTerm", 4242 }, { u"bash", u"XTerm", 4243 } },
                                               { { u"bash", std::nullopt }, { u"bash <2>\u200e", std::nullopt } } },
                                           XPairCase { "TitleOnItsWay",
                                                       { { "New title", "xterm", 999 } },
                                                       { { u"Old title", u"XTerm", 4242 } },
                                                       { { u"New title", std::nullopt }, { u"Old title", 4242u } } }),
                         [](const auto& info) { return std::string(info.param.name); });

// A child of ours connected to the compositor's socket, until it is killed.
class ConnectedChild {
public:
    // Returns only after the child has reported through the pipe whether its connect succeeded, so
    // a test need not wait for the connection.
    explicit ConnectedChild(const std::string& socket)
    {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        // The address starts zeroed and at most its size less one is copied, so the path keeps its
        // terminator. It is filled in before the fork, which leaves the child nothing but system
        // calls to make.
        std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
        int ready[2];
        // With no pipe there is no child: pid_ stays -1 and the destructor has nothing to end.
        if (pipe(ready) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            char done = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ? 'y' : 'n';
            (void)!::write(ready[1], &done, 1);
            // The child must not return into the test program, where it would run the remaining
            // tests a second time. Its socket stays open for as long as it sleeps here.
            for (;;)
                pause();
        }
        // Starts as 'n', so a read that fails counts as not connected.
        char done = 'n';
        (void)!::read(ready[0], &done, 1);
        connected_ = done == 'y';
        ::close(ready[0]);
        ::close(ready[1]);
    }
    ~ConnectedChild()
    {
        // The check matters because kill with -1, the value after a failed fork, would signal
        // every process this user may signal. Waiting afterwards reaps the child, so no zombie is
        // left.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    uint32_t pid() const { return static_cast<uint32_t>(pid_); }
    bool connected() const { return connected_; }

private:
    pid_t pid_ = -1;
    bool connected_ = false;
};

// A native window's process must hold a connection to one of the
// compositor's listening sockets: a child of ours connected to it does,
// its bystander sibling does not.
TEST_F(PlasmaWindowsTest, TheProcessOfANativeWindowHoldsOnlyWhenItIsAClientOfTheCompositor)
{
    // Made first, so that it has none of the compositor's sockets either.
    ConnectedChild bystander("");
    // Listening gives the compositor a socket path that another process can connect to, which the
    // child below needs. The windows can be shown only after that, as they carry the children's
    // process ids.
    PlasmaCompositor compositor(PlasmaCompositor::Connection::Listening);
    ConnectedChild client(compositor.socket_path());
    ASSERT_TRUE(client.connected());
    compositor.show(
        { { "Client", "org.example.client", client.pid() }, { "Stray", "org.example.stray", bystander.pid() } });
    ASSERT_TRUE(connect(compositor));
    std::vector<ForeignWindow> windows = listed();
    // Both windows are listed whatever their process; the difference shows only in
    // is_client_process below.
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_TRUE(display_->is_client_process(client.pid()));
    EXPECT_FALSE(display_->is_client_process(bystander.pid()))
        << "a process that is no client of the compositor was believed";
}

TEST(PlasmaWindows, ACompositorWithoutTheListIsNotUsed)
{
    // Starts the bare compositor without adding the window management global, so a client finds no
    // such entry in the registry. It stops in its own destructor, as the larger fake does.
    struct WithoutList : tests::FakeCompositor {
        WithoutList() { start(); }
        ~WithoutList() override { stop(); }
    } without_list;
    std::unique_ptr<Display> display = std::make_unique<HeadlessDisplay>();
    // The source must answer false here, so that a caller can tell that this compositor offers no
    // window list.
    EXPECT_FALSE(use_plasma_windows(display, wl_display_connect_to_fd(without_list.take_client_fd())));
}

} // namespace
} // namespace veltrane::platform
