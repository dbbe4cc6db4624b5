// The desktop toolchain's process snapshots, with the one call the device's
// library adds: snapshots there are closed by their own function rather
// than by CloseHandle. Only a compile check: nothing built with it runs.
#pragma once

#include_next <tlhelp32.h>

#ifdef __cplusplus
extern "C" {
#endif

BOOL WINAPI CloseToolhelp32Snapshot(HANDLE hSnapshot);

#ifdef __cplusplus
}
#endif
