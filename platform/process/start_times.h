// The start time of each process the newest snapshot listed, so that a
// process id which has since gone to another process can be told apart.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace veltrane::platform {

// (pid, start time) of every process a snapshot listed, by ascending pid.
using StartTimes = std::vector<std::pair<uint32_t, uint64_t>>;

// Replaces the record with the newest snapshot's: a process it did not list
// is forgotten, so the record never outgrows the machine.
void remember_start_times(StartTimes listed);
std::optional<uint64_t> remembered_start_time(uint32_t pid);
void forget_start_times();

} // namespace veltrane::platform
