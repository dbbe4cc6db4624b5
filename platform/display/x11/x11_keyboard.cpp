// Key events of the X11 display: keysyms from the server's keymap become the
// system's virtual keys, and the character a key types comes from xkbcommon.
#include "display/x11/x11_keyboard.h"

#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

namespace veltrane::platform::x11 {

namespace {

// Virtual keys the exported headers do not name.
constexpr UINT kVkInsert = 0x2D;
constexpr UINT kVkNumpad0 = 0x60;
constexpr UINT kVkMultiply = 0x6A;
constexpr UINT kVkAdd = 0x6B;
constexpr UINT kVkSubtract = 0x6D;
constexpr UINT kVkDecimal = 0x6E;
constexpr UINT kVkDivide = 0x6F;

// Keys outside the letter, digit and function-key runs. A keypad key and
// the key it stands for share a virtual key, as they do on the system.
struct NamedKey {
    uint32_t sym;
    UINT virtual_key;
};

constexpr NamedKey kNamedKeys[] = {
    { XKB_KEY_Return, VK_RETURN },
    { XKB_KEY_KP_Enter, VK_RETURN },
    { XKB_KEY_Escape, VK_ESCAPE },
    { XKB_KEY_Tab, VK_TAB },
    { XKB_KEY_ISO_Left_Tab, VK_TAB },
    { XKB_KEY_BackSpace, VK_BACK },
    { XKB_KEY_Delete, VK_DELETE },
    { XKB_KEY_KP_Delete, VK_DELETE },
    { XKB_KEY_Insert, kVkInsert },
    { XKB_KEY_KP_Insert, kVkInsert },
    { XKB_KEY_Left, VK_LEFT },
    { XKB_KEY_KP_Left, VK_LEFT },
    { XKB_KEY_Up, VK_UP },
    { XKB_KEY_KP_Up, VK_UP },
    { XKB_KEY_Right, VK_RIGHT },
    { XKB_KEY_KP_Right, VK_RIGHT },
    { XKB_KEY_Down, VK_DOWN },
    { XKB_KEY_KP_Down, VK_DOWN },
    { XKB_KEY_Home, VK_HOME },
    { XKB_KEY_KP_Home, VK_HOME },
    { XKB_KEY_End, VK_END },
    { XKB_KEY_KP_End, VK_END },
    { XKB_KEY_Prior, VK_PRIOR },
    { XKB_KEY_KP_Prior, VK_PRIOR },
    { XKB_KEY_Next, VK_NEXT },
    { XKB_KEY_KP_Next, VK_NEXT },
    { XKB_KEY_space, VK_SPACE },
    { XKB_KEY_KP_Space, VK_SPACE },
    { XKB_KEY_KP_Multiply, kVkMultiply },
    { XKB_KEY_KP_Add, kVkAdd },
    { XKB_KEY_KP_Subtract, kVkSubtract },
    { XKB_KEY_KP_Decimal, kVkDecimal },
    { XKB_KEY_KP_Divide, kVkDivide },
    { XKB_KEY_Shift_L, VK_SHIFT },
    { XKB_KEY_Shift_R, VK_SHIFT },
    { XKB_KEY_Control_L, VK_CONTROL },
    { XKB_KEY_Control_R, VK_CONTROL },
    { XKB_KEY_Alt_L, VK_MENU },
    { XKB_KEY_Alt_R, VK_MENU },
    { XKB_KEY_Meta_L, VK_MENU },
    { XKB_KEY_Meta_R, VK_MENU },
};

bool is_keypad(uint32_t sym) { return sym >= XKB_KEY_KP_Space && sym <= XKB_KEY_KP_Equal; }

UINT virtual_key_of(uint32_t sym)
{
    if (sym >= XKB_KEY_a && sym <= XKB_KEY_z)
        return 'A' + (sym - XKB_KEY_a);
    if (sym >= XKB_KEY_A && sym <= XKB_KEY_Z)
        return 'A' + (sym - XKB_KEY_A);
    if (sym >= XKB_KEY_0 && sym <= XKB_KEY_9)
        return '0' + (sym - XKB_KEY_0);
    if (sym >= XKB_KEY_F1 && sym <= XKB_KEY_F12)
        return VK_F1 + (sym - XKB_KEY_F1);
    if (sym >= XKB_KEY_KP_0 && sym <= XKB_KEY_KP_9)
        return kVkNumpad0 + (sym - XKB_KEY_KP_0);
    for (const NamedKey& key : kNamedKeys) {
        if (key.sym == sym)
            return key.virtual_key;
    }
    return 0;
}

} // namespace

UINT virtual_key_for(uint32_t base, uint32_t effective)
{
    // The keypad follows Num Lock, as its digits and arrows do on the device;
    // every other key is named by what it shows unshifted ('1', not '!').
    if (is_keypad(effective))
        return virtual_key_of(effective);
    if (UINT vk = virtual_key_of(base))
        return vk;
    return virtual_key_of(effective);
}

Modifier modifiers_after(uint16_t state, UINT virtual_key, bool down)
{
    unsigned set = 0;
    if (state & XCB_MOD_MASK_SHIFT)
        set |= unsigned(Modifier::Shift);
    if (state & XCB_MOD_MASK_CONTROL)
        set |= unsigned(Modifier::Control);
    if (state & XCB_MOD_MASK_1)
        set |= unsigned(Modifier::Alt);
    unsigned own = virtual_key == VK_SHIFT ? unsigned(Modifier::Shift)
                 : virtual_key == VK_CONTROL ? unsigned(Modifier::Control)
                 : virtual_key == VK_MENU ? unsigned(Modifier::Alt)
                 : 0;
    set = down ? (set | own) : (set & ~own);
    return Modifier(set);
}

void Keyboard::ContextDeleter::operator()(xkb_context* context) const { xkb_context_unref(context); }
void Keyboard::KeymapDeleter::operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }
void Keyboard::StateDeleter::operator()(xkb_state* state) const { xkb_state_unref(state); }

