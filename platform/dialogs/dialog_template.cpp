// Reading dialog templates: a header, then the items, each on a DWORD
// boundary, every read checked against the end of the bytes.
#include "dialogs/dialog_template.h"

namespace veltrane::platform {

namespace {

// Used both as the mark before an ordinal in a name and as the second word of an extended
// template.
constexpr WORD kOrdinalMarker = 0xFFFF;

// A position in the template that only moves forward over what is there.
class Reader {
public:
    explicit Reader(Bytes bytes) : bytes_(bytes) {}

    // A failed read leaves the offset where it was, so callers may read several fields in a row
    // and check them together afterwards.
    std::optional<WORD> word()
    {
        std::optional<WORD> value = read_word(bytes_, offset_);
        if (value)
            offset_ += 2;
        return value;
    }

    std::optional<DWORD> dword()
    {
        std::optional<DWORD> value = read_dword(bytes_, offset_);
        if (value)
            offset_ += 4;
        return value;
    }

    // Stored as an unsigned word but meant as signed: 0xFFF6 is -10.
    std::optional<short> coordinate()
    {
        std::optional<WORD> value = word();
        if (!value)
            return std::nullopt;
        return static_cast<short>(*value);
    }

    // A NUL-terminated UTF-16 string.
    std::optional<std::u16string> string()
    {
        // The terminator is consumed but not stored, so "OK" takes three words, or 6 bytes.
        // Without a terminator the loop stops at the end of the bytes and the string fails.
        std::u16string text;
        for (;;) {
            std::optional<WORD> unit = word();
            if (!unit)
                return std::nullopt;
            if (*unit == 0)
                return text;
            text.push_back(static_cast<char16_t>(*unit));
        }
    }

    // 0x0000 for none, 0xFFFF and an ordinal, or a string.
    std::optional<TemplateName> name()
    {
        // Looks at the first word without moving past it, because in a string that word is already
        // the first character and string() must read it again.
        std::optional<WORD> first = read_word(bytes_, offset_);
        if (!first)
            return std::nullopt;
        if (*first == 0) {
            offset_ += 2;
            return TemplateName::none();
        }
        // The words 0xFFFF, 0x0080 give ordinal 128 and move 4 bytes on.
        if (*first == kOrdinalMarker) {
            offset_ += 2;
            std::optional<WORD> ordinal = word();
            if (!ordinal)
                return std::nullopt;
            return TemplateName::from_ordinal(*ordinal);
        }
        std::optional<std::u16string> text = string();
        if (!text)
            return std::nullopt;
        return TemplateName::from_string(std::move(*text));
    }

    // Copies the bytes out, so the result does not depend on the template staying in memory. The
    // check comes first, since the iterators below must not pass the end.
    std::optional<std::vector<BYTE>> block(size_t count)
    {
        if (!fits(bytes_, offset_, count))
            return std::nullopt;
        std::vector<BYTE> data(bytes_.begin() + offset_, bytes_.begin() + offset_ + count);
        offset_ += count;
        return data;
    }

