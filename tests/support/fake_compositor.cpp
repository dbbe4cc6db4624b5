// The fake compositor's connection, seat and serving thread; the foreign
// toplevel lists; the fixture around a source under test.
#include "support/fake_compositor.h"

#include "ext-foreign-toplevel-list-v1-server-protocol.h"
#include "wlr-foreign-toplevel-management-unstable-v1-server-protocol.h"

#include <wayland-client.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <utility>

namespace veltrane::tests {

using namespace std::chrono_literals;

namespace {

// Plays the compositor's side of a Wayland connection inside the test process, with toplevels the
// test controls. Once started, a serving thread does all the work on the shared lists: the test's
// calls are queued to it and wait until they have run, and client requests are handled between
// them, so the toplevel state needs no lock. A toplevel is announced when it is added or when a
// client binds a list, whichever comes later. Globals must exist before the thread starts, and the
// thread must end before anything is destroyed. The fixture joins a source under test to this
// connection and polls for what it reports.
void bind_seat(wl_client* client, void*, uint32_t version, uint32_t id)
{
    wl_resource_create(client, &wl_seat_interface, static_cast<int>(version), id);
}

} // namespace

FakeCompositor::FakeCompositor(Connection connection)
{
    display_ = wl_display_create();
    // The protocol's activate request names a seat, so the client needs one to bind.
    wl_global_create(display_, &wl_seat_interface, 1, nullptr, bind_seat);
    if (connection == Connection::Pair) {
        int ends[2] = { -1, -1 };
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
            return;
        // One end is kept for the source under test; the other becomes libwayland's client at
        // once, with no socket file and no accept.
        client_fd_ = ends[1];
        client_ = wl_client_create(display_, ends[0]);
        return;
    }
    std::string folder = (std::filesystem::temp_directory_path() / "vlt-compositor-XXXXXX").string();
    // mkdtemp writes the final name into the string itself. folder_ is set only after it succeeds,
    // so the destructor removes only a folder that was made.
    if (!mkdtemp(folder.data()))
        return;
    folder_ = folder;
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::string path = folder_ + "/wayland-0";
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The socket must be bound and listening before the display gets it; from then on the display
    // owns and closes it.
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 4) != 0 ||
        wl_display_add_socket_fd(display_, listener) != 0)
        return;
    client_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Works before the thread runs: the connection waits in the backlog until serve() dispatches
    // the listener.
    connect(client_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
}

FakeCompositor::~FakeCompositor()
{
    // The thread uses the display, so it has to end before any of the teardown below.
    stop();
    // Still set only when nobody took the client's end.
    if (client_fd_ >= 0)
        ::close(client_fd_);
    // Destroying the display does not destroy its clients, so they go first.
    wl_display_destroy_clients(display_);
    wl_display_destroy(display_);
    if (!folder_.empty())
        std::filesystem::remove_all(folder_);
}

// Passes ownership to the caller; a second call gets -1.
int FakeCompositor::take_client_fd() { return std::exchange(client_fd_, -1); }

void FakeCompositor::start()
{
    thread_ = std::thread([this] { serve(); });
}

void FakeCompositor::stop()
{
    // Makes a second stop do nothing. ToplevelCompositor's destructor stops the thread before the
    // base destructor does so again.
    if (!thread_.joinable())
        return;
    stop_ = true;
    thread_.join();
}

void FakeCompositor::run(const std::function<void()>& work)
{
    // Needs the serving thread to be running and must not be called from it; in either case the
    // wait below would never end.
    std::promise<void> done;
    {
        std::lock_guard lock(mutex_);
        // Capturing by reference works because run() does not return before the step has finished.
        work_.push_back([&] {
            work();
            done.set_value();
        });
    }
    // Waits with the lock released, since serve() needs it to fetch the step.
    done.get_future().wait();
}

