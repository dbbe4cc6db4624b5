// The snapshot cache: /proc read once per process, pidfds telling which of
// the processes read before are still the same.
#include "process/process_cache.h"

#include "base/text.h"
#include "process/proc_reader.h"
#include "process/start_times.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace veltrane::platform {

namespace {

// A process younger than this may still be about to exec its real program.
constexpr uint64_t kSettleSeconds = 1;
// Used when the soft limit says "unlimited".
constexpr size_t kMaxWatched = 1 << 16;

UniqueFd open_pidfd_of(uint32_t pid)
{
    return UniqueFd(static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0)));
}

// Which of the pidfds say their process has exited, in one system call.
std::vector<bool> exited(const std::vector<int>& fds)
{
    std::vector<pollfd> watch;
    watch.reserve(fds.size());
    for (int fd : fds)
        watch.push_back(pollfd { fd, POLLIN, 0 });
    while (poll(watch.data(), watch.size(), 0) < 0) {
        // Not knowing counts as exited: those are read again.
        if (errno != EINTR)
            return std::vector<bool>(fds.size(), true);
    }
    std::vector<bool> result(fds.size());
    for (size_t i = 0; i < watch.size(); ++i)
        result[i] = watch[i].revents != 0;
    return result;
}

// The last pid the kernel handed out in our PID namespace, to a process or a
// thread; nothing where the kernel does not tell.
std::optional<uint64_t> read_last_pid()
{
    UniqueFd fd(::open("/proc/sys/kernel/ns_last_pid", O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return std::nullopt;
    char text[32];
    ssize_t count = ::read(fd.get(), text, sizeof text - 1);
    if (count <= 0)
        return std::nullopt;
    text[count] = 0;
    char* end = nullptr;
    uint64_t pid = std::strtoull(text, &end, 10);
    if (end == text)
        return std::nullopt;
    return pid;
}

} // namespace

size_t ProcessCache::watch_budget() const
{
    rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    if (limit.rlim_cur == RLIM_INFINITY)
        return kMaxWatched;
    return std::min<size_t>(kMaxWatched, static_cast<size_t>(limit.rlim_cur / 2));
}

size_t ProcessCache::watched() const
{
    std::lock_guard lock(mutex_);
    return static_cast<size_t>(std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return e.pidfd.valid(); }));
}

void ProcessCache::clear()
{
    std::lock_guard lock(mutex_);
    entries_.clear();
    list_.reset();
    last_pid_.reset();
}

// What is read of a process not known, or not known to be unchanged. A
// pidfd is opened before the stat line is read: if its process has not
// exited by the end of the snapshot, the line read was that process's.
struct ProcessCache::Reading {
    uint32_t pid = 0;
    const Entry* previous = nullptr;
    UniqueFd pidfd;
    bool open_pidfd = false;
    std::optional<ProcStat> stat; // nothing for a process that has ended
    std::optional<std::string> exe;

    void read()
    {
        if (open_pidfd)
            pidfd = open_pidfd_of(pid);
        stat = read_proc_stat(pid);
        if (stat && (stat->state == 'Z' || stat->state == 'X'))
            stat.reset();
        if (!stat || stat->kernel_thread)
            return;
        // The name changes with the program, as after an exec.
        bool same_program = previous && previous->start_time == stat->start_time && previous->comm == stat->comm;
        if (!same_program)
            exe = read_exe_name(pid);
    }
};

ProcessCache::Entry ProcessCache::entry_from(Reading& reading, uint64_t now)
{
    const ProcStat& stat = *reading.stat;
    bool same_process = reading.previous && reading.previous->start_time == stat.start_time;
    Entry entry;
    entry.pid = reading.pid;
    entry.start_time = stat.start_time;
    entry.listed = !stat.kernel_thread;
    entry.settled = now >= stat.start_time + kSettleSeconds * ticks_per_second();
    // A pidfd kept from before that is of another process would pin the wrong one.
    if (same_process || reading.open_pidfd)
        entry.pidfd = std::move(reading.pidfd);
    if (entry.listed) {
        if (!reading.exe && same_process && reading.previous->comm == stat.comm)
            entry.record = reading.previous->record;
        else
            entry.record.exe_name = from_utf8(reading.exe ? *reading.exe : stat.comm);
        entry.record.pid = reading.pid;
        entry.record.parent_pid = stat.parent_pid;
        entry.record.threads = stat.threads;
    }
    entry.comm = stat.comm;
    return entry;
}

