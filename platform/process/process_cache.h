// What the process snapshots remember between one another, so that a
// refresh reads again only what may have changed.
#pragma once

#include "base/unique_fd.h"
#include "process/process_world.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <mutex>
#include <string>
#include <vector>

namespace veltrane::platform {

// Each process seen is kept by pid and start time with its record, and
// watched through a pidfd while the descriptors fit in half the soft file
// limit. A watched process that has not exited is still the one read before,
// as its pid cannot go to another process until it has, so nothing of it is
// read again once it is a second old; younger ones, and those without a
// pidfd, have their stat line read again every time (and their executable
// too when their name changed, as after an exec).
class ProcessCache {
public:
    // Nothing when /proc cannot be listed.
    std::optional<ProcessList> snapshot();
    // Closes every pidfd and forgets every process.
    void clear();
    // Descriptors the cache holds now, and the most it will hold.
    size_t watched() const;
    size_t watch_budget() const;

private:
    struct Entry {
        uint32_t pid = 0;
        uint64_t start_time = 0;
        std::string comm;
        bool listed = false;  // false for kernel threads
        bool settled = false; // old enough that its program will not change
        bool pidfd_exited = false;
        ProcessRecord record;
        UniqueFd pidfd;
    };

    struct Reading;
    static constexpr size_t kRead = SIZE_MAX;
    static Entry entry_from(Reading& reading, uint64_t now);
    bool check_exits(const std::vector<size_t>& which);

    mutable std::mutex mutex_;
    std::vector<Entry> entries_; // by ascending pid
    std::shared_ptr<const std::vector<ProcessRecord>> list_; // the last snapshot's
    std::optional<uint64_t> last_pid_; // the kernel's last pid before that snapshot
    bool all_watched_and_settled_ = false;
};

ProcessCache& process_cache();

} // namespace veltrane::platform
