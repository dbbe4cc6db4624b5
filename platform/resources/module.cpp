// The module table, the program's module with its embedded resources, and
// resource lookup by type and name.
#include "resources/module.h"

#include "base/handle_table.h"
#include "base/last_error.h"
#include "base/text.h"

#include <filesystem>
#include <system_error>

// Keeps parsed modules in one handle table and a reference for each of their resources in another,
// and answers lookups by type and name or by HRSRC. The program's own module is parsed from the
// embedded bytes on first use, and lookups take it when given a null module. FindResourceW yields
// an HRSRC, which LoadResource and SizeofResource resolve back to the entry. Entries stay owned by
// their module, so pointers to them last only as long as it does.
extern "C" const unsigned char veltrane_resource_data[];
extern "C" const unsigned char veltrane_resource_end[];

namespace veltrane::platform {

namespace {

// An HRSRC stands for one entry of one module.
struct ResourceRef {
    // Compared on lookup, so an HRSRC is refused when presented with a different module.
    HMODULE module;
    size_t index;
};

struct ModuleTables {
    HandleTable<Module> modules { HandleKind::Module };
    HandleTable<ResourceRef> resources { HandleKind::Resource };
};

// Built on first call, so the tables exist even if another file's static initialiser is the first
// to need them.
ModuleTables& tables()
{
    static ModuleTables instance;
    return instance;
}

HMODULE add_parsed_module(std::vector<ResourceEntry> entries)
{
    ModuleTables& t = tables();
    auto module = std::make_unique<Module>();
    Module* raw = module.get();
    raw->resources = std::move(entries);
    // The module is stored before its resources because every ResourceRef carries the module's
    // handle.
    HMODULE handle = to_handle<HMODULE>(t.modules.add(std::move(module)));
    // Handles are added in entry order; FindResourceW relies on handles[i] standing for
    // resources[i].
    for (size_t index = 0; index < raw->resources.size(); ++index)
        raw->handles.push_back(to_handle<HRSRC>(t.resources.add(std::make_unique<ResourceRef>(ResourceRef { handle, index }))));
    return handle;
}

// A name as given to FindResourceW: an ordinal, "#123", or a string matched
// without regard to case, as resource compilers upper-case names.
bool matches(const ResourceId& id, LPCWSTR wanted)
{
    // An ordinal travels in the pointer value itself, so wanted must not be read as text before
    // this test.
    if (IS_INTRESOURCE(wanted))
        return !id.is_string && id.ordinal == static_cast<WORD>(reinterpret_cast<ULONG_PTR>(wanted));
    std::u16string_view text = view_of(wanted);
    if (text.size() > 1 && text[0] == u'#') {
        unsigned value = 0;
        for (char16_t unit : text.substr(1)) {
            // Testing value before each step stops long digit strings from overflowing: it can
            // reach 655359 at most before the next digit is refused. For "#65536" the loop ends
            // normally and the range check after it says no.
            if (unit < u'0' || unit > u'9' || value > 0xFFFF)
                return false;
            value = value * 10 + (unit - u'0');
        }
        return value <= 0xFFFF && !id.is_string && id.ordinal == value;
    }
    return id.is_string && equal_ignoring_case(id.name, text);
}

// Empty when the link cannot be read.
std::u16string program_file_name()
{
    std::error_code error;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::u16string() : from_utf8(path.filename().string());
}

} // namespace

HMODULE program_module()
{
    // The initialiser runs once, so every call returns the same handle.
    static HMODULE handle = [] {
        Bytes bytes(veltrane_resource_data, static_cast<size_t>(veltrane_resource_end - veltrane_resource_data));
        Result<std::vector<ResourceEntry>, ResError> parsed = parse_res_file(bytes);
        // A malformed image leaves the program without resources; each load then fails on its own.
        return add_parsed_module(parsed ? std::move(*parsed) : std::vector<ResourceEntry> {});
    }();
    return handle;
}

const Module* find_module(HMODULE module)
{
    if (!module)
        module = program_module();
    return tables().modules.find(module);
}

Result<HMODULE, ResError> add_module(Bytes res_bytes)
{
    Result<std::vector<ResourceEntry>, ResError> parsed = parse_res_file(res_bytes);
    if (!parsed)
        return Unexpected { parsed.error() };
    return add_parsed_module(std::move(*parsed));
}

// The module's HRSRCs are withdrawn with it, so none is left naming a module that is gone. Its
// entries are destroyed on return, and pointers to them end there.
void remove_module(HMODULE module)
{
    ModuleTables& t = tables();
    std::unique_ptr<Module> removed = t.modules.remove(module);
    if (!removed)
        return;
    for (HRSRC handle : removed->handles)
        t.resources.remove(handle);
}

const ResourceEntry* find_resource_entry(HMODULE module, LPCWSTR type, LPCWSTR name)
{
    const Module* found = find_module(module);
    if (!found)
        return fail<const ResourceEntry*>(ERROR_INVALID_HANDLE, nullptr);
    // Tells the two failures apart: no entry of this type at all, or the type present without the
    // name.
    bool type_seen = false;
    for (const ResourceEntry& entry : found->resources) {
        if (!matches(entry.type, type))
            continue;
        type_seen = true;
        if (matches(entry.name, name))
            return &entry;
    }
    return fail<const ResourceEntry*>(type_seen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND, nullptr);
}

const ResourceEntry* find_resource_entry(HMODULE module, HRSRC resource)
{
    const ResourceRef* ref = tables().resources.find(resource);
    // Sets no last error here or below; LoadResource and SizeofResource report the failure
    // themselves.
    if (!ref || ref->module != (module ? module : program_module()))
        return nullptr;
    const Module* found = tables().modules.find(ref->module);
    return found ? &found->resources[ref->index] : nullptr;
}


} // namespace veltrane::platform

using namespace veltrane::platform;

HMODULE GetModuleHandleW(LPCWSTR moduleName)
{
    if (!moduleName)
        return program_module();
    // The program is the only module; it answers to its file name, with or without ".exe".
    std::u16string own = program_file_name();
    std::u16string_view wanted = view_of(moduleName);
    // The empty check keeps an unreadable program name from matching an empty moduleName.
    if (!own.empty() && (equal_ignoring_case(wanted, own) || equal_ignoring_case(wanted, own + u".exe")))
        return program_module();
    return fail<HMODULE>(ERROR_MOD_NOT_FOUND, nullptr);
}

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type)
{
    const ResourceEntry* entry = find_resource_entry(module, type, name);
    if (!entry)
        return nullptr;
    const Module* found = find_module(module);
    // The entry lies inside the module's own vector, so the pointer difference is its index.
    return found->handles[static_cast<size_t>(entry - found->resources.data())];
}

HGLOBAL LoadResource(HMODULE module, HRSRC resource)
{
    const ResourceEntry* entry = find_resource_entry(module, resource);
    if (!entry)
        return fail<HGLOBAL>(ERROR_INVALID_HANDLE, nullptr);
    // The data is read-only and lives as long as its module, so the loaded
    // handle is simply its address, as on the device.
    return const_cast<BYTE*>(entry->data.data());
}

// LoadResource already returned the data's address, so there is nothing left to convert.
LPVOID LockResource(HGLOBAL data) { return data; }

DWORD SizeofResource(HMODULE module, HRSRC resource)
{
    const ResourceEntry* entry = find_resource_entry(module, resource);
    if (!entry)
        return fail<DWORD>(ERROR_INVALID_HANDLE, 0);
    return static_cast<DWORD>(entry->data.size());
}
