// The foreign toplevel list: each handle's properties are taken at its
// done, and closed ends it.
#include "display/compositor/wlr_toplevels.h"

#include "display/compositor/toplevel_list.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_map>

namespace veltrane::platform {

namespace {

// Version 3 brought the parent event.
constexpr uint32_t kManagerVersion = 3;

// Feeds the protocol's events into ToplevelList. A handle gets a window name when it is announced,
// its properties gather in handles_, and done passes them to the base class, which does the
// listing. Listeners receive this as their data pointer, so the object has to stay at one address
// while its proxies live.
class WlrToplevels final : public ToplevelList {
public:
    using ToplevelList::ToplevelList;
    ~WlrToplevels() override;

    bool connect();

    static void on_global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version);
    static void on_toplevel(void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle);
    static void on_finished(void* data, zwlr_foreign_toplevel_manager_v1*);
    static void on_title(void* data, zwlr_foreign_toplevel_handle_v1* handle, const char* title);
    static void on_app_id(void* data, zwlr_foreign_toplevel_handle_v1* handle, const char* app_id);
    static void on_done(void* data, zwlr_foreign_toplevel_handle_v1* handle);
    static void on_closed(void* data, zwlr_foreign_toplevel_handle_v1* handle);
    static void on_parent(void* data, zwlr_foreign_toplevel_handle_v1* handle, zwlr_foreign_toplevel_handle_v1* parent);

private:
    bool activate(uint64_t name) override;

    // Ties a protocol handle to the name ToplevelList::add gave its window, and holds what came
    // since the last done.
    struct Handle {
        uint64_t name = 0;
        PendingProperties pending;
    };

    wl_registry* registry_ = nullptr;
    // Null until the registry announces a manager, and again after finished.
    zwlr_foreign_toplevel_manager_v1* manager_ = nullptr;
    wl_seat* seat_ = nullptr;
    std::unordered_map<zwlr_foreign_toplevel_handle_v1*, Handle> handles_;
};

const wl_registry_listener kRegistryListener { WlrToplevels::on_global, [](void*, wl_registry*, uint32_t) {} };
const zwlr_foreign_toplevel_manager_v1_listener kManagerListener { WlrToplevels::on_toplevel,
                                                                   WlrToplevels::on_finished };
// The entries stand in the protocol's event order. Ignored events still need an empty function,
// since libwayland aborts on a null entry when its event arrives.
const zwlr_foreign_toplevel_handle_v1_listener kHandleListener {
    WlrToplevels::on_title,
    WlrToplevels::on_app_id,
    [](void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {},
    [](void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {},
    [](void*, zwlr_foreign_toplevel_handle_v1*, wl_array*) {},
    WlrToplevels::on_done,
    WlrToplevels::on_closed,
    WlrToplevels::on_parent,
};

WlrToplevels::~WlrToplevels()
{
    // The proxies go first: the base destructor, which runs after this one, disconnects the
    // display they belong to.
    for (auto& [handle, known] : handles_)
        zwlr_foreign_toplevel_handle_v1_destroy(handle);
    if (manager_)
        zwlr_foreign_toplevel_manager_v1_destroy(manager_);
    if (seat_)
        wl_seat_destroy(seat_);
    if (registry_)
        wl_registry_destroy(registry_);
}

void WlrToplevels::on_global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    auto* self = static_cast<WlrToplevels*>(data);
    if (std::strcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name) == 0 && !self->manager_) {
        // Binding above the announced version is a protocol error, and above ours could bring
        // events the listeners lack. An announced 2 binds 2, where no parent event comes and
        // parents stay 0; an announced 4 binds 3.
        self->manager_ = static_cast<zwlr_foreign_toplevel_manager_v1*>(wl_registry_bind(
            registry, name, &zwlr_foreign_toplevel_manager_v1_interface, std::min(version, kManagerVersion)));
        zwlr_foreign_toplevel_manager_v1_add_listener(self->manager_, &kManagerListener, self);
    } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && !self->seat_) {
        // Version 1 is enough, as the seat only serves as an argument to the activate request.
        self->seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    }
}

