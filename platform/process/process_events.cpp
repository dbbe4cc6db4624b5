// The termination listeners.
#include "process/process_events.h"

#include <vector>

namespace veltrane::platform {

namespace {

std::vector<std::function<void(uint32_t)>>& listeners()
{
    static std::vector<std::function<void(uint32_t)>> all;
    return all;
}

} // namespace

void add_process_termination_listener(std::function<void(uint32_t pid)> listener)
{
    listeners().push_back(std::move(listener));
}

void notify_process_terminated(uint32_t pid)
{
    // A copy, so a listener may add another without invalidating the walk.
    std::vector<std::function<void(uint32_t)>> current = listeners();
    for (const auto& listener : current)
        listener(pid);
}

} // namespace veltrane::platform
