// The newest snapshot's start times.
#include "process/start_times.h"

#include <algorithm>

namespace veltrane::platform {

namespace {

StartTimes g_startTimes; // of the newest snapshot, by ascending pid

} // namespace

void remember_start_times(StartTimes listed) { g_startTimes = std::move(listed); }

std::optional<uint64_t> remembered_start_time(uint32_t pid)
{
    auto found = std::lower_bound(g_startTimes.begin(), g_startTimes.end(), pid,
                                  [](const auto& entry, uint32_t key) { return entry.first < key; });
    if (found == g_startTimes.end() || found->first != pid)
        return std::nullopt;
    return found->second;
}

void forget_start_times() { g_startTimes.clear(); }

} // namespace veltrane::platform
