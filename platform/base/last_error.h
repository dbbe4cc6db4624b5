// The calling thread's last error, set by exported functions when they fail.
#pragma once

#include <windows.h>

namespace veltrane::platform {

// Sets the last error and returns the given failure value, so an exported
// function can fail in one line: `return fail(ERROR_INVALID_WINDOW_HANDLE, 0);`
template <typename T>
T fail(DWORD error, T result)
{
    SetLastError(error);
    return result;
}

} // namespace veltrane::platform