    // Counts from the start of the template, not from the memory address: offset 22 moves to 24,
    // and 24 stays. Landing exactly on the end is allowed; the next read then fails.
    bool align()
    {
        size_t aligned = align_dword(offset_);
        if (aligned > bytes_.size())
            return false;
        offset_ = aligned;
        return true;
    }

private:
    Bytes bytes_;
    size_t offset_ = 0;
};

// Place and size in dialog units, in the order the template stores them.
struct Geometry {
    short x, y, cx, cy;
};

// Shared by the dialog's header and its items. Signs are not judged here: a negative place is
// valid, and the callers refuse a negative size.
std::optional<Geometry> read_geometry(Reader& reader)
{
    std::optional<short> x = reader.coordinate();
    std::optional<short> y = reader.coordinate();
    std::optional<short> cx = reader.coordinate();
    std::optional<short> cy = reader.coordinate();
    if (!x || !y || !cx || !cy)
        return std::nullopt;
    return Geometry { *x, *y, *cx, *cy };
}

// Reads one item from wherever the previous one ended; the order of the reads is the format itself
// and cannot be changed.
Result<DialogItemTemplate, TemplateError> read_item(Reader& reader)
{
    DialogItemTemplate item;
    // Names and data of any length come before this point, so the padding must be skipped or all
    // later fields would be read from the wrong place.
    if (!reader.align())
        return Unexpected { TemplateError::Truncated };
    std::optional<DWORD> style = reader.dword();
    std::optional<DWORD> ex_style = reader.dword();
    if (!style || !ex_style)
        return Unexpected { TemplateError::Truncated };
    std::optional<Geometry> geometry = read_geometry(reader);
    std::optional<WORD> id = reader.word();
    if (!geometry || !id)
        return Unexpected { TemplateError::Truncated };
    if (geometry->cx < 0 || geometry->cy < 0)
        return Unexpected { TemplateError::NegativeSize };
    std::optional<TemplateName> window_class = reader.name();
    // Read only when the class was, so a failure is not followed by taking later bytes for the
    // title.
    std::optional<TemplateName> title = window_class ? reader.name() : std::nullopt;
    if (!window_class || !title)
        return Unexpected { TemplateError::Truncated };
    // Unlike the dialog, which falls back to the standard class, a control has no default. This is
    // why item_class_name does not have to deal with a missing name.
    if (window_class->kind == TemplateName::Kind::None)
        return Unexpected { TemplateError::MissingClass };
    // A title of 0x0000 is the empty string, not a missing one.
    if (title->kind == TemplateName::Kind::None)
        title = TemplateName::from_string(u"");
    // Counts the data bytes that follow, without this word itself.
    std::optional<WORD> data_size = reader.word();
    if (!data_size)
        return Unexpected { TemplateError::Truncated };
    if (*data_size) {
        std::optional<std::vector<BYTE>> data = reader.block(*data_size);
        if (!data)
            return Unexpected { TemplateError::Truncated };
        // The size word is put back in front of the data, low byte first, because the control is
        // handed a pointer that starts at it. A size of 0x0104 gives 04 01 and then 260 bytes.
        // With size 0 creation_data stays empty and create_control passes null.
        item.creation_data = { static_cast<BYTE>(*data_size & 0xFF), static_cast<BYTE>(*data_size >> 8) };
        item.creation_data.insert(item.creation_data.end(), data->begin(), data->end());
    }
    item.style = *style;
    item.ex_style = *ex_style;
    item.x = geometry->x;
    item.y = geometry->y;
    item.cx = geometry->cx;
    item.cy = geometry->cy;
    item.id = *id;
    item.window_class = std::move(*window_class);
    item.title = std::move(*title);
    return item;
}

} // namespace

const char* describe(TemplateError error)
{
    switch (error) {
    case TemplateError::Truncated:
        return "the template ends inside a field";
    case TemplateError::ExtendedTemplate:
        return "extended dialog templates are not supported";
    case TemplateError::NegativeSize:
        return "a dialog or control has a negative size";
    case TemplateError::MissingClass:
        return "a control has no class";
    }
    // Reached only by a value outside the enumeration.
    return "malformed dialog template";
}

// In the plain form the first two words are the style, low word first, so a style of 0xFFFF0001 is
// what the extended check below refuses. The result is all or nothing: an error anywhere discards
// what was read.
Result<DialogTemplate, TemplateError> parse_dialog_template(Bytes bytes)
{
    // The extended form starts with version 1 and the signature 0xFFFF.
    if (read_word(bytes, 0) == WORD { 1 } && read_word(bytes, 2) == kOrdinalMarker)
        return Unexpected { TemplateError::ExtendedTemplate };
    Reader reader(bytes);
    DialogTemplate dialog;
    std::optional<DWORD> style = reader.dword();
    std::optional<DWORD> ex_style = reader.dword();
    // The item count sits between the styles and the geometry, which makes the fixed header 4 + 4
    // + 2 + 8 = 18 bytes.
    std::optional<WORD> count = reader.word();
    if (!style || !ex_style || !count)
        return Unexpected { TemplateError::Truncated };
    std::optional<Geometry> geometry = read_geometry(reader);
    if (!geometry)
        return Unexpected { TemplateError::Truncated };
    if (geometry->cx < 0 || geometry->cy < 0)
        return Unexpected { TemplateError::NegativeSize };
    std::optional<TemplateName> menu = reader.name();
    // Each read depends on the one before, so an empty caption stands for a failure in any of the
    // three. A class of 0x0000 is accepted here and becomes the standard dialog class.
    std::optional<TemplateName> window_class = menu ? reader.name() : std::nullopt;
    std::optional<std::u16string> caption = window_class ? reader.string() : std::nullopt;
    if (!caption)
        return Unexpected { TemplateError::Truncated };
    // The point size and face are present only with this style. Reading them without it would
    // swallow the start of the items.
    if (*style & DS_SETFONT) {
        std::optional<WORD> point_size = reader.word();
        std::optional<std::u16string> face = point_size ? reader.string() : std::nullopt;
        if (!face)
            return Unexpected { TemplateError::Truncated };
        dialog.font = DialogFont { *point_size, std::move(*face) };
    }
    dialog.style = *style;
    dialog.ex_style = *ex_style;
    dialog.x = geometry->x;
    dialog.y = geometry->y;
    dialog.cx = geometry->cx;
    dialog.cy = geometry->cy;
    dialog.menu = std::move(*menu);
    dialog.window_class = std::move(*window_class);
    dialog.caption = std::move(*caption);
    // The count alone decides where the template ends, and bytes after the last item are ignored.
    // That lets template_bytes pass an upper bound when the real size is unknown.
    for (WORD index = 0; index < *count; ++index) {
        Result<DialogItemTemplate, TemplateError> item = read_item(reader);
        if (!item)
            return Unexpected { item.error() };
        dialog.items.push_back(std::move(*item));
    }
    return dialog;
}

} // namespace veltrane::platform
