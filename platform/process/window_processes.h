// The process ids the program was given for other programs' windows. Such an
// id is only the display's word: the X server keeps reporting a client's id
// after that client has forked and exited or left its windows behind, and
// the id may since have gone to another process; a server in another PID
// namespace reports ids of that namespace; and any client may put any id in
// _NET_WM_PID. OpenProcess therefore opens such an id only for a process the
// display confirms is its client, and only when that process had started by
// the time the window was first listed: a process that started later cannot
// be the one that made the window. An id a process walk has handed out since
// is the kernel's again, so the processes view ends what it lists.
#pragma once

#include <cstdint>
#include <optional>

namespace veltrane::platform {

struct ProcessList;

// GetWindowThreadProcessId answered pid for another program's window, which
// a listing first showed at first_listed (ticks_since_boot()).
void note_window_process(uint32_t pid, uint64_t first_listed);
// A process walk handed out pid.
void note_listed_process(uint32_t pid);
// A new snapshot: the ids it does not list are forgotten, which keeps the
// record as small as the desktop (the program asks for a window's process
// at the moment it opens it, never from an earlier answer).
void keep_window_processes_listed_in(const ProcessList& list);
// When the window was first listed, if the newest word about pid came from
// a window.
std::optional<uint64_t> window_of_process_first_listed(uint32_t pid);
void forget_window_processes();

} // namespace veltrane::platform
