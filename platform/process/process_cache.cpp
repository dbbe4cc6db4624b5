// The process walk: one pass over /proc a snapshot, by the stat lines, with
// the executable names of processes seen before taken from the last walk.
#include "process/process_cache.h"

#include "base/text.h"
#include "process/start_times.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <memory>

namespace veltrane::platform {

namespace {

DWORD error_from_errno(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return ERROR_ACCESS_DENIED;
    case EMFILE:
    case ENFILE:
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    default:
        return ERROR_INVALID_DATA;
    }
}

// The system refuses us this process (/proc mounted to hide other users'
// processes), and will at every walk: it is never listed, the same each time.
bool is_refusal(int error) { return error == EACCES || error == EPERM; }

// Whether the name failed for good (no executable, or not ours to see),
// rather than for the moment.
bool is_lasting(int error) { return is_gone_error(error) || is_refusal(error); }

} // namespace

void ProcessCache::clear()
{
    seen_.clear();
    proc_.reset();
}

// Whether the stat line still shows the process the walk saw: the same start
// time, name and place of its program (an exec changes the name or moves the
// code and the stack), and still running or still not.
bool ProcessCache::same_program(const Seen& seen, const ProcStat& stat)
{
    return seen.start_time == stat.start_time && seen.comm == stat.comm &&
           std::equal(std::begin(seen.image), std::end(seen.image), std::begin(stat.image)) &&
           seen.listed == (!stat.kernel_thread && stat.running());
}

// What the walk keeps of a process whose stat line it has just read; the
// name is that of before when the program is the same.
ProcessCache::Seen ProcessCache::read_process(uint32_t pid, ProcStat stat, const Seen* before) const
{
    Seen seen;
    seen.pid = pid;
    seen.start_time = stat.start_time;
    seen.listed = !stat.kernel_thread && stat.running();
    std::copy(std::begin(stat.image), std::end(stat.image), seen.image);
    if (seen.listed) {
        if (before && before->name_settled && same_program(*before, stat)) {
            seen.record.exe_name = before->record.exe_name;
            seen.name_settled = true;
        } else {
            // The row shows the executable's file name; where there is none
            // (a program run from memory) or it is not ours to see, the name
            // in the stat line.
            Result<std::string, int> exe =
                stat.state == 'Z' ? read_thread_exe_name_at(proc_->fd(), pid) : read_exe_name_at(proc_->fd(), pid);
            bool named = exe && !exe.value().empty();
            seen.record.exe_name = from_utf8(named ? exe.value() : stat.comm);
            seen.name_settled = exe || is_lasting(exe.error());
        }
        seen.record.pid = pid;
        seen.record.parent_pid = stat.parent_pid;
        seen.record.threads = stat.threads;
    }
    seen.comm = std::move(stat.comm);
    return seen;
}

Result<ProcessList> ProcessCache::snapshot()
{
    if (!proc_) {
        Result<ProcDirectory, int> opened = ProcDirectory::open();
        if (!opened)
            return Unexpected { error_from_errno(opened.error()) };
        proc_.emplace(std::move(opened.value()));
    }
    Result<std::vector<uint32_t>, int> ids = proc_->process_ids();
    if (!ids)
        return Unexpected { error_from_errno(ids.error()) };

    // Both lists are by ascending pid: walked side by side.
    std::vector<Seen> next;
    next.reserve(ids.value().size());
    auto before = seen_.begin();
    for (uint32_t pid : ids.value()) {
        while (before != seen_.end() && before->pid < pid)
            ++before;
        bool known = before != seen_.end() && before->pid == pid;
        Result<ProcStat, int> stat = read_proc_stat_at(proc_->fd(), pid);
        if (stat) {
            next.push_back(read_process(pid, std::move(stat.value()), known ? &*before : nullptr));
            continue;
        }
        // Only the kernel's word that it has gone takes a process off the
        // list. One that could not be read for any other reason (descriptors
        // or memory short) still runs as far as anyone knows: it stays as the
        // last walk saw it, and one never seen fails the walk, which cannot
        // say what it is.
        if (is_gone_error(stat.error()))
            continue;
        if (known) {
            next.push_back(std::move(*before));
            continue;
        }
        if (is_refusal(stat.error()))
            continue;
        // What this walk has read is kept; the rest stays as it was.
        next.insert(next.end(), std::make_move_iterator(before), std::make_move_iterator(seen_.end()));
        seen_ = std::move(next);
        return Unexpected { error_from_errno(stat.error()) };
    }
    seen_ = std::move(next);

    auto records = std::make_shared<std::vector<ProcessRecord>>();
    StartTimes start_times;
    records->reserve(seen_.size());
    start_times.reserve(seen_.size());
    for (const Seen& seen : seen_) {
        if (!seen.listed)
            continue;
        records->push_back(seen.record);
        start_times.emplace_back(seen.pid, seen.start_time);
    }
    remember_start_times(std::move(start_times));
    return ProcessList { std::move(records), false };
}

ProcessCache& process_cache()
{
    static ProcessCache cache;
    return cache;
}

} // namespace veltrane::platform
