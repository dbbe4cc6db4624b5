// What the process snapshots remember between one another, so that a
// refresh reads again only what may have changed.
#pragma once

#include "base/unique_fd.h"
#include "process/process_world.h"

#include <sys/epoll.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace veltrane::platform {

// Each process seen is kept by pid and start time with its record, and
// watched while the descriptors fit in three quarters of the soft file limit,
// through two descriptors: a pidfd, which tells that it has exited (all of
// them gathered in one epoll instance), and one
// that tells whether its program is still the one read. For a process whose
// executable could be read that is its pagemap, bound to the address space
// it had when opened: once an exec (or the exit) has replaced that, a read
// of it gives nothing. For the others, whose row shows the name in their stat
// line, it is that stat line, read again (its name and where the program
// lies, which an exec changes). So a refresh makes one read a
// process, and reads a process's stat line and executable again only when it
// is new, changed or less than a second old (a fork about to exec, which may
// still share its parent's address space), or could not be watched. /proc is
// listed again only when the kernel has handed out a pid since (every new
// process takes one) or some process could not be given a pidfd.
class ProcessCache {
public:
    // Nothing when /proc cannot be listed.
    std::optional<ProcessList> snapshot();
    // Closes every pidfd and forgets every process.
    void clear();
    // Makes room in the descriptor table for watching as many processes as
    // the machine runs now. Growing it later, once the process has more
    // than one thread, waits for the kernel (an RCU grace period, several
    // milliseconds) at each doubling: start-up calls this first.
    void reserve_descriptors() const;
    // Descriptors the cache holds now, and the most it will hold: two a
    // process it watches.
    size_t watched() const;
    size_t watch_budget() const;

private:
    // What tells whether a process still runs the program that was read.
    enum class Watch { None, AddressSpace, StatLine };

    struct Entry {
        uint32_t pid = 0;
        uint64_t start_time = 0;
        std::string comm;
        uint64_t image[3] = {};
        bool listed = false;  // false for kernel threads
        bool settled = false; // old enough that its program is watched, not re-read
        bool pidfd_exited = false;
        bool in_exit_watch = false; // its pidfd is in exit_watch_
        ProcessRecord record;
        UniqueFd pidfd;
        Watch watch = Watch::None;
        UniqueFd program; // the pagemap or the stat line, as watch says
    };

    struct Reading;
    static constexpr size_t kRead = SIZE_MAX;
    static Entry entry_from(Reading& reading, uint64_t now);
    static bool program_unchanged(const Entry& entry);
    static bool watched_whole(const Entry& entry);
    bool check_exits(const std::vector<size_t>& which);
    bool check_all_exits();
    bool mark_exited(uint32_t pid);

    mutable std::mutex mutex_;
    std::vector<Entry> entries_; // by ascending pid
    // Every watched pidfd, each keyed by its pid, so that a snapshot hears of
    // the few processes that have exited without asking each of the others.
    UniqueFd exit_watch_;
    std::vector<epoll_event> ready_;
    std::shared_ptr<const std::vector<ProcessRecord>> list_; // the last snapshot's
    std::optional<uint64_t> last_pid_; // the kernel's last pid before that snapshot
    bool all_watched_and_settled_ = false;
    bool all_have_pidfds_ = false;    // so that an exit shows without listing /proc
    std::atomic<size_t> known_ { 0 }; // entries_.size(), read without the lock
};

ProcessCache& process_cache();

} // namespace veltrane::platform
