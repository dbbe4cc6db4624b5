// Reader of the menu bar template.
#include "resources/menubar_template.h"

#include "resources/module.h"

namespace veltrane::platform {

namespace {

// Copies a menu bar description out of an RCDATA resource into a MenuBarTemplate that keeps no
// pointer into the resource. The button count is checked against the data once, before any button
// is read.
constexpr size_t kHeaderWords = 2;
constexpr size_t kButtonWords = 7;

} // namespace

std::optional<MenuBarTemplate> load_menubar_template(HINSTANCE instance, int id)
{
    const ResourceEntry* entry = find_resource_entry(instance, RT_RCDATA, MAKEINTRESOURCEW(id));
    if (!entry)
        return std::nullopt;
    Bytes data = entry->data;
    std::optional<WORD> menu_id = read_word(data, 0);
    std::optional<WORD> count = read_word(data, 2);
    // Three buttons need 42 bytes after the 4 of the header. This check is what lets the word
    // lambda dereference its reads untested.
    if (!menu_id || !count || !fits(data, kHeaderWords * 2, size_t { *count } * kButtonWords * 2))
        return std::nullopt;

    MenuBarTemplate bar { *menu_id, {} };
    for (size_t i = 0; i < *count; ++i) {
        size_t at = (kHeaderWords + i * kButtonWords) * 2;
        auto word = [&](size_t index) { return *read_word(data, at + index * 2); };
        // Going through SHORT extends the sign, so 0xFFFE becomes -2 and equals kMenuBarImageNone.
        bar.buttons.push_back(MenuBarButton {
            .image = static_cast<SHORT>(word(0)), // I_IMAGENONE is stored as 0xFFFE
            .command = word(1),
            .state = static_cast<BYTE>(word(2)),
            .style = static_cast<BYTE>(word(3)),
            .caption_string = word(4),
            .popup = word(6),
        });
    }
    return bar;
}

} // namespace veltrane::platform
