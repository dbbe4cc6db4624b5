// The atoms the X11 display speaks, interned once at start-up in one round.
#pragma once

#include <xcb/xcb.h>

namespace veltrane::platform::x11 {

struct Atoms {
    xcb_atom_t UTF8_STRING = XCB_ATOM_NONE;
    xcb_atom_t COMPOUND_TEXT = XCB_ATOM_NONE;
    xcb_atom_t WM_PROTOCOLS = XCB_ATOM_NONE;
    xcb_atom_t WM_DELETE_WINDOW = XCB_ATOM_NONE;
    xcb_atom_t WM_TAKE_FOCUS = XCB_ATOM_NONE;
    xcb_atom_t WM_STATE = XCB_ATOM_NONE;
    xcb_atom_t _NET_WM_NAME = XCB_ATOM_NONE;
    xcb_atom_t _NET_WM_PID = XCB_ATOM_NONE;
    xcb_atom_t _NET_SUPPORTED = XCB_ATOM_NONE;
    xcb_atom_t _NET_SUPPORTING_WM_CHECK = XCB_ATOM_NONE;
    xcb_atom_t _NET_CLIENT_LIST_STACKING = XCB_ATOM_NONE;
    xcb_atom_t _NET_ACTIVE_WINDOW = XCB_ATOM_NONE;
    xcb_atom_t _NET_WM_WINDOW_TYPE = XCB_ATOM_NONE;
    xcb_atom_t _NET_WM_WINDOW_TYPE_DOCK = XCB_ATOM_NONE;
    xcb_atom_t _NET_WM_WINDOW_TYPE_DESKTOP = XCB_ATOM_NONE;
    xcb_atom_t _NET_WM_STATE = XCB_ATOM_NONE;
    xcb_atom_t _NET_WM_STATE_SKIP_TASKBAR = XCB_ATOM_NONE;
    xcb_atom_t _NET_WM_ICON = XCB_ATOM_NONE;
    xcb_atom_t _NET_WM_DESKTOP = XCB_ATOM_NONE;
    xcb_atom_t _NET_CURRENT_DESKTOP = XCB_ATOM_NONE;
    xcb_atom_t _NET_WORKAREA = XCB_ATOM_NONE;
    xcb_atom_t _NET_REQUEST_FRAME_EXTENTS = XCB_ATOM_NONE;
    xcb_atom_t _NET_FRAME_EXTENTS = XCB_ATOM_NONE;
};

// Interns every atom with all requests sent before the first reply is read.
// Returns false when the server did not answer.
bool intern_atoms(xcb_connection_t* connection, Atoms& atoms);

} // namespace veltrane::platform::x11
