// Fuzzes the dialog template reader.
#include "dialogs/dialog_template.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Templates sit DWORD-aligned in a module, as here.
    std::vector<uint32_t> aligned((size + 3) / 4 + 1);
    std::memcpy(aligned.data(), data, size);
    veltrane::platform::parse_dialog_template(veltrane::platform::Bytes(reinterpret_cast<const BYTE*>(aligned.data()), size));
    return 0;
}
