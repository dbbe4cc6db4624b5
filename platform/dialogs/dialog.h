// Dialogs built from templates, and the dialog window class: creation of the
// dialog and its controls in dialog units, the dialog procedure's defaults,
// and modal dialogs on the shared modal loop.
#pragma once

#include "base/result.h"
#include "dialogs/dialog_template.h"

#include <windows.h>

namespace veltrane::platform {

// The system's dialog class, "#32770".
inline constexpr const char16_t* kDialogClassName = u"#32770";
void register_dialog_class();

// Creates the dialog and its controls, sends WM_SETFONT to the dialog and to
// each control, then WM_INITDIALOG, and shows the dialog when the template
// asks for it. owner is made the dialog's owner (a child dialog's parent
// when the template has WS_CHILD). Fails with the last-error code of why the
// dialog did not come up.
Result<HWND> create_modeless_dialog(HINSTANCE instance, const DialogTemplate& dialog, HWND owner, DLGPROC procedure,
                                    LPARAM parameter);

// Runs the dialog modally: the owner's top-level window is disabled before
// the dialog exists, the dialog is shown after WM_INITDIALOG and destroyed
// when its loop ends. Returns what EndDialog was given.
Result<INT_PTR> run_modal_dialog(HINSTANCE instance, const DialogTemplate& dialog, HWND owner, DLGPROC procedure,
                                 LPARAM parameter);

// The dialog class's window procedure: the dialog procedure first, then the
// defaults for what it leaves (DefDlgProcW).
LRESULT CALLBACK dialog_window_procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Whether window is a dialog made by this code.
bool is_dialog(HWND window);

// Dialog units to pixels by the dialog's font. False for a window that is
// not a dialog.
bool map_dialog_rect(HWND dialog, RECT& rect);

// Dialog units to pixels by a font's base units: x by base.cx / 4, y by base.cy / 8.
int dialog_x_to_pixels(int units, SIZE base);
int dialog_y_to_pixels(int units, SIZE base);

// The point size of a template's font in pixels on our display.
int font_pixel_height(int point_size);

// Forgets every dialog's state and frees their fonts, for a fresh start.
void reset_dialogs();

} // namespace veltrane::platform
