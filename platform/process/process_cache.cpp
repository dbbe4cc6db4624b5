// The snapshot cache: /proc read once per process, pidfds telling which of
// the processes read before are still there and a watch on each telling
// whether it still runs the program read.
#include "process/process_cache.h"

#include "base/text.h"
#include "process/address_space_watch.h"
#include "process/proc_reader.h"
#include "process/shared_work.h"
#include "process/start_times.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace veltrane::platform {

namespace {

// A process younger than this may still be about to exec its real program,
// and may still share its parent's address space (a vfork), which would hide
// its exec from a watch on it: it is read again every time.
constexpr uint64_t kSettleSeconds = 1;
// Descriptors, when the soft limit says "unlimited".
constexpr size_t kMaxWatched = 1 << 16;
// How many watches to look at, or processes to read, before the work is
// worth sharing between threads: a look takes a fifth of a microsecond (the
// short question) to one and a half, a reading about fifteen.
constexpr size_t kShareLooks = 1024;
// Past this many watched processes the short question is worth learning.
constexpr size_t kLearnShortQuestion = 512;
constexpr size_t kShareReadings = 64;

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

// Puts a pidfd in the epoll instance, keyed by its pid; closing the pidfd
// takes it out again.
bool add_to_exit_watch(int exit_watch, uint32_t pid, int pidfd)
{
    epoll_event event {};
    event.events = EPOLLIN;
    event.data.u64 = pid;
    return exit_watch >= 0 && ::epoll_ctl(exit_watch, EPOLL_CTL_ADD, pidfd, &event) == 0;
}

// Grows the descriptor table at once to hold `more` descriptors past the
// lowest free one, which the next ones opened take.
void grow_descriptor_table(size_t more)
{
    UniqueFd probe(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    rlimit limit {};
    if (!probe.valid() || getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    size_t highest = static_cast<size_t>(probe.get()) + more;
    if (limit.rlim_cur != RLIM_INFINITY)
        highest = std::min<size_t>(highest, static_cast<size_t>(limit.rlim_cur) - 1);
    UniqueFd top(::fcntl(probe.get(), F_DUPFD_CLOEXEC, static_cast<int>(std::min<size_t>(highest, INT32_MAX))));
}

// The tasks (processes and threads) the kernel runs, from /proc/loadavg:
// more than the processes, and one small read.
size_t running_tasks()
{
    UniqueFd fd(::open("/proc/loadavg", O_RDONLY | O_CLOEXEC));
    char text[128];
    ssize_t count = fd.valid() ? ::read(fd.get(), text, sizeof text - 1) : -1;
    if (count <= 0)
        return 0;
    text[count] = 0;
    const char* slash = std::strchr(text, '/');
    return slash ? std::strtoull(slash + 1, nullptr, 10) : 0;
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
    // The rest is left to the program, its display and its libraries.
    return std::min<size_t>(kMaxWatched, static_cast<size_t>(limit.rlim_cur / 4 * 3));
}

void ProcessCache::reserve_descriptors() const
{
    grow_descriptor_table(std::min(2 * running_tasks(), watch_budget()) + 64);
}

size_t ProcessCache::watched() const
{
    std::lock_guard lock(mutex_);
    size_t count = 0;
    for (const Entry& entry : entries_)
        count += entry.pidfd.valid() + entry.program.valid();
    return count + exit_watch_.valid();
}

void ProcessCache::clear()
{
    std::lock_guard lock(mutex_);
    entries_.clear();
    exit_watch_.reset();
    list_.reset();
    last_pid_.reset();
    known_.store(0);
}

// What is read of a process not known, or not known to be unchanged. The
// descriptors are opened before the stat line is read: if its process has
// not exited by the end of the snapshot, the line read was that process's,
// and an exec after the reading shows in the watch.
struct ProcessCache::Reading {
    uint32_t pid = 0;
    const Entry* previous = nullptr;
    UniqueFd pidfd;
    bool in_exit_watch = false; // the pidfd is in the epoll instance
    bool open_pidfd = false;
    int exit_watch = -1;          // where a pidfd opened now goes
    bool watch = false;           // a pidfd is held or opened: watch the program too
    std::optional<ProcStat> stat; // nothing for a process that has ended
    std::optional<std::string> exe;
    Watch watched_by = Watch::None;
    UniqueFd program;

    void read()
    {
        if (open_pidfd) {
            pidfd = open_pidfd_of(pid);
            in_exit_watch = pidfd.valid() && add_to_exit_watch(exit_watch, pid, pidfd.get());
        }
        UniqueFd pagemap = watch ? open_proc_entry(pid, "pagemap") : UniqueFd();
        UniqueFd stat_line = open_proc_entry(pid, "stat");
        if (stat_line.valid())
            stat = read_proc_stat_at(stat_line.get());
        if (stat && (stat->state == 'Z' || stat->state == 'X'))
            stat.reset();
        // Kernel threads run no program of their own: the pidfd is enough.
        if (!stat || stat->kernel_thread)
            return;
        exe = read_exe_name(pid);
        if (!watch)
            return;
        // The row shows the executable's name, which changes only with the
        // address space; or the name in the stat line, which is watched.
        if (exe && pagemap.valid()) {
            watched_by = Watch::AddressSpace;
            program = std::move(pagemap);
        } else {
            watched_by = Watch::StatLine;
            program = std::move(stat_line);
        }
    }
};

// Whether what was read of a watched process still holds.
bool ProcessCache::program_unchanged(const Entry& entry)
{
    switch (entry.watch) {
    case Watch::AddressSpace:
        return address_space_in_use(entry.program.get());
    case Watch::StatLine: {
        std::optional<ProcStat> stat = read_proc_stat_at(entry.program.get());
        return stat && stat->state != 'Z' && stat->state != 'X' && stat->comm == entry.comm &&
               std::equal(std::begin(stat->image), std::end(stat->image), std::begin(entry.image));
    }
    case Watch::None:
        return !entry.listed;
    }
    return false;
}

// A kernel thread needs only its pidfd; a process, its pidfd and its watch.
bool ProcessCache::watched_whole(const Entry& entry)
{
    return entry.pidfd.valid() && (entry.watch != Watch::None || !entry.listed);
}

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
    // Opened with this reading: of the process read, whichever it is.
    if (entry.pidfd.valid()) {
        entry.in_exit_watch = reading.in_exit_watch;
        entry.watch = reading.watched_by;
        entry.program = std::move(reading.program);
    }
    if (entry.listed) {
        entry.record.exe_name = from_utf8(reading.exe ? *reading.exe : stat.comm);
        entry.record.pid = reading.pid;
        entry.record.parent_pid = stat.parent_pid;
        entry.record.threads = stat.threads;
    }
    entry.comm = stat.comm;
    std::copy(std::begin(stat.image), std::end(stat.image), entry.image);
    return entry;
}

// Marks the entry of pid, if it holds a pidfd, as that of a process that has
// exited; true when it did.
bool ProcessCache::mark_exited(uint32_t pid)
{
    auto found = std::lower_bound(entries_.begin(), entries_.end(), pid,
                                  [](const Entry& entry, uint32_t key) { return entry.pid < key; });
    if (found == entries_.end() || found->pid != pid || !found->pidfd.valid())
        return false;
    found->pidfd_exited = true;
    found->settled = false;
    return true;
}

// Marks the entries whose pidfd says the process has exited; true when any
// has. The epoll instance names those of the pidfds it holds that are ready;
// the few that could not be added to it are asked one by one.
bool ProcessCache::check_all_exits()
{
    bool any = false;
    size_t watched = 0;
    for (const Entry& entry : entries_)
        watched += entry.in_exit_watch;
    if (exit_watch_.valid() && watched > 0) {
        // Room for every pidfd held, so one call names all that are ready.
        ready_.resize(watched);
        int count;
        while ((count = ::epoll_wait(exit_watch_.get(), ready_.data(), static_cast<int>(ready_.size()), 0)) < 0) {
            if (errno != EINTR) {
                // Not knowing counts as exited: those are read again.
                for (Entry& entry : entries_)
                    any = mark_exited(entry.pid) || any;
                return any;
            }
        }
        for (int i = 0; i < count; ++i)
            any = mark_exited(static_cast<uint32_t>(ready_[static_cast<size_t>(i)].data.u64)) || any;
    }
    std::vector<size_t> unwatched;
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].pidfd.valid() && !entries_[i].in_exit_watch)
            unwatched.push_back(i);
    }
    return check_exits(unwatched) || any;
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
    // The helper threads are made first, so that their pids count as before,
    // and so is the process that learning the short question makes.
    prepare_shared_work();
    if (known_.load(std::memory_order_relaxed) >= kLearnShortQuestion)
        (void)learn_short_question();
    std::optional<uint64_t> last_pid = read_last_pid();
    std::lock_guard lock(mutex_);
    bool exits = check_all_exits();
    // An exec hands out no pid: every watched process is looked at, every time.
    std::vector<char> changed(entries_.size());
    for_each_shared(entries_.size(), kShareLooks, [&](size_t i) {
        const Entry& entry = entries_[i];
        if (entry.settled && watched_whole(entry) && !entry.pidfd_exited)
            changed[i] = !program_unchanged(entry);
    });
    bool any_changed = std::find(changed.begin(), changed.end(), 1) != changed.end();
    // No pid handed out since, no process known to have ended or to run
    // another program, none that may still exec: the machine's processes
    // are the ones listed last.
    if (list_ && !exits && !any_changed && last_pid && last_pid == last_pid_ && all_watched_and_settled_)
        return ProcessList { list_, false };

    // With no pid handed out since, the processes are those known, less the
    // ones that exited; a pidfd on each tells which. Only then /proc need
    // not be listed again.
    std::optional<std::vector<uint32_t>> ids;
    if (list_ && last_pid && last_pid == last_pid_ && all_have_pidfds_) {
        ids.emplace();
        ids->reserve(entries_.size());
        for (const Entry& entry : entries_)
            ids->push_back(entry.pid);
    } else {
        ids = list_process_ids();
    }
    if (!ids)
        return std::nullopt;
    uint64_t now = ticks_since_boot();
    size_t budget = watch_budget();
    size_t limit = budget > 0 ? (budget - 1) / 2 : 0; // processes, beside the epoll instance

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
        if (previous && previous->settled && watched_whole(*previous) &&
            !changed[static_cast<size_t>(known - entries_.begin())]) {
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
            reading.in_exit_watch = previous->in_exit_watch;
            reading.watch = true;
            ++watched;
        }
        kept.push_back(kRead);
        readings.push_back(std::move(reading));
    }
    if (!exit_watch_.valid())
        exit_watch_ = UniqueFd(::epoll_create1(EPOLL_CLOEXEC));
    for (Reading& reading : readings) {
        reading.exit_watch = exit_watch_.get();
        if (!reading.pidfd.valid() && watched < limit) {
            reading.open_pidfd = true;
            reading.watch = true;
            ++watched;
        }
    }
    if (readings.size() >= kShareReadings)
        grow_descriptor_table(2 * readings.size() + 64);
    for_each_shared(readings.size(), kShareReadings, [&](size_t i) { readings[i].read(); });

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
    check_all_exits();
    for (size_t i : read_now) {
        if (entries_[i].listed)
            remember_start_time(entries_[i].pid, entries_[i].start_time);
    }

    auto records = std::make_shared<std::vector<ProcessRecord>>();
    records->reserve(entries_.size());
    all_watched_and_settled_ = true;
    all_have_pidfds_ = true;
    for (const Entry& entry : entries_) {
        all_watched_and_settled_ = all_watched_and_settled_ && entry.settled && watched_whole(entry);
        all_have_pidfds_ = all_have_pidfds_ && entry.pidfd.valid();
        if (entry.listed)
            records->push_back(entry.record);
    }
    list_ = std::move(records);
    last_pid_ = last_pid;
    known_.store(entries_.size(), std::memory_order_relaxed);
    return ProcessList { list_, false };
}

ProcessCache& process_cache()
{
    static ProcessCache cache;
    return cache;
}

} // namespace veltrane::platform
