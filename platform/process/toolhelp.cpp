// Process snapshots: a list of the running processes captured once, walked
// with Process32First and Process32Next.
#include <tlhelp32.h>

#include "base/last_error.h"
#include "process/kernel_objects.h"
#include "process/process_world.h"
#include "process/window_processes.h"

#include <algorithm>

namespace veltrane::platform {

namespace {

// Captures the process list once and hands it out one record per call, so a walk sees the machine
// as it was at creation. CreateToolhelp32Snapshot wraps the list in a kernel object behind a
// handle; Process32First and Process32Next both go through walk, which checks the handle and
// entry, moves the cursor and fills the caller's struct. The cursor lives in the object, so all
// users of one handle share a position.
class ProcessSnapshot final : public KernelObject {
public:
    explicit ProcessSnapshot(ProcessList list) : list_(std::move(list)) {}

    bool walk_failed() const { return list_.walk_failed; }
    void rewind() { next_ = 0; }
    // The pointer leads into the shared list, which list_ keeps alive. At the end the cursor stays
    // put, so further calls keep returning null until rewind.
    const ProcessRecord* next()
    {
        if (next_ >= list_.size())
            return nullptr;
        return &(*list_.records)[next_++];
    }

private:
    ProcessList list_;
    size_t next_ = 0;
};

enum class WalkStep { First, Next };

// Cuts to what fits with its NUL, never between the halves of a surrogate pair.
void copy_exe_name(std::u16string_view name, WCHAR (&buffer)[MAX_PATH])
{
    size_t length = std::min(name.size(), size_t { MAX_PATH - 1 });
    // With MAX_PATH 260, a 300-unit name is cut to 259; if unit 258 is a high surrogate, 258 are
    // kept.
    if (length < name.size() && length > 0 && name[length - 1] >= 0xD800 && name[length - 1] <= 0xDBFF)
        --length;
    std::copy_n(name.begin(), length, buffer);
    buffer[length] = 0;
}

void fill_entry(const ProcessRecord& record, PROCESSENTRY32& entry)
{
    // Saved first because the reset below zeroes dwSize, which the next call's size check needs.
    DWORD size = entry.dwSize;
    entry = PROCESSENTRY32 {};
    entry.dwSize = size;
    entry.cntUsage = 1;
    entry.th32ProcessID = record.pid;
    entry.cntThreads = record.threads;
    entry.th32ParentProcessID = record.parent_pid;
    copy_exe_name(record.exe_name, entry.szExeFile);
}

BOOL walk(HANDLE handle, LPPROCESSENTRY32 entry, WalkStep step)
{
    ProcessSnapshot* snapshot = find_kernel_object_of<ProcessSnapshot>(handle);
    if (!snapshot)
        return fail(ERROR_INVALID_HANDLE, FALSE);
    // Checked before the cursor moves, so a rejected call skips no record.
    if (!entry || entry->dwSize != sizeof(PROCESSENTRY32))
        return fail(ERROR_INVALID_PARAMETER, FALSE);
    if (snapshot->walk_failed())
        return fail(ERROR_NO_MORE_FILES, FALSE);
    // The cursor starts at 0, so Next without a prior First yields the first record.
    if (step == WalkStep::First)
        snapshot->rewind();
    const ProcessRecord* record = snapshot->next();
    if (!record)
        return fail(ERROR_NO_MORE_FILES, FALSE);
    fill_entry(*record, *entry);
    note_listed_process(record->pid);
    return TRUE;
}

} // namespace

} // namespace veltrane::platform

using namespace veltrane::platform;

HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD processId)
{
    // Only process lists are kept; the id matters only to module and heap lists.
    if (flags != TH32CS_SNAPPROCESS)
        return fail(ERROR_NOT_SUPPORTED, INVALID_HANDLE_VALUE);
    Result<ProcessList> list = process_world().take_snapshot();
    if (!list)
        return fail(list.error(), INVALID_HANDLE_VALUE);
    // Must come before the list is moved into the snapshot object.
    keep_window_processes_listed_in(list.value());
    HANDLE snapshot = add_kernel_object(std::make_unique<ProcessSnapshot>(std::move(list.value())));
    if (!snapshot)
        return fail(ERROR_NOT_ENOUGH_MEMORY, INVALID_HANDLE_VALUE);
    return snapshot;
}

BOOL Process32First(HANDLE snapshot, LPPROCESSENTRY32 entry)
{
    return walk(snapshot, entry, WalkStep::First);
}

BOOL Process32Next(HANDLE snapshot, LPPROCESSENTRY32 entry)
{
    return walk(snapshot, entry, WalkStep::Next);
}

BOOL CloseToolhelp32Snapshot(HANDLE snapshot)
{
    // Keeps handles of other kinds from being closed here.
    if (!find_kernel_object_of<ProcessSnapshot>(snapshot))
        return fail(ERROR_INVALID_HANDLE, FALSE);
    return CloseHandle(snapshot);
}
