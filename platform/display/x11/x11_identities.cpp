// Window names that end with their window, told by the server's creation
// and destruction events and the order of its replies.
#include "display/x11/x11_identities.h"

namespace veltrane::platform::x11 {

namespace {

uint64_t name_of(uint32_t serial, xcb_window_t window) { return (static_cast<uint64_t>(serial) << 32) | window; }

// Sequence numbers wrap; a is at or after b when the distance is short.
bool at_or_after(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) >= 0; }

} // namespace

uint64_t WindowIdentities::identify(xcb_window_t window, uint32_t since, bool* fresh)
{
    auto [it, added] = known_.try_emplace(window);
    if (added) {
        it->second.serial = next_serial_++;
        if (next_serial_ == 0)
            next_serial_ = 1;
        it->second.since = since;
    }
    if (fresh)
        *fresh = added;
    return name_of(it->second.serial, window);
}

std::optional<xcb_window_t> WindowIdentities::live(uint64_t name) const
{
    xcb_window_t window = window_of(name);
    auto found = known_.find(window);
    if (found == known_.end() || name_of(found->second.serial, window) != name)
        return std::nullopt;
    return window;
}

void WindowIdentities::watched_by(xcb_window_t window, uint32_t request)
{
    if (auto found = known_.find(window); found != known_.end())
        found->second.watch_request = request;
}

std::optional<uint64_t> WindowIdentities::end(xcb_window_t window, uint32_t sequence)
{
    auto found = known_.find(window);
    // What happened before the window was seen was to an earlier one.
    if (found == known_.end() || !at_or_after(sequence, found->second.since))
        return std::nullopt;
    uint64_t name = name_of(found->second.serial, window);
    known_.erase(found);
    return name;
}

std::optional<uint64_t> WindowIdentities::notice(const xcb_generic_event_t& event)
{
    switch (event.response_type & 0x7F) {
    case 0: {
        // Our selection of a window's events failed: it had gone already.
        const auto& error = reinterpret_cast<const xcb_generic_error_t&>(event);
        if (error.error_code != XCB_WINDOW || error.major_code != XCB_CHANGE_WINDOW_ATTRIBUTES)
            return std::nullopt;
        auto found = known_.find(error.resource_id);
        if (found == known_.end() || found->second.watch_request != error.full_sequence)
            return std::nullopt;
        return end(error.resource_id, error.full_sequence);
    }
    case XCB_CREATE_NOTIFY:
        return end(reinterpret_cast<const xcb_create_notify_event_t&>(event).window, event.full_sequence);
    case XCB_DESTROY_NOTIFY:
        return end(reinterpret_cast<const xcb_destroy_notify_event_t&>(event).window, event.full_sequence);
    default:
        return std::nullopt;
    }
}

void WindowIdentities::keep_only(const std::unordered_set<uint64_t>& keep)
{
    std::erase_if(known_, [&](const auto& entry) { return !keep.count(name_of(entry.second.serial, entry.first)); });
}

} // namespace veltrane::platform::x11
