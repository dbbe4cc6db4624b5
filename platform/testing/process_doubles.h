// Stand-ins for the machine's processes, for tests only: a scripted process
// list, walk and open failures on demand, and a record of what was opened.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace veltrane::platform::testing {

struct ScriptedProcess {
    uint32_t pid;
    std::u16string exe_name;
    uint64_t start_time = 0; // clock ticks since boot
};

// From now on snapshots list exactly these, in this order, and no real
// process is opened or ended: OpenProcess succeeds only for a scripted pid,
// and TerminateProcess on it removes it from the script.
void script_processes(std::vector<ScriptedProcess> processes);

// Process32First fails; taking the snapshot still succeeds.
void fail_process_walk(bool fail);

// Every OpenProcess fails with ERROR_ACCESS_DENIED.
void fail_open_process(bool fail);

// OpenProcess calls since the last reset, valid ids or not, and the id of the last.
int open_process_calls();
uint32_t last_opened_pid();

// Back to the real machine, with no failures and the counts at zero.
void use_real_processes();

// For fixtures: closes every kernel handle, forgets the start times snapshots
// recorded and which ids came from windows, and then uses the real machine.
void reset_processes();

} // namespace veltrane::platform::testing
