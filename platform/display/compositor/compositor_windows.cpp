// The wait for events shared by the compositors' window sources: the X11
// display's events, the compositor's news of windows gone, and an early end
// for the program's own descriptors.
#include "display/compositor/compositor_windows.h"

#include <poll.h>

#include <algorithm>

namespace veltrane::platform {

bool readable_now(int fd)
{
    pollfd check { fd, POLLIN, 0 };
    return poll(&check, 1, 0) > 0;
}

void CompositorWindows::wrap(std::unique_ptr<Display> x11)
{
    x11_ = std::move(x11);
    screen_size_ = x11_->screen_size();
}

void CompositorWindows::set_wake_descriptors(std::vector<pollfd> descriptors)
{
    wake_ = descriptors;
    if (int fd = compositor_descriptor(); fd >= 0)
        descriptors.push_back(pollfd { fd, POLLIN, 0 });
    x11_->set_wake_descriptors(std::move(descriptors));
}

std::optional<DisplayEvent> CompositorWindows::next_event(std::optional<std::chrono::milliseconds> timeout)
{
    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (timeout)
        deadline = std::chrono::steady_clock::now() + *timeout;
    auto compositor_spoke = [this] {
        int fd = compositor_descriptor();
        return fd >= 0 && readable_now(fd);
    };
    for (;;) {
        if (compositor_spoke())
            take_in_what_came();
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
        // The wait ended early: for the program's descriptors, or for ours.
        if (std::any_of(wake_.begin(), wake_.end(), [](const pollfd& wake) { return readable_now(wake.fd); }))
            return std::nullopt;
        if (!compositor_spoke() && (!deadline || std::chrono::steady_clock::now() >= *deadline))
            return std::nullopt;
    }
}

} // namespace veltrane::platform
