// Device-independent bitmaps, as bitmap and icon resources hold them,
// decoded into cairo ARGB32 (premultiplied) surfaces.
#pragma once

#include "base/result.h"
#include "gdi/cairo_handles.h"
#include "resources/bytes.h"

namespace veltrane::platform {

enum class DibError {
    Truncated,   // header, colour table or pixels run past the data
    BadHeader,   // sizes, planes or colour count out of range
    Unsupported, // compression or bit depth we do not decode
    NoMemory,
};

// A bitmap resource: header, colour table, pixels. Every pixel is opaque.
Result<CairoSurface, DibError> decode_bitmap(Bytes dib);

// An icon image: a DIB twice the image's height, the colour pixels followed
// by a one-bit AND mask that marks transparent pixels. A 32-bit image with
// any alpha uses its alpha instead of the mask.
Result<CairoSurface, DibError> decode_icon_image(Bytes dib);

} // namespace veltrane::platform
