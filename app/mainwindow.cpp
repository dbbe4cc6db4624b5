// The main window procedure with its message and command tables, the
// shell's menu bar, and the greeting painted behind the list.
#include "veltrane.h"

#include "resource.h"
#include "tasklist.h"

HWND g_hMenuBar;                     // the shell's menu bar; null if it could not be made
SHACTIVATEINFO g_settingChangeInfo;  // handed to the shell on setting changes; never written here

HWND CreateMenuBar(HWND window)
{
    SHMENUBARINFO menuBar;

    memset(&menuBar, 0, sizeof(menuBar));
    menuBar.cbSize = sizeof(menuBar);
    menuBar.hwndParent = window;
    menuBar.dwFlags = 0;
    menuBar.nToolBarId = IDM_MAIN_MENU;
    menuBar.hInstRes = g_hInstance;
    menuBar.nBmpId = IDB_MENUBAR_IMAGES;
    menuBar.cBmpImages = 2;
    if (!SHCreateMenuBar(&menuBar)) {
        MessageBoxW(NULL, TEXT("Error creating menu bar"), TEXT("error"), MB_OK);
        return NULL;
    }
    return menuBar.hwndMB;
}

// The list is filled while the window is still being created.
static void OnCreate(HWND window)
{
    g_hMenuBar = CreateMenuBar(window);
    g_hTaskList = CreateTaskList(window);
    ShowApplicationsView();
}

static void OnDestroy(void)
{
    DestroyWindow(g_hMenuBar);
    PostQuitMessage(0);
}

static void PaintGreeting(HWND window)
{
    PAINTSTRUCT paint;
    RECT client;
    WCHAR greeting[100];

    HDC dc = BeginPaint(window, &paint);
    GetClientRect(window, &client);
    LoadStringW(g_hInstance, IDS_GREETING, greeting, 100);
    DrawTextW(dc, greeting, -1, &client, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    EndPaint(window, &paint);
}

// Ctrl+Q: the list is read once more, as on any deactivation, before closing.
static void CloseFromKeyboard(HWND window)
{
    SendMessageW(window, WM_ACTIVATE, WA_INACTIVE, (LPARAM)window);
    SendMessageW(window, WM_CLOSE, 0, 0);
}

void OnTaskListNotify(const NMHDR* header)
{
    if (header->code == NM_DBLCLK && g_viewMode == VIEW_APPLICATIONS)
        SwitchToSelectedApplication();
}

static LRESULT OnCommand(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (LOWORD(wParam)) {
    case IDOK:
        CloseFromKeyboard(window);
        return 0;
    case IDM_ABOUT:
        ShowAboutBox(window);
        return 0;
    case IDM_VIEW_APPLICATIONS:
        ShowApplicationsView();
        return 0;
    case IDM_VIEW_PROCESSES:
        ShowProcessesView();
        return 0;
    case IDM_EXIT:
        SendMessageW(window, WM_CLOSE, 0, 0);
        return 0;
    case IDM_END_TASK:
        EndSelectedTask();
        return 0;
    case IDM_SWITCH_TO:
        SwitchToSelectedApplication();
        return 0;
    case IDM_REFRESH:
        RefreshCurrentView();
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        OnCreate(window);
        return 0;
    case WM_DESTROY:
        OnDestroy();
        return 0;
    case WM_ACTIVATE:
        RefreshCurrentView();
        return 0;
    case WM_PAINT:
        PaintGreeting(window);
        return 0;
    case WM_SETTINGCHANGE:
        SHHandleWMSettingChange(window, wParam, lParam, &g_settingChangeInfo);
        return 0;
    case WM_NOTIFY:
        if (wParam == IDC_TASK_LIST)
            OnTaskListNotify((const NMHDR*)lParam);
        return DefWindowProcW(window, message, wParam, lParam);
    case WM_COMMAND:
        return OnCommand(window, message, wParam, lParam);
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}
