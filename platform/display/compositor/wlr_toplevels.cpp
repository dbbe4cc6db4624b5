// The foreign toplevel list: one Wayland connection kept open, its handles'
// properties taken at each done, and its descriptor among those that wake
// the program, so that a closed toplevel is reported as it goes.
#include "display/compositor/wlr_toplevels.h"

#include "base/text.h"
#include "display/compositor/compositor_link.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <unordered_set>
#include <utility>

namespace veltrane::platform {

namespace {

// Names of the compositor's toplevels, counted from one with the top bit
// set, never handed on; the X11 display's names never reach that bit.
constexpr uint64_t kCompositorName = uint64_t { 1 } << 63;
// Version 3 brought the parent event.
constexpr uint32_t kManagerVersion = 3;

bool readable(int fd)
{
    pollfd check { fd, POLLIN, 0 };
    return poll(&check, 1, 0) > 0;
}

struct Toplevel {
    zwlr_foreign_toplevel_handle_v1* handle = nullptr;
    uint64_t name = 0;
    std::string title;
    std::string app_id;
    uint64_t parent = 0; // the parent's name, 0 for none
    bool done = false;   // its first batch of properties is complete
    // What came since the last done.
    std::optional<std::string> next_title;
    std::optional<std::string> next_app_id;
    std::optional<uint64_t> next_parent;
};

class WlrToplevels final : public Display {
public:
    explicit WlrToplevels(wl_display* connection) : wl_(connection) {}
    ~WlrToplevels() override;

    bool bind();
    void wrap(std::unique_ptr<Display> x11) { x11_ = std::move(x11); }

    void set_screen_identity(std::u16string_view class_name, std::u16string_view title) override
    {
        own_class_ = to_utf8(class_name);
        own_title_ = to_utf8(title);
        x11_->set_screen_identity(class_name, title);
    }
    void set_screen_icon(const std::vector<cairo_surface_t*>& images) override { x11_->set_screen_icon(images); }
    void show_screen() override { x11_->show_screen(); }
    cairo_surface_t* surface() override { return x11_->surface(); }
    void present(const Region& damage) override { x11_->present(damage); }
    std::optional<DisplayEvent> next_event(std::optional<std::chrono::milliseconds> timeout) override;
    void set_wake_descriptors(std::vector<pollfd> descriptors) override;
    DWORD now() const override { return x11_->now(); }
    UINT double_click_time() const override { return x11_->double_click_time(); }
    bool screen_focused() const override { return x11_->screen_focused(); }
    std::vector<ForeignWindow> list_windows(WindowFields fields) override;
    std::optional<ForeignWindow> query_window(uint64_t id) override;
    bool activate_window(uint64_t id) override;
    void activate_screen() override { x11_->activate_screen(); }
    bool is_client_process(uint32_t process_id) override
    {
        return x_named_.contains(process_id) && x11_->is_client_process(process_id);
    }

    // The protocol's events.
    static void on_global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version);
    static void on_toplevel(void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle);
    static void on_finished(void* data, zwlr_foreign_toplevel_manager_v1*);
    static void on_title(void* data, zwlr_foreign_toplevel_handle_v1*, const char* title);
    static void on_app_id(void* data, zwlr_foreign_toplevel_handle_v1*, const char* app_id);
    static void on_done(void* data, zwlr_foreign_toplevel_handle_v1* handle);
    static void on_closed(void* data, zwlr_foreign_toplevel_handle_v1* handle);
    static void on_parent(void* data, zwlr_foreign_toplevel_handle_v1* handle, zwlr_foreign_toplevel_handle_v1* parent);

private:
    Toplevel* find(zwlr_foreign_toplevel_handle_v1* handle);
    Toplevel* find(uint64_t name);
    void close(zwlr_foreign_toplevel_handle_v1* handle);
    void catch_up();
    bool is_own(const Toplevel& toplevel) const;
    std::vector<ForeignWindow> merged(std::vector<ForeignWindow> from_x, WindowFields fields);

