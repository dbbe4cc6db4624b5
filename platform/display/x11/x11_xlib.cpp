// Xlib on our XCB connection: opened once with the display, used only to
// convert text properties.
#include "display/x11/x11_xlib.h"

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace veltrane::platform::x11 {

namespace {

// Xlib's default handlers end the process. Errors of our requests reach
// XCB, which owns the queue; a server going away is noticed there too.
int ignore_error(::Display*, XErrorEvent*) { return 0; }
int ignore_lost_server(::Display*) { return 0; }
void survive_lost_server(::Display*, void*) {}

} // namespace

std::unique_ptr<XlibDisplay> XlibDisplay::open()
{
    ::Display* display = XOpenDisplay(nullptr);
    if (!display)
        return nullptr;
    XSetEventQueueOwner(display, XCBOwnsEventQueue);
    XSetErrorHandler(ignore_error);
    XSetIOErrorHandler(ignore_lost_server);
    XSetIOErrorExitHandler(display, survive_lost_server, nullptr);
    return std::unique_ptr<XlibDisplay>(new XlibDisplay(display));
}

namespace {

// The display whose server went away; a plain pointer that nothing destroys
// before a leak check at exit looks for it.
[[maybe_unused]] _XDisplay* volatile lost_display = nullptr;

} // namespace

XlibDisplay::~XlibDisplay()
{
    // Closing sends requests (freeing GCs, a sync), and on a connection the
    // server has dropped Xlib complains of each on stderr. Such a display is
    // kept instead, reachable, for the little time until the program ends.
    if (xcb_connection_has_error(connection())) {
        lost_display = display_;
        return;
    }
    XCloseDisplay(display_);
}

xcb_connection_t* XlibDisplay::connection() const { return XGetXCBConnection(display_); }

int XlibDisplay::default_screen() const { return DefaultScreen(display_); }

std::optional<std::string> XlibDisplay::to_utf8(std::string_view bytes, xcb_atom_t encoding) const
{
    if (xcb_connection_has_error(connection()))
        return std::nullopt;
    XTextProperty property {};
    property.value = reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data()));
    property.encoding = encoding;
    property.format = 8;
    property.nitems = bytes.size();
    char** list = nullptr;
    int count = 0;
    // A positive result counts characters Xlib put a default in place of.
    int result = Xutf8TextPropertyToTextList(display_, &property, &list, &count);
    if (result < 0 || !list)
        return std::nullopt;
    std::string text = count > 0 && list[0] ? list[0] : "";
    XFreeStringList(list);
    return text;
}

} // namespace veltrane::platform::x11
