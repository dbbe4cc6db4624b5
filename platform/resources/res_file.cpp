// Parser of the compiled resource (.res) format.
#include "resources/res_file.h"

namespace veltrane::platform {

namespace {

// Walks a .res image from entry to entry and turns each into a ResourceEntry whose data is a view
// of the image, not a copy. parse_res_file drives the walk: parse_entry checks the sizes at an
// offset, has read_id take type and name from the header, and returns the entry with the offset of
// the next one. The first error ends the parse, and the entries read so far are dropped.
constexpr size_t kPrefixSize = 8;       // DataSize, HeaderSize
constexpr size_t kFixedTailSize = 16;   // DataVersion, MemoryFlags, LanguageId, Version, Characteristics
// 8 + 4 + 4 + 16 = 32 bytes, the size when type and name are both ordinals.
constexpr size_t kMinHeaderSize = kPrefixSize + 4 + 4 + kFixedTailSize;

// Reads an ordinal (0xFFFF, value) or a NUL-terminated string from the
// header, which ends at limit, and moves offset past it.
std::optional<ResourceId> read_id(Bytes bytes, size_t& offset, size_t limit)
{
    Bytes header = bytes.first(limit);
    std::optional<WORD> first = read_word(header, offset);
    if (!first)
        return std::nullopt;
    if (*first == 0xFFFF) {
        std::optional<WORD> ordinal = read_word(header, offset + 2);
        if (!ordinal)
            return std::nullopt;
        offset += 4;
        return ResourceId::from_ordinal(*ordinal);
    }
    std::u16string name;
    // The terminator is consumed but not stored: "AB" moves offset by 6 bytes. A name that reaches
    // limit without one is refused.
    for (;;) {
        std::optional<WORD> unit = read_word(header, offset);
        if (!unit)
            return std::nullopt;
        offset += 2;
        if (*unit == 0)
            return ResourceId::from_string(std::move(name));
        name.push_back(static_cast<char16_t>(*unit));
    }
}

struct Parsed {
    ResourceEntry entry;
    size_t next = 0;
};

Result<Parsed, ResError> parse_entry(Bytes bytes, size_t offset)
{
    std::optional<DWORD> data_size = read_dword(bytes, offset);
    std::optional<DWORD> header_size = read_dword(bytes, offset + 4);
    if (!data_size || !header_size)
        return Unexpected { ResError::TruncatedHeader };
    if (*header_size < kMinHeaderSize || *header_size % 4 != 0)
        return Unexpected { ResError::BadHeaderSize };
    // Must come before read_id, which cuts the bytes at header_end and needs that to lie inside
    // them.
    if (!fits(bytes, offset, *header_size))
        return Unexpected { ResError::HeaderPastEnd };

    size_t header_end = offset + *header_size;
    size_t cursor = offset + kPrefixSize;
    Parsed parsed;
    std::optional<ResourceId> type = read_id(bytes, cursor, header_end);
    std::optional<ResourceId> name = type ? read_id(bytes, cursor, header_end) : std::nullopt;
    if (!type || !name)
        return Unexpected { ResError::BadName };
    // An ordinal type and the name "AB" end 8 + 4 + 6 = 18 bytes into the entry, so the fixed
    // fields begin at 20. Aligning the absolute offset works because entries start on multiples of
    // 4.
    cursor = align_dword(cursor);
    if (!fits(bytes.first(header_end), cursor, kFixedTailSize))
        return Unexpected { ResError::BadName };
    parsed.entry.type = std::move(*type);
    parsed.entry.name = std::move(*name);
    parsed.entry.memory_flags = *read_word(bytes, cursor + 4);
    parsed.entry.language = *read_word(bytes, cursor + 6);

    if (!fits(bytes, header_end, *data_size))
        return Unexpected { ResError::DataPastEnd };
    parsed.entry.data = bytes.subspan(header_end, *data_size);
    // With a 32-byte header at offset 0 and 5 bytes of data, the next entry starts at 40, not 37;
    // an image that stops at 37 is refused.
    parsed.next = align_dword(header_end + *data_size);
    if (parsed.next > bytes.size())
        return Unexpected { ResError::MisalignedTail };
    return parsed;
}

bool is_empty_entry(const ResourceEntry& entry)
{
    return entry.data.empty() && !entry.type.is_string && entry.type.ordinal == 0 && !entry.name.is_string
        && entry.name.ordinal == 0;
}

} // namespace

const char* describe(ResError error)
{
    switch (error) {
    case ResError::MissingEmptyEntry:
        return "no leading empty entry";
    case ResError::TruncatedHeader:
        return "entry header truncated";
    case ResError::BadHeaderSize:
        return "entry header size invalid";
    case ResError::HeaderPastEnd:
        return "entry header runs past the end";
    case ResError::BadName:
        return "entry type or name runs past its header";
    case ResError::DataPastEnd:
        return "entry data runs past the end";
    case ResError::MisalignedTail:
        return "last entry lacks its DWORD padding";
    }
    return "unknown";
}

Result<std::vector<ResourceEntry>, ResError> parse_res_file(Bytes bytes)
{
    if (bytes.empty())
        return Unexpected { ResError::MissingEmptyEntry };
    std::vector<ResourceEntry> entries;
    size_t offset = 0;
    // The loop ends because each parsed entry moves offset on by at least kMinHeaderSize.
    while (offset < bytes.size()) {
        Result<Parsed, ResError> result = parse_entry(bytes, offset);
        if (!result)
            return Unexpected { result.error() };
        Parsed& parsed = *result;
        // The leading entry is checked and dropped, so an image with nothing else gives an empty
        // list, not an error.
        if (offset == 0) {
            if (!is_empty_entry(parsed.entry))
                return Unexpected { ResError::MissingEmptyEntry };
        } else {
            entries.push_back(std::move(parsed.entry));
        }
        offset = parsed.next;
    }
    return entries;
}

} // namespace veltrane::platform
