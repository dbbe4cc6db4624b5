// Fuzzes the resource reader: a .res image made into a module, and every
// resource in it loaded the way the program loads its own.
#include "resources/menubar_template.h"
#include "resources/module.h"

#include <windows.h>

#include <cstring>
#include <vector>

using namespace veltrane::platform;

namespace {

// For a string id the result points into the id itself, so the entry must outlive the load call;
// an ordinal travels as the pointer's value.
LPCWSTR name_of(const ResourceId& id) { return id.is_string ? id.name.c_str() : MAKEINTRESOURCEW(id.ordinal); }

void load(HINSTANCE module, const ResourceEntry& entry)
{
    if (entry.type.is_string)
        return;
    LPCWSTR name = name_of(entry.name);
    switch (entry.type.ordinal) {
    case 2:
        DeleteObject(LoadBitmapW(module, name));
        break;
    case 4:
        DestroyMenu(LoadMenuW(module, name));
        break;
    case 6:
        // String resources come in blocks of sixteen: block 2 holds ids (2 - 1) * 16 = 16 to 31.
        // Block 0 is left out because its unsigned subtraction would wrap.
        if (!entry.name.is_string && entry.name.ordinal > 0) {
            WCHAR text[64];
            for (UINT slot = 0; slot < 16; ++slot) {
                UINT id = (entry.name.ordinal - 1u) * 16 + slot;
                LoadStringW(module, id, text, 64);
                // With a size of zero, Win32 stores a pointer to the string in the buffer instead
                // of copying text, a separate path to exercise.
                LoadStringW(module, id, text, 0);
            }
        }
        break;
    case 9:
        DestroyAcceleratorTable(LoadAcceleratorsW(module, name));
        break;
    case 10:
        if (!entry.name.is_string)
            load_menubar_template(module, entry.name.ordinal);
        break;
    case 14:
        DestroyIcon(LoadIconW(module, name));
        break;
    default:
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The program's resources start on a 16-byte boundary; so do these.
    std::vector<uint64_t> aligned((size + 7) / 8 + 1);
    std::memcpy(aligned.data(), data, size);
    // The view covers exactly the input's bytes, not the zeroed padding after them.
    Bytes bytes(reinterpret_cast<const BYTE*>(aligned.data()), size);
    Result<HMODULE, ResError> made = add_module(bytes);
    if (!made)
        return 0;
    HMODULE* module = &*made;
    if (const Module* parsed = find_module(*module)) {
        for (const ResourceEntry& entry : parsed->resources)
            load(reinterpret_cast<HINSTANCE>(*module), entry);
    }
    // Follows the loop, which reads the entries through the registered module. The fuzzer calls
    // this function repeatedly in one process, so modules left registered would pile up.
    remove_module(*module);
    return 0;
}
