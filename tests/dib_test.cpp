// Decoding of icon and bitmap DIBs at every bit depth the resources may use,
// and refusal of damaged ones.
#include "resources/dib.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

using namespace veltrane::platform;

namespace {

// Builds tiny DIBs byte by byte in memory and checks what the decoder makes of them, either exact
// pixels or a particular error. make_dib writes header, palette, rows and, for icons, a mask; the
// tests pass its bytes on as they are or overwrite header fields at fixed offsets first. Those
// offsets and the cut-off lengths rely on make_dib's layout, so a change there must be carried
// into the tests. Decoded surfaces are read back through pixel.
constexpr uint32_t kRed = 0xFF0000, kWhite = 0xFFFFFF, kBlue = 0x0000FF, kBlack = 0;

// Writes the low bytes first: put(dib, 40, 4) appends 28 00 00 00 in hex. At most 4 bytes may be
// asked for, since a shift by 32 is undefined.
void put(std::vector<uint8_t>& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A 2x2 image: top row red, white; bottom row blue, black. For icons the AND
// mask marks the bottom-right pixel transparent. Palette order: black, red, white, blue.
std::vector<uint8_t> make_dib(int bits, bool icon, uint8_t alpha = 0)
{
    const uint32_t rows[2][2] = { { kRed, kWhite }, { kBlue, kBlack } };
    // These indices must match the order in which the palette loop below writes its entries.
    auto index_of = [](uint32_t rgb) { return rgb == kBlack ? 0 : rgb == kRed ? 1 : rgb == kWhite ? 2 : 3; };
    std::vector<uint8_t> dib;
    int palette = bits <= 8 ? 1 << bits : 0;
    put(dib, 40, 4);
    put(dib, 2, 4);
    // An icon's height counts the image and its mask together, so two rows are stored as 4.
    put(dib, icon ? 4 : 2, 4);
    put(dib, 1, 2);
    put(dib, bits, 2);
    for (int i = 0; i < 6; ++i)
        put(dib, i == 4 && palette ? (bits == 1 ? 2 : 4) : 0, 4); // compression .. colours used, important
    // One-bit images get black and red alone; above 8 bits palette is 0 and nothing is written.
    for (uint32_t rgb : { kBlack, kRed, kWhite, kBlue }) {
        if (palette >= 4 || (palette == 2 && (rgb == kBlack || rgb == kRed)))
            put(dib, rgb, 4);
    }
    // Rows are padded to whole 32-bit units: two pixels at 4 bits take (8 + 31) / 32 * 4 = 4
    // bytes, at 24 bits (48 + 31) / 32 * 4 = 8.
    size_t stride = ((2 * bits + 31) / 32) * 4;
    for (int y = 1; y >= 0; --y) { // bottom-up
        std::vector<uint8_t> row(stride, 0);
        for (int x = 0; x < 2; ++x) {
            uint32_t rgb = rows[y][x];
            // With two colours only red sets a bit, so white and blue come out as black. The
            // leftmost pixel is the highest bit.
            if (bits == 1 && index_of(rgb) == 1)
                row[0] |= 0x80 >> x;
            else if (bits == 4)
                row[0] |= index_of(rgb) << (x == 0 ? 4 : 0);
            else if (bits == 8)
                row[x] = static_cast<uint8_t>(index_of(rgb));
            else if (bits >= 24) {
                // Stored as blue, green, red, alpha; at 24 bits the loop stops after three bytes
                // and drops the alpha.
                uint32_t value = rgb | (uint32_t { alpha } << 24);
                for (int b = 0; b < bits / 8; ++b)
                    row[x * (bits / 8) + b] = static_cast<uint8_t>(value >> (8 * b));
            }
        }
        dib.insert(dib.end(), row.begin(), row.end());
    }
    if (icon) {
        // The highest bit is x = 0, so 0x40 marks x = 1. Each mask row is padded to 4 bytes.
        put(dib, 0x40, 4); // bottom row stored first: its right pixel transparent
        put(dib, 0x00, 4);
    }
    return dib;
}

uint32_t pixel(const CairoSurface& surface, int x, int y)
{
    // The stride is in bytes, so the row is found before the cast to 32-bit pixels.
    unsigned char* data = cairo_image_surface_get_data(surface.get());
    return reinterpret_cast<uint32_t*>(data + y * cairo_image_surface_get_stride(surface.get()))[x];
}

} // namespace

std::vector<uint8_t> flipped_bitmap()
{
    std::vector<uint8_t> dib = make_dib(8, false);
    int32_t negative = -2;
    // Only the sign changes, not the rows, so the blue row stored first becomes the top one.
    std::memcpy(dib.data() + 8, &negative, 4); // a negative height: rows stored top first
    return dib;
}

// Each image, decoded as what it is, shows these pixels (premultiplied ARGB).
TEST(DibDecoding, ImagesShowTheirColoursMasksAndAlpha)
{
    enum class Kind { Icon, Bitmap };
    struct Pixel {
        int x, y;
        uint32_t argb;
    };
    struct Case {
        const char* what;
        Kind kind;
        std::vector<uint8_t> dib;
        std::vector<Pixel> pixels;
    };
    const std::vector<Pixel> masked_icon {
        { 0, 0, 0xFFFF0000u }, { 1, 0, 0xFFFFFFFFu }, { 0, 1, 0xFF0000FFu }, { 1, 1, 0u }
    };
    // With alpha 0x80, red premultiplies to 255 * 128 / 255 = 0x80, hence 0x80800000, and the
    // masked corner keeps its alpha instead of vanishing. An icon whose alpha is zero throughout
    // falls back to its mask.
    const Case cases[] = {
        { "4-bit icon", Kind::Icon, make_dib(4, true), masked_icon },
        { "8-bit icon", Kind::Icon, make_dib(8, true), masked_icon },
        { "24-bit icon", Kind::Icon, make_dib(24, true), masked_icon },
        { "32-bit icon without alpha", Kind::Icon, make_dib(32, true), masked_icon },
        { "monochrome icon, in its two colours",
          Kind::Icon,
          make_dib(1, true),
          { { 0, 0, 0xFFFF0000u }, { 1, 0, 0xFF000000u } } },
        { "icon with alpha, which wins over its mask",
          Kind::Icon,
          make_dib(32, true, 0x80),
          { { 0, 0, 0x80800000u }, { 1, 1, 0x80000000u } } },
        { "32-bit bitmap, opaque whatever its alpha",
          Kind::Bitmap,
          make_dib(32, false, 0x00),
          { { 0, 0, 0xFFFF0000u }, { 1, 1, 0xFF000000u } } },
        { "top-down bitmap", Kind::Bitmap, flipped_bitmap(), { { 0, 0, 0xFF0000FFu } } },
    };
    for (const Case& c : cases) {
        Result<CairoSurface, DibError> decoded = c.kind == Kind::Icon ? decode_icon_image(c.dib) : decode_bitmap(c.dib);
        ASSERT_TRUE(decoded.has_value()) << c.what;
        for (const Pixel& expected : c.pixels)
            EXPECT_EQ(pixel(*decoded, expected.x, expected.y), expected.argb)
                << c.what << " at (" << expected.x << ", " << expected.y << ")";
    }
}

TEST(DibDecoding, DamagedDibsAreRefused)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> dib;
        DibError expected;
    };
    std::vector<uint8_t> good = make_dib(4, true);
    // Each call patches a fresh copy, so a case has one fault only.
    auto with = [&](size_t offset, uint32_t value, int bytes) {
        std::vector<uint8_t> dib = good;
        std::memcpy(dib.data() + offset, &value, bytes); // little-endian, as the format
        return dib;
    };
    // The good icon has 72 bytes: header 40, palette 16, rows 8, mask 8. The huge height is even,
    // so it cannot be refused merely as odd; 17 colours is one more than 4 bits can index.
    std::vector<Case> cases {
        { "header cut short", std::vector<uint8_t>(good.begin(), good.begin() + 20), DibError::Truncated },
        { "mask cut short", std::vector<uint8_t>(good.begin(), good.end() - 1), DibError::Truncated },
        // Header, four colours, half the rows.
        { "pixels cut short", std::vector<uint8_t>(good.begin(), good.begin() + 40 + 16 + 4), DibError::Truncated },
        { "zero width", with(4, 0, 4), DibError::BadHeader },
        { "huge height", with(8, 0x7FFFFFFE, 4), DibError::BadHeader },
        { "odd icon height", with(8, 3, 4), DibError::BadHeader },
        { "two planes", with(12, 2, 2), DibError::BadHeader },
        { "run-length compressed", with(16, 2, 4), DibError::Unsupported },
        { "16 bits a pixel", with(14, 16, 2), DibError::Unsupported },
        { "more colours than the depth allows", with(32, 17, 4), DibError::BadHeader },
        { "header size past the data", with(0, 4096, 4), DibError::BadHeader },
    };
    for (const Case& c : cases) {
        auto decoded = decode_icon_image(c.dib);
        // Stops the test here, so error() is read only from a failed result.
        ASSERT_FALSE(decoded.has_value()) << c.what << " was accepted";
        EXPECT_EQ(decoded.error(), c.expected) << c.what;
    }
    // A bitmap's negative height means top-down rows; the most negative one
    // has no positive counterpart to stand for.
    std::vector<uint8_t> bitmap = make_dib(24, false);
    int32_t lowest = std::numeric_limits<int32_t>::min();
    std::memcpy(bitmap.data() + 8, &lowest, 4);
    Result<CairoSurface, DibError> decoded = decode_bitmap(bitmap);
    ASSERT_FALSE(decoded.has_value()) << "a height of INT_MIN was accepted";
    EXPECT_EQ(decoded.error(), DibError::BadHeader);
}
