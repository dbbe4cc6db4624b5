// The About box: dialog 103, sized by the shell to the full screen with a
// done button.
#include "veltrane.h"

#include "resource.h"

// Runs a modal dialog from a template in the module's resources, so the caller gets control back
// only once the dialog has ended; its procedure hands it to the shell for sizing on initialisation
// and ends it on the OK command.
void ShowAboutBox(HWND ownerWindow)
{
    HRSRC found = FindResourceW(g_hInstance, MAKEINTRESOURCE(IDD_ABOUT), RT_DIALOG);
    HGLOBAL loaded = LoadResource(g_hInstance, found);
    DialogBoxIndirectParamW(g_hInstance, (LPCDLGTEMPLATEW)loaded, ownerWindow, AboutDialogProc, 0);
}

static void SizeAboutBoxForShell(HWND dialog)
{
    SHINITDLGINFO shellInfo;

    shellInfo.dwMask = SHIDIM_FLAGS;
    shellInfo.hDlg = dialog;
    shellInfo.dwFlags = SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_SIPDOWN;
    SHInitDialog(&shellInfo);
}

INT_PTR CALLBACK AboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        SizeAboutBoxForShell(dialog);
        return TRUE;
    case WM_COMMAND:
        // The shell's done button arrives here as an IDOK command.
        if (LOWORD(wParam) == IDOK) {
            EndDialog(dialog, 1);
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}
