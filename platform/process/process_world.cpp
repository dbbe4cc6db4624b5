// The real machine's processes, from /proc and pidfds, and the choice of world.
#include "process/process_world.h"

#include "base/text.h"
#include "process/pidfd_process.h"
#include "process/proc_reader.h"
#include "process/start_times.h"

#include <sys/types.h>

namespace veltrane::platform {

namespace {

// Nothing for a process that has ended: it vanished between listing and
// reading, or it is a zombie waiting for its parent.
std::optional<ProcessRecord> read_process_record(uint32_t pid)
{
    std::optional<ProcStat> stat = read_proc_stat(pid);
    if (!stat || stat->state == 'Z' || stat->state == 'X')
        return std::nullopt;
    std::optional<std::string> exe = read_exe_name(pid);
    ProcessRecord record;
    record.pid = pid;
    record.parent_pid = stat->parent_pid;
    record.threads = stat->threads;
    record.exe_name = from_utf8(exe ? *exe : stat->comm);
    remember_start_time(pid, stat->start_time);
    return record;
}

class RealProcessWorld final : public ProcessWorld {
public:
    Result<ProcessList> take_snapshot() override
    {
        std::optional<std::vector<uint32_t>> ids = list_process_ids();
        if (!ids)
            return Unexpected { ERROR_ACCESS_DENIED };
        ProcessList list;
        for (uint32_t pid : *ids) {
            if (std::optional<ProcessRecord> record = read_process_record(pid))
                list.records.push_back(std::move(*record));
        }
        return list;
    }

    Result<std::unique_ptr<OpenedProcess>> open(uint32_t pid) override { return open_pidfd_process(pid); }
};

std::unique_ptr<ProcessWorld> g_installedWorld; // a test's stand-in, or null for the real machine

} // namespace

bool is_process_id(uint32_t pid)
{
    return static_cast<pid_t>(pid) > 0;
}

ProcessWorld& real_process_world()
{
    static RealProcessWorld world;
    return world;
}

ProcessWorld& process_world()
{
    return g_installedWorld ? *g_installedWorld : real_process_world();
}

void install_process_world(std::unique_ptr<ProcessWorld> world)
{
    g_installedWorld = std::move(world);
}

} // namespace veltrane::platform
