// Fuzzes the bitmap reader, as a bitmap resource and as an icon image.
#include "resources/dib.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint32_t> aligned((size + 3) / 4 + 1);
    std::memcpy(aligned.data(), data, size);
    veltrane::platform::Bytes dib(reinterpret_cast<const BYTE*>(aligned.data()), size);
    veltrane::platform::decode_bitmap(dib);
    veltrane::platform::decode_icon_image(dib);
    return 0;
}
