// The loaded resource a data pointer points into, for the functions that are
// handed only a pointer (dialog templates) yet must not read past its end.
#pragma once

#include "resources/bytes.h"

#include <optional>

namespace veltrane::platform {

// The bytes from pointer to the end of the resource of module (null: the
// program's) that holds it; none when it points into no resource there.
std::optional<Bytes> resource_bytes_from(HMODULE module, const void* pointer);

} // namespace veltrane::platform
