// What the process walk remembers from one snapshot to the next: each
// process's executable name, so that it is read only for a process not seen
// before or seen to run another program since.
#pragma once

#include "base/result.h"
#include "process/proc_reader.h"
#include "process/process_world.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace veltrane::platform {

// A snapshot is one pass over /proc: every process's stat line is read (one
// open, read and close each), and its executable's name only when its pid,
// start time, name in the stat line or where its program lies differ from
// what the last walk saw, which a new process or an exec changes. Nothing is
// kept open but /proc itself, and no thread is made.
class ProcessCache {
public:
    // Fails when /proc cannot be listed, or a process not seen before
    // cannot be read for any reason but its having exited.
    Result<ProcessList> snapshot();
    // Forgets every process, and closes /proc.
    void clear();

private:
    // One process as a walk saw it. Kernel threads and processes that have
    // ended are kept too, unlisted, so that a walk that cannot read them
    // again still knows what they are.
    struct Seen {
        uint32_t pid = 0;
        uint64_t start_time = 0;
        std::string comm;
        uint64_t image[3] = {};
        bool listed = false;
        // The name was read for good; false when reading it failed for a
        // passing reason (memory short), so the next walk tries again.
        bool name_settled = false;
        ProcessRecord record;
    };

    static bool same_program(const Seen& seen, const ProcStat& stat);
    Seen read_process(uint32_t pid, ProcStat stat, const Seen* before) const;

    std::optional<ProcDirectory> proc_;
    std::vector<Seen> seen_; // by ascending pid, what the last walk saw
};

ProcessCache& process_cache();

} // namespace veltrane::platform
