// The wait for the next X event, which never sleeps on an event XCB has
// already read.
#include "display/x11/x11_events.h"

#include <cerrno>
#include <cstdint>

namespace veltrane::platform::x11 {

Event EventQueue::next_event(std::optional<EventClock::time_point> deadline)
{
    if (!held_.empty()) {
        Event event = std::move(held_.front());
        held_.pop_front();
        return event;
    }
    return read_event(deadline);
}

Event EventQueue::observed(xcb_generic_event_t* event)
{
    if (event && observer_)
        observer_(*event);
    return Event(event);
}

void EventQueue::drain()
{
    while (Event event = observed(xcb_poll_for_queued_event(connection_)))
        held_.push_back(std::move(event));
}

Event EventQueue::read_event(std::optional<EventClock::time_point> deadline, Wake wake)
{
    for (;;) {
        if (lost())
            return nullptr;
        // Our requests go out before we wait for the answers to them. The
        // flush can read what the server sent meanwhile into XCB's queue, so
        // the queue is looked at after it, not before.
        xcb_flush(connection_);
        if (Event event = observed(xcb_poll_for_queued_event(connection_)))
            return event;
        if (Event event = observed(xcb_poll_for_event(connection_)))
            return event;
        if (lost())
            return nullptr;
        int wait = -1;
        if (deadline) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - EventClock::now());
            if (left.count() <= 0)
                return nullptr;
            wait = static_cast<int>(std::min<int64_t>(left.count(), INT32_MAX));
        }
        // Nothing between the look at XCB's queue and this poll reads the
        // socket, so whatever wakes us is new.
        std::vector<pollfd> ready { pollfd { xcb_get_file_descriptor(connection_), POLLIN, 0 } };
        if (wake == Wake::Early)
            ready.insert(ready.end(), wake_.begin(), wake_.end());
        int count = poll(ready.data(), ready.size(), wait);
        if (count == 0)
            return nullptr;
        if (count < 0) {
            if (errno == EINTR)
                continue;
            lost_ = true;
            return nullptr;
        }
        if (!(ready[0].revents & (POLLIN | POLLHUP | POLLERR)))
            return nullptr; // a wake descriptor
    }
}

} // namespace veltrane::platform::x11
