// The events of one XCB connection, in the order the server sent them, and
// the wait for the next one.
//
// XCB reads the socket not only when asked for an event: a flush and a wait
// for a reply read whatever has arrived as well, and keep the events among
// it in XCB's own queue. A poll() on the socket does not see those, so the
// wait looks at that queue after its last flush and right before it sleeps.
#pragma once

#include "display/x11/xcb_handles.h"

#include <xcb/xcb.h>

#include <poll.h>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace veltrane::platform::x11 {

using EventClock = std::chrono::steady_clock;
using Event = Reply<xcb_generic_event_t>;

class EventQueue {
public:
    explicit EventQueue(xcb_connection_t* connection) : connection_(connection) {}

    // Keeps an event read while waiting for another one, to be handed out
    // before anything newer.
    void hold(Event event) { held_.push_back(std::move(event)); }

    // Sees every event as it leaves XCB, before it is held or handed out.
    void set_observer(std::function<void(const xcb_generic_event_t&)> observer) { observer_ = std::move(observer); }

    // Takes what XCB has read (while waiting for replies) into the held
    // events, so the observer has seen everything up to the last reply.
    void drain();

    // Descriptors besides the display's own whose readiness ends a wait
    // early; next_event then returns nothing, as at the deadline.
    void set_wake_descriptors(std::vector<pollfd> descriptors) { wake_ = std::move(descriptors); }

    // The next event: the held ones first, then what XCB has read, then
    // what the socket brings, waiting until the deadline (without one, until
    // an event comes). Nothing at the deadline, on a wake descriptor, or
    // once the connection has failed (see lost()).
    Event next_event(std::optional<EventClock::time_point> deadline);

    // Whether a wake descriptor ends the wait.
    enum class Wake { Early, OnlyForEvents };

    // The same, passing over the held events: for a wait inside the display
    // that holds what it is not looking for (and is not ended by a wake
    // descriptor, if so asked).
    Event read_event(std::optional<EventClock::time_point> deadline, Wake wake = Wake::Early);

    // The connection failed, or waiting on it did.
    bool lost() const { return lost_ || xcb_connection_has_error(connection_); }

private:
    xcb_connection_t* connection_;
    Event observed(xcb_generic_event_t* event);

    std::deque<Event> held_;
    std::function<void(const xcb_generic_event_t&)> observer_;
    std::vector<pollfd> wake_;
    bool lost_ = false;
};

} // namespace veltrane::platform::x11
