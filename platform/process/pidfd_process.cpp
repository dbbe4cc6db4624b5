// Opening, checking and ending real processes through pidfds.
#include "process/pidfd_process.h"

#include "base/unique_fd.h"
#include "process/proc_reader.h"
#include "process/process_events.h"
#include "process/start_times.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace veltrane::platform {

namespace {

// How long a process asked to end with SIGTERM may take to save its work
// and exit before it is killed.
constexpr int kGraceMilliseconds = 1000;
// How long a killed process may take to be gone, so that a list read right
// after TerminateProcess no longer shows it.
constexpr int kKilledWaitMilliseconds = 1000;

DWORD error_from_errno(int error)
{
    switch (error) {
    case EPERM:
    case EACCES:
        return ERROR_ACCESS_DENIED;
    case EMFILE:
    case ENFILE:
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case ENOSYS:
        return ERROR_NOT_SUPPORTED;
    default:
        // ESRCH, EINVAL (not a process, only a thread): there is no such process.
        return ERROR_INVALID_PARAMETER;
    }
}

// Called through syscall(2): the C library's wrappers are missing or unusable
// from C++ on some of the systems we build on.
UniqueFd open_pidfd(pid_t pid)
{
    return UniqueFd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
}

// 0, or the errno of the failure.
int send_signal(const UniqueFd& pidfd, int signal)
{
    return syscall(SYS_pidfd_send_signal, pidfd.get(), signal, nullptr, 0) == 0 ? 0 : errno;
}

// The start time of the process pidfd pins. The stat file is read by pid,
// so only while the process still runs afterwards was the reading its own.
std::optional<uint64_t> pinned_start_time(uint32_t pid, const UniqueFd& pidfd)
{
    std::optional<ProcStat> stat = read_proc_stat(pid);
    if (!stat || send_signal(pidfd, 0) != 0)
        return std::nullopt;
    return stat->start_time;
}

class PidfdProcess final : public OpenedProcess {
public:
    PidfdProcess(uint32_t pid, UniqueFd pidfd) : pid_(pid), pidfd_(std::move(pidfd)) {}

    uint32_t pid() const override { return pid_; }
    bool running() const override { return send_signal(pidfd_, 0) == 0; }

    std::optional<uint64_t> start_time() const override { return pinned_start_time(pid_, pidfd_); }

    // SIGTERM first, so that the program may save its work and remove its
    // lock files; SIGKILL only once the grace period has passed.
    DWORD terminate(uint32_t exit_code) override
    {
        if (pid_ == static_cast<uint32_t>(getpid())) {
            notify_process_terminated(pid_);
            _exit(static_cast<int>(exit_code));
        }
        if (int error = send_signal(pidfd_, SIGTERM))
            return error == ESRCH ? ERROR_ACCESS_DENIED : error_from_errno(error);
        // A stopped process keeps SIGTERM pending until it runs again.
        send_signal(pidfd_, SIGCONT);
        if (wait_for_exit(kGraceMilliseconds))
            return ERROR_SUCCESS;
        // ESRCH here: it exited in the moment since the wait ended.
        send_signal(pidfd_, SIGKILL);
        wait_for_exit(kKilledWaitMilliseconds);
        return ERROR_SUCCESS;
    }

private:
    // A pidfd becomes readable once its process has exited. True when it
    // did within the time given.
    bool wait_for_exit(int milliseconds) const
    {
        using Clock = std::chrono::steady_clock;
        Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
        pollfd watch { pidfd_.get(), POLLIN, 0 };
        for (;;) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            int ready = poll(&watch, 1, static_cast<int>(std::max<decltype(left)>(left, 0)));
            if (ready > 0)
                return true;
            if (ready == 0 || errno != EINTR)
                return false;
        }
    }

    uint32_t pid_;
    UniqueFd pidfd_;
};

// The process now at pid has the start time the newest snapshot saw, or no
// snapshot listed pid.
bool is_process_the_user_saw(uint32_t pid, const UniqueFd& pidfd)
{
    std::optional<uint64_t> seen = remembered_start_time(pid);
    if (!seen)
        return true;
    return pinned_start_time(pid, pidfd) == seen;
}

} // namespace

Result<std::unique_ptr<OpenedProcess>> open_pidfd_process(uint32_t pid)
{
    if (!is_process_id(pid))
        return Unexpected { ERROR_INVALID_PARAMETER };
    UniqueFd pidfd = open_pidfd(static_cast<pid_t>(pid));
    if (!pidfd.valid())
        return Unexpected { error_from_errno(errno) };
    if (int error = send_signal(pidfd, 0))
        return Unexpected { error_from_errno(error) };
    if (!is_process_the_user_saw(pid, pidfd))
        return Unexpected { ERROR_INVALID_PARAMETER };
    return std::unique_ptr<OpenedProcess>(std::make_unique<PidfdProcess>(pid, std::move(pidfd)));
}

} // namespace veltrane::platform
