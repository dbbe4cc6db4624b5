// Bounds-checked little-endian reads over resource bytes.
#pragma once

#include <windows.h>

#include <cstring>
#include <optional>
#include <span>

namespace veltrane::platform {

using Bytes = std::span<const BYTE>;

// Subtracts instead of adding, so a huge count cannot wrap round: in 10 bytes, offset 8 takes a
// count of 2 but not 3. The offset test must come first, as it keeps the subtraction from
// wrapping.
inline bool fits(Bytes bytes, size_t offset, size_t count)
{
    return offset <= bytes.size() && count <= bytes.size() - offset;
}

inline std::optional<WORD> read_word(Bytes bytes, size_t offset)
{
    if (!fits(bytes, offset, 2))
        return std::nullopt;
    return static_cast<WORD>(bytes[offset] | (bytes[offset + 1] << 8));
}

inline std::optional<DWORD> read_dword(Bytes bytes, size_t offset)
{
    if (!fits(bytes, offset, 4))
        return std::nullopt;
    // Each byte is widened before its shift, so a top byte of 0x80 or more never reaches an int's
    // sign bit.
    return static_cast<DWORD>(bytes[offset]) | (static_cast<DWORD>(bytes[offset + 1]) << 8)
        | (static_cast<DWORD>(bytes[offset + 2]) << 16) | (static_cast<DWORD>(bytes[offset + 3]) << 24);
}

inline std::optional<LONG> read_long(Bytes bytes, size_t offset)
{
    std::optional<DWORD> value = read_dword(bytes, offset);
    if (!value)
        return std::nullopt;
    return static_cast<LONG>(*value);
}

// Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8.
constexpr size_t align_dword(size_t offset) { return (offset + 3) & ~static_cast<size_t>(3); }

} // namespace veltrane::platform
