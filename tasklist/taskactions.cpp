// Switch To and End Process / Application on the list's selection mark.
#include "tasklist.h"

#include "veltrane.h"

void SwitchToSelectedApplication(void)
{
    if (g_viewMode != VIEW_APPLICATIONS)
        return;
    int row = GetSelectedTaskRow();
    if (row == -1) {
        MessageBoxW(g_hMainWindow, TEXT("Please select an application."), TEXT("Veltrane"), MB_OK);
        return;
    }
    SetForegroundWindow((HWND)(UINT_PTR)GetTaskRowTag(row));
}

// The shell's own rows cannot be ended.
static BOOL IsShellRow(LPCWSTR text)
{
    return wcscmp(text, TEXT("Desktop")) == 0 || wcscmp(text, TEXT("Programs")) == 0;
}

// The whole process behind the window ends, with all of its windows. The
// list is read again whether or not the process could be opened.
static void EndApplication(HWND window, LPCWSTR text)
{
    DWORD processId = 0;

    if (IsShellRow(text)) {
        MessageBoxW(g_hMainWindow, TEXT("You cannot terminate the Desktop process"), TEXT("Veltrane"), MB_OK);
        return;
    }
    GetWindowThreadProcessId(window, &processId);
    HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, processId);
    if (process != NULL) {
        TerminateProcess(process, 0);
        CloseHandle(process);
    } else {
        MessageBoxW(NULL, TEXT("Error opening process."), TEXT("Veltrane"), MB_OK);
    }
    RefreshApplicationList();
}

// A process that cannot be opened is left alone without a word.
static void EndProcess(DWORD processId)
{
    HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, processId);
    if (process == NULL)
        return;
    TerminateProcess(process, 0);
    CloseHandle(process);
    RefreshProcessList();
}

void EndSelectedTask(void)
{
    WCHAR text[ROW_TEXT_CAPACITY];

    int row = GetSelectedTaskRow();
    if (row == -1) {
        if (g_viewMode == VIEW_APPLICATIONS)
            MessageBoxW(g_hMainWindow, TEXT("Please select an application."), TEXT("Veltrane"), MB_OK);
        else
            MessageBoxW(g_hMainWindow, TEXT("Please select a process."), TEXT("Veltrane"), MB_OK);
        return;
    }
    TaskTag tag = GetTaskRowTag(row);
    GetTaskRowText(row, text);
    if (g_viewMode == VIEW_APPLICATIONS)
        EndApplication((HWND)(UINT_PTR)tag, text);
    else
        EndProcess(tag);
}
