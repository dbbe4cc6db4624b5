// The record of which process ids came from windows.
#include "process/window_processes.h"

#include "process/process_world.h"

#include <algorithm>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace veltrane::platform {

namespace {

std::mutex g_mutex;                              // guards g_window_processes
std::unordered_set<uint32_t> g_window_processes; // ids whose newest word came from a window

bool is_any_window_process()
{
    std::lock_guard lock(g_mutex);
    return !g_window_processes.empty();
}

} // namespace

void note_window_process(uint32_t pid)
{
    std::lock_guard lock(g_mutex);
    g_window_processes.insert(pid);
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
                  [&](uint32_t pid) { return !std::binary_search(listed.begin(), listed.end(), pid); });
}

bool is_window_process(uint32_t pid)
{
    std::lock_guard lock(g_mutex);
    return g_window_processes.contains(pid);
}

void forget_window_processes()
{
    std::lock_guard lock(g_mutex);
    g_window_processes.clear();
}

} // namespace veltrane::platform
