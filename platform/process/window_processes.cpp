// The record of which process ids came from windows.
#include "process/window_processes.h"

#include "process/process_world.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace veltrane::platform {

namespace {

std::mutex g_mutex; // guards g_window_processes
// Ids whose newest word came from a window, with when that window was first listed.
std::unordered_map<uint32_t, uint64_t> g_window_processes;

bool is_any_window_process()
{
    std::lock_guard lock(g_mutex);
    return !g_window_processes.empty();
}

} // namespace

void note_window_process(uint32_t pid, uint64_t first_listed)
{
    std::lock_guard lock(g_mutex);
    g_window_processes[pid] = first_listed;
}

void note_listed_process(uint32_t pid)
{
    std::lock_guard lock(g_mutex);
    g_window_processes.erase(pid);
}

void keep_window_processes_listed_in(const ProcessList& list)
{
    if (!is_any_window_process() || !list.records)
        return;
    // A sorted copy, not a set: the machine's thousands of processes come
    // by ascending id already, and the windows' few are looked up in it.
    std::vector<uint32_t> listed;
    listed.reserve(list.records->size());
    for (const ProcessRecord& record : *list.records)
        listed.push_back(record.pid);
    if (!std::is_sorted(listed.begin(), listed.end()))
        std::sort(listed.begin(), listed.end());
    std::lock_guard lock(g_mutex);
    std::erase_if(g_window_processes,
                  [&](const auto& entry) { return !std::binary_search(listed.begin(), listed.end(), entry.first); });
}

std::optional<uint64_t> window_of_process_first_listed(uint32_t pid)
{
    std::lock_guard lock(g_mutex);
    auto found = g_window_processes.find(pid);
    if (found == g_window_processes.end())
        return std::nullopt;
    return found->second;
}

void forget_window_processes()
{
    std::lock_guard lock(g_mutex);
    g_window_processes.clear();
}

} // namespace veltrane::platform
