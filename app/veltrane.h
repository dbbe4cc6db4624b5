// The application shell: start-up, the main window and its menu bar, and
// the About box.
#pragma once

#include <windows.h>
#include <aygshell.h>

// Height of the strip the shell's menu bar takes below the main window.
#define LIST_BAND_HEIGHT 25

extern HINSTANCE g_hInstance;
extern HWND g_hMainWindow;
extern HWND g_hMenuBar;
extern SHACTIVATEINFO g_settingChangeInfo;

int WINAPI AppMain(HINSTANCE instance, HINSTANCE previousInstance, LPWSTR commandLine, int showCommand);
BOOL CreateMainWindow(HINSTANCE instance, int showCommand);
void RegisterMainWindowClass(HINSTANCE instance, LPCWSTR className);

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
HWND CreateMenuBar(HWND window);
void OnTaskListNotify(const NMHDR* header);

void ShowAboutBox(HWND ownerWindow);
INT_PTR CALLBACK AboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
