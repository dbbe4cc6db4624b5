// Menus: LoadMenuW over the classic menu template, and the queries and
// changes the program makes on the menus it loads.
#include "resources/menu.h"

#include "resources/module.h"

#include "base/handle_table.h"
#include "base/last_error.h"
#include "base/text.h"

using namespace veltrane::platform;

namespace {

constexpr int kMaxDepth = 16; // nesting deeper than any real menu; bounds the recursion

HandleTable<Menu>& menus()
{
    static HandleTable<Menu> table { HandleKind::Menu };
    return table;
}

void destroy_tree(HMENU handle)
{
    std::unique_ptr<Menu> menu = menus().remove(handle);
    if (!menu)
        return;
    for (const MenuItem& item : menu->items) {
        if (item.popup)
            destroy_tree(item.popup);
    }
}

// Reads one level of items until the one flagged MF_END. On failure every
// submenu already stored is freed again and null is returned.
HMENU read_level(Bytes data, size_t& offset, int depth)
{
    if (depth > kMaxDepth)
        return nullptr;
    Menu menu;
    auto abandon = [&menu]() -> HMENU {
        for (const MenuItem& item : menu.items) {
            if (item.popup)
                destroy_tree(item.popup);
        }
        return nullptr;
    };
    for (;;) {
        std::optional<WORD> flags = read_word(data, offset);
        if (!flags)
            return abandon();
        offset += 2;
        MenuItem item { 0, {}, static_cast<UINT>(*flags & ~MF_END), nullptr };
        if (!(*flags & MF_POPUP)) {
            std::optional<WORD> id = read_word(data, offset);
            if (!id)
                return abandon();
            item.id = *id;
            offset += 2;
        }
        for (;;) {
            std::optional<WORD> unit = read_word(data, offset);
            if (!unit)
                return abandon();
            offset += 2;
            if (*unit == 0)
                break;
            item.text.push_back(static_cast<char16_t>(*unit));
        }
        if (*flags & MF_POPUP) {
            item.popup = read_level(data, offset, depth + 1);
            if (!item.popup)
                return abandon();
        } else if (item.id == 0 && item.text.empty()) {
            item.flags |= MF_SEPARATOR; // MENUITEM SEPARATOR compiles to an empty item
        }
        menu.items.push_back(std::move(item));
        if (*flags & MF_END)
            break;
    }
    HMENU handle = add_menu(std::move(menu));
    return handle ? handle : abandon();
}

// The item by command (searching submenus too, as the system does) or by position.
MenuItem* find_item(Menu& menu, UINT item, UINT flags)
{
    if (flags & MF_BYPOSITION)
        return item < menu.items.size() ? &menu.items[item] : nullptr;
    for (MenuItem& candidate : menu.items) {
        if (candidate.popup) {
            if (Menu* submenu = find_menu(candidate.popup)) {
                if (MenuItem* found = find_item(*submenu, item, flags))
                    return found;
            }
        } else if (candidate.id == item && !(candidate.flags & MF_SEPARATOR)) {
            return &candidate;
        }
    }
    return nullptr;
}

} // namespace

namespace veltrane::platform {

Menu* find_menu(HMENU menu) { return menus().find(menu); }

HMENU add_menu(Menu menu) { return to_handle<HMENU>(menus().add(std::make_unique<Menu>(std::move(menu)))); }

} // namespace veltrane::platform

HMENU LoadMenuW(HINSTANCE instance, LPCWSTR name)
{
    const ResourceEntry* entry = find_resource_entry(instance, RT_MENU, name);
    if (!entry)
        return nullptr;
    std::optional<WORD> version = read_word(entry->data, 0);
    std::optional<WORD> header_extra = read_word(entry->data, 2);
    if (!version || !header_extra || *version != 0) // extended menus are not supported
        return fail<HMENU>(ERROR_INVALID_DATA, nullptr);
    size_t offset = 4 + size_t { *header_extra };
    HMENU menu = read_level(entry->data, offset, 0);
    if (!menu)
        return fail<HMENU>(ERROR_INVALID_DATA, nullptr);
    return menu;
}

HMENU GetSubMenu(HMENU menu, int position)
{
    Menu* found = find_menu(menu);
    if (!found)
        return fail<HMENU>(ERROR_INVALID_MENU_HANDLE, nullptr);
    if (position < 0 || static_cast<size_t>(position) >= found->items.size())
        return nullptr;
    return found->items[position].popup;
}

int GetMenuItemCount(HMENU menu)
{
    Menu* found = find_menu(menu);
    if (!found)
        return fail(ERROR_INVALID_MENU_HANDLE, -1);
    return static_cast<int>(found->items.size());
}

UINT GetMenuItemID(HMENU menu, int position)
{
    Menu* found = find_menu(menu);
    if (!found)
        return fail(ERROR_INVALID_MENU_HANDLE, static_cast<UINT>(-1));
    if (position < 0 || static_cast<size_t>(position) >= found->items.size() || found->items[position].popup)
        return static_cast<UINT>(-1);
    return found->items[position].id;
}

// With no buffer, the length of the text; otherwise as much as fits with its NUL.
int GetMenuStringW(HMENU menu, UINT item, LPWSTR text, int capacity, UINT flags)
{
    Menu* found = find_menu(menu);
    if (!found)
        return fail(ERROR_INVALID_MENU_HANDLE, 0);
    const MenuItem* entry = find_item(*found, item, flags);
    if (!entry) {
        if (text && capacity > 0)
            text[0] = 0;
        return 0;
    }
    if (!text)
        return static_cast<int>(entry->text.size());
    return copy_to_buffer(entry->text, text, capacity);
}

// Returns the item's previous MF_GRAYED / MF_DISABLED state, or -1 when there is no such item.
BOOL EnableMenuItem(HMENU menu, UINT item, UINT enable)
{
    Menu* found = find_menu(menu);
    if (!found)
        return fail(ERROR_INVALID_MENU_HANDLE, -1);
    MenuItem* entry = find_item(*found, item, enable);
    if (!entry)
        return -1;
    UINT state_bits = MF_GRAYED | MF_DISABLED;
    UINT previous = entry->flags & state_bits;
    entry->flags = (entry->flags & ~state_bits) | (enable & state_bits);
    return static_cast<BOOL>(previous);
}

BOOL DestroyMenu(HMENU menu)
{
    if (!find_menu(menu))
        return fail(ERROR_INVALID_MENU_HANDLE, FALSE);
    destroy_tree(menu);
    return TRUE;
}
