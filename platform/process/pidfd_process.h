// A real process opened through a pidfd, which pins it: a pid reused after the
// open is never signalled.
#pragma once

#include "process/process_world.h"

namespace veltrane::platform {

// Fails with ERROR_ACCESS_DENIED for a process we may not signal, and as for
// a process that is gone when the process at pid has another start time than
// the newest snapshot recorded for it.
Result<std::unique_ptr<OpenedProcess>> open_pidfd_process(uint32_t pid);

} // namespace veltrane::platform
