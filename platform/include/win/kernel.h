// Processes and kernel handles.
#pragma once

#include "win/types.h"

// Opens, ends and releases processes by handle, tells time, and manages local memory blocks. A
// handle from OpenProcess carries the rights asked for and is released with CloseHandle.
#define SYNCHRONIZE 0x00100000L
#define STANDARD_RIGHTS_REQUIRED 0x000F0000L
#define PROCESS_TERMINATE 0x0001
#define PROCESS_QUERY_INFORMATION 0x0400
#define PROCESS_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0xFFF)

HANDLE OpenProcess(DWORD access, BOOL inheritHandle, DWORD processId);
BOOL TerminateProcess(HANDLE process, UINT exitCode);
BOOL CloseHandle(HANDLE object);
DWORD GetCurrentProcessId(void);
DWORD GetTickCount(void);
void Sleep(DWORD milliseconds);

// Local memory.
typedef HANDLE HLOCAL;
#define LMEM_FIXED 0x0000
#define LMEM_MOVEABLE 0x0002
#define LMEM_ZEROINIT 0x0040
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)
HLOCAL LocalAlloc(UINT flags, size_t bytes);
// Takes the size before the flags, the reverse of LocalAlloc; both are integers, so swapped
// arguments still compile.
HLOCAL LocalReAlloc(HLOCAL memory, size_t bytes, UINT flags);
HLOCAL LocalFree(HLOCAL memory);
