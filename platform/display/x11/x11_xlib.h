// The Xlib display that shares the X11 display's XCB connection, for what
// only Xlib does well: turning the old text encodings of window titles
// (COMPOUND_TEXT, STRING) into Unicode. Xlib stays inside this file pair.
#pragma once

#include <xcb/xcb.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct _XDisplay;

namespace veltrane::platform::x11 {

class XlibDisplay {
public:
    // Opens the display DISPLAY names, with XCB owning its events; nothing
    // when it cannot be opened.
    static std::unique_ptr<XlibDisplay> open();
    ~XlibDisplay();
    XlibDisplay(const XlibDisplay&) = delete;
    XlibDisplay& operator=(const XlibDisplay&) = delete;

    xcb_connection_t* connection() const;
    int default_screen() const;

    // Text in any encoding Xlib converts from (COMPOUND_TEXT with its
    // character sets, STRING), as UTF-8; nothing when it cannot.
    std::optional<std::string> to_utf8(std::string_view bytes, xcb_atom_t encoding) const;

private:
    explicit XlibDisplay(_XDisplay* display) : display_(display) {}
    _XDisplay* display_;
};

} // namespace veltrane::platform::x11