void FakeCompositor::serve()
{
    wl_event_loop* loop = wl_display_get_event_loop(display_);
    while (!stop_) {
        std::vector<std::function<void()>> work;
        {
            std::lock_guard lock(mutex_);
            // Takes the whole batch at once, so the steps run in the order they were queued and
            // without holding the lock.
            work.swap(work_);
        }
        for (auto& step : work)
            step();
        // Sends what the steps produced before the loop goes to sleep.
        wl_display_flush_clients(display_);
        // The 5 ms limit bounds how long queued work or a stop waits while the client is quiet.
        wl_event_loop_dispatch(loop, 5);
        // Sends what the request handlers just produced, such as the toplevels announced on a
        // bind.
        wl_display_flush_clients(display_);
    }
}

ToplevelCompositor::ToplevelCompositor(OfferedLists lists)
{
    if (lists.wlr)
        wl_global_create(display(), &zwlr_foreign_toplevel_manager_v1_interface, 3, this, bind_wlr);
    if (lists.ext)
        wl_global_create(display(), &ext_foreign_toplevel_list_v1_interface, 1, this, bind_ext);
    // Comes after the globals, because from here on the display belongs to the serving thread.
    start();
}

// The client goes before the members its resources point at.
ToplevelCompositor::~ToplevelCompositor()
{
    stop();
    // Destroying the resources calls forget(), which walks toplevels_; with the thread stopped,
    // nothing else touches it.
    wl_display_destroy_clients(display());
}

int ToplevelCompositor::add(const ShownToplevel& shown)
{
    int index = 0;
    run([&] {
        // The index is the position in toplevels_. Closed entries stay there, so an index keeps
        // naming the same toplevel.
        index = static_cast<int>(toplevels_.size());
        toplevels_.push_back({ shown });
        // The third toplevel, for example, becomes "toplevel-2".
        if (toplevels_.back().shown.identifier.empty())
            toplevels_.back().shown.identifier = "toplevel-" + std::to_string(index);
        announce(toplevels_.back());
    });
    return index;
}

void ToplevelCompositor::retitle(int index, const std::string& title, bool done)
{
    run([&] {
        Toplevel& toplevel = toplevels_[index];
        // Stored as well as sent, so a list bound later announces the new title.
        toplevel.shown.title = title;
        if (toplevel.wlr) {
            zwlr_foreign_toplevel_handle_v1_send_title(toplevel.wlr, title.c_str());
            // Without done, the client has received the title but not yet the sign that the change
            // is complete.
            if (done)
                zwlr_foreign_toplevel_handle_v1_send_done(toplevel.wlr);
        }
        if (toplevel.ext) {
            ext_foreign_toplevel_handle_v1_send_title(toplevel.ext, title.c_str());
            if (done)
                ext_foreign_toplevel_handle_v1_send_done(toplevel.ext);
        }
    });
}

void ToplevelCompositor::close(int index)
{
    run([&] {
        Toplevel& toplevel = toplevels_[index];
        // Marked rather than erased: announce() skips it from now on, and the other indexes stay
        // valid.
        toplevel.closed = true;
        if (toplevel.wlr)
            zwlr_foreign_toplevel_handle_v1_send_closed(toplevel.wlr);
        if (toplevel.ext)
            ext_foreign_toplevel_handle_v1_send_closed(toplevel.ext);
    });
}

void ToplevelCompositor::finish_ext_list()
{
    run([&] {
        // Holds for a list bound later too: it gets no toplevels.
        ext_finished_ = true;
        if (ext_list_)
            ext_foreign_toplevel_list_v1_send_finished(ext_list_);
    });
}

std::vector<int> ToplevelCompositor::activated()
{
    std::vector<int> copy;
    // Read on the serving thread, in the order the requests came, repeats included. A request the
    // loop has not dispatched yet is missing, so a test may have to ask again.
    run([&] { copy = activated_; });
    return copy;
}

bool ToplevelCompositor::ext_list_stopped()
{
    bool stopped = false;
    // True only after the client's own stop request; finish_ext_list() leaves it alone.
    run([&] { stopped = ext_stopped_; });
    return stopped;
}

namespace {

// Destroying the resource also runs forget(), which clears the pointer kept to it.
void destroy(wl_client*, wl_resource* resource) { wl_resource_destroy(resource); }
// libwayland calls requests through a table of functions, so even an ignored request needs an
// entry.
void nothing(wl_client*, wl_resource*) {}

} // namespace

