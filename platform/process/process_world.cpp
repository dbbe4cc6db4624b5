// The real machine's processes, listed from /proc and opened through pidfds,
// and the choice of world.
#include "process/process_world.h"

#include "process/pidfd_process.h"
#include "process/process_cache.h"

#include <sys/types.h>

namespace veltrane::platform {

namespace {

class RealProcessWorld final : public ProcessWorld {
public:
    Result<ProcessList> take_snapshot() override { return process_cache().snapshot(); }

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
