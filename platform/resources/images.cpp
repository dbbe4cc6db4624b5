// Icons and bitmaps from resources: LoadIconW (a group of RT_ICON images),
// LoadBitmapW, and LoadImageW for both.
#include "resources/dib.h"
#include "resources/module.h"

#include "base/last_error.h"
#include "gdi/gdi_objects.h"

using namespace veltrane::platform;

namespace {

constexpr size_t kGroupHeaderSize = 6; // reserved, type (1 for icons), count
constexpr size_t kGroupEntrySize = 14; // width, height, colours, reserved, planes, bits, bytes, id

std::vector<CairoSurface> decode_group(HINSTANCE instance, Bytes group)
{
    std::vector<CairoSurface> images;
    std::optional<WORD> type = read_word(group, 2);
    std::optional<WORD> count = read_word(group, 4);
    if (!type || *type != 1 || !count)
        return images;
    for (size_t i = 0; i < *count; ++i) {
        std::optional<WORD> id = read_word(group, kGroupHeaderSize + i * kGroupEntrySize + 12);
        if (!id)
            break;
        const ResourceEntry* image = find_resource_entry(instance, RT_ICON, MAKEINTRESOURCEW(*id));
        if (!image)
            continue;
        Result<CairoSurface, DibError> decoded = decode_icon_image(image->data);
        // An image we cannot decode is left out; the group still draws with the others.
        if (decoded)
            images.push_back(std::move(*decoded));
    }
    return images;
}

} // namespace

HICON LoadIconW(HINSTANCE instance, LPCWSTR name)
{
    const ResourceEntry* group = find_resource_entry(instance, RT_GROUP_ICON, name);
    if (!group)
        return nullptr;
    std::vector<CairoSurface> images = decode_group(instance, group->data);
    if (images.empty())
        return fail<HICON>(ERROR_INVALID_DATA, nullptr);
    HICON icon = add_icon(Icon { std::move(images) });
    if (!icon)
        return fail<HICON>(ERROR_NOT_ENOUGH_MEMORY, nullptr);
    return icon;
}

HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name)
{
    const ResourceEntry* entry = find_resource_entry(instance, RT_BITMAP, name);
    if (!entry)
        return nullptr;
    Result<CairoSurface, DibError> decoded = decode_bitmap(entry->data);
    if (!decoded)
        return fail<HBITMAP>(ERROR_INVALID_DATA, nullptr);
    HBITMAP bitmap = add_bitmap(std::move(*decoded));
    if (!bitmap)
        return fail<HBITMAP>(ERROR_NOT_ENOUGH_MEMORY, nullptr);
    return bitmap;
}

// Sizes and flags are not used: icons keep every image of their group and
// drawing picks the one that fits.
HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int width, int height, UINT flags)
{
    switch (type) {
    case IMAGE_ICON:
        return LoadIconW(instance, name);
    case IMAGE_BITMAP:
        return LoadBitmapW(instance, name);
    default:
        return fail<HANDLE>(ERROR_NOT_SUPPORTED, nullptr);
    }
}