    wl_display* wl_;
    std::unique_ptr<Display> x11_;
    wl_registry* registry_ = nullptr;
    zwlr_foreign_toplevel_manager_v1* manager_ = nullptr;
    wl_seat* seat_ = nullptr;
    // In the order the compositor announced them.
    std::deque<Toplevel> toplevels_;
    uint64_t next_name_ = kCompositorName | 1;
    std::deque<uint64_t> gone_;
    std::vector<pollfd> wake_;
    // A compositor that once failed to answer in time is not waited for again.
    bool answers_ = true;
    std::string own_class_;
    std::string own_title_;
    std::unordered_set<uint32_t> x_named_; // ids given out for XWayland windows, by the X side
};

const wl_registry_listener kRegistryListener { WlrToplevels::on_global, [](void*, wl_registry*, uint32_t) {} };
const zwlr_foreign_toplevel_manager_v1_listener kManagerListener { WlrToplevels::on_toplevel,
                                                                   WlrToplevels::on_finished };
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
    for (Toplevel& toplevel : toplevels_)
        zwlr_foreign_toplevel_handle_v1_destroy(toplevel.handle);
    if (manager_)
        zwlr_foreign_toplevel_manager_v1_destroy(manager_);
    if (seat_)
        wl_seat_destroy(seat_);
    if (registry_)
        wl_registry_destroy(registry_);
    wl_display_disconnect(wl_);
}

void WlrToplevels::on_global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    auto* self = static_cast<WlrToplevels*>(data);
    if (std::strcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name) == 0 && !self->manager_) {
        self->manager_ = static_cast<zwlr_foreign_toplevel_manager_v1*>(wl_registry_bind(
            registry, name, &zwlr_foreign_toplevel_manager_v1_interface, std::min(version, kManagerVersion)));
        zwlr_foreign_toplevel_manager_v1_add_listener(self->manager_, &kManagerListener, self);
    } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && !self->seat_) {
        self->seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    }
}

void WlrToplevels::on_toplevel(void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle)
{
    auto* self = static_cast<WlrToplevels*>(data);
    Toplevel& toplevel = self->toplevels_.emplace_back();
    toplevel.handle = handle;
    toplevel.name = self->next_name_++;
    zwlr_foreign_toplevel_handle_v1_add_listener(handle, &kHandleListener, self);
}

void WlrToplevels::on_finished(void* data, zwlr_foreign_toplevel_manager_v1*)
{
    auto* self = static_cast<WlrToplevels*>(data);
    zwlr_foreign_toplevel_manager_v1_destroy(self->manager_);
    self->manager_ = nullptr;
}

void WlrToplevels::on_title(void* data, zwlr_foreign_toplevel_handle_v1* handle, const char* title)
{
    if (Toplevel* toplevel = static_cast<WlrToplevels*>(data)->find(handle))
        toplevel->next_title = title;
}

void WlrToplevels::on_app_id(void* data, zwlr_foreign_toplevel_handle_v1* handle, const char* app_id)
{
    if (Toplevel* toplevel = static_cast<WlrToplevels*>(data)->find(handle))
        toplevel->next_app_id = app_id;
}

void WlrToplevels::on_parent(void* data, zwlr_foreign_toplevel_handle_v1* handle,
                             zwlr_foreign_toplevel_handle_v1* parent)
{
    auto* self = static_cast<WlrToplevels*>(data);
    Toplevel* toplevel = self->find(handle);
    Toplevel* owner = parent ? self->find(parent) : nullptr;
    if (toplevel)
        toplevel->next_parent = owner ? owner->name : 0;
}

void WlrToplevels::on_done(void* data, zwlr_foreign_toplevel_handle_v1* handle)
{
    Toplevel* toplevel = static_cast<WlrToplevels*>(data)->find(handle);
    if (!toplevel)
        return;
    if (toplevel->next_title)
        toplevel->title = *std::exchange(toplevel->next_title, std::nullopt);
    if (toplevel->next_app_id)
        toplevel->app_id = *std::exchange(toplevel->next_app_id, std::nullopt);
    if (toplevel->next_parent)
        toplevel->parent = *std::exchange(toplevel->next_parent, std::nullopt);
    toplevel->done = true;
}

