// Reads what the kernel publishes under /proc about the running processes.
#pragma once

#include "base/unique_fd.h"

#include <cstdint>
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
};

// Parses one /proc/PID/stat line. The name is parenthesised and may itself
// contain spaces and ')', so the fields are counted from the last ')'.
std::optional<ProcStat> parse_proc_stat(std::string_view line);

// Ids of the processes (not threads) now in /proc, ascending; nothing when
// /proc cannot be read at all.
std::optional<std::vector<uint32_t>> list_process_ids();

// Nothing when the process has gone (or never existed).
std::optional<ProcStat> read_proc_stat(uint32_t pid);
// The same through a descriptor kept open on the stat file, which stays
// with the process it was opened for: nothing once that one has gone.
std::optional<ProcStat> read_proc_stat_at(int fd);

// /proc/PID/entry opened for reading; not valid when it cannot be.
UniqueFd open_proc_entry(uint32_t pid, const char* entry);

// File name of the process's executable; nothing for a process without one
// (a kernel thread, a zombie) or whose executable we may not read.
std::optional<std::string> read_exe_name(uint32_t pid);

// Clock ticks since boot now, on the clock start times count in.
uint64_t ticks_since_boot();
uint64_t ticks_per_second();

// The last component of an exe link's target, without the kernel's
// " (deleted)" mark for a file removed since it was started.
std::string exe_file_name(std::string_view link_target);

} // namespace veltrane::platform
