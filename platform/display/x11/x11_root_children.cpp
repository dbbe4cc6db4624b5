// The root's children as their events leave them.
#include "display/x11/x11_root_children.h"

namespace veltrane::platform::x11 {

namespace {

// Whether sequence a comes before b, across the wrap of the counter.
bool earlier(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) < 0; }

} // namespace

void RootChildStates::set(xcb_window_t window, uint32_t sequence, bool mapped, bool override_redirect)
{
    auto found = states_.find(window);
    if (found != states_.end() && earlier(sequence, found->second.since))
        return;
    Known& known = states_[window];
    known.state = RootChildState { mapped, override_redirect };
    known.since = sequence;
}

void RootChildStates::notice(const xcb_generic_event_t& event, xcb_window_t root)
{
    // A sent event says what its sender claims (a client withdrawing its
    // window tells the manager so), not what the server did.
    if (event.response_type & 0x80)
        return;
    uint32_t sequence = event.full_sequence;
    switch (event.response_type) {
    case XCB_CREATE_NOTIFY: {
        const auto& created = reinterpret_cast<const xcb_create_notify_event_t&>(event);
        if (created.parent == root)
            set(created.window, sequence, false, created.override_redirect);
        return;
    }
    case XCB_MAP_NOTIFY: {
        const auto& mapped = reinterpret_cast<const xcb_map_notify_event_t&>(event);
        if (mapped.event == root)
            set(mapped.window, sequence, true, mapped.override_redirect);
        return;
    }
    case XCB_UNMAP_NOTIFY: {
        const auto& unmapped = reinterpret_cast<const xcb_unmap_notify_event_t&>(event);
        auto found = states_.find(unmapped.window);
        if (unmapped.event == root && found != states_.end())
            set(unmapped.window, sequence, false, found->second.state.override_redirect);
        return;
    }
    case XCB_REPARENT_NOTIFY: {
        // Reparenting unmaps a mapped window first and maps it again after.
        const auto& reparented = reinterpret_cast<const xcb_reparent_notify_event_t&>(event);
        if (reparented.event != root)
            return;
        if (reparented.parent == root)
            set(reparented.window, sequence, false, reparented.override_redirect);
        else
            states_.erase(reparented.window);
        return;
    }
    case XCB_DESTROY_NOTIFY: {
        const auto& destroyed = reinterpret_cast<const xcb_destroy_notify_event_t&>(event);
        if (destroyed.event == root)
            states_.erase(destroyed.window);
        return;
    }
    default:
        return;
    }
}

std::optional<RootChildState> RootChildStates::known(xcb_window_t window) const
{
    auto found = states_.find(window);
    if (found == states_.end())
        return std::nullopt;
    return found->second.state;
}

void RootChildStates::learned(xcb_window_t window, RootChildState state, uint32_t sequence)
{
    auto found = states_.find(window);
    // An event at or after the request already told what it answered, or later.
    if (found != states_.end() && !earlier(found->second.since, sequence))
        return;
    states_[window] = Known { state, sequence };
}

} // namespace veltrane::platform::x11
