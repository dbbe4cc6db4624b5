// The task list: the list control and its two views, application discovery,
// process listing, and the Switch To and End actions.
#pragma once

#include <windows.h>
#include <commctrl.h>

typedef DWORD ViewMode;
#define VIEW_NONE 0
#define VIEW_APPLICATIONS 1
#define VIEW_PROCESSES 2

// The 32-bit tag of a row: a window handle or a process identifier.
typedef DWORD TaskTag;

#define TITLE_CAPACITY 80
#define ROW_TEXT_CAPACITY 256
#define PROCESS_TABLE_INITIAL_SLOTS 100

typedef struct ProcessSlot {
    DWORD processId;
    DWORD claimed;
    WCHAR lastTitle[TITLE_CAPACITY];
} ProcessSlot;

extern HWND g_hTaskList;
extern ViewMode g_viewMode;
extern ProcessSlot* g_processTable;
extern DWORD g_processCapacity;
extern DWORD g_processCount;
extern BOOL g_reportingWalkFailure;

// The list and its views.
HWND CreateTaskList(HWND mainWindow);
void ShowApplicationsView(void);
void ShowProcessesView(void);
void RefreshCurrentView(void);

// Row operations on the list.
void ClearTaskRows(void);
void AddTaskRow(LPCWSTR text, TaskTag tag);
int GetSelectedTaskRow(void);
TaskTag GetTaskRowTag(int row);
void GetTaskRowText(int row, LPWSTR text);
void SetTaskListHeader(LPCWSTR text);

// Application discovery.
void RefreshApplicationList(void);
void RebuildProcessTable(void);
BOOL CALLBACK AddApplicationWindow(HWND window, LPARAM parameter);
DWORD ClaimProcessSlot(HWND window);
void ReportProcessWalkFailure(void);

// Process listing.
void RefreshProcessList(void);

// Actions on the selected row.
void SwitchToSelectedApplication(void);
void EndSelectedTask(void);
