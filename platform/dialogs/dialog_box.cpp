// Modal dialogs from templates (not written yet).
#include <aygshell.h>

INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW dialogTemplate, HWND owner, DLGPROC dialogProc, LPARAM initParameter)
{
    return -1;
}

BOOL EndDialog(HWND dialog, INT_PTR result) { return FALSE; }

BOOL SHInitDialog(SHINITDLGINFO* info) { return FALSE; }
