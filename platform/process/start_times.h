// The start time of each process as the newest snapshot that listed it saw it,
// so that a process id which has since gone to another process can be told apart.
#pragma once

#include <cstdint>
#include <optional>

namespace veltrane::platform {

void remember_start_time(uint32_t pid, uint64_t start_time);
std::optional<uint64_t> remembered_start_time(uint32_t pid);
void forget_start_times();

} // namespace veltrane::platform
