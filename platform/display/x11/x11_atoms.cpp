// Interning the display's atoms: every request first, then every reply.
#include "display/x11/x11_atoms.h"

#include "display/x11/xcb_handles.h"

#include <cstring>
#include <utility>

namespace veltrane::platform::x11 {

// Fills the table's fields in two passes, so the wait is about one round trip instead of one for
// each name. A missing reply leaves its field untouched and turns the result false, while the
// other fields are still filled.
bool intern_atoms(xcb_connection_t* connection, Atoms& atoms)
{
    // A new atom needs both a field in Atoms and a row here; a field without a row stays
    // XCB_ATOM_NONE and the result does not show it.
    std::pair<const char*, xcb_atom_t*> names[] = {
        { "UTF8_STRING", &atoms.UTF8_STRING },
        { "COMPOUND_TEXT", &atoms.COMPOUND_TEXT },
        { "WM_PROTOCOLS", &atoms.WM_PROTOCOLS },
        { "WM_DELETE_WINDOW", &atoms.WM_DELETE_WINDOW },
        { "WM_TAKE_FOCUS", &atoms.WM_TAKE_FOCUS },
        { "WM_STATE", &atoms.WM_STATE },
        { "_NET_WM_NAME", &atoms._NET_WM_NAME },
        { "_NET_WM_PID", &atoms._NET_WM_PID },
        { "_NET_SUPPORTED", &atoms._NET_SUPPORTED },
        { "_NET_SUPPORTING_WM_CHECK", &atoms._NET_SUPPORTING_WM_CHECK },
        { "_NET_CLIENT_LIST_STACKING", &atoms._NET_CLIENT_LIST_STACKING },
        { "_NET_ACTIVE_WINDOW", &atoms._NET_ACTIVE_WINDOW },
        { "_NET_WM_WINDOW_TYPE", &atoms._NET_WM_WINDOW_TYPE },
        { "_NET_WM_WINDOW_TYPE_DOCK", &atoms._NET_WM_WINDOW_TYPE_DOCK },
        { "_NET_WM_WINDOW_TYPE_DESKTOP", &atoms._NET_WM_WINDOW_TYPE_DESKTOP },
        { "_NET_WM_STATE", &atoms._NET_WM_STATE },
        { "_NET_WM_STATE_SKIP_TASKBAR", &atoms._NET_WM_STATE_SKIP_TASKBAR },
        { "_NET_WM_ICON", &atoms._NET_WM_ICON },
        { "_NET_WM_DESKTOP", &atoms._NET_WM_DESKTOP },
        { "_NET_CURRENT_DESKTOP", &atoms._NET_CURRENT_DESKTOP },
        { "_NET_WORKAREA", &atoms._NET_WORKAREA },
        { "_NET_REQUEST_FRAME_EXTENTS", &atoms._NET_REQUEST_FRAME_EXTENTS },
        { "_NET_FRAME_EXTENTS", &atoms._NET_FRAME_EXTENTS },
    };
    xcb_intern_atom_cookie_t cookies[std::size(names)];
    // The 0 asks the server to create names it does not know yet. The length leaves out the
    // terminating null.
    for (size_t i = 0; i < std::size(names); ++i)
        cookies[i] = xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(names[i].first)), names[i].first);
    bool all = true;
    // Cookie i belongs to row i. The loop goes on after a failure so that each cookie's reply is
    // collected.
    for (size_t i = 0; i < std::size(names); ++i) {
        auto reply = collect<xcb_intern_atom_reply_t>(connection, xcb_intern_atom_reply, cookies[i]);
        if (reply)
            *names[i].second = reply->atom;
        else
            all = false;
    }
    return all;
}

} // namespace veltrane::platform::x11
