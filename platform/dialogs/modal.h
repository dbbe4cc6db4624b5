// The one modal loop that dialogs and message boxes share: the owner is
// disabled while the box runs, and the loop ends when EndDialog is called.
#pragma once

#include <windows.h>

#include <vector>

namespace veltrane::platform {

// Prepares the owner for a modal box: cancels its modes and disables it
// (which takes the keyboard from it). Returns whether it was enabled before,
// so that the end of the box enables it again.
bool disable_owner_for_modal(HWND owner);

// Registers dialog as modal before its WM_INITDIALOG, so that EndDialog
// works from there on.
void begin_modal(HWND dialog, HWND owner, bool reenable_owner);

// Whether EndDialog has been called for a dialog begun with begin_modal.
bool modal_ended(HWND dialog);

// Runs the loop until end_modal is called for dialog, the dialog goes away
// or a quit message comes (which is passed on to the outer loop). Forgets the
// session and returns the result given to end_modal (0 when there was none).
INT_PTR run_modal_loop(HWND dialog);

// Ends the modal loop of dialog with result: enables the owner again, then
// hides the dialog, so the owner is active again before this returns.
// False if dialog runs none.
bool end_modal(HWND dialog, INT_PTR result);

// The dialogs whose modal sessions are open and not ended, innermost last.
std::vector<HWND> running_modal_dialogs();

void reset_modal_loops();

} // namespace veltrane::platform
