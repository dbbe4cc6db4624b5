// Key events of the X11 display: keys of the server's keymap become the
// system's virtual keys, and the character a key types comes from xkbcommon,
// with the dead keys and compose sequences of the user's locale.
#include "display/x11/x11_keyboard.h"

#include "base/text.h"

// XCB's XKB header names a field "explicit", which C++ reserves.
#define explicit explicit_components
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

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
constexpr UINT kVkPause = 0x13;
constexpr UINT kVkCapital = 0x14;
constexpr UINT kVkSnapshot = 0x2C;
constexpr UINT kVkLeftWin = 0x5B;
constexpr UINT kVkRightWin = 0x5C;
constexpr UINT kVkApps = 0x5D;
constexpr UINT kVkNumLock = 0x90;
constexpr UINT kVkScroll = 0x91;
constexpr UINT kVkOem1 = 0xBA; // ;: on the US board
constexpr UINT kVkOemPlus = 0xBB;
constexpr UINT kVkOemComma = 0xBC;
constexpr UINT kVkOemMinus = 0xBD;
constexpr UINT kVkOemPeriod = 0xBE;
constexpr UINT kVkOem2 = 0xBF;   // /?
constexpr UINT kVkOem3 = 0xC0;   // `~
constexpr UINT kVkOem4 = 0xDB;   // [{
constexpr UINT kVkOem5 = 0xDC;   // \|
constexpr UINT kVkOem6 = 0xDD;   // ]}
constexpr UINT kVkOem7 = 0xDE;   // '"
constexpr UINT kVkOem102 = 0xE2; // the key between left Shift and Z on ISO boards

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
    { XKB_KEY_Caps_Lock, kVkCapital },
    { XKB_KEY_Num_Lock, kVkNumLock },
    { XKB_KEY_Scroll_Lock, kVkScroll },
    { XKB_KEY_Pause, kVkPause },
    { XKB_KEY_Print, kVkSnapshot },
    { XKB_KEY_Super_L, kVkLeftWin },
    { XKB_KEY_Super_R, kVkRightWin },
    { XKB_KEY_Menu, kVkApps },
};

bool is_keypad(uint32_t sym) { return sym >= XKB_KEY_KP_Space && sym <= XKB_KEY_KP_Equal; }

UINT letter_or_digit(uint32_t sym)
{
    if (sym >= XKB_KEY_a && sym <= XKB_KEY_z)
        return 'A' + (sym - XKB_KEY_a);
    if (sym >= XKB_KEY_A && sym <= XKB_KEY_Z)
        return 'A' + (sym - XKB_KEY_A);
    if (sym >= XKB_KEY_0 && sym <= XKB_KEY_9)
        return '0' + (sym - XKB_KEY_0);
    return 0;
}

UINT named_key(uint32_t sym)
{
    if (sym >= XKB_KEY_F1 && sym <= XKB_KEY_F24)
        return VK_F1 + (sym - XKB_KEY_F1);
    if (sym >= XKB_KEY_KP_0 && sym <= XKB_KEY_KP_9)
        return kVkNumpad0 + (sym - XKB_KEY_KP_0);
    for (const NamedKey& key : kNamedKeys) {
        if (key.sym == sym)
            return key.virtual_key;
    }
    return 0;
}

// The keys of the main block by their place on the board (XKB's names for
// places), with the virtual keys the US layout gives them: what a key is
// called when none of its layouts puts a Latin letter or digit on it.
struct KeyRow {
    const char* prefix;
    const char* letters; // one a place, from 01
    UINT last[2];        // the places after the letters, 0 for none
};

constexpr KeyRow kRows[] = {
    { "AE", "1234567890", { kVkOemMinus, kVkOemPlus } },
    { "AD", "QWERTYUIOP", { kVkOem4, kVkOem6 } },
    { "AC", "ASDFGHJKL", { kVkOem1, kVkOem7 } },
    { "AB", "ZXCVBNM", { kVkOemComma, kVkOemPeriod } },
};

UINT key_by_place(std::string_view name)
{
    if (name == "TLDE")
        return kVkOem3;
    if (name == "BKSL" || name == "AC12")
        return kVkOem5;
    if (name == "LSGT")
        return kVkOem102;
    if (name == "AB10")
        return kVkOem2;
    if (name.size() != 4 || name[2] < '0' || name[2] > '9' || name[3] < '0' || name[3] > '9')
        return 0;
    size_t place = static_cast<size_t>((name[2] - '0') * 10 + (name[3] - '0'));
    for (const KeyRow& row : kRows) {
        if (name.substr(0, 2) != row.prefix || place == 0)
            continue;
        size_t letters = std::strlen(row.letters);
        if (place <= letters)
            return static_cast<UINT>(row.letters[place - 1]);
        if (place - letters <= 2)
            return row.last[place - letters - 1];
    }
    return 0;
}

