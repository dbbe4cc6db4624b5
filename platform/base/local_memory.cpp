// Local memory blocks. A block remembers its size so that growing it can
// zero the new part when asked.
#include "base/last_error.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>

namespace {

struct BlockHeader {
    size_t size;
    size_t padding; // keeps the caller's data 16-byte aligned
};

BlockHeader* header_of(HLOCAL memory) { return static_cast<BlockHeader*>(memory) - 1; }

} // namespace

HLOCAL LocalAlloc(UINT flags, size_t bytes)
{
    auto* header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + bytes));
    if (!header)
        return veltrane::platform::fail<HLOCAL>(ERROR_NOT_ENOUGH_MEMORY, nullptr);
    header->size = bytes;
    if (flags & LMEM_ZEROINIT)
        std::memset(header + 1, 0, bytes);
    return header + 1;
}

HLOCAL LocalReAlloc(HLOCAL memory, size_t bytes, UINT flags)
{
    if (!memory)
        return veltrane::platform::fail<HLOCAL>(ERROR_INVALID_HANDLE, nullptr);
    BlockHeader* old = header_of(memory);
    size_t before = old->size;
    // Every block here is fixed: as on the system, it may change address
    // only when the caller allows it to move, so a growth that would move
    // it fails instead. Shrinking keeps it where it is.
    if (!(flags & LMEM_MOVEABLE)) {
        if (bytes > before)
            return veltrane::platform::fail<HLOCAL>(ERROR_NOT_ENOUGH_MEMORY, nullptr);
        old->size = bytes;
        return memory;
    }
    auto* header = static_cast<BlockHeader*>(std::realloc(old, sizeof(BlockHeader) + bytes));
    if (!header)
        return veltrane::platform::fail<HLOCAL>(ERROR_NOT_ENOUGH_MEMORY, nullptr);
    header->size = bytes;
    if ((flags & LMEM_ZEROINIT) && bytes > before)
        std::memset(reinterpret_cast<char*>(header + 1) + before, 0, bytes - before);
    return header + 1;
}

HLOCAL LocalFree(HLOCAL memory)
{
    if (memory)
        std::free(header_of(memory));
    return nullptr;
}
