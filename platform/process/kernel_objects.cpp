// The kernel handle table and CloseHandle, which releases any kernel object.
#include "process/kernel_objects.h"

#include "base/handle_table.h"
#include "base/last_error.h"

namespace veltrane::platform {

namespace {

HandleTable<KernelObject>& kernel_objects()
{
    // Built on the first call, so it is ready even for a caller that runs during static
    // initialization.
    static HandleTable<KernelObject> table(HandleKind::Kernel);
    return table;
}

} // namespace

HANDLE add_kernel_object(std::unique_ptr<KernelObject> object)
{
    return to_handle<HANDLE>(kernel_objects().add(std::move(object)));
}

// The table keeps ownership, so the pointer must not be used after the handle is removed or the
// table cleared.
KernelObject* find_kernel_object(HANDLE handle)
{
    return kernel_objects().find(handle);
}

std::unique_ptr<KernelObject> remove_kernel_object(HANDLE handle)
{
    return kernel_objects().remove(handle);
}

void close_all_kernel_objects()
{
    kernel_objects().clear();
}

} // namespace veltrane::platform

using namespace veltrane::platform;

BOOL CloseHandle(HANDLE object)
{
    // The removed object is held only by a temporary, so its destructor runs within this test; a
    // null result means nothing was removed.
    if (!remove_kernel_object(object))
        return fail(ERROR_INVALID_HANDLE, FALSE);
    return TRUE;
}
