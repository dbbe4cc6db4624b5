// The dialog template reader: the bytes a resource compiler writes for a
// DIALOG statement, turned into a description of the dialog and its items.
#pragma once

#include "base/result.h"
#include "resources/bytes.h"

#include <optional>
#include <string>
#include <vector>

namespace veltrane::platform {

// A menu, class or title field: absent, a 16-bit ordinal, or a string.
struct TemplateName {
    enum class Kind { None, Ordinal, String };
    Kind kind = Kind::None;
    WORD ordinal = 0;
    std::u16string text;

    static TemplateName none() { return {}; }
    static TemplateName from_ordinal(WORD value) { return { Kind::Ordinal, value, {} }; }
    static TemplateName from_string(std::u16string value) { return { Kind::String, 0, std::move(value) }; }
    bool operator==(const TemplateName&) const = default;
};

// The predefined control classes items name by ordinal.
inline constexpr WORD kButtonClassOrdinal = 0x0080;
inline constexpr WORD kEditClassOrdinal = 0x0081;
inline constexpr WORD kStaticClassOrdinal = 0x0082;
inline constexpr WORD kListBoxClassOrdinal = 0x0083;
inline constexpr WORD kScrollBarClassOrdinal = 0x0084;
inline constexpr WORD kComboBoxClassOrdinal = 0x0085;

struct DialogItemTemplate {
    DWORD style = 0;
    DWORD ex_style = 0;
    short x = 0;
    short y = 0;
    short cx = 0;
    short cy = 0;
    WORD id = 0;
    TemplateName window_class;       // never None
    TemplateName title;              // String (maybe empty) or Ordinal
    std::vector<BYTE> creation_data; // with its leading size word, empty when there is none
};

struct DialogFont {
    WORD point_size = 0;
    std::u16string face;
};

struct DialogTemplate {
    DWORD style = 0;
    DWORD ex_style = 0;
    short x = 0;
    short y = 0;
    short cx = 0;
    short cy = 0;
    TemplateName menu;
    TemplateName window_class; // None: the system's dialog class
    std::u16string caption;
    std::optional<DialogFont> font; // only with DS_SETFONT
    std::vector<DialogItemTemplate> items;
};

enum class TemplateError {
    Truncated,        // a field or string runs past the end of the bytes
    ExtendedTemplate, // the DIALOGEX form, which we do not read
    NegativeSize,     // a dialog or item of negative width or height
    MissingClass,     // an item with no class
};

const char* describe(TemplateError error);

// Reads a template from the start of bytes, reading nothing past their end.
// Bytes after the last item (resource padding) are ignored.
Result<DialogTemplate, TemplateError> parse_dialog_template(Bytes bytes);

} // namespace veltrane::platform
