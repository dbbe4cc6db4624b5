// Character boundaries of cut UTF-8 and COMPOUND_TEXT.
#include "display/x11/x11_title_text.h"

#include <cstddef>
#include <cstdint>

namespace veltrane::platform::x11 {

namespace {

constexpr unsigned char kEscape = 0x1B;
constexpr unsigned char kControlSequence = 0x9B; // CSI, for the direction of the text

// How many bytes the UTF-8 sequence that begins with lead has; a byte that
// begins none counts as one, as the decoder shows it on its own.
size_t utf8_length(unsigned char lead)
{
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    return 1;
}

std::string_view whole_utf8(std::string_view bytes)
{
    // A cut sequence is at most three bytes from the end.
    size_t size = bytes.size();
    for (size_t back = 1; back <= 3 && back <= size; ++back) {
        auto byte = static_cast<unsigned char>(bytes[size - back]);
        if ((byte & 0xC0) == 0x80)
            continue;
        if (utf8_length(byte) > back)
            return bytes.substr(0, size - back);
        break;
    }
    return bytes;
}

// The state of a COMPOUND_TEXT reader: how many bytes a character takes in
// each half of the code table, and whether a UTF-8 segment is open.
struct CompoundState {
    size_t left_width = 1;  // ASCII in GL to begin with
    size_t right_width = 1; // the right half of Latin-1 in GR
    bool utf8 = false;      // between ESC % G and ESC % @
};

// The length of the escape sequence at the start of bytes and what it does
// to the state; 0 when it was cut.
size_t escape_length(std::string_view bytes, CompoundState& state)
{
    size_t at = 1;
    while (at < bytes.size() && static_cast<unsigned char>(bytes[at]) >= 0x20 &&
           static_cast<unsigned char>(bytes[at]) <= 0x2F)
        ++at;
    if (at >= bytes.size())
        return 0;
    std::string_view intermediates = bytes.substr(1, at - 1);
    char final_byte = bytes[at];
    size_t length = at + 1;
    if (intermediates == "%/") {
        // An extended segment: ESC % / F M L, then M and L say how many bytes follow.
        if (bytes.size() < length + 2)
            return 0;
        size_t count = (static_cast<unsigned char>(bytes[length]) & 0x7F) * 128u +
                       (static_cast<unsigned char>(bytes[length + 1]) & 0x7F);
        length += 2 + count;
        return length <= bytes.size() ? length : 0;
    }
    if (intermediates == "%")
        state.utf8 = final_byte == 'G';
    else if (intermediates == "(")
        state.left_width = 1;
    else if (intermediates == ")" || intermediates == "-")
        state.right_width = 1;
    else if (intermediates == "$(" || intermediates == "$")
        state.left_width = 2;
    else if (intermediates == "$)")
        state.right_width = 2;
    return length;
}

// The length of the control sequence (CSI, parameters, final byte) at the
// start of bytes; 0 when it was cut.
size_t control_length(std::string_view bytes)
{
    for (size_t at = 1; at < bytes.size(); ++at) {
        auto byte = static_cast<unsigned char>(bytes[at]);
        if (byte >= 0x40 && byte <= 0x7E)
            return at + 1;
        if (byte < 0x20 || byte > 0x3F)
            return at; // not a control sequence after all: it ends here
    }
    return 0;
}

std::string_view whole_compound_text(std::string_view bytes)
{
    CompoundState state;
    size_t at = 0;
    while (at < bytes.size()) {
        std::string_view rest = bytes.substr(at);
        auto byte = static_cast<unsigned char>(rest[0]);
        size_t length = 1;
        if (byte == kEscape)
            length = escape_length(rest, state);
        else if (state.utf8)
            length = utf8_length(byte);
        else if (byte == kControlSequence)
            length = control_length(rest);
        else if (byte > 0x20 && byte < 0x7F)
            length = state.left_width;
        else if (byte >= 0xA0)
            length = state.right_width;
        if (length == 0 || length > rest.size())
            break;
        at += length;
    }
    return bytes.substr(0, at);
}

} // namespace

std::string_view whole_characters(std::string_view bytes, TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::Utf8:
        return whole_utf8(bytes);
    case TextEncoding::CompoundText:
        return whole_compound_text(bytes);
    case TextEncoding::SingleByte:
        break;
    }
    return bytes;
}

} // namespace veltrane::platform::x11
