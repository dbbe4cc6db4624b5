// Plasma's window list: a window object for each window the compositor
// announces, its properties as they change, complete once its initial
// state has come, and gone when it is unmapped.
#include "display/compositor/plasma_windows.h"

#include "display/compositor/compositor_link.h"
#include "display/compositor/sway_ipc.h"
#include "display/compositor/toplevel_list.h"
#include "plasma-window-management-client-protocol.h"

#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

namespace veltrane::platform {

namespace {

// The newest version we know; 13 brought windows named by uuid, 4
// initial_state, 5 the parent.
constexpr uint32_t kManagementVersion = 16;

// Turns the events of Plasma's window management protocol into entries of the inherited toplevel
// list. connect binds the management global, and each window it announces goes through watch,
// which adds an entry and maps the protocol object to the entry's name. Later events carry only
// the object, so their handlers find the entry through window_of and do nothing when there is
// none. An entry is ready at initial_state and leaves the list at unmapped.
class PlasmaWindows final : public ToplevelList {
public:
    using ToplevelList::ToplevelList;
    ~PlasmaWindows() override;

    bool connect();

    static void on_global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version);
    static void on_window(void* data, org_kde_plasma_window_management*, uint32_t id);
    static void on_window_with_uuid(void* data, org_kde_plasma_window_management*, uint32_t id, const char* uuid);
    static void on_title(void* data, org_kde_plasma_window* window, const char* title);
    static void on_app_id(void* data, org_kde_plasma_window* window, const char* app_id);
    static void on_state(void* data, org_kde_plasma_window* window, uint32_t flags);
    static void on_unmapped(void* data, org_kde_plasma_window* window);
    static void on_initial_state(void* data, org_kde_plasma_window* window);
    static void on_parent(void* data, org_kde_plasma_window* window, org_kde_plasma_window* parent);
    static void on_pid(void* data, org_kde_plasma_window* window, uint32_t pid);

private:
    bool activate(uint64_t name) override;
    // With no compositor pid (0) no process is accepted as a native client, since there is nothing
    // to compare it with.
    bool is_native_client(uint32_t pid, const CompositorWindow& window) override
    {
        return compositor_ > 0 && is_compositor_client(pid, compositor_, window.first_listed, {}, wayland_socket_);
    }
    std::string title_on_x(const CompositorWindow& window) const override;
    void watch(org_kde_plasma_window* window);
    CompositorWindow* window_of(org_kde_plasma_window* window);

    wl_registry* registry_ = nullptr;
    org_kde_plasma_window_management* management_ = nullptr;
    uint32_t version_ = 0;
    // Owns the protocol objects: each is destroyed at unmapped or by the destructor. The value is
    // the entry's name in the inherited list, not a pointer to the entry.
    std::unordered_map<org_kde_plasma_window*, uint64_t> windows_;
    pid_t compositor_ = 0;
    std::optional<UnixServer> wayland_socket_;
};

const wl_registry_listener kRegistryListener { PlasmaWindows::on_global, [](void*, wl_registry*, uint32_t) {} };
// The slots follow the protocol's event order. Events of no interest get an empty function instead
// of null, because libwayland aborts when an event arrives for a null slot. Raising
// kManagementVersion may therefore need more slots here and in kWindowListener.
const org_kde_plasma_window_management_listener kManagementListener {
    [](void*, org_kde_plasma_window_management*, uint32_t) {},
    PlasmaWindows::on_window,
    [](void*, org_kde_plasma_window_management*, wl_array*) {},
    [](void*, org_kde_plasma_window_management*, const char*) {},
    PlasmaWindows::on_window_with_uuid,
};
const org_kde_plasma_window_listener kWindowListener {
    PlasmaWindows::on_title,
    PlasmaWindows::on_app_id,
    PlasmaWindows::on_state,
    [](void*, org_kde_plasma_window*, int32_t) {},
    [](void*, org_kde_plasma_window*, const char*) {},
    PlasmaWindows::on_unmapped,
    PlasmaWindows::on_initial_state,
    PlasmaWindows::on_parent,
    [](void*, org_kde_plasma_window*, int32_t, int32_t, uint32_t, uint32_t) {},
    [](void*, org_kde_plasma_window*) {},
    PlasmaWindows::on_pid,
    [](void*, org_kde_plasma_window*, const char*) {},
    [](void*, org_kde_plasma_window*, const char*) {},
    [](void*, org_kde_plasma_window*, const char*, const char*) {},
    [](void*, org_kde_plasma_window*, const char*) {},
    [](void*, org_kde_plasma_window*, const char*) {},
    [](void*, org_kde_plasma_window*, const char*) {},
};

// The window objects go before the management object that made them. The null checks cover a
// connect that failed before binding anything.
PlasmaWindows::~PlasmaWindows()
{
    for (auto& [window, name] : windows_)
        org_kde_plasma_window_destroy(window);
    if (management_)
        org_kde_plasma_window_management_destroy(management_);
    if (registry_)
        wl_registry_destroy(registry_);
}

void PlasmaWindows::on_global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    auto* self = static_cast<PlasmaWindows*>(data);
    // Only the first matching global is bound; a second would overwrite management_ and leak the
    // first object.
    if (std::strcmp(interface, org_kde_plasma_window_management_interface.name) != 0 || self->management_)
        return;
    // Binding above the advertised version is a protocol error, and binding above ours could bring
    // events without a slot in the listeners. A compositor at 18 gives 16, one at 9 gives 9.
    self->version_ = std::min(version, kManagementVersion);
    self->management_ = static_cast<org_kde_plasma_window_management*>(
        wl_registry_bind(registry, name, &org_kde_plasma_window_management_interface, self->version_));
    // Added inside the callback, before more events are dispatched, because libwayland drops
    // events for an object that has no listener yet.
    org_kde_plasma_window_management_add_listener(self->management_, &kManagementListener, self);
}

