// Accelerator tables: LoadAcceleratorsW reads the 8-byte entries of an
// accelerator resource, TranslateAcceleratorW turns matching keys into commands.
#include "resources/module.h"

#include "base/handle_table.h"
#include "base/last_error.h"

#include <windows.h>

using namespace veltrane::platform;

namespace {

// Turns accelerator resources into vectors of ACCEL entries kept in a handle table, then searches
// such a vector for each key message. Every successful load stores a table of its own, which
// DestroyAcceleratorTable removes again. Translation takes the key from the message but the
// modifiers from GetKeyState, and the first matching entry ends the search.
constexpr size_t kEntrySize = 8; // flags, key, command, padding
constexpr WORD kLastEntry = 0x80;

struct AcceleratorTable {
    std::vector<ACCEL> entries;
};

HandleTable<AcceleratorTable>& accelerator_tables()
{
    static HandleTable<AcceleratorTable> table { HandleKind::Accelerator };
    return table;
}

// Stops after the entry that carries kLastEntry, or where fewer than 8 bytes remain: 20 bytes
// without the flag give two entries. The fits check is what allows the reads in the loop to be
// dereferenced untested.
std::vector<ACCEL> read_entries(Bytes data)
{
    std::vector<ACCEL> entries;
    for (size_t offset = 0; fits(data, offset, kEntrySize); offset += kEntrySize) {
        WORD flags = *read_word(data, offset);
        entries.push_back(ACCEL { static_cast<BYTE>(flags & 0x7F), *read_word(data, offset + 2), *read_word(data, offset + 4) });
        if (flags & kLastEntry)
            break;
    }
    return entries;
}

bool key_down(int key) { return GetKeyState(key) < 0; }

// Each modifier must agree both ways: an entry for Ctrl+S does not match while Shift is held too.
bool modifiers_match(BYTE flags)
{
    return ((flags & FCONTROL) != 0) == key_down(VK_CONTROL) && ((flags & FSHIFT) != 0) == key_down(VK_SHIFT)
        && ((flags & FALT) != 0) == key_down(VK_MENU);
}

} // namespace

HACCEL LoadAcceleratorsW(HINSTANCE instance, LPCWSTR tableName)
{
    const ResourceEntry* entry = find_resource_entry(instance, RT_ACCELERATOR, tableName);
    if (!entry)
        return nullptr;
    std::vector<ACCEL> entries = read_entries(entry->data);
    if (entries.empty())
        return fail<HACCEL>(ERROR_INVALID_DATA, nullptr);
    uint32_t handle = accelerator_tables().add(std::make_unique<AcceleratorTable>(AcceleratorTable { std::move(entries) }));
    if (!handle)
        return fail<HACCEL>(ERROR_NOT_ENOUGH_MEMORY, nullptr);
    return to_handle<HACCEL>(handle);
}

BOOL DestroyAcceleratorTable(HACCEL table)
{
    if (!accelerator_tables().remove(table))
        return fail(ERROR_INVALID_HANDLE, FALSE);
    return TRUE;
}

// Only virtual-key entries are matched, on key-down messages; the command
// goes to the window given, which may be a child such as a list.
int TranslateAcceleratorW(HWND window, HACCEL table, LPMSG message)
{
    if (!message)
        return 0;
    const AcceleratorTable* found = accelerator_tables().find(table);
    if (!found)
        return fail(ERROR_INVALID_HANDLE, 0);
    if (!window || (message->message != WM_KEYDOWN && message->message != WM_SYSKEYDOWN))
        return 0;
    for (const ACCEL& entry : found->entries) {
        if (!(entry.fVirt & FVIRTKEY) || entry.key != message->wParam || !modifiers_match(entry.fVirt))
            continue;
        // The 1 in the high word marks the command as an accelerator's. The handler runs inside
        // this call and may destroy the table, so entry must not be used afterwards.
        SendMessageW(window, WM_COMMAND, MAKEWPARAM(entry.cmd, 1), 0);
        return 1;
    }
    return 0;
}
