// Walks a process snapshot the way the program does and keeps the records.
#pragma once

#include <tlhelp32.h>

#include <optional>
#include <string>
#include <vector>

namespace veltrane::tests {

// Nothing when the snapshot or its first step fails.
inline std::optional<std::vector<PROCESSENTRY32>> walk_processes()
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return std::nullopt;
    std::vector<PROCESSENTRY32> records;
    PROCESSENTRY32 entry {};
    entry.dwSize = sizeof entry;
    bool walked = Process32First(snapshot, &entry);
    for (bool more = walked; more; more = Process32Next(snapshot, &entry))
        records.push_back(entry);
    CloseToolhelp32Snapshot(snapshot);
    if (!walked)
        return std::nullopt;
    return records;
}

inline const PROCESSENTRY32* find_record(const std::vector<PROCESSENTRY32>& records, DWORD pid)
{
    for (const PROCESSENTRY32& record : records) {
        if (record.th32ProcessID == pid)
            return &record;
    }
    return nullptr;
}

inline std::u16string exe_name_of(const PROCESSENTRY32& record)
{
    return std::u16string(record.szExeFile);
}

} // namespace veltrane::tests
