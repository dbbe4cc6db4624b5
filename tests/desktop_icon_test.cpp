// The desktop's icons, drawn from the scalable source at install sizes, show
// the same picture as the program's own 16-colour icon.
#include "gdi/cairo_handles.h"
#include "resources/dib.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace veltrane::platform;

namespace {

std::vector<BYTE> read_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// The image of the given size from an .ico file: a directory of 16-byte
// entries (width, height, ..., size at 8, offset at 12) after a 6-byte header.
CairoSurface icon_of_size(Bytes ico, int size)
{
    std::optional<WORD> count = read_word(ico, 4);
    for (WORD i = 0; count && i < *count; ++i) {
        size_t entry = 6 + 16 * size_t(i);
        std::optional<DWORD> length = read_dword(ico, entry + 8);
        std::optional<DWORD> offset = read_dword(ico, entry + 12);
        if (!length || !offset || !fits(ico, *offset, *length) || !fits(ico, entry, 2) || ico[entry] != size)
            continue;
        Result<CairoSurface, DibError> decoded = decode_icon_image(ico.subspan(*offset, *length));
        if (decoded)
            return std::move(*decoded);
    }
    return nullptr;
}

// 0 for a transparent pixel, else opaque colour as 0xFFRRGGBB.
uint32_t pixel_at(cairo_surface_t* surface, int x, int y)
{
    const unsigned char* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
    uint32_t argb = reinterpret_cast<const uint32_t*>(row)[x];
    return (argb >> 24) < 128 ? 0 : (argb | 0xFF000000u);
}

TEST(DesktopIcon, InstalledIconsShowTheProgramIcon)
{
    std::vector<BYTE> ico = read_bytes(VELTRANE_SOURCE_DIR "/resources/veltrane.ico");
    ASSERT_FALSE(ico.empty());
    // At 16 pixels the grid is one pixel a unit: the same pixels exactly. At
    // 32 the 16-colour icon keeps a one-pixel frame where the drawing's
    // frame is a unit wide, so only the frame may differ.
    struct Case {
        int size;
        double least_matching;
    };
    for (Case scenario : { Case { 16, 1.0 }, Case { 32, 0.9 } }) {
        SCOPED_TRACE("size " + std::to_string(scenario.size));
        CairoSurface program = icon_of_size(ico, scenario.size);
        ASSERT_TRUE(program) << "the program icon has no image of this size";
        std::string png = VELTRANE_ICON_DIR "/" + std::to_string(scenario.size) + "x" + std::to_string(scenario.size) + "/veltrane.png";
        CairoSurface desktop(cairo_image_surface_create_from_png(png.c_str()));
        ASSERT_EQ(cairo_surface_status(desktop.get()), CAIRO_STATUS_SUCCESS) << png;
        ASSERT_EQ(cairo_image_surface_get_width(desktop.get()), scenario.size);
        ASSERT_EQ(cairo_image_surface_get_height(desktop.get()), scenario.size);
        CairoSurface converted(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, scenario.size, scenario.size));
        CairoContext paint(cairo_create(converted.get()));
        cairo_set_source_surface(paint.get(), desktop.get(), 0, 0);
        cairo_paint(paint.get());
        cairo_surface_flush(converted.get());
        cairo_surface_flush(program.get());
        int matching = 0;
        for (int y = 0; y < scenario.size; ++y)
            for (int x = 0; x < scenario.size; ++x)
                matching += pixel_at(program.get(), x, y) == pixel_at(converted.get(), x, y);
        EXPECT_GE(matching, scenario.least_matching * scenario.size * scenario.size);
    }
}

} // namespace
