// Decoder of uncompressed 1, 4, 8, 24 and 32 bits-per-pixel DIBs.
#include "resources/dib.h"

#include <algorithm>
#include <vector>

namespace veltrane::platform {

namespace {

// Decodes in two steps: read_layout checks the header and works out where the palette and colour
// rows lie, then render walks the rows relying on those checks. Bitmaps and icons share both steps
// and differ in how the header height is counted and where alpha comes from. The icon path must
// check the mask's range itself before rendering with it, because read_layout vouches only for the
// colour rows.
constexpr DWORD kBiRgb = 0;
constexpr LONG kMaxDimension = 4096; // far beyond any icon or toolbar strip; bounds the allocation

struct DibLayout {
    int width = 0;
    int height = 0;        // rows of the colour image
    bool top_down = false;
    int bits = 0;
    std::vector<DWORD> palette; // 0x00RRGGBB
    size_t pixels = 0;          // offset of the colour rows
    // Bytes from one stored row to the next, padding included.
    size_t stride = 0;
};

// Rows are padded to whole 32-bit units: 3 pixels of 24 bits make 72 bits, which round up to 3
// units, or 12 bytes.
size_t row_stride(int width, int bits) { return ((static_cast<size_t>(width) * bits + 31) / 32) * 4; }

// Reads the header and colour table. rows_in_header is 2 for icons, whose
// header height counts the mask rows too.
Result<DibLayout, DibError> read_layout(Bytes dib, int rows_in_header)
{
    std::optional<DWORD> header_size = read_dword(dib, 0);
    // These 40 bytes cover every fixed field read below, which is why those reads are dereferenced
    // without a test.
    if (!header_size || !fits(dib, 0, 40))
        return Unexpected { DibError::Truncated };
    if (*header_size < 40 || !fits(dib, 0, *header_size))
        return Unexpected { DibError::BadHeader };
    LONG width = *read_long(dib, 4);
    LONG height = *read_long(dib, 8);
    WORD planes = *read_word(dib, 12);
    WORD bits = *read_word(dib, 14);
    DWORD compression = *read_dword(dib, 16);
    DWORD colours_used = *read_dword(dib, 32);

    DibLayout layout;
    // Only a bitmap may be top-down. An icon's negative height stays negative and fails the range
    // check below.
    layout.top_down = height < 0 && rows_in_header == 1;
    // Wide enough that the most negative height turns positive too.
    int64_t rows = height < 0 && rows_in_header == 1 ? -int64_t { height } : height;
    // A 32-row icon has 64 in its header, so its limit is 8192 and an odd count is refused. The
    // bounds also keep the size products further down small.
    if (width <= 0 || width > kMaxDimension || rows <= 0 || rows > kMaxDimension * rows_in_header
        || rows % rows_in_header != 0 || planes != 1)
        return Unexpected { DibError::BadHeader };
    if (compression != kBiRgb || (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32))
        return Unexpected { DibError::Unsupported };
    layout.width = width;
    layout.height = static_cast<int>(rows / rows_in_header);
    layout.bits = bits;

    // Up to 8 bits, a count of zero means the full table, 16 colours for 4 bits. At 24 and 32 bits
    // zero means no table; one that is present is not loaded, but its size still moves the start
    // of the pixels.
    size_t table_size = bits <= 8 ? (colours_used ? colours_used : 1u << bits) : colours_used;
    if (bits <= 8 && table_size > (1u << bits))
        return Unexpected { DibError::BadHeader };
    if (table_size > 256)
        return Unexpected { DibError::BadHeader };
    if (!fits(dib, *header_size, table_size * 4))
        return Unexpected { DibError::Truncated };
    for (size_t i = 0; i < table_size && bits <= 8; ++i) {
        size_t at = *header_size + i * 4; // blue, green, red, reserved
        layout.palette.push_back((DWORD { dib[at + 2] } << 16) | (DWORD { dib[at + 1] } << 8) | dib[at]);
    }
    layout.pixels = *header_size + table_size * 4;
    layout.stride = row_stride(layout.width, bits);
    if (!fits(dib, layout.pixels, layout.stride * static_cast<size_t>(layout.height)))
        return Unexpected { DibError::Truncated };
    return layout;
}

// One pixel as 0xAARRGGBB, alpha as stored (meaningful for 32 bits only).
DWORD pixel_at(const DibLayout& layout, const BYTE* row, int x)
{
    // A table may hold fewer colours than the bit depth can index; an index past its end gives
    // opaque black instead of a read outside the palette.
    auto from_palette = [&](unsigned index) -> DWORD {
        return index < layout.palette.size() ? 0xFF000000u | layout.palette[index] : 0xFF000000u;
    };
    switch (layout.bits) {
    case 1:
        // The leftmost pixel sits in the highest bit: x = 10 reads byte 1 shifted right by 5.
        return from_palette((row[x / 8] >> (7 - x % 8)) & 1);
    case 4:
        return from_palette(x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 0x0F);
    case 8:
        return from_palette(row[x]);
    case 24: {
        const BYTE* p = row + x * 3;
        return 0xFF000000u | (DWORD { p[2] } << 16) | (DWORD { p[1] } << 8) | p[0];
    }
    default: {
        const BYTE* p = row + x * 4;
        return (DWORD { p[3] } << 24) | (DWORD { p[2] } << 16) | (DWORD { p[1] } << 8) | p[0];
    }
    }
}

// Cairo's ARGB32 expects colours already scaled by alpha. Adding 127 rounds to the nearest value:
// 200 at alpha 128 gives 25727 / 255, so 100, while alpha 255 leaves a channel unchanged.
uint32_t premultiply(DWORD argb)
{
    uint32_t alpha = argb >> 24;
    auto scale = [alpha](uint32_t channel) { return (channel * alpha + 127) / 255; };
    return (alpha << 24) | (scale((argb >> 16) & 0xFF) << 16) | (scale((argb >> 8) & 0xFF) << 8) | scale(argb & 0xFF);
}

// Opaque forces alpha to 255, Mask makes each pixel either fully clear or fully opaque, and
// Channel keeps the stored alpha byte.
enum class AlphaSource { Opaque, Mask, Channel };

Result<CairoSurface, DibError> render(Bytes dib, const DibLayout& layout, AlphaSource alpha)
{
    CairoSurface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, layout.width, layout.height));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return Unexpected { DibError::NoMemory };
    // Cairo requires a flush before its pixels are written directly and a mark_dirty afterwards;
    // without them it may work from stale contents.
    cairo_surface_flush(surface.get());
    unsigned char* out = cairo_image_surface_get_data(surface.get());
    int out_stride = cairo_image_surface_get_stride(surface.get());
    size_t mask_stride = row_stride(layout.width, 1);
    // The mask follows the last colour row directly and has its own one-bit stride.
    size_t mask_start = layout.pixels + layout.stride * layout.height;