void ToplevelCompositor::bind_wlr(wl_client* client, void* data, uint32_t version, uint32_t id)
{
    static const struct zwlr_foreign_toplevel_manager_v1_interface manager = { .stop = nothing };
    auto* self = static_cast<ToplevelCompositor*>(data);
    // Only the latest bind is remembered; announcements go to that resource.
    self->wlr_manager_ =
        wl_resource_create(client, &zwlr_foreign_toplevel_manager_v1_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(self->wlr_manager_, &manager, self, forget);
    // Catches up on toplevels added before the client bound the list. Going by index, a parent
    // with a lower index gets its handle before its child.
    for (Toplevel& toplevel : self->toplevels_)
        self->announce(toplevel);
}

void ToplevelCompositor::bind_ext(wl_client* client, void* data, uint32_t version, uint32_t id)
{
    // This protocol lets the client destroy the list itself, while the other manager has only
    // stop.
    static const struct ext_foreign_toplevel_list_v1_interface list = { .stop = stop_ext, .destroy = destroy };
    auto* self = static_cast<ToplevelCompositor*>(data);
    self->ext_list_ =
        wl_resource_create(client, &ext_foreign_toplevel_list_v1_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(self->ext_list_, &list, self, forget);
    for (Toplevel& toplevel : self->toplevels_)
        self->announce(toplevel);
}

// Each list that has not yet announced the toplevel does; a list that
// finished announces nothing.
void ToplevelCompositor::announce(Toplevel& toplevel)
{
    // Entries stand in the protocol's request order, activate fifth and destroy eighth. The table
    // is static because libwayland keeps a pointer to it for as long as the handle lives.
    static const struct zwlr_foreign_toplevel_handle_v1_interface wlr_handle {
        nothing, nothing, nothing, nothing, activate, nothing,
            [](wl_client*, wl_resource*, wl_resource*, int32_t, int32_t, int32_t, int32_t) {}, destroy,
            [](wl_client*, wl_resource*, wl_resource*) {}, nothing,
    };
    static const struct ext_foreign_toplevel_handle_v1_interface ext_handle = { .destroy = destroy };
    if (toplevel.closed)
        return;
    const ShownToplevel& shown = toplevel.shown;
    if (wlr_manager_ && !toplevel.wlr) {
        // Id 0 lets the server choose one, as this object is created by an event and not by a
        // client request.
        toplevel.wlr =
            wl_resource_create(wl_resource_get_client(wlr_manager_), &zwlr_foreign_toplevel_handle_v1_interface,
                               wl_resource_get_version(wlr_manager_), 0);
        wl_resource_set_implementation(toplevel.wlr, &wlr_handle, this, forget);
        // Introduces the handle, so it has to go out before any event on the handle.
        zwlr_foreign_toplevel_manager_v1_send_toplevel(wlr_manager_, toplevel.wlr);
        zwlr_foreign_toplevel_handle_v1_send_title(toplevel.wlr, shown.title.c_str());
        zwlr_foreign_toplevel_handle_v1_send_app_id(toplevel.wlr, shown.app_id.c_str());
        // The parent is named by its handle in this same list, so it is left out while the parent
        // has none. A negative index means no parent.
        if (shown.parent >= 0 && toplevels_[shown.parent].wlr)
            zwlr_foreign_toplevel_handle_v1_send_parent(toplevel.wlr, toplevels_[shown.parent].wlr);
        if (shown.done)
            zwlr_foreign_toplevel_handle_v1_send_done(toplevel.wlr);
    }
    // Independent of the list above: a client that bound both gets two handles for one toplevel.
    if (ext_list_ && !ext_finished_ && !toplevel.ext) {
        toplevel.ext = wl_resource_create(wl_resource_get_client(ext_list_), &ext_foreign_toplevel_handle_v1_interface,
                                          wl_resource_get_version(ext_list_), 0);
        wl_resource_set_implementation(toplevel.ext, &ext_handle, this, forget);
        ext_foreign_toplevel_list_v1_send_toplevel(ext_list_, toplevel.ext);
        ext_foreign_toplevel_handle_v1_send_identifier(toplevel.ext, shown.identifier.c_str());
        ext_foreign_toplevel_handle_v1_send_title(toplevel.ext, shown.title.c_str());
        ext_foreign_toplevel_handle_v1_send_app_id(toplevel.ext, shown.app_id.c_str());
        if (shown.done)
            ext_foreign_toplevel_handle_v1_send_done(toplevel.ext);
    }
}

void ToplevelCompositor::activate(wl_client*, wl_resource* handle, wl_resource* seat)
{
    auto* self = static_cast<ToplevelCompositor*>(wl_resource_get_user_data(handle));
    for (size_t i = 0; i < self->toplevels_.size(); ++i) {
        // The handle's place in toplevels_ is what gets recorded; a request without a seat counts
        // for nothing.
        if (self->toplevels_[i].wlr == handle && seat)
            self->activated_.push_back(static_cast<int>(i));
    }
}

// As a compositor answers stop: with finished.
void ToplevelCompositor::stop_ext(wl_client*, wl_resource* list)
{
    auto* self = static_cast<ToplevelCompositor*>(wl_resource_get_user_data(list));
    // Two flags, because the list can also finish without being asked: only this handler sets
    // ext_stopped_.
    self->ext_stopped_ = true;
    self->ext_finished_ = true;
    ext_foreign_toplevel_list_v1_send_finished(list);
}

// A resource the client destroyed is not spoken to again.
void ToplevelCompositor::forget(wl_resource* resource)
{
    // Runs when the client destroys a resource and also when the client itself goes. The resource
    // does not say its kind, so each kept pointer is compared.
    auto* self = static_cast<ToplevelCompositor*>(wl_resource_get_user_data(resource));
    for (wl_resource** known : { &self->wlr_manager_, &self->ext_list_ }) {
        if (*known == resource)
            *known = nullptr;
    }
    for (Toplevel& toplevel : self->toplevels_) {
        if (toplevel.wlr == resource)
            toplevel.wlr = nullptr;
        if (toplevel.ext == resource)
            toplevel.ext = nullptr;
    }
}

bool soon(const std::function<bool()>& condition)
{
    auto deadline = std::chrono::steady_clock::now() + 2s;
    // Checks before looking at the clock, so a condition that already holds succeeds at once;
    // otherwise it is tried about every 10 ms for two seconds.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

bool CompositorSourceTest::connect(Use use, FakeCompositor& compositor,
                                   const std::vector<platform::ForeignWindow>& x_windows)
{
    auto headless = std::make_unique<platform::HeadlessDisplay>();
    for (const platform::ForeignWindow& window : x_windows) {
        headless->place_window(window);
        // A window without a process id is placed, but no client is connected for it.
        if (window.process_id)
            headless->connect_client(*window.process_id);
    }
    display_ = std::move(headless);
    // The client's end is handed over, so one compositor serves one connect().
    return use(display_, wl_display_connect_to_fd(compositor.take_client_fd()));
}

std::vector<platform::ForeignWindow> CompositorSourceTest::listed()
{
    std::vector<platform::ForeignWindow> windows = display_->list_windows(platform::WindowFields::Walk);
    // The display lists its own screen as well; removing it leaves the windows a test placed or
    // announced.
    std::erase_if(windows, [](const platform::ForeignWindow& window) { return window.id == platform::kOwnScreen; });
    return windows;
}

std::optional<platform::ForeignWindow> CompositorSourceTest::titled(const std::u16string& title)
{
    // Takes a fresh list on each call and returns a copy of the first exact match.
    for (const platform::ForeignWindow& window : listed()) {
        if (window.title == title)
            return window;
    }
    return std::nullopt;
}

std::optional<platform::DisplayEvent> CompositorSourceTest::next_event()
{
    std::optional<platform::DisplayEvent> event;
    // The assignment keeps the event that ended the wait; if none comes within about two seconds,
    // the result is empty.
    soon([&] { return (event = display_->next_event(10ms)).has_value(); });
    return event;
}

platform::ForeignWindow x_window(const std::u16string& title, const std::u16string& class_name, uint32_t pid)
{
    platform::ForeignWindow window;
    window.visible = true;
    window.title = title;
    window.class_name = class_name;
    // Any number counts as present, even 0, so connect() also connects a client for this window.
    window.process_id = pid;
    return window;
}

} // namespace veltrane::tests
