// Identifiers of the resources and commands, shared by the resource script and the program.
#ifndef VELTRANE_RESOURCE_H
#define VELTRANE_RESOURCE_H

// Strings
#define IDS_TITLE                       1
#define IDS_GREETING                    2
#define IDS_CLASS_NAME                  3
#define IDS_VIEW_CAPTION                40006
#define IDS_TOOLS_CAPTION               40022

// Menus, menu bar and commands
#define IDM_MAIN_MENU                   102
#define IDM_ABOUT                       40003
#define IDM_VIEW_MENU                   40004
#define IDM_VIEW_APPLICATIONS           40007
#define IDM_VIEW_PROCESSES              40008
#define IDM_EXIT                        40009
#define IDM_END_TASK                    40014
#define IDM_SWITCH_TO                   40015
#define IDM_REFRESH                     40016
#define IDM_TOOLS_MENU                  40020

// Dialogs
#define IDD_ABOUT                       103

// Icons
#define IDI_MAIN                        101

// Bitmaps
#define IDB_MENUBAR_IMAGES              116

// Controls
#define IDC_TASK_LIST                   102
#define IDC_STATIC                      (-1)

// Accelerators
#define IDR_ACCELERATORS                3

#endif // VELTRANE_RESOURCE_H