void WlrToplevels::on_closed(void* data, zwlr_foreign_toplevel_handle_v1* handle)
{
    static_cast<WlrToplevels*>(data)->close(handle);
}

void WlrToplevels::close(zwlr_foreign_toplevel_handle_v1* handle)
{
    auto found =
        std::find_if(toplevels_.begin(), toplevels_.end(), [&](const Toplevel& t) { return t.handle == handle; });
    if (found == toplevels_.end())
        return;
    uint64_t name = found->name;
    if (found->done)
        gone_.push_back(name);
    zwlr_foreign_toplevel_handle_v1_destroy(handle);
    toplevels_.erase(found);
    for (Toplevel& toplevel : toplevels_) {
        if (toplevel.parent == name)
            toplevel.parent = 0;
    }
}

Toplevel* WlrToplevels::find(zwlr_foreign_toplevel_handle_v1* handle)
{
    auto found =
        std::find_if(toplevels_.begin(), toplevels_.end(), [&](const Toplevel& t) { return t.handle == handle; });
    return found == toplevels_.end() ? nullptr : &*found;
}

Toplevel* WlrToplevels::find(uint64_t name)
{
    auto found = std::find_if(toplevels_.begin(), toplevels_.end(), [&](const Toplevel& t) { return t.name == name; });
    return found == toplevels_.end() || !found->done ? nullptr : &*found;
}

bool WlrToplevels::bind()
{
    registry_ = wl_display_get_registry(wl_);
    if (!registry_ || wl_registry_add_listener(registry_, &kRegistryListener, this) != 0)
        return false;
    // The globals, then the toplevels the manager announces at once, then
    // their first properties.
    if (!round_trip_in_time(wl_) || !manager_)
        return false;
    return round_trip_in_time(wl_) && round_trip_in_time(wl_);
}

// Takes in what the compositor has said, waiting for its answer to what we
// asked, but never again for one that kept us waiting.
void WlrToplevels::catch_up()
{
    if (wl_display_get_error(wl_))
        return;
    if (answers_) {
        answers_ = round_trip_in_time(wl_);
        return;
    }
    while (wl_display_prepare_read(wl_) != 0)
        wl_display_dispatch_pending(wl_);
    wl_display_flush(wl_);
    if (readable(wl_display_get_fd(wl_)))
        wl_display_read_events(wl_);
    else
        wl_display_cancel_read(wl_);
    wl_display_dispatch_pending(wl_);
}

bool WlrToplevels::is_own(const Toplevel& toplevel) const
{
    return !own_title_.empty() && toplevel.title == own_title_ && toplevel.app_id == own_class_;
}

// Each window once: an X window whose title (and class, where the listing
// has it) a toplevel shows is that toplevel's XWayland window, and leaves the
// listing to it. Only a match that is one to one gives the toplevel the X
// window's process.
std::vector<ForeignWindow> WlrToplevels::merged(std::vector<ForeignWindow> from_x, WindowFields fields)
{
    auto matches = [](const Toplevel& toplevel, const ForeignWindow& x) {
        return x.id != kOwnScreen && x.title == from_utf8(toplevel.title) &&
               (!x.class_name || *x.class_name == from_utf8(toplevel.app_id));
    };
    std::map<std::pair<std::string, std::string>, int> alike;
    for (const Toplevel& toplevel : toplevels_)
        ++alike[{ toplevel.title, toplevel.app_id }];
    std::vector<ForeignWindow> listing;
    std::vector<bool> shown(from_x.size(), false);
    for (const Toplevel& toplevel : toplevels_) {
        if (!toplevel.done || is_own(toplevel))
            continue;
        ForeignWindow window;
        window.id = toplevel.name;
        window.visible = true; // minimized ones too: the user can get them back
        window.owner = toplevel.parent;
        window.class_name = from_utf8(toplevel.app_id);
        window.title = from_utf8(toplevel.title);
        const ForeignWindow* only = nullptr;
        int matched = 0;
        for (size_t i = 0; i < from_x.size(); ++i) {
            if (!matches(toplevel, from_x[i]))
                continue;
            shown[i] = true;
            only = &from_x[i];
            ++matched;
        }
        if (matched == 1 && alike[{ toplevel.title, toplevel.app_id }] == 1) {
            window.tool_window = only->tool_window;
            window.process_id = only->process_id;
            if (window.process_id)
                x_named_.insert(*window.process_id);
        }
        listing.push_back(std::move(window));
    }
    for (size_t i = 0; i < from_x.size(); ++i) {
        if (shown[i])
            continue;
        if (from_x[i].process_id)
            x_named_.insert(*from_x[i].process_id);
        listing.push_back(std::move(from_x[i]));
    }
    if (fields == WindowFields::ClassAndTitle) {
        for (ForeignWindow& window : listing)
            window.process_id.reset();
    }
    return listing;
}