void WlrToplevels::on_toplevel(void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle)
{
    auto* self = static_cast<WlrToplevels*>(data);
    self->handles_[handle].name = self->add().name;
    // Has to happen in this callback: events dispatched to a handle that has no listener yet are
    // dropped.
    zwlr_foreign_toplevel_handle_v1_add_listener(handle, &kHandleListener, self);
}

void WlrToplevels::on_finished(void* data, zwlr_foreign_toplevel_manager_v1*)
{
    auto* self = static_cast<WlrToplevels*>(data);
    zwlr_foreign_toplevel_manager_v1_destroy(self->manager_);
    // Keeps the destructor from destroying the manager twice. Handles already announced stay in
    // handles_, and their windows stay listed until closed.
    self->manager_ = nullptr;
}

void WlrToplevels::on_title(void* data, zwlr_foreign_toplevel_handle_v1* handle, const char* title)
{
    // Copies the text, because libwayland's pointer is good only during the callback. A second
    // title before done replaces the first.
    static_cast<WlrToplevels*>(data)->handles_[handle].pending.title = title;
}

void WlrToplevels::on_app_id(void* data, zwlr_foreign_toplevel_handle_v1* handle, const char* app_id)
{
    static_cast<WlrToplevels*>(data)->handles_[handle].pending.app_id = app_id;
}

void WlrToplevels::on_parent(void* data, zwlr_foreign_toplevel_handle_v1* handle,
                             zwlr_foreign_toplevel_handle_v1* parent)
{
    auto* self = static_cast<WlrToplevels*>(data);
    auto owner = parent ? self->handles_.find(parent) : self->handles_.end();
    // A null or unknown parent is stored as 0, not left unset: at done a set 0 clears an earlier
    // parent, while an unset one would keep it.
    self->handles_[handle].pending.parent = owner != self->handles_.end() ? owner->second.name : 0;
}

void WlrToplevels::on_done(void* data, zwlr_foreign_toplevel_handle_v1* handle)
{
    auto* self = static_cast<WlrToplevels*>(data);
    Handle& known = self->handles_[handle];
    // Empties known.pending through the reference, so the next batch starts afresh. If that batch
    // brings only a title, app_id and parent keep their values.
    self->take_done(known.name, known.pending);
}

void WlrToplevels::on_closed(void* data, zwlr_foreign_toplevel_handle_v1* handle)
{
    auto* self = static_cast<WlrToplevels*>(data);
    auto known = self->handles_.find(handle);
    if (known == self->handles_.end())
        return;
    // The name is read from the entry, so this comes before the erase. Erasing the entry also
    // keeps the destructor from destroying the handle again.
    self->remove(known->second.name);
    self->handles_.erase(known);
    zwlr_foreign_toplevel_handle_v1_destroy(handle);
}

bool WlrToplevels::connect()
{
    registry_ = wl_display_get_registry(connection());
    if (!registry_ || wl_registry_add_listener(registry_, &kRegistryListener, this) != 0)
        return false;
    // The globals, then the toplevels the manager announces at once, then
    // their first properties.
    if (!catch_up() || !manager_)
        return false;
    // Once one wait fails, catch_up returns false from then on, so a silent compositor costs one
    // wait here, not two.
    return catch_up() && catch_up();
}

bool WlrToplevels::activate(uint64_t name)
{
    // The map is keyed by handle, so finding one by window name takes a scan.
    auto handle =
        std::find_if(handles_.begin(), handles_.end(), [&](const auto& known) { return known.second.name == name; });
    if (handle == handles_.end() || !seat_)
        return false;
    zwlr_foreign_toplevel_handle_v1_activate(handle->first, seat_);
    // EAGAIN means the socket is full for now; the request stays in libwayland's buffer and goes
    // out with a later flush, so it counts as sent.
    return wl_display_flush(connection()) >= 0 || errno == EAGAIN;
}

} // namespace

bool use_wlr_toplevels(std::unique_ptr<Display>& x11, wl_display* connection)
{
    // Null is turned away before it can reach a WlrToplevels, whose base destructor disconnects
    // without checking.
    if (!connection)
        return false;
    return use_compositor_windows<WlrToplevels>(x11, connection);
}

} // namespace veltrane::platform