    for (int y = 0; y < layout.height; ++y) {
        // Rows are stored bottom-up unless the height was negative.
        int stored = layout.top_down ? y : layout.height - 1 - y;
        const BYTE* row = dib.data() + layout.pixels + layout.stride * stored;
        const BYTE* mask = dib.data() + mask_start + mask_stride * stored;
        auto* target = reinterpret_cast<uint32_t*>(out + static_cast<size_t>(out_stride) * y);
        for (int x = 0; x < layout.width; ++x) {
            DWORD argb = pixel_at(layout, row, x);
            if (alpha == AlphaSource::Opaque)
                argb |= 0xFF000000u;
            else if (alpha == AlphaSource::Mask)
                argb = (mask[x / 8] >> (7 - x % 8)) & 1 ? 0 : argb | 0xFF000000u;
            target[x] = premultiply(argb);
        }
    }
    cairo_surface_mark_dirty(surface.get());
    return surface;
}

// Reads the fourth byte of each pixel, so it may be called only for 32-bit layouts. An image whose
// alpha bytes are all zero counts as having none; taken literally, it would be drawn wholly
// transparent.
bool has_alpha(Bytes dib, const DibLayout& layout)
{
    for (int y = 0; y < layout.height; ++y) {
        const BYTE* row = dib.data() + layout.pixels + layout.stride * y;
        for (int x = 0; x < layout.width; ++x) {
            if (row[x * 4 + 3] != 0)
                return true;
        }
    }
    return false;
}

} // namespace

Result<CairoSurface, DibError> decode_bitmap(Bytes dib)
{
    Result<DibLayout, DibError> layout = read_layout(dib, 1);
    if (!layout)
        return Unexpected { layout.error() };
    return render(dib, *layout, AlphaSource::Opaque);
}

Result<CairoSurface, DibError> decode_icon_image(Bytes dib)
{
    Result<DibLayout, DibError> read = read_layout(dib, 2);
    if (!read)
        return Unexpected { read.error() };
    const DibLayout& layout = *read;
    if (layout.bits == 32 && has_alpha(dib, layout))
        return render(dib, layout, AlphaSource::Channel);
    // One mask row per image row: a 32 by 32 icon needs 4 bytes for each, 128 in all.
    size_t mask_size = row_stride(layout.width, 1) * static_cast<size_t>(layout.height);
    if (!fits(dib, layout.pixels + layout.stride * layout.height, mask_size))
        return Unexpected { DibError::Truncated };
    return render(dib, layout, AlphaSource::Mask);
}

} // namespace veltrane::platform
