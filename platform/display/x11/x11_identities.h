// Names for other programs' windows that are never handed on. The server
// reuses a window id once its window is destroyed (a closed client's range
// goes to the next client), so the display names a window by its id and a
// serial number it gives each window it sees; a window created or destroyed
// under an id ends the name given before.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace veltrane::platform::x11 {

class WindowIdentities {
public:
    // The name of the window the server called id when it handled request
    // `since` (or later): the one given before, unless that window has gone.
    // True in fresh when the name is new.
    uint64_t identify(xcb_window_t window, uint32_t since, bool* fresh = nullptr);

    // The window a name stands for, while it stands for it.
    std::optional<xcb_window_t> live(uint64_t name) const;

    // Learns from an event (or error) what has gone; returns the name that
    // ended, if one did.
    std::optional<uint64_t> notice(const xcb_generic_event_t& event);

    // The request whose failure means the named window had gone already.
    void watched_by(xcb_window_t window, uint32_t request);

    // Forgets every name not in keep (windows a listing no longer shows).
    void keep_only(const std::unordered_set<uint64_t>& keep);

    static xcb_window_t window_of(uint64_t name) { return static_cast<xcb_window_t>(name & 0xFFFFFFFFu); }

private:
    struct Known {
        uint32_t serial = 0;
        uint32_t since = 0;         // the request it was seen at
        uint32_t watch_request = 0; // the selection of its events, 0 before
    };
    std::optional<uint64_t> end(xcb_window_t window, uint32_t sequence);

    std::unordered_map<xcb_window_t, Known> known_;
    uint32_t next_serial_ = 1;
};

} // namespace veltrane::platform::x11