std::vector<ForeignWindow> WlrToplevels::list_windows(WindowFields fields)
{
    std::vector<ForeignWindow> from_x = x11_->list_windows(fields);
    catch_up();
    return merged(std::move(from_x), fields);
}

std::optional<ForeignWindow> WlrToplevels::query_window(uint64_t id)
{
    if (!(id & kCompositorName)) {
        std::optional<ForeignWindow> window = x11_->query_window(id);
        if (window && window->process_id)
            x_named_.insert(*window->process_id);
        return window;
    }
    catch_up();
    if (!find(id))
        return std::nullopt;
    for (ForeignWindow& window : merged(x11_->list_windows(WindowFields::Walk), WindowFields::Walk)) {
        if (window.id == id)
            return window;
    }
    return std::nullopt;
}

bool WlrToplevels::activate_window(uint64_t id)
{
    if (!(id & kCompositorName))
        return x11_->activate_window(id);
    Toplevel* toplevel = find(id);
    if (!toplevel || !seat_)
        return false;
    zwlr_foreign_toplevel_handle_v1_activate(toplevel->handle, seat_);
    return wl_display_flush(wl_) >= 0 || errno == EAGAIN;
}

void WlrToplevels::set_wake_descriptors(std::vector<pollfd> descriptors)
{
    wake_ = descriptors;
    descriptors.push_back(pollfd { wl_display_get_fd(wl_), POLLIN, 0 });
    x11_->set_wake_descriptors(std::move(descriptors));
}

std::optional<DisplayEvent> WlrToplevels::next_event(std::optional<std::chrono::milliseconds> timeout)
{
    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (timeout)
        deadline = std::chrono::steady_clock::now() + *timeout;
    for (;;) {
        if (!wl_display_get_error(wl_) && readable(wl_display_get_fd(wl_))) {
            bool answered = answers_;
            answers_ = false; // only what is there; no waiting here
            catch_up();
            answers_ = answered;
        }
        if (!gone_.empty()) {
            DisplayEvent gone;
            gone.kind = DisplayEvent::Kind::WindowGone;
            gone.time = now();
            gone.window = gone_.front();
            gone_.pop_front();
            return gone;
        }
        std::optional<std::chrono::milliseconds> left;
        if (deadline)
            left = std::max(std::chrono::milliseconds(0), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                              *deadline - std::chrono::steady_clock::now()));
        if (std::optional<DisplayEvent> event = x11_->next_event(left))
            return event;
        if (std::any_of(wake_.begin(), wake_.end(), [](const pollfd& wake) { return readable(wake.fd); }))
            return std::nullopt;
        bool ours = !wl_display_get_error(wl_) && readable(wl_display_get_fd(wl_));
        if (!ours && (!deadline || std::chrono::steady_clock::now() >= *deadline))
            return std::nullopt;
    }
}

} // namespace

bool use_wlr_toplevels(std::unique_ptr<Display>& x11, wl_display* connection)
{
    if (!connection)
        return false;
    auto toplevels = std::make_unique<WlrToplevels>(connection);
    if (!toplevels->bind())
        return false;
    toplevels->wrap(std::move(x11));
    x11 = std::move(toplevels);
    return true;
}

} // namespace veltrane::platform
