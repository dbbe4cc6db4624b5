// The keyboard of the X11 display: the server's keymap through xkbcommon,
// and the translation of a key event to a virtual key and its character.
#pragma once

#include "display/display.h"

#include <xcb/xcb.h>

#include <memory>

struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace veltrane::platform::x11 {

struct KeyTranslation {
    UINT virtual_key = 0;   // 0 for a key the system has no code for
    char32_t character = 0; // 0 when the key types nothing
};

// The virtual key for a key whose unshifted keysym is base and whose keysym
// with the current modifiers is effective; 0 when none fits.
UINT virtual_key_for(uint32_t base, uint32_t effective);

// The modifier set a key event leaves behind: the state before the event,
// with the modifier key itself pressed or released.
Modifier modifiers_after(uint16_t state, UINT virtual_key, bool down);

class Keyboard {
public:
    Keyboard();
    ~Keyboard();
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    // Loads the server's keymap; false when the server has no XKB, in which
    // case keys are not delivered.
    bool load(xcb_connection_t* connection);
    bool loaded() const { return state_ != nullptr; }

    KeyTranslation translate(xcb_keycode_t keycode, uint16_t state);

private:
    struct ContextDeleter {
        void operator()(xkb_context* context) const;
    };
    struct KeymapDeleter {
        void operator()(xkb_keymap* keymap) const;
    };
    struct StateDeleter {
        void operator()(xkb_state* state) const;
    };
    std::unique_ptr<xkb_context, ContextDeleter> context_;
    std::unique_ptr<xkb_keymap, KeymapDeleter> keymap_;
    std::unique_ptr<xkb_state, StateDeleter> state_;
    bool extension_ready_ = false;
};

} // namespace veltrane::platform::x11
