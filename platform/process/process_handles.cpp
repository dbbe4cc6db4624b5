// Process handles: OpenProcess, TerminateProcess and the current process's id.
#include <windows.h>

#include "base/last_error.h"
#include "display/display.h"
#include "process/kernel_objects.h"
#include "process/process_events.h"
#include "process/process_world.h"
#include "process/window_processes.h"

#include <unistd.h>

namespace veltrane::platform {

namespace {

class ProcessHandle final : public KernelObject {
public:
    ProcessHandle(std::unique_ptr<OpenedProcess> process, DWORD access) : process_(std::move(process)), access_(access) {}

    OpenedProcess& process() { return *process_; }
    bool may_terminate() const { return (access_ & PROCESS_TERMINATE) != 0; }

private:
    std::unique_ptr<OpenedProcess> process_;
    DWORD access_;
};

// The display's word about a window's process holds only for a process that
// is its client, and that had started by the time the window was first
// listed: one that started later cannot have made it. The process is
// pinned, so when it still runs after the display looked at it, it was this
// process that the display saw.
bool is_confirmed_by_display(const OpenedProcess& process, uint64_t window_first_listed)
{
    std::optional<uint64_t> started = process.start_time();
    if (!started || *started > window_first_listed)
        return false;
    return has_display() && display().is_client_process(process.pid()) && process.running();
}

} // namespace

} // namespace veltrane::platform

using namespace veltrane::platform;

HANDLE OpenProcess(DWORD access, BOOL inheritHandle, DWORD processId)
{
    Result<std::unique_ptr<OpenedProcess>> opened = process_world().open(processId);
    if (!opened)
        return fail(opened.error(), HANDLE { nullptr });
    // Whoever the window's client was, it is not this process: the id is
    // refused as one whose process is gone.
    std::optional<uint64_t> first_listed = window_of_process_first_listed(processId);
    if (first_listed && !is_confirmed_by_display(*opened.value(), *first_listed))
        return fail(ERROR_INVALID_PARAMETER, HANDLE { nullptr });
    HANDLE process = add_kernel_object(std::make_unique<ProcessHandle>(std::move(opened.value()), access));
    if (!process)
        return fail(ERROR_NOT_ENOUGH_MEMORY, HANDLE { nullptr });
    return process;
}

BOOL TerminateProcess(HANDLE process, UINT exitCode)
{
    ProcessHandle* handle = find_kernel_object_of<ProcessHandle>(process);
    if (!handle)
        return fail(ERROR_INVALID_HANDLE, FALSE);
    if (!handle->may_terminate())
        return fail(ERROR_ACCESS_DENIED, FALSE);
    if (DWORD error = handle->process().terminate(exitCode))
        return fail(error, FALSE);
    notify_process_terminated(handle->process().pid());
    return TRUE;
}

DWORD GetCurrentProcessId(void)
{
    return static_cast<DWORD>(getpid());
}
