// The keyboard of the X11 display: the server's keymap through xkbcommon,
// followed as the desktop changes it, and the translation of a key event to
// a virtual key and the character it types.
#pragma once

#include "display/display.h"

#include <xcb/xcb.h>

#include <memory>

struct xkb_context;
struct xkb_keymap;
struct xkb_state;
struct xkb_compose_table;
struct xkb_compose_state;

namespace veltrane::platform::x11 {

struct KeyTranslation {
    UINT virtual_key = 0;   // 0 for a key the system has no code for
    char32_t character = 0; // 0 when the key types nothing
};

// The modifier set a key event leaves behind: the state before the event,
// with the modifier key itself pressed or released.
Modifier modifiers_after(uint16_t state, UINT virtual_key, bool down);

enum class KeyMotion { Press, Release };

class Keyboard {
public:
    Keyboard();
    ~Keyboard();
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    // Loads the server's keymap and asks to hear when the desktop changes
    // it; false when the server has no XKB, in which case keys are not
    // delivered.
    bool load(xcb_connection_t* connection);
    // A keymap of our own choosing instead of the server's (for a keyboard
    // without a server); takes a reference.
    bool use_keymap(xkb_keymap* keymap);
    bool loaded() const { return state_ != nullptr; }

    // Follows one of XKB's events (a new keymap, a layout switch); false
    // for any other event.
    bool notice(const xcb_generic_event_t& event);

    // A key event's key and state (its modifiers, and the layout group in
    // bits 13 and 14, as the server reports them to XKB's clients).
    KeyTranslation translate(xcb_keycode_t keycode, uint16_t state, KeyMotion motion);

private:
    UINT virtual_key(uint32_t keycode, uint32_t layout, uint32_t effective) const;
    char32_t typed(uint32_t effective);
    void load_compose_table();

    struct Deleters {
        void operator()(xkb_context* context) const;
        void operator()(xkb_keymap* keymap) const;
        void operator()(xkb_state* state) const;
        void operator()(xkb_compose_table* table) const;
        void operator()(xkb_compose_state* state) const;
    };
    std::unique_ptr<xkb_context, Deleters> context_;
    std::unique_ptr<xkb_keymap, Deleters> keymap_;
    std::unique_ptr<xkb_state, Deleters> state_;
    std::unique_ptr<xkb_compose_table, Deleters> compose_table_;
    std::unique_ptr<xkb_compose_state, Deleters> compose_;
    xcb_connection_t* connection_ = nullptr;
    uint8_t first_event_ = 0; // of the XKB extension, once set up
    int32_t device_ = -1;
    // The desktop changed the keymap since it was read: read again before
    // the next key.
    bool stale_ = false;
    bool compose_loaded_ = false;
};

} // namespace veltrane::platform::x11
