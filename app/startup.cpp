// Start-up as a single instance, the main window's class and placement, and
// the message loop with the accelerator table.
#include "veltrane.h"

#include "resource.h"

HINSTANCE g_hInstance;  // the module; every resource is loaded from it
HWND g_hMainWindow;     // the main window, once it has been shown

int WINAPI AppMain(HINSTANCE instance, HINSTANCE previousInstance, LPWSTR commandLine, int showCommand)
{
    if (!CreateMainWindow(instance, showCommand))
        return 0;

    HACCEL accelerators = LoadAcceleratorsW(g_hInstance, MAKEINTRESOURCE(IDR_ACCELERATORS));
    MSG msg;
    while (GetMessageW(&msg, NULL, 0, 0)) {
        // Accelerators act for the window the keystroke was addressed to.
        if (!TranslateAcceleratorW(msg.hwnd, accelerators, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return (int)msg.wParam;
}

// A running copy is found by class and title together and brought forward;
// this copy then ends without creating anything.
static BOOL ActivateRunningCopy(LPCWSTR className, LPCWSTR title)
{
    HWND running = FindWindowW(className, title);
    if (running == NULL)
        return FALSE;
    SetForegroundWindow((HWND)((UINT_PTR)running | 1));
    return TRUE;
}

// The menu bar sits in the strip below the window. The rectangle's right
// and lowered bottom edges are passed as width and height, as the window
// starts at the screen's origin.
static void PlaceMainWindow(HWND window)
{
    RECT rect;
    GetWindowRect(window, &rect);
    rect.bottom -= LIST_BAND_HEIGHT;
    if (g_hMenuBar != NULL)
        MoveWindow(window, rect.left, rect.top, rect.right, rect.bottom, FALSE);
}

BOOL CreateMainWindow(HINSTANCE instance, int showCommand)
{
    WCHAR className[100];
    WCHAR title[100];

    g_hInstance = instance;
    LoadStringW(instance, IDS_CLASS_NAME, className, 100);
    LoadStringW(instance, IDS_TITLE, title, 100);

    if (ActivateRunningCopy(className, title))
        return FALSE;

    RegisterMainWindowClass(instance, className);
    HWND window = CreateWindowExW(0, className, title, WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                  CW_USEDEFAULT, NULL, NULL, g_hInstance, NULL);
    if (window == NULL)
        return FALSE;

    PlaceMainWindow(window);
    ShowWindow(window, showCommand);
    UpdateWindow(window);
    g_hMainWindow = window;
    return TRUE;
}

void RegisterMainWindowClass(HINSTANCE instance, LPCWSTR className)
{
    WNDCLASSW windowClass;

    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = MainWindowProc;
    windowClass.cbClsExtra = 0;
    windowClass.cbWndExtra = 0;
    windowClass.hInstance = g_hInstance;
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCE(IDI_MAIN));
    windowClass.hCursor = NULL;
    windowClass.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
    windowClass.lpszMenuName = NULL;
    windowClass.lpszClassName = className;
    RegisterClassW(&windowClass);
}
