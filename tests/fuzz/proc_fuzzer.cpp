// Fuzzes the readers of what /proc publishes: a stat line and the target of
// an exe link.
#include "process/proc_reader.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    veltrane::platform::parse_proc_stat(text);
    veltrane::platform::exe_file_name(text);
    return 0;
}