// Marks the entries whose pidfd says the process has exited; true when any has.
bool ProcessCache::check_exits(const std::vector<size_t>& which)
{
    std::vector<int> fds;
    std::vector<size_t> at;
    for (size_t i : which) {
        if (entries_[i].pidfd.valid()) {
            fds.push_back(entries_[i].pidfd.get());
            at.push_back(i);
        }
    }
    std::vector<bool> gone = exited(fds);
    bool any = false;
    for (size_t i = 0; i < at.size(); ++i) {
        if (gone[i]) {
            entries_[at[i]].pidfd_exited = true;
            entries_[at[i]].settled = false;
            any = true;
        }
    }
    return any;
}

std::optional<ProcessList> ProcessCache::snapshot()
{
    // Read before the listing: a process started after it is seen next time.
    std::optional<uint64_t> last_pid = read_last_pid();
    std::lock_guard lock(mutex_);
    std::vector<size_t> all(entries_.size());
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = i;
    bool exits = check_exits(all);
    // No pid handed out since, no process known to have ended, none that
    // may still exec: the machine's processes are the ones listed last.
    if (list_ && !exits && last_pid && last_pid == last_pid_ && all_watched_and_settled_)
        return ProcessList { list_, false };

    std::optional<std::vector<uint32_t>> ids = list_process_ids();
    if (!ids)
        return std::nullopt;
    uint64_t now = ticks_since_boot();
    size_t limit = watch_budget();

    // Both lists are by ascending pid: walked side by side. A process kept
    // as it was goes straight to the new list; the others are read.
    std::vector<Entry> next;
    std::vector<size_t> kept; // index in next, or kRead for the next reading
    std::vector<Reading> readings;
    size_t watched = 0;
    next.reserve(ids->size());
    auto known = entries_.begin();
    for (uint32_t pid : *ids) {
        while (known != entries_.end() && known->pid < pid)
            ++known;
        Entry* previous = known != entries_.end() && known->pid == pid ? &*known : nullptr;
        if (previous && previous->settled && previous->pidfd.valid()) {
            kept.push_back(next.size());
            next.push_back(std::move(*previous));
            ++watched;
            continue;
        }
        Reading reading;
        reading.pid = pid;
        reading.previous = previous;
        if (previous && previous->pidfd.valid() && !previous->pidfd_exited) {
            reading.pidfd = std::move(previous->pidfd);
            ++watched;
        }
        kept.push_back(kRead);
        readings.push_back(std::move(reading));
    }
    for (Reading& reading : readings) {
        if (!reading.pidfd.valid() && watched < limit) {
            reading.open_pidfd = true;
            ++watched;
        }
    }
    for (Reading& reading : readings)
        reading.read();

    std::vector<Entry> merged;
    std::vector<size_t> read_now;
    merged.reserve(kept.size());
    size_t reading_index = 0;
    for (size_t slot : kept) {
        if (slot != kRead) {
            merged.push_back(std::move(next[slot]));
            continue;
        }
        Reading& reading = readings[reading_index++];
        if (!reading.stat)
            continue;
        read_now.push_back(merged.size());
        merged.push_back(entry_from(reading, now));
    }
    entries_ = std::move(merged);
    // A process read now that has exited meanwhile may have left its pid to
    // a newcomer before its line was read: read again next time.
    check_exits(read_now);
    for (size_t i : read_now) {
        if (entries_[i].listed)
            remember_start_time(entries_[i].pid, entries_[i].start_time);
    }

    auto records = std::make_shared<std::vector<ProcessRecord>>();
    records->reserve(entries_.size());
    all_watched_and_settled_ = true;
    for (const Entry& entry : entries_) {
        all_watched_and_settled_ = all_watched_and_settled_ && entry.settled && entry.pidfd.valid();
        if (entry.listed)
            records->push_back(entry.record);
    }
    list_ = std::move(records);
    last_pid_ = last_pid;
    return ProcessList { list_, false };
}

ProcessCache& process_cache()
{
    static ProcessCache cache;
    return cache;
}

} // namespace veltrane::platform
