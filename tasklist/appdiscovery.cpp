// Application discovery: a process walk fills the process table, then a
// walk over the top-level windows admits the visible, titled, unowned
// windows of those processes that are not the desktop's own tool windows
// (its panels and docks), one row per run of same-titled windows.
#include "tasklist.h"

#include <tlhelp32.h>

static ProcessSlot g_initialProcessSlots[PROCESS_TABLE_INITIAL_SLOTS];  // the table until a walk outgrows it

ProcessSlot* g_processTable = g_initialProcessSlots;       // one slot per process of the last walk
DWORD g_processCapacity = PROCESS_TABLE_INITIAL_SLOTS;     // slots the table holds
DWORD g_processCount;                                      // slots in use, from slot 0
BOOL g_reportingWalkFailure;                               // the walk's failure box is up

void RefreshApplicationList(void)
{
    RebuildProcessTable();
    ClearTaskRows();
    EnumWindows(AddApplicationWindow, 0);
}

void ReportProcessWalkFailure(void)
{
    g_reportingWalkFailure = TRUE;
    MessageBoxW(NULL, TEXT("Error getting first process"), TEXT("Veltrane"), MB_OK);
    g_reportingWalkFailure = FALSE;
}

// A machine runs many more processes than the first table holds: the table
// doubles when full, as a fixed block that may move. If it cannot, the walk
// stops recording, and nothing is ever written past the table's end.
static BOOL MakeRoomForProcess(void)
{
    if (g_processCount < g_processCapacity)
        return TRUE;
    DWORD capacity = g_processCapacity * 2;
    ProcessSlot* table;
    if (g_processTable == g_initialProcessSlots) {
        table = (ProcessSlot*)LocalAlloc(LPTR, capacity * sizeof(ProcessSlot));
        if (table != NULL)
            memcpy(table, g_initialProcessSlots, sizeof(g_initialProcessSlots));
    } else {
        table =
            (ProcessSlot*)LocalReAlloc(g_processTable, capacity * sizeof(ProcessSlot), LMEM_MOVEABLE | LMEM_ZEROINIT);
    }
    if (table == NULL)
        return FALSE;
    g_processTable = table;
    g_processCapacity = capacity;
    return TRUE;
}

// The shell's own windows are never listed, so it gets no slot.
static void RecordProcess(const PROCESSENTRY32* process)
{
    if (wcscmp(process->szExeFile, TEXT("shell32.exe")) == 0)
        return;
    if (!MakeRoomForProcess())
        return;
    g_processTable[g_processCount].processId = process->th32ProcessID;
    g_processTable[g_processCount].claimed = 0;
    g_processCount++;
}

// After a failed walk the table of the previous walk stays as it was.
void RebuildProcessTable(void)
{
    PROCESSENTRY32 process;

    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    process.dwSize = sizeof(PROCESSENTRY32);
    if (!Process32First(snapshot, &process)) {
        ReportProcessWalkFailure();
    } else {
        g_processCount = 0;
        do {
            RecordProcess(&process);
        } while (Process32Next(snapshot, &process));
    }
    CloseToolhelp32Snapshot(snapshot);
}

BOOL CALLBACK AddApplicationWindow(HWND window, LPARAM parameter)
{
    WCHAR title[TITLE_CAPACITY];

    if (!IsWindowVisible(window))
        return TRUE;
    if (GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW)
        return TRUE;
    if (GetParent(window) != NULL)
        return TRUE;
    if (GetWindowTextW(window, title, TITLE_CAPACITY) == 0)
        return TRUE;
    if (wcscmp(title, TEXT("MS_SIPBUTTON")) == 0)
        return TRUE;
    if (ClaimProcessSlot(window) != 1)
        return TRUE;
    AddTaskRow(title, (TaskTag)(UINT_PTR)window);
    return TRUE;
}

// A further window of a process already listed in this walk is admitted
// only when its title differs from the one listed last for that process.
DWORD ClaimProcessSlot(HWND window)
{
    WCHAR title[TITLE_CAPACITY];
    DWORD processId = 1;

    GetWindowThreadProcessId(window, &processId);
    GetWindowTextW(window, title, TITLE_CAPACITY);
    for (DWORD slot = 0; slot < g_processCount; slot++) {
        ProcessSlot* entry = &g_processTable[slot];
        if (entry->processId != processId)
            continue;
        if (entry->claimed == 0 || wcscmp(entry->lastTitle, title) != 0) {
            wcscpy(entry->lastTitle, title);
            entry->claimed = 1;
            return 1;
        }
    }
    return 0;
}
