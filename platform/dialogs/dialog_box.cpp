// The exported dialog functions: dialogs from templates in memory, modal and
// modeless, their end, the dialog defaults, dialog units, item texts, and the
// shell's dialog sizing.
#include "base/last_error.h"
#include "dialogs/dialog.h"
#include "dialogs/modal.h"
#include "resources/resource_extent.h"

#include <aygshell.h>

using namespace veltrane::platform;

namespace {

// A template that is not a loaded resource comes with no size; its own
// fields end it long before this.
constexpr size_t kUnsizedTemplateBound = 256 * 1024;

// Height of the shell's menu bar strip at the bottom of the screen.
constexpr int kMenuBarHeight = 25;

Bytes template_bytes(HINSTANCE instance, LPCDLGTEMPLATEW dialog_template)
{
    if (auto resource = resource_bytes_from(instance, dialog_template))
        return *resource;
    if (instance) {
        if (auto resource = resource_bytes_from(nullptr, dialog_template))
            return *resource;
    }
    return Bytes(reinterpret_cast<const BYTE*>(dialog_template), kUnsizedTemplateBound);
}

Result<DialogTemplate> read_template(HINSTANCE instance, LPCDLGTEMPLATEW dialog_template)
{
    if (!dialog_template)
        return Unexpected { ERROR_INVALID_PARAMETER };
    Result<DialogTemplate, TemplateError> parsed = parse_dialog_template(template_bytes(instance, dialog_template));
    if (!parsed)
        return Unexpected { ERROR_INVALID_DATA };
    return std::move(*parsed);
}

} // namespace

INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW dialogTemplate, HWND owner, DLGPROC dialogProc, LPARAM initParameter)
{
    if (owner && !IsWindow(owner))
        return fail<INT_PTR>(ERROR_INVALID_WINDOW_HANDLE, -1);
    Result<DialogTemplate> parsed = read_template(instance, dialogTemplate);
    if (!parsed)
        return fail<INT_PTR>(parsed.error(), -1);
    Result<INT_PTR> result = run_modal_dialog(instance, *parsed, owner, dialogProc, initParameter);
    if (!result)
        return fail<INT_PTR>(result.error(), -1);
    return *result;
}

HWND CreateDialogIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW dialogTemplate, HWND owner, DLGPROC dialogProc, LPARAM initParameter)
{
    if (owner && !IsWindow(owner))
        return fail<HWND>(ERROR_INVALID_WINDOW_HANDLE, nullptr);
    Result<DialogTemplate> parsed = read_template(instance, dialogTemplate);
    if (!parsed)
        return fail<HWND>(parsed.error(), nullptr);
    Result<HWND> made = create_modeless_dialog(instance, *parsed, owner, dialogProc, initParameter);
    if (!made)
        return fail<HWND>(made.error(), nullptr);
    return *made;
}

BOOL EndDialog(HWND dialog, INT_PTR result)
{
    if (!IsWindow(dialog))
        return fail<BOOL>(ERROR_INVALID_WINDOW_HANDLE, FALSE);
    if (end_modal(dialog, result))
        return TRUE;
    // A modeless dialog is only hidden; its owner destroys it.
    ShowWindow(dialog, SW_HIDE);
    return TRUE;
}

LRESULT DefDlgProcW(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    return dialog_window_procedure(dialog, message, wParam, lParam);
}

BOOL MapDialogRect(HWND dialog, LPRECT rect)
{
    if (!rect)
        return fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
    if (!map_dialog_rect(dialog, *rect))
        return fail<BOOL>(ERROR_INVALID_WINDOW_HANDLE, FALSE);
    return TRUE;
}

BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text)
{
    HWND item = GetDlgItem(dialog, id);
    if (!item)
        return FALSE;
    return static_cast<BOOL>(SendMessageW(item, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)));
}

UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR text, int capacity)
{
    if (text && capacity > 0)
        text[0] = 0;
    HWND item = GetDlgItem(dialog, id);
    if (!item)
        return 0;
    return static_cast<UINT>(SendMessageW(item, WM_GETTEXT, static_cast<WPARAM>(capacity), reinterpret_cast<LPARAM>(text)));
}

BOOL SHInitDialog(SHINITDLGINFO* info)
{
    if (!info)
        return fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
    if (!IsWindow(info->hDlg))
        return fail<BOOL>(ERROR_INVALID_WINDOW_HANDLE, FALSE);
    if (!(info->dwMask & SHIDIM_FLAGS))
        return TRUE;
    HWND dialog = info->hDlg;
    DWORD flags = info->dwFlags;
    if (flags & SHIDIF_DONEBUTTON)
        SetWindowLongPtrW(dialog, GWL_EXSTYLE, GetWindowLongPtrW(dialog, GWL_EXSTYLE) | WS_EX_CAPTIONOKBTN);
    if (flags & (SHIDIF_SIZEDLG | SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_FULLSCREENNOMENUBAR)) {
        // The area the shell gives its programs; a plain SHIDIF_SIZEDLG leaves
        // the menu bar's strip free.
        RECT area {};
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
        if (!(flags & (SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_FULLSCREENNOMENUBAR)))
            area.bottom -= kMenuBarHeight;
        SetWindowPos(dialog, nullptr, area.left, area.top, area.right - area.left, area.bottom - area.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // SHIDIF_SIPDOWN: there is no input panel to lower.
    return TRUE;
}
