// Where a text property that the server cut short may end: the server gives
// as many bytes as were asked, wherever a character or an escape sequence
// happens to stand.
#pragma once

#include <string_view>

namespace veltrane::platform::x11 {

enum class TextEncoding {
    SingleByte,   // STRING (Latin-1) and anything read byte by byte
    Utf8,         // UTF8_STRING
    CompoundText, // COMPOUND_TEXT (ISO 2022, as the ICCCM has it)
};

// The longest start of a cut text that ends after a whole character: a
// character, escape sequence or extended segment the cut went through is
// left out, so the rest converts as its program meant it.
std::string_view whole_characters(std::string_view bytes, TextEncoding encoding);

} // namespace veltrane::platform::x11
