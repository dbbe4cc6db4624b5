// Modules and the resources they carry: the program's own module, built from
// the resource bytes linked into it, and any module made from other bytes.
#pragma once

#include "resources/res_file.h"

#include <windows.h>

namespace veltrane::platform {

struct Module {
    std::vector<ResourceEntry> resources;
    std::vector<HRSRC> handles; // one for each entry, in the same order
};

// The program's module; its handle is what GetModuleHandleW(nullptr) gives.
HMODULE program_module();

// The module behind a handle, where null means the program's own.
const Module* find_module(HMODULE module);

// Makes a module of a .res image (which must outlive it), or gives the reason
// it is malformed.
Result<HMODULE, ResError> add_module(Bytes res_bytes);
void remove_module(HMODULE module);

// The entry of type and name (ordinals, strings or "#123"), first language
// found. Sets the last error when there is none.
const ResourceEntry* find_resource_entry(HMODULE module, LPCWSTR type, LPCWSTR name);

// The entry an HRSRC of module stands for, or null.
const ResourceEntry* find_resource_entry(HMODULE module, HRSRC resource);

} // namespace veltrane::platform
