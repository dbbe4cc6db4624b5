// The process-wide map of last seen start times.
#include "process/start_times.h"

#include <mutex>
#include <unordered_map>

namespace veltrane::platform {

namespace {

std::mutex g_mutex; // guards g_startTimes
std::unordered_map<uint32_t, uint64_t> g_startTimes; // pid -> start time of the newest snapshot that listed it

} // namespace

void remember_start_time(uint32_t pid, uint64_t start_time)
{
    std::lock_guard lock(g_mutex);
    g_startTimes[pid] = start_time;
}

std::optional<uint64_t> remembered_start_time(uint32_t pid)
{
    std::lock_guard lock(g_mutex);
    auto found = g_startTimes.find(pid);
    if (found == g_startTimes.end())
        return std::nullopt;
    return found->second;
}

void forget_start_times()
{
    std::lock_guard lock(g_mutex);
    g_startTimes.clear();
}

} // namespace veltrane::platform
