// Fuzzes the decoder of window titles: the first byte picks the property
// type and whether the server cut it short, the rest is the property's value. Without a display there is no
// Xlib to convert the old encodings, so those take the byte-by-byte way the
// decoder falls back on.
#include "display/x11/x11_atoms.h"
#include "display/x11/x11_window_list.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    veltrane::platform::x11::Atoms atoms;
    atoms.UTF8_STRING = 300;
    atoms.COMPOUND_TEXT = 301;
    veltrane::platform::x11::Desktop desktop;
    desktop.atoms = &atoms;
    const xcb_atom_t types[] = { XCB_ATOM_STRING, atoms.UTF8_STRING, atoms.COMPOUND_TEXT, XCB_ATOM_NONE };
    std::string value(reinterpret_cast<const char*>(data) + 1, size - 1);
    veltrane::platform::x11::decode_text(value, types[data[0] % 4], desktop, (data[0] & 4) != 0);
    return 0;
}
