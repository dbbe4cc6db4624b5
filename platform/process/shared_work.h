// Work on many processes at once, shared between the calling thread and a
// few helper threads, since the kernel answers questions about different
// processes in parallel.
#pragma once

#include <cstddef>
#include <functional>

namespace veltrane::platform {

// Calls work(i) for every i below count, each once, and returns when all are
// done. The work is shared only when there is at least share_from of it and
// the machine has more than one core: otherwise, and in a child forked from
// the process (which has none of its helpers), the calling thread does it
// all. Calls for different i must not touch the same data.
void for_each_shared(size_t count, size_t share_from, const std::function<void(size_t)>& work);

// Makes the helpers now if they are not made yet: making a thread hands out
// a pid, which a caller may want to see happen before, not after, it looks.
void prepare_shared_work();

} // namespace veltrane::platform