// From version 13 on the compositor announces each window both ways; the
// uuid is the name that stays.
void PlasmaWindows::on_window(void* data, org_kde_plasma_window_management* management, uint32_t id)
{
    auto* self = static_cast<PlasmaWindows*>(data);
    // Without this check a compositor at version 13 or later would get two entries for each
    // window, one from here and one from on_window_with_uuid.
    if (self->version_ < 13)
        self->watch(org_kde_plasma_window_management_get_window(management, id));
}

void PlasmaWindows::on_window_with_uuid(void* data, org_kde_plasma_window_management* management, uint32_t,
                                        const char* uuid)
{
    static_cast<PlasmaWindows*>(data)->watch(org_kde_plasma_window_management_get_window_by_uuid(management, uuid));
}

void PlasmaWindows::watch(org_kde_plasma_window* window)
{
    CompositorWindow& added = add();
    // Before initial_state there was no way to tell the first properties were all there.
    added.ready = version_ < ORG_KDE_PLASMA_WINDOW_INITIAL_STATE_SINCE_VERSION;
    // The map entry has to exist before the window's first event is dispatched, or window_of would
    // find nothing and the property would be lost.
    windows_[window] = added.name;
    org_kde_plasma_window_add_listener(window, &kWindowListener, this);
}

// KWin tells windows of the same caption apart by a number and a
// left-to-right mark after it ("Terminal <2>\u200e"); the X window keeps the
// caption its client gave.
std::string PlasmaWindows::title_on_x(const CompositorWindow& window) const
{
    // For "Terminal <2>" and the mark, the mark is cut first, leaving 12 bytes. open is then 8,
    // the number is the 1 byte at 10, and "Terminal" is returned. A title that fails one of the
    // tests below is returned whole, its mark included.
    std::string_view title = window.title;
    constexpr std::string_view kLeftToRightMark = "\xe2\x80\x8e";
    if (title.ends_with(kLeftToRightMark))
        title.remove_suffix(kLeftToRightMark.size());
    // The last " <" counts, so "a <b> <2>" loses only its number and becomes "a <b>".
    size_t open = title.rfind(" <");
    if (open == std::string_view::npos || !title.ends_with('>'))
        return window.title;
    // The length cannot wrap below zero: a title with " <" at open that ends in '>' has at least
    // open + 3 bytes. " <>" gives an empty number.
    std::string_view number = title.substr(open + 2, title.size() - open - 3);
    // all_of is true for an empty range, so the empty number needs its own test.
    if (number.empty() || !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return window.title;
    return std::string(title.substr(0, open));
}

CompositorWindow* PlasmaWindows::window_of(org_kde_plasma_window* window)
{
    auto known = windows_.find(window);
    return known == windows_.end() ? nullptr : find(known->second);
}

void PlasmaWindows::on_title(void* data, org_kde_plasma_window* window, const char* title)
{
    if (CompositorWindow* known = static_cast<PlasmaWindows*>(data)->window_of(window))
        known->title = title;
}

void PlasmaWindows::on_app_id(void* data, org_kde_plasma_window* window, const char* app_id)
{
    if (CompositorWindow* known = static_cast<PlasmaWindows*>(data)->window_of(window))
        known->app_id = app_id;
}

void PlasmaWindows::on_state(void* data, org_kde_plasma_window* window, uint32_t flags)
{
    // Assigned from every state event, so a window that drops the flag stops being a tool window.
    if (CompositorWindow* known = static_cast<PlasmaWindows*>(data)->window_of(window))
        known->tool_window = (flags & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_SKIPTASKBAR) != 0;
}

void PlasmaWindows::on_pid(void* data, org_kde_plasma_window* window, uint32_t pid)
{
    // A pid of 0 is stored as no pid at all.
    if (CompositorWindow* known = static_cast<PlasmaWindows*>(data)->window_of(window))
        known->pid = pid > 0 ? std::optional<uint32_t>(pid) : std::nullopt;
}

void PlasmaWindows::on_parent(void* data, org_kde_plasma_window* window, org_kde_plasma_window* parent)
{
    auto* self = static_cast<PlasmaWindows*>(data);
    CompositorWindow* known = self->window_of(window);
    // The parent is kept by its entry's name; a null parent, or one that is not in the map, gives
    // 0.
    CompositorWindow* owner = parent ? self->window_of(parent) : nullptr;
    if (known)
        known->parent = owner ? owner->name : 0;
}

void PlasmaWindows::on_initial_state(void* data, org_kde_plasma_window* window)
{
    if (CompositorWindow* known = static_cast<PlasmaWindows*>(data)->window_of(window))
        known->ready = true;
}

void PlasmaWindows::on_unmapped(void* data, org_kde_plasma_window* window)
{
    auto* self = static_cast<PlasmaWindows*>(data);
    auto known = self->windows_.find(window);
    if (known == self->windows_.end())
        return;
    // The name is read before erase invalidates the iterator. The map entry goes before the object
    // is destroyed, so a later object at the same address cannot be taken for this window.
    self->remove(known->second);
    self->windows_.erase(known);
    org_kde_plasma_window_destroy(window);
}

bool PlasmaWindows::connect()
{
    int fd = wl_display_get_fd(connection());
    // A missing pid does not fail the connection: windows are still listed, but is_native_client
    // then refuses every process.
    compositor_ = sway::peer_pid_of(fd).value_or(0);
    wayland_socket_ = server_of_connection(fd);
    registry_ = wl_display_get_registry(connection());
    if (!registry_ || wl_registry_add_listener(registry_, &kRegistryListener, this) != 0)
        return false;
    // The global, then the windows it announces, then their initial state.
    if (!catch_up() || !management_)
        return false;
    // Requests made while handling one round's events are answered only in the next, so each of
    // the three stages needs a round of its own. Stopping earlier would leave windows that are not
    // ready yet.
    return catch_up() && catch_up();
}

// Active, and no longer minimized: what a task bar's click asks.
bool PlasmaWindows::activate(uint64_t name)
{
    // The map is keyed by protocol object, so a name has to be searched for among the values.
    auto window =
        std::find_if(windows_.begin(), windows_.end(), [&](const auto& known) { return known.second == name; });
    if (window == windows_.end())
        return false;
    // The second argument says which flags to change and the third what they become. Minimized is
    // only in the second, so it is cleared; active is in both, so it is set.
    org_kde_plasma_window_set_state(
        window->first, ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE | ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_MINIMIZED,
        ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE);
    // EAGAIN means the socket is full for now; the request stays in libwayland's buffer for a
    // later flush. True says the request was sent or queued, not that the window came forward.
    return wl_display_flush(connection()) >= 0 || errno == EAGAIN;
}

} // namespace

bool use_plasma_windows(std::unique_ptr<Display>& x11, wl_display* connection)
{
    if (!connection)
        return false;
    return use_compositor_windows<PlasmaWindows>(x11, connection);
}

} // namespace veltrane::platform
