// Finding the resource that holds a pointer, by the data ranges of a module.
#include "resources/resource_extent.h"

#include "resources/module.h"

#include <functional>

namespace veltrane::platform {

std::optional<Bytes> resource_bytes_from(HMODULE module, const void* pointer)
{
    const Module* found = find_module(module);
    if (!found || !pointer)
        return std::nullopt;
    auto* at = static_cast<const BYTE*>(pointer);
    for (const ResourceEntry& entry : found->resources) {
        const BYTE* begin = entry.data.data();
        const BYTE* end = begin + entry.data.size();
        // Pointers into different objects compare only through std::less.
        if (!std::less<const BYTE*>()(at, begin) && std::less<const BYTE*>()(at, end))
            return Bytes(at, static_cast<size_t>(end - at));
    }
    return std::nullopt;
}

} // namespace veltrane::platform
