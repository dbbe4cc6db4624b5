// One modal loop for every modal box, dialogs and message boxes alike.
#include "dialogs/modal.h"

#include <algorithm>

namespace veltrane::platform {

namespace {

struct ModalSession {
    HWND dialog = nullptr;
    HWND owner = nullptr;
    // True only when the owner was enabled before this box; finish clears it, so the owner is
    // given back at most once.
    bool reenable_owner = false;
    bool ended = false;
    INT_PTR result = 0;
};

std::vector<ModalSession>& sessions()
{
    static std::vector<ModalSession> open;
    return open;
}

// The pointer aims into the vector, so it holds only until a session is added or erased. Code that
// has sent window messages since must look the session up again.
ModalSession* session_of(HWND dialog)
{
    auto found = std::find_if(sessions().begin(), sessions().end(), [&](const ModalSession& s) { return s.dialog == dialog; });
    return found == sessions().end() ? nullptr : &*found;
}

// What the owner sees when the box closes: enabled first, then the box goes
// and activation comes back to it.
void finish(HWND dialog)
{
    ModalSession* session = session_of(dialog);
    if (!session)
        return;
    // Copied out first: the window calls below can run handlers that open or end other boxes and
    // so move the sessions.
    HWND owner = session->owner;
    bool reenable = session->reenable_owner;
    // Cleared before the calls because finish runs twice for a box ended by end_modal, there and
    // again in forget. The second pass must not enable an owner that another box has disabled
    // meanwhile.
    session->reenable_owner = false;
    if (reenable && IsWindow(owner))
        EnableWindow(owner, TRUE);
    if (IsWindow(dialog))
        ShowWindow(dialog, SW_HIDE);
}

INT_PTR forget(HWND dialog)
{
    finish(dialog);
    INT_PTR result = 0;
    // Looked up only after finish, whose window calls may have changed the vector.
    if (ModalSession* session = session_of(dialog)) {
        result = session->result;
        sessions().erase(sessions().begin() + (session - sessions().data()));
    }
    return result;
}

} // namespace

bool disable_owner_for_modal(HWND owner)
{
    if (!IsWindow(owner) || !IsWindowEnabled(owner))
        return false;
    SendMessageW(owner, WM_CANCELMODE, 0, 0);
    EnableWindow(owner, FALSE);
    return true;
}

void begin_modal(HWND dialog, HWND owner, bool reenable_owner)
{
    sessions().push_back(ModalSession { dialog, owner, reenable_owner });
}

bool modal_ended(HWND dialog)
{
    ModalSession* session = session_of(dialog);
    return session && session->ended;
}

INT_PTR run_modal_loop(HWND dialog)
{
    for (;;) {
        // Fetched anew each turn, since a dispatched message may open a nested box. Testing before
        // GetMessageW also means a dialog ended during WM_INITDIALOG never waits for a message.
        ModalSession* session = session_of(dialog);
        if (!session || session->ended || !IsWindow(dialog))
            break;
        MSG message;
        if (!GetMessageW(&message, nullptr, 0, 0)) {
            // The outer loop must see the quit message too.
            PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        if (!IsDialogMessageW(dialog, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return forget(dialog);
}

bool end_modal(HWND dialog, INT_PTR result)
{
    ModalSession* session = session_of(dialog);
    if (!session)
        return false;
    // The first result stands: after end_modal with 1, a second call with 2 returns true and
    // changes nothing.
    if (session->ended)
        return true;
    // Marked before finish, so a handler it triggers that calls end_modal again returns early.
    session->ended = true;
    session->result = result;
    finish(dialog);
    return true;
}


std::vector<HWND> running_modal_dialogs()
{
    std::vector<HWND> dialogs;
    for (const ModalSession& session : sessions()) {
        if (!session.ended)
            dialogs.push_back(session.dialog);
    }
    return dialogs;
}

void reset_modal_loops() { sessions().clear(); }

} // namespace veltrane::platform
