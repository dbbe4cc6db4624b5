// The ext toplevel list: each handle's properties are taken at its done,
// its identifier names the window, closed ends it, and finished ends them
// all.
#include "display/compositor/ext_toplevels.h"

#include "display/compositor/toplevel_list.h"
#include "ext-foreign-toplevel-list-v1-client-protocol.h"

#include <wayland-client.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_map>

namespace veltrane::platform {

namespace {

constexpr uint32_t kListVersion = 1;

class ExtToplevels final : public ToplevelList {
public:
    using ToplevelList::ToplevelList;
    ~ExtToplevels() override;

    bool connect();

    static void on_global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version);
    static void on_toplevel(void* data, ext_foreign_toplevel_list_v1*, ext_foreign_toplevel_handle_v1* handle);
    static void on_finished(void* data, ext_foreign_toplevel_list_v1*);
    static void on_closed(void* data, ext_foreign_toplevel_handle_v1* handle);
    static void on_done(void* data, ext_foreign_toplevel_handle_v1* handle);
    static void on_title(void* data, ext_foreign_toplevel_handle_v1* handle, const char* title);
    static void on_app_id(void* data, ext_foreign_toplevel_handle_v1* handle, const char* app_id);
    static void on_identifier(void* data, ext_foreign_toplevel_handle_v1* handle, const char* identifier);

private:
    // The list has no way to ask for a window in front.
    bool activate(uint64_t) override { return false; }
    void forget(ext_foreign_toplevel_handle_v1* handle);

    struct Handle {
        uint64_t name = 0;
        std::string identifier;
        PendingProperties pending;
    };

    wl_registry* registry_ = nullptr;
    ext_foreign_toplevel_list_v1* list_ = nullptr;
    bool connected_ = false;
    bool stopping_ = false;
    std::unordered_map<ext_foreign_toplevel_handle_v1*, Handle> handles_;
    // The windows by the compositor's identifier: a handle of a toplevel
    // already listed is the same window, not another.
    std::unordered_map<std::string, uint64_t> by_identifier_;
};

const wl_registry_listener kRegistryListener { ExtToplevels::on_global, [](void*, wl_registry*, uint32_t) {} };
const ext_foreign_toplevel_list_v1_listener kListListener { ExtToplevels::on_toplevel, ExtToplevels::on_finished };
const ext_foreign_toplevel_handle_v1_listener kHandleListener {
    ExtToplevels::on_closed, ExtToplevels::on_done,       ExtToplevels::on_title,
    ExtToplevels::on_app_id, ExtToplevels::on_identifier,
};

// The list is stopped and its answer awaited, as the protocol asks, unless
// the compositor once kept us waiting.
ExtToplevels::~ExtToplevels()
{
    if (list_) {
        stopping_ = true;
        ext_foreign_toplevel_list_v1_stop(list_);
        catch_up();
    }
    while (!handles_.empty())
        forget(handles_.begin()->first);
    if (list_)
        ext_foreign_toplevel_list_v1_destroy(list_);
    if (registry_)
        wl_registry_destroy(registry_);
}

void ExtToplevels::on_global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t)
{
    auto* self = static_cast<ExtToplevels*>(data);
    if (std::strcmp(interface, ext_foreign_toplevel_list_v1_interface.name) != 0 || self->list_)
        return;
    self->list_ = static_cast<ext_foreign_toplevel_list_v1*>(
        wl_registry_bind(registry, name, &ext_foreign_toplevel_list_v1_interface, kListVersion));
    ext_foreign_toplevel_list_v1_add_listener(self->list_, &kListListener, self);
}

void ExtToplevels::on_toplevel(void* data, ext_foreign_toplevel_list_v1*, ext_foreign_toplevel_handle_v1* handle)
{
    auto* self = static_cast<ExtToplevels*>(data);
    self->handles_[handle].name = self->add().name;
    ext_foreign_toplevel_handle_v1_add_listener(handle, &kHandleListener, self);
}

// The compositor stopped the list (or answered our stop): no window of it
// is known any longer.
void ExtToplevels::on_finished(void* data, ext_foreign_toplevel_list_v1*)
{
    auto* self = static_cast<ExtToplevels*>(data);
    while (!self->handles_.empty())
        self->forget(self->handles_.begin()->first);
    ext_foreign_toplevel_list_v1_destroy(self->list_);
    self->list_ = nullptr;
    if (self->connected_ && !self->stopping_)
        std::fputs("veltrane: the Wayland compositor stopped telling its windows; only the windows of X11 programs "
                   "are listed now\n",
                   stderr);
}

void ExtToplevels::on_title(void* data, ext_foreign_toplevel_handle_v1* handle, const char* title)
{
    static_cast<ExtToplevels*>(data)->handles_[handle].pending.title = title;
}

void ExtToplevels::on_app_id(void* data, ext_foreign_toplevel_handle_v1* handle, const char* app_id)
{
    static_cast<ExtToplevels*>(data)->handles_[handle].pending.app_id = app_id;
}

// Sent once, before the first done. A second handle of a window already
// listed takes over its name, and the entry made for it goes unlisted.
void ExtToplevels::on_identifier(void* data, ext_foreign_toplevel_handle_v1* handle, const char* identifier)
{
    auto* self = static_cast<ExtToplevels*>(data);
    Handle& known = self->handles_[handle];
    if (!known.identifier.empty() || !*identifier)
        return;
    known.identifier = identifier;
    auto [named, fresh] = self->by_identifier_.try_emplace(known.identifier, known.name);
    if (fresh || named->second == known.name || !self->find(named->second))
        return;
    self->remove(known.name);
    known.name = named->second;
}

void ExtToplevels::on_done(void* data, ext_foreign_toplevel_handle_v1* handle)
{
    auto* self = static_cast<ExtToplevels*>(data);
    Handle& known = self->handles_[handle];
    self->take_done(known.name, known.pending);
}

void ExtToplevels::on_closed(void* data, ext_foreign_toplevel_handle_v1* handle)
{
    static_cast<ExtToplevels*>(data)->forget(handle);
}

// The handle is done with; its window goes with the last handle naming it.
void ExtToplevels::forget(ext_foreign_toplevel_handle_v1* handle)
{
    auto known = handles_.find(handle);
    if (known == handles_.end())
        return;
    uint64_t name = known->second.name;
    handles_.erase(known);
    ext_foreign_toplevel_handle_v1_destroy(handle);
    for (const auto& [other, still] : handles_) {
        if (still.name == name)
            return;
    }
    remove(name);
    std::erase_if(by_identifier_, [&](const auto& named) { return named.second == name; });
}

bool ExtToplevels::connect()
{
    registry_ = wl_display_get_registry(connection());
    if (!registry_ || wl_registry_add_listener(registry_, &kRegistryListener, this) != 0)
        return false;
    // The global, then the toplevels the list announces at once, then their
    // first properties; a list finished at once lists nothing.
    if (!catch_up() || !list_)
        return false;
    connected_ = catch_up() && catch_up() && list_;
    return connected_;
}

} // namespace

bool use_ext_toplevels(std::unique_ptr<Display>& x11, wl_display* connection)
{
    if (!connection)
        return false;
    return use_compositor_windows<ExtToplevels>(x11, connection);
}

} // namespace veltrane::platform
