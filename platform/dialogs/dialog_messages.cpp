// Keyboard handling of dialogs: Enter presses the default button, Escape
// cancels.
#include "window/window.h"

using namespace veltrane::platform;

namespace {

bool is_push_button(HWND window, DWORD kind)
{
    WCHAR class_name[16];
    if (!GetClassNameW(window, class_name, 16) || std::u16string_view(class_name) != u"BUTTON")
        return false;
    return (static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)) & 0x0F) == kind;
}

// Enter goes to the push button that has the keyboard, else to the default
// push button, else it is OK.
int enter_command(HWND dialog, HWND focus)
{
    if (focus && GetParent(focus) == dialog && (is_push_button(focus, BS_PUSHBUTTON) || is_push_button(focus, BS_DEFPUSHBUTTON)))
        return GetDlgCtrlID(focus);
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (is_push_button(child, BS_DEFPUSHBUTTON) && IsWindowEnabled(child))
            return GetDlgCtrlID(child);
    }
    return IDOK;
}

} // namespace

BOOL IsDialogMessageW(HWND dialog, LPMSG message)
{
    if (!message || !IsWindow(dialog))
        return FALSE;
    if (message->hwnd != dialog && !is_descendant(message->hwnd, dialog))
        return FALSE;
    if (message->message != WM_KEYDOWN)
        return FALSE;
    switch (message->wParam) {
    case VK_RETURN: {
        int id = enter_command(dialog, message->hwnd);
        HWND control = GetDlgItem(dialog, id);
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(control));
        return TRUE;
    }
    case VK_ESCAPE:
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
        return TRUE;
    default:
        return FALSE;
    }
}
