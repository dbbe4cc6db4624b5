// Process listing: every running process by its executable name, tagged with
// its identifier.
#include "tasklist.h"

#include <tlhelp32.h>

void RefreshProcessList(void)
{
    PROCESSENTRY32 process;

    ClearTaskRows();
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    process.dwSize = sizeof(PROCESSENTRY32);
    if (!Process32First(snapshot, &process)) {
        ReportProcessWalkFailure();
    } else {
        do {
            AddTaskRow(process.szExeFile, process.th32ProcessID);
        } while (Process32Next(snapshot, &process));
    }
    CloseToolhelp32Snapshot(snapshot);
}