Keyboard::Keyboard() = default;
Keyboard::~Keyboard() = default;

bool Keyboard::load(xcb_connection_t* connection)
{
    if (!context_)
        context_.reset(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
    if (!context_)
        return false;
    if (!extension_ready_) {
        extension_ready_ = xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                                       XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr) == 1;
        if (!extension_ready_)
            return false;
    }
    int32_t device = xkb_x11_get_core_keyboard_device_id(connection);
    if (device < 0)
        return false;
    std::unique_ptr<xkb_keymap, KeymapDeleter> keymap(
        xkb_x11_keymap_new_from_device(context_.get(), connection, device, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!keymap)
        return false;
    std::unique_ptr<xkb_state, StateDeleter> state(xkb_state_new(keymap.get()));
    if (!state)
        return false;
    keymap_ = std::move(keymap);
    state_ = std::move(state);
    return true;
}

KeyTranslation Keyboard::translate(xcb_keycode_t keycode, uint16_t state)
{
    if (!state_)
        return {};
    // The event carries the modifiers and, since we use XKB, the layout
    // group in bits 13 and 14: that is all a level lookup needs.
    xkb_state_update_mask(state_.get(), state & 0xFF, 0, 0, 0, 0, (state >> 13) & 3);
    xkb_keysym_t effective = xkb_state_key_get_one_sym(state_.get(), keycode);
    xkb_keysym_t base = XKB_KEY_NoSymbol;
    const xkb_keysym_t* syms = nullptr;
    xkb_layout_index_t layout = xkb_state_key_get_layout(state_.get(), keycode);
    if (layout != XKB_LAYOUT_INVALID && xkb_keymap_key_get_syms_by_level(keymap_.get(), keycode, layout, 0, &syms) == 1)
        base = syms[0];
    KeyTranslation result;
    result.virtual_key = virtual_key_for(base, effective);
    if (!(state & XCB_MOD_MASK_CONTROL)) {
        uint32_t character = xkb_keysym_to_utf32(effective);
        // Delete types nothing on the system; the other control keys
        // (Return, Tab, Backspace, Escape) type their control character.
        if (character != 0x7F)
            result.character = character;
    }
    return result;
}

} // namespace veltrane::platform::x11
