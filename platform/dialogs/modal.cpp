// One modal loop for every modal box.
#include "dialogs/modal.h"

#include <algorithm>

namespace veltrane::platform {

namespace {

struct ModalSession {
    HWND dialog = nullptr;
    HWND owner = nullptr;
    bool reenable_owner = false;
    bool ended = false;
    INT_PTR result = 0;
};

std::vector<ModalSession>& sessions()
{
    static std::vector<ModalSession> running;
    return running;
}

ModalSession* session_of(HWND dialog)
{
    for (ModalSession& session : sessions()) {
        if (session.dialog == dialog)
            return &session;
    }
    return nullptr;
}

// What the box's owner sees when the box closes: enabled first, then the
// box goes and activation comes back.
void finish(ModalSession& session)
{
    if (session.reenable_owner && IsWindow(session.owner))
        EnableWindow(session.owner, TRUE);
    session.reenable_owner = false;
    if (IsWindow(session.dialog))
        ShowWindow(session.dialog, SW_HIDE);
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

INT_PTR run_modal_loop(HWND dialog, HWND owner, bool reenable_owner)
{
    sessions().push_back(ModalSession { dialog, owner, reenable_owner });
    for (;;) {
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
    INT_PTR result = 0;
    auto found = std::find_if(sessions().begin(), sessions().end(), [&](const ModalSession& s) { return s.dialog == dialog; });
    if (found != sessions().end()) {
        finish(*found);
        result = found->result;
        sessions().erase(found);
    }
    return result;
}

bool end_modal(HWND dialog, INT_PTR result)
{
    ModalSession* session = session_of(dialog);
    if (!session)
        return false;
    if (session->ended)
        return true;
    session->ended = true;
    session->result = result;
    finish(*session);
    return true;
}

std::vector<HWND> running_modal_dialogs()
{
    std::vector<HWND> dialogs;
    for (const ModalSession& session : sessions())
        dialogs.push_back(session.dialog);
    return dialogs;
}

void reset_modal_loops() { sessions().clear(); }

} // namespace veltrane::platform
