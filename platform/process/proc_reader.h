// Reads what the kernel publishes under /proc about the running processes.
#pragma once

#include "base/result.h"

#include <dirent.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane::platform {

// The fields of /proc/PID/stat the process walk uses.
struct ProcStat {
    std::string comm;
    char state = '?';
    uint32_t parent_pid = 0;
    uint32_t threads = 0;
    uint64_t start_time = 0; // clock ticks after boot
    bool kernel_thread = false;
    // Where the program's code and stack begin and end, which an exec moves
    // (the kernel shows them only to whoever may trace the process; to
    // others they stay put): what tells one program of a process from the
    // next when their names are alike.
    uint64_t image[3] = {};

    // A zombie whose leader has exited while its other threads run on is
    // still a running process; only one with no thread left has ended.
    bool running() const { return (state != 'Z' && state != 'X') || threads > 1; }
};

// Parses one /proc/PID/stat line. The name is parenthesised and may itself
// contain spaces and ')', so the fields are counted from the last ')'.
std::optional<ProcStat> parse_proc_stat(std::string_view line);

// Failures below are errno values. Only these say that the process has
// gone; any other (a descriptor or memory short, a refusal) says nothing
// about whether it still runs.
bool is_gone_error(int error);

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// /proc, opened once and kept, so that a walk needs no descriptor for it:
// listed again from its start for each walk, and the directory every
// process's entries are opened relative to.
class ProcDirectory {
public:
    static Result<ProcDirectory, int> open();

    int fd() const { return dirfd(dir_.get()); }
    // Ids of the processes (not threads), ascending.
    Result<std::vector<uint32_t>, int> process_ids();

private:
    explicit ProcDirectory(DirHandle dir) : dir_(std::move(dir)) {}

    DirHandle dir_;
};

// The stat line of pid, read relative to the /proc directory open at
// proc_dir: one open, one read, one close.
Result<ProcStat, int> read_proc_stat_at(int proc_dir, uint32_t pid);
// The same by path; nothing when it cannot be read.
std::optional<ProcStat> read_proc_stat(uint32_t pid);

// File name of the process's executable, relative to proc_dir as above;
// empty for a program run from memory, which has none.
Result<std::string, int> read_exe_name_at(int proc_dir, uint32_t pid);
// The same for a process whose leader thread has exited (its own link then
// leads nowhere), through one of its other threads.
Result<std::string, int> read_thread_exe_name_at(int proc_dir, uint32_t pid);

// Clock ticks since boot now, on the clock start times count in.
uint64_t ticks_since_boot();
uint64_t ticks_per_second();

// The last component of an exe link's target, without the kernel's
// " (deleted)" mark for a file removed since it was started.
std::string exe_file_name(std::string_view link_target);

} // namespace veltrane::platform
