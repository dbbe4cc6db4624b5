// The processes the snapshot and handle functions see: the real machine, or a
// stand-in that a test installs.
#pragma once

#include "base/result.h"

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace veltrane::platform {

struct ProcessRecord {
    uint32_t pid = 0;
    uint32_t parent_pid = 0;
    uint32_t threads = 0;
    std::u16string exe_name;
};

// The processes captured by one snapshot, shared and never changed, so that
// snapshots of an unchanged machine share one list. A walk can fail after
// the snapshot itself was taken; then there are no records.
struct ProcessList {
    std::shared_ptr<const std::vector<ProcessRecord>> records;
    bool walk_failed = false;

    size_t size() const { return records ? records->size() : 0; }
};

// What a process handle holds: one process, pinned for as long as it is open.
class OpenedProcess {
public:
    virtual ~OpenedProcess() = default;
    virtual uint32_t pid() const = 0;
    // Whether the process has not yet exited. It is pinned, so what was read
    // about pid before this answered true was read about this process.
    virtual bool running() const = 0;
    // When the process started, in clock ticks since boot; nothing once it
    // has exited, so that what is returned is this process's own.
    virtual std::optional<uint64_t> start_time() const = 0;
    // ERROR_SUCCESS once the process has been ended.
    virtual DWORD terminate(uint32_t exit_code) = 0;
};

class ProcessWorld {
public:
    virtual ~ProcessWorld() = default;
    virtual Result<ProcessList> take_snapshot() = 0;
    // Called with every id a caller passes, valid or not; an id that is not a
    // process id must fail here without any signal being sent.
    virtual Result<std::unique_ptr<OpenedProcess>> open(uint32_t pid) = 0;
};

// 0 and every value that is zero or negative as a pid_t name no process; a
// negative pid would address a process group, or every process, to kill(2).
bool is_process_id(uint32_t pid);

ProcessWorld& process_world();
ProcessWorld& real_process_world();
// Null restores the real machine. Only test doubles install another world.
void install_process_world(std::unique_ptr<ProcessWorld> world);

} // namespace veltrane::platform
