// Whether each child of the root is mapped, and whether it is
// override-redirect, as the root's SubstructureNotify events tell it: a
// desktop without a window manager has no list that says which windows are
// shown, and asking every window each listing costs a request a window.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <unordered_map>

namespace veltrane::platform::x11 {

struct RootChildState {
    bool mapped = false;
    bool override_redirect = false;
};

class RootChildStates {
public:
    // Learns from an event of the root's substructure.
    void notice(const xcb_generic_event_t& event, xcb_window_t root);
    // What the events told of a child of the root, if they told it.
    std::optional<RootChildState> known(xcb_window_t window) const;
    // The window's attributes, as the server answered the request with this
    // sequence number: older events no longer count for it.
    void learned(xcb_window_t window, RootChildState state, uint32_t sequence);
    size_t size() const { return states_.size(); }

private:
    struct Known {
        RootChildState state;
        uint32_t since = 0; // events older than the request that taught it are stale
    };
    void set(xcb_window_t window, uint32_t sequence, bool mapped, bool override_redirect);

    std::unordered_map<xcb_window_t, Known> states_;
};

} // namespace veltrane::platform::x11
