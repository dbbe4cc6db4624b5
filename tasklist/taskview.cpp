// The list control in the main window, its two view modes, and the row
// operations the views and actions use.
#include "tasklist.h"

#include "resource.h"
#include "veltrane.h"

HWND g_hTaskList;     // the list control; null if it could not be made
ViewMode g_viewMode;  // which view the list shows

// Sized once, below which the menu bar's strip stays free.
HWND CreateTaskList(HWND mainWindow)
{
    RECT client;
    LVCOLUMNW column;

    GetClientRect(mainWindow, &client);
    HWND list = CreateWindowExW(0, WC_LISTVIEWW, TEXT(""),
                                WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT | LVS_SORTASCENDING, 0, 0, client.right,
                                client.bottom - LIST_BAND_HEIGHT, mainWindow, (HMENU)IDC_TASK_LIST, g_hInstance, NULL);
    if (list == NULL)
        MessageBoxW(NULL, TEXT("Error TreeView Window"), TEXT("Corvashel"), MB_OK);

    memset(&column, 0, sizeof(column));
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    column.fmt = LVCFMT_LEFT;
    column.cx = 150;
    column.pszText = (LPWSTR)TEXT("Application");
    column.iSubItem = 0;
    if (SendMessageW(list, LVM_INSERTCOLUMNW, 0, (LPARAM)&column) == -1)
        MessageBoxW(NULL, TEXT("Error Creating List View Column"), TEXT("Corvashel"), MB_OK);
    return list;
}

// Enabling and disabling share one message, as the menu bar has one button.
static void EnableSwitchToButton(BOOL enable)
{
    if (SendMessageW(g_hMenuBar, TB_ENABLEBUTTON, IDM_SWITCH_TO, MAKELONG(enable, 0)) == 0)
        MessageBoxW(NULL, TEXT("Error disabling Menu"), TEXT("Corvashel"), MB_OK);
}

void ShowApplicationsView(void)
{
    WCHAR header[32];

    wcscpy(header, TEXT("Application"));
    SetTaskListHeader(header);
    g_viewMode = VIEW_APPLICATIONS;
    EnableSwitchToButton(TRUE);
    RefreshApplicationList();
}

void ShowProcessesView(void)
{
    WCHAR header[32];

    EnableSwitchToButton(FALSE);
    wcscpy(header, TEXT("Process"));
    SetTaskListHeader(header);
    g_viewMode = VIEW_PROCESSES;
    RefreshProcessList();
}

// A refresh whose process walk failed is showing its box: the activation
// changes around that box must not start another refresh, or a lasting
// failure would bring up box after box.
void RefreshCurrentView(void)
{
    if (g_reportingWalkFailure)
        return;
    if (g_viewMode == VIEW_APPLICATIONS)
        RefreshApplicationList();
    else
        RefreshProcessList();
}

void ClearTaskRows(void)
{
    SendMessageW(g_hTaskList, LVM_DELETEALLITEMS, 0, 0);
}

void AddTaskRow(LPCWSTR text, TaskTag tag)
{
    LVITEMW item;

    memset(&item, 0, sizeof(item));
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = 0;
    item.iSubItem = 0;
    item.pszText = (LPWSTR)text;
    item.cchTextMax = ROW_TEXT_CAPACITY;
    item.lParam = (LPARAM)tag;
    SendMessageW(g_hTaskList, LVM_INSERTITEMW, 0, (LPARAM)&item);
}

// Without a list there is no selection.
int GetSelectedTaskRow(void)
{
    if (g_hTaskList == NULL)
        return -1;
    return (int)SendMessageW(g_hTaskList, LVM_GETSELECTIONMARK, 0, 0);
}

TaskTag GetTaskRowTag(int row)
{
    LVITEMW item;

    memset(&item, 0, sizeof(item));
    item.mask = LVIF_PARAM;
    item.iItem = row;
    item.iSubItem = 0;
    SendMessageW(g_hTaskList, LVM_GETITEMW, 0, (LPARAM)&item);
    return (TaskTag)item.lParam;
}

// text holds ROW_TEXT_CAPACITY units.
void GetTaskRowText(int row, LPWSTR text)
{
    LVITEMW item;

    text[0] = 0;
    memset(&item, 0, sizeof(item));
    item.iSubItem = 0;
    item.pszText = text;
    item.cchTextMax = ROW_TEXT_CAPACITY - 1;
    SendMessageW(g_hTaskList, LVM_GETITEMTEXTW, (WPARAM)row, (LPARAM)&item);
}

void SetTaskListHeader(LPCWSTR text)
{
    LVCOLUMNW column;

    memset(&column, 0, sizeof(column));
    column.mask = LVCF_TEXT;
    column.pszText = (LPWSTR)text;
    column.cchTextMax = (int)wcslen(text);
    SendMessageW(g_hTaskList, LVM_SETCOLUMNW, 0, (LPARAM)&column);
}
