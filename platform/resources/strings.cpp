// LoadStringW over string table blocks: block id/16 + 1 holds strings
// id & ~15 to id | 15, each a length word and that many UTF-16 units.
#include "resources/module.h"

#include "base/last_error.h"

#include <windows.h>

using namespace veltrane::platform;

namespace {

struct StringText {
    const WCHAR* units = nullptr;
    size_t length = 0;
};

std::optional<StringText> find_string(HINSTANCE instance, UINT id)
{
    if (id > 0xFFFF)
        return std::nullopt;
    const ResourceEntry* block = find_resource_entry(instance, RT_STRING, MAKEINTRESOURCEW(id / 16 + 1));
    if (!block)
        return std::nullopt;
    size_t offset = 0;
    for (UINT slot = 0;; ++slot) {
        std::optional<WORD> length = read_word(block->data, offset);
        if (!length || !fits(block->data, offset + 2, size_t { *length } * 2))
            return std::nullopt;
        if (slot == id % 16) {
            // Entries are DWORD-aligned and text starts on a word, so the units can be used in place.
            return StringText { reinterpret_cast<const WCHAR*>(block->data.data() + offset + 2), *length };
        }
        offset += 2 + size_t { *length } * 2;
    }
}

} // namespace

int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int capacity)
{
    if (!buffer || capacity < 0)
        return fail(ERROR_INVALID_PARAMETER, 0);
    std::optional<StringText> text = find_string(instance, id);
    if (!text || text->length == 0) {
        if (capacity > 0)
            buffer[0] = 0;
        if (text)
            SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return 0;
    }
    // Capacity 0 asks for the resource's own read-only text, which is not
    // NUL-terminated: its address goes into the buffer, its length is returned.
    if (capacity == 0) {
        std::memcpy(buffer, &text->units, sizeof text->units);
        return static_cast<int>(text->length);
    }
    size_t count = std::min(text->length, static_cast<size_t>(capacity - 1));
    std::memcpy(buffer, text->units, count * sizeof(WCHAR));
    buffer[count] = 0;
    return static_cast<int>(count);
}
