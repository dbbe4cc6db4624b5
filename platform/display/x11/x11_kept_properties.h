// What the listing keeps of each window between refreshes: the properties a
// program sets once and seldom again (its class, the window it is transient
// for, its type, its process and host, whether it has a _NET_WM_NAME at
// all). Each is known from an answer to an earlier listing and forgotten
// when the window's PropertyNotify says it changed; the window goes with
// its DestroyNotify. Every answer and event is placed by its sequence
// number, so a change that races a reply is never taken for the old value.
#pragma once

#include "display/x11/x11_atoms.h"

#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace veltrane::platform::x11 {

// The events selected on each other program's window: its destruction, and
// changes of its properties.
inline constexpr uint32_t kForeignWindowEvents = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;

enum class Kept : uint8_t {
    Class, // WM_CLASS
    TransientFor,
    WindowType, // _NET_WM_WINDOW_TYPE
    Machine,    // WM_CLIENT_MACHINE
    NetName,    // whether _NET_WM_NAME gives a title
};
inline constexpr size_t kKeptCount = 5;

// The values, each meaningful only where it is known.
struct KeptValues {
    std::u16string class_name;
    std::optional<uint32_t> owner;
    bool shell_type = false; // a dock or the desktop
    std::optional<std::string> machine;
    bool net_name = false;
};

class KeptProperties {
public:
    // Learns from an event (or error) what changed or went.
    void notice(const xcb_generic_event_t& event, const Atoms& atoms);

    // The request that selected the window's events, while it holds.
    std::optional<uint32_t> watched_since(xcb_window_t window) const;
    void watched_by(xcb_window_t window, uint32_t request);

    bool knows(xcb_window_t window, Kept property) const;
    // The values of the window, whatever is known of them.
    KeptValues values(xcb_window_t window) const;

    // The property as the answer to the request with this sequence number
    // gave it; an answer from before the window's events were selected, or
    // older than news of a change, is not kept.
    void learned(xcb_window_t window, Kept property, uint32_t sequence, const KeptValues& values);

    void forget(xcb_window_t window) { windows_.erase(window); }
    // Forgets every window a listing no longer asked about.
    void keep_only(const std::vector<xcb_window_t>& windows);
    size_t size() const { return windows_.size(); }

private:
    struct Known {
        uint32_t watched = 0; // the request that selected its events
        KeptValues values;
        std::array<bool, kKeptCount> known {};
        std::array<bool, kKeptCount> heard {};     // since holds a sequence
        std::array<uint32_t, kKeptCount> since {}; // of the latest answer or change
    };
    void changed(xcb_window_t window, xcb_atom_t atom, uint32_t sequence, const Atoms& atoms);
    void ended(xcb_window_t window, uint32_t sequence);

    std::unordered_map<xcb_window_t, Known> windows_;
};

} // namespace veltrane::platform::x11
