// Modal loops shared by dialogs and message boxes: the owner is disabled
// while the box runs, and the loop ends when EndDialog is called for it.
#pragma once

#include <windows.h>

#include <vector>

namespace veltrane::platform {

// Prepares the owner for a modal box: cancels its modes and disables it.
// Returns whether it was enabled before, for end_modal_owner.
bool disable_owner_for_modal(HWND owner);

// Runs the loop until end_modal is called for dialog (or a quit message
// comes, which is passed on to the outer loop). Re-enables the owner and
// hides the dialog at the end, then returns the result given to end_modal.
INT_PTR run_modal_loop(HWND dialog, HWND owner, bool reenable_owner);

// Ends the modal loop of dialog with result. False if dialog runs none.
bool end_modal(HWND dialog, INT_PTR result);

// The dialogs whose modal loops are running, innermost last.
std::vector<HWND> running_modal_dialogs();

void reset_modal_loops();

} // namespace veltrane::platform
