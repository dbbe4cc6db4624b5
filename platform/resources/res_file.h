// The compiled resource (.res) format: a sequence of entries, each a header
// naming its type and name, then its data, every entry DWORD-aligned.
#pragma once

#include "base/result.h"
#include "resources/bytes.h"

#include <string>
#include <vector>

namespace veltrane::platform {

// A resource type or name: a 16-bit ordinal or a string.
struct ResourceId {
    bool is_string = false;
    WORD ordinal = 0;
    std::u16string name;

    static ResourceId from_ordinal(WORD value) { return { false, value, {} }; }
    static ResourceId from_string(std::u16string value) { return { true, 0, std::move(value) }; }
};

struct ResourceEntry {
    ResourceId type;
    ResourceId name;
    WORD memory_flags = 0;
    WORD language = 0;
    Bytes data; // points into the parsed bytes
};

enum class ResError {
    MissingEmptyEntry, // a 32-bit .res starts with an empty entry
    TruncatedHeader,
    BadHeaderSize,
    HeaderPastEnd,
    BadName,
    DataPastEnd,
    MisalignedTail,
};

const char* describe(ResError error);

// Parses every entry after the leading empty one. The entries' data views
// point into bytes, which must outlive them. Nothing past bytes' end is read.
Result<std::vector<ResourceEntry>, ResError> parse_res_file(Bytes bytes);

} // namespace veltrane::platform
