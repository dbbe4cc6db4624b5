// The device shell's functions (not written yet).
#include <aygshell.h>

BOOL SHCreateMenuBar(SHMENUBARINFO* info) { return FALSE; }

BOOL SHHandleWMSettingChange(HWND window, WPARAM wParam, LPARAM lParam, SHACTIVATEINFO* info) { return TRUE; }
