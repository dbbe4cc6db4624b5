// The table of kernel handles: process snapshots and opened processes.
#pragma once

#include <windows.h>

#include <memory>

namespace veltrane::platform {

class KernelObject {
public:
    virtual ~KernelObject() = default;
};

// Null when the table is full.
HANDLE add_kernel_object(std::unique_ptr<KernelObject> object);
KernelObject* find_kernel_object(HANDLE handle);
std::unique_ptr<KernelObject> remove_kernel_object(HANDLE handle);
void close_all_kernel_objects();

template <typename T>
T* find_kernel_object_of(HANDLE handle)
{
    return dynamic_cast<T*>(find_kernel_object(handle));
}

} // namespace veltrane::platform
