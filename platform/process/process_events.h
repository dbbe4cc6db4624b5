// Notice, for the rest of the platform, of processes ended through it.
#pragma once

#include <cstdint>
#include <functional>

namespace veltrane::platform {

// Listeners are called, in the order they were added, with the id of each
// process that TerminateProcess has just ended, and with our own id just
// before TerminateProcess ends our process (which runs no destructors and
// no exit handlers). They stay for the whole run.
void add_process_termination_listener(std::function<void(uint32_t pid)> listener);
void notify_process_terminated(uint32_t pid);

} // namespace veltrane::platform
