// The part of the compositors' window lists that does not depend on the
// protocol: waiting for answers, the program's wake-ups, and the merge with
// the X11 display's own listing.
#include "display/compositor/toplevel_list.h"

#include "base/text.h"
#include "display/compositor/compositor_link.h"
#include "process/proc_reader.h"

#include <wayland-client.h>

#include <unistd.h>

#include <algorithm>
#include <map>
#include <utility>

namespace veltrane::platform {

namespace {

constexpr uint64_t kCompositorName = uint64_t { 1 } << 63;

} // namespace

ToplevelList::~ToplevelList() { wl_display_disconnect(wl_); }

void ToplevelList::set_screen_identity(std::u16string_view class_name, std::u16string_view title)
{
    own_class_ = to_utf8(class_name);
    own_title_ = to_utf8(title);
    x11().set_screen_identity(class_name, title);
}

CompositorWindow& ToplevelList::add()
{
    CompositorWindow& window = windows_.emplace_back();
    window.name = next_name_++;
    window.first_listed = ticks_since_boot();
    return window;
}

CompositorWindow* ToplevelList::find(uint64_t name)
{
    auto found =
        std::find_if(windows_.begin(), windows_.end(), [&](const CompositorWindow& w) { return w.name == name; });
    return found == windows_.end() ? nullptr : &*found;
}

void ToplevelList::remove(uint64_t name)
{
    auto found =
        std::find_if(windows_.begin(), windows_.end(), [&](const CompositorWindow& w) { return w.name == name; });
    if (found == windows_.end())
        return;
    if (found->ready)
        report_gone(name);
    windows_.erase(found);
    for (CompositorWindow& window : windows_) {
        if (window.parent == name)
            window.parent = 0;
    }
}

void ToplevelList::take_done(uint64_t name, PendingProperties& pending)
{
    PendingProperties done = std::exchange(pending, PendingProperties {});
    CompositorWindow* window = find(name);
    if (!window)
        return;
    if (done.title)
        window->title = *done.title;
    if (done.app_id)
        window->app_id = *done.app_id;
    if (done.parent)
        window->parent = *done.parent;
    window->ready = true;
}

// Takes in what the compositor has said, waiting for its answer to what we
// asked, but never again for one that kept us waiting.
bool ToplevelList::catch_up()
{
    if (wl_display_get_error(wl_))
        return false;
    if (answers_)
        return answers_ = round_trip_in_time(wl_);
    take_in_what_came();
    return false;
}

void ToplevelList::take_in_what_came()
{
    while (wl_display_prepare_read(wl_) != 0)
        wl_display_dispatch_pending(wl_);
    wl_display_flush(wl_);
    if (readable_now(wl_display_get_fd(wl_)))
        wl_display_read_events(wl_);
    else
        wl_display_cancel_read(wl_);
    wl_display_dispatch_pending(wl_);
}

// Our own screen is an X window the compositor lists too: by the process
// it names where it names one, else by our title and class.
bool ToplevelList::is_own(const CompositorWindow& window) const
{
    if (window.pid && *window.pid == static_cast<uint32_t>(getpid()))
        return true;
    return !own_title_.empty() && window.title == own_title_ &&
           equal_ignoring_case(from_utf8(window.app_id), from_utf8(own_class_));
}

// Each window once: an X window whose title (and class, where the listing
// has it, in any case: KWin lowers it) a compositor's window shows is that
// window's XWayland window, and leaves the listing to it. Only a match that
// is one to one gives the window the X window's process; the compositor's
// word about an X client's process is only what the client put in
// _NET_WM_PID, and is never taken: while any X window is left without its
// compositor window (its title changed on the way, say), a compositor window
// without an X window may be that one, and gets no process from the
// compositor either.
std::vector<ForeignWindow> ToplevelList::merged(std::vector<ForeignWindow> from_x, WindowFields fields)
{
    auto matches = [this](const CompositorWindow& window, const ForeignWindow& x) {
        return x.id != kOwnScreen && x.title == from_utf8(title_on_x(window)) &&
               (!x.class_name || equal_ignoring_case(*x.class_name, from_utf8(window.app_id)));
    };
    std::map<std::pair<std::string, std::string>, int> alike;
    for (const CompositorWindow& window : windows_)
        ++alike[{ title_on_x(window), window.app_id }];
    std::vector<bool> shown(from_x.size(), false);
    std::vector<std::vector<size_t>> shows(windows_.size()); // the X windows each one shows
    for (size_t w = 0; w < windows_.size(); ++w) {
        if (!windows_[w].ready || is_own(windows_[w]))
            continue;
        for (size_t i = 0; i < from_x.size(); ++i) {
            if (matches(windows_[w], from_x[i])) {
                shown[i] = true;
                shows[w].push_back(i);
            }
        }
    }
    bool every_x_window_shown = true;
    for (size_t i = 0; i < from_x.size(); ++i)
        every_x_window_shown = every_x_window_shown && (shown[i] || from_x[i].id == kOwnScreen || !from_x[i].visible);
    std::vector<ForeignWindow> listing;
    for (size_t w = 0; w < windows_.size(); ++w) {
        const CompositorWindow& window = windows_[w];
        if (!window.ready || is_own(window))
            continue;
        ForeignWindow entry;
        entry.id = window.name;
        entry.visible = true; // minimized ones too: the user can get them back
        entry.tool_window = window.tool_window;
        entry.owner = window.parent;
        entry.class_name = from_utf8(window.app_id);
        entry.title = from_utf8(window.title);
        if (shows[w].empty() && window.pid && every_x_window_shown) {
            entry.process_id = window.pid;
            namers_[*window.pid] = window.name;
        } else if (shows[w].size() == 1 && alike[{ title_on_x(window), window.app_id }] == 1) {
            const ForeignWindow& only = from_x[shows[w].front()];
            entry.tool_window = entry.tool_window || only.tool_window;
            entry.process_id = only.process_id;
            if (entry.process_id)
                namers_[*entry.process_id] = NamedByX {};
        }
        listing.push_back(std::move(entry));
    }
    for (size_t i = 0; i < from_x.size(); ++i) {
        if (shown[i])
            continue;
        if (from_x[i].process_id)
            namers_[*from_x[i].process_id] = NamedByX {};
        listing.push_back(std::move(from_x[i]));
    }
    if (fields == WindowFields::ClassAndTitle) {
        for (ForeignWindow& window : listing)
            window.process_id.reset();
    }
    return listing;
}

std::vector<ForeignWindow> ToplevelList::list_windows(WindowFields fields)
{
    // The compositor first: every X window it has announced is then in the
    // X listing too.
    catch_up();
    return merged(x11().list_windows(fields), fields);
}

std::optional<ForeignWindow> ToplevelList::query_window(uint64_t id)
{
    if (!(id & kCompositorName)) {
        std::optional<ForeignWindow> window = x11().query_window(id);
        if (window && window->process_id)
            namers_[*window->process_id] = NamedByX {};
        return window;
    }
    catch_up();
    CompositorWindow* window = find(id);
    if (!window || !window->ready)
        return std::nullopt;
    for (ForeignWindow& entry : merged(x11().list_windows(WindowFields::Walk), WindowFields::Walk)) {
        if (entry.id == id)
            return entry;
    }
    return std::nullopt;
}

bool ToplevelList::activate_window(uint64_t id)
{
    if (!(id & kCompositorName))
        return x11().activate_window(id);
    CompositorWindow* window = find(id);
    if (!window || !window->ready || !activate(id))
        return false;
    // A compositor drops what a client sent just before it hung up: a copy
    // that hands over to the running one and exits would otherwise go
    // unheard. After the round trip the request has been taken.
    catch_up();
    return true;
}

bool ToplevelList::is_client_process(uint32_t process_id)
{
    auto namer = namers_.find(process_id);
    if (namer == namers_.end())
        return false;
    if (const uint64_t* name = std::get_if<uint64_t>(&namer->second)) {
        CompositorWindow* window = find(*name);
        return window && is_native_client(process_id, *window);
    }
    return x11().is_client_process(process_id);
}

// A connection the compositor broke has nothing more to say.
int ToplevelList::compositor_descriptor() const { return wl_display_get_error(wl_) ? -1 : wl_display_get_fd(wl_); }

} // namespace veltrane::platform