std::string locale_name()
{
    for (const char* variable : { "LC_ALL", "LC_CTYPE", "LANG" }) {
        const char* value = std::getenv(variable);
        if (value && *value)
            return value;
    }
    return "C";
}

} // namespace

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

void Keyboard::Deleters::operator()(xkb_context* context) const { xkb_context_unref(context); }
void Keyboard::Deleters::operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }
void Keyboard::Deleters::operator()(xkb_state* state) const { xkb_state_unref(state); }
void Keyboard::Deleters::operator()(xkb_compose_table* table) const { xkb_compose_table_unref(table); }
void Keyboard::Deleters::operator()(xkb_compose_state* state) const { xkb_compose_state_unref(state); }

Keyboard::Keyboard() = default;
Keyboard::~Keyboard() = default;

bool Keyboard::load(xcb_connection_t* connection)
{
    if (!context_)
        context_.reset(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
    if (!context_)
        return false;
    if (!first_event_) {
        uint8_t first_event = 0;
        if (xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                        XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &first_event,
                                        nullptr) != 1)
            return false;
        first_event_ = first_event;
        connection_ = connection;
    }
    device_ = xkb_x11_get_core_keyboard_device_id(connection);
    if (device_ < 0)
        return false;
    // Once a client uses XKB the server sends it no core MappingNotify: a
    // new layout (setxkbmap), a changed map and a switch of layout group
    // come as XKB's own events.
    constexpr uint16_t kEvents =
        XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY | XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
    constexpr uint16_t kMapParts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS |
                                   XCB_XKB_MAP_PART_MODIFIER_MAP | XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS |
                                   XCB_XKB_MAP_PART_KEY_ACTIONS | XCB_XKB_MAP_PART_VIRTUAL_MODS |
                                   XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
    xcb_xkb_select_events_details_t details {};
    details.affectNewKeyboard = XCB_XKB_NKN_DETAIL_KEYCODES;
    details.newKeyboardDetails = XCB_XKB_NKN_DETAIL_KEYCODES;
    details.affectState = XCB_XKB_STATE_PART_GROUP_STATE;
    details.stateDetails = XCB_XKB_STATE_PART_GROUP_STATE;
    xcb_xkb_select_events_aux(connection, static_cast<xcb_xkb_device_spec_t>(device_), kEvents, 0, 0, kMapParts,
                              kMapParts, &details);
    std::unique_ptr<xkb_keymap, Deleters> keymap(
        xkb_x11_keymap_new_from_device(context_.get(), connection, device_, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!keymap)
        return false;
    stale_ = false;
    return use_keymap(keymap.get());
}

bool Keyboard::use_keymap(xkb_keymap* keymap)
{
    if (!context_)
        context_.reset(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
    std::unique_ptr<xkb_state, Deleters> state(xkb_state_new(keymap));
    if (!state)
        return false;
    keymap_.reset(xkb_keymap_ref(keymap));
    state_ = std::move(state);
    // A sequence half typed on the keymap before is forgotten.
    if (compose_)
        xkb_compose_state_reset(compose_.get());
    return true;
}

// The compose table is the locale's, read once, at the first key typed:
// parsing it takes milliseconds, which a start (and a copy that only hands
// over to the running one) need not wait for.
void Keyboard::load_compose_table()
{
    compose_loaded_ = true;
    if (context_)
        compose_table_.reset(
            xkb_compose_table_new_from_locale(context_.get(), locale_name().c_str(), XKB_COMPOSE_COMPILE_NO_FLAGS));
    if (compose_table_)
        compose_.reset(xkb_compose_state_new(compose_table_.get(), XKB_COMPOSE_STATE_NO_FLAGS));
}

bool Keyboard::notice(const xcb_generic_event_t& event)
{
    if (!first_event_ || (event.response_type & 0x7F) != first_event_)
        return false;
    const auto& any = reinterpret_cast<const xcb_xkb_state_notify_event_t&>(event);
    if (any.deviceID != device_)
        return true;
    switch (any.xkbType) {
    case XCB_XKB_NEW_KEYBOARD_NOTIFY:
    case XCB_XKB_MAP_NOTIFY:
        // setxkbmap sends both, and more than one map notice: the keymap is
        // read once, before the next key.
        stale_ = true;
        break;
    case XCB_XKB_STATE_NOTIFY:
        // A sequence begun in one layout does not end in another.
        if (compose_)
            xkb_compose_state_reset(compose_.get());
        break;
    default:
        break;
    }
    return true;
}

KeyTranslation Keyboard::translate(xcb_keycode_t keycode, uint16_t state, KeyMotion motion)
{
    if (stale_ && connection_)
        load(connection_);
    if (!state_)
        return {};
    // The event carries the modifiers and the layout group it was typed in:
    // that is all a level lookup needs, whatever XKB's events have said.
    xkb_state_update_mask(state_.get(), state & 0xFF, 0, 0, 0, 0, (state >> 13) & 3);
    xkb_keysym_t effective = xkb_state_key_get_one_sym(state_.get(), keycode);
    xkb_layout_index_t layout = xkb_state_key_get_layout(state_.get(), keycode);
    KeyTranslation result;
    result.virtual_key = virtual_key(keycode, layout, effective);
    if (motion == KeyMotion::Press && !(state & XCB_MOD_MASK_CONTROL))
        result.character = typed(effective);
    return result;
}

// A key is named by what its layout shows on it: a letter or digit at
// either of the first two levels ('1' for the key that types & and 1 on a
// French board), else the function it has; on a layout without Latin
// letters, by the letter the same key carries in the first layout that has
// one, else by its place on the board, as on the US layout.
UINT Keyboard::virtual_key(uint32_t keycode, uint32_t layout, uint32_t effective) const
{
    // The keypad follows Num Lock, as its digits and arrows do on the device.
    if (is_keypad(effective))
        return named_key(effective);
    auto sym_at = [&](xkb_layout_index_t group, xkb_level_index_t level) -> xkb_keysym_t {
        const xkb_keysym_t* syms = nullptr;
        if (xkb_keymap_key_get_syms_by_level(keymap_.get(), keycode, group, level, &syms) != 1)
            return XKB_KEY_NoSymbol;
        return syms[0];
    };
    if (layout != XKB_LAYOUT_INVALID) {
        xkb_keysym_t base = sym_at(layout, 0);
        if (UINT vk = letter_or_digit(base))
            return vk;
        if (UINT vk = named_key(base))
            return vk;
        if (UINT vk = letter_or_digit(sym_at(layout, 1)))
            return vk;
    }
    if (UINT vk = named_key(effective))
        return vk;
    xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(keymap_.get(), keycode);
    for (xkb_layout_index_t other = 0; other < layouts; ++other) {
        xkb_keysym_t base = sym_at(other, 0);
        if (letter_or_digit(base) && (base < XKB_KEY_0 || base > XKB_KEY_9))
            return letter_or_digit(base);
    }
    const char* name = xkb_keymap_key_get_name(keymap_.get(), keycode);
    return name ? key_by_place(name) : 0;
}

// What the key types in the user's locale: a dead key or the start of a
// compose sequence types nothing until the sequence ends, and then its
// result; a sequence that goes wrong types nothing, as elsewhere on the
// desktop.
char32_t Keyboard::typed(uint32_t effective)
{
    if (!compose_loaded_)
        load_compose_table();
    if (compose_ && xkb_compose_state_feed(compose_.get(), effective) == XKB_COMPOSE_FEED_ACCEPTED) {
        switch (xkb_compose_state_get_status(compose_.get())) {
        case XKB_COMPOSE_COMPOSING:
            return 0;
        case XKB_COMPOSE_CANCELLED:
            xkb_compose_state_reset(compose_.get());
            return 0;
        case XKB_COMPOSE_COMPOSED: {
            char utf8[64] = {};
            xkb_compose_state_get_utf8(compose_.get(), utf8, sizeof utf8);
            xkb_compose_state_reset(compose_.get());
            std::u16string text = from_utf8(utf8);
            return text.empty() ? 0 : text.front();
        }
        case XKB_COMPOSE_NOTHING:
            break;
        }
    }
    uint32_t character = xkb_keysym_to_utf32(effective);
    // Delete types nothing on the system; the other control keys (Return,
    // Tab, Backspace, Escape) type their control character.
    return character == 0x7F ? 0 : character;
}

} // namespace veltrane::platform::x11
