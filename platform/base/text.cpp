// UTF-16 / UTF-8 conversion and the string routines of the API.
#include "base/text.h"

#include <unicode/uchar.h>

#include <algorithm>

namespace veltrane::platform {

namespace {

// Converts between UTF-16 and UTF-8 and supplies the bounded copy, the caseless comparisons and
// the wide-string functions. Each converter walks its input once, decodes one code point at a time
// and hands it to the append helper of the other encoding. Validity is decided in the converters;
// the helpers encode whatever code they are given. Nothing is kept between calls.
constexpr char32_t kReplacement = 0xFFFD;

void append_utf8(std::string& out, char32_t code)
{
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

void append_utf16(std::u16string& out, char32_t code)
{
    if (code < 0x10000) {
        out.push_back(static_cast<char16_t>(code));
    } else {
        // The 20 bits left after the subtraction are split ten and ten: U+1F600 leaves 0xF600,
        // which gives 0xD83D and then 0xDE00.
        code -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    }
}

// Length of the UTF-8 sequence led by byte, 0 for a byte that cannot lead one.
size_t sequence_length(unsigned char byte)
{
    if (byte < 0x80)
        return 1;
    // 0xC0 and 0xC1 could only begin overlong two-byte forms, so they are refused here; from_utf8
    // therefore tests for overlong forms at lengths 3 and 4 only.
    if (byte >= 0xC2 && byte <= 0xDF)
        return 2;
    if (byte >= 0xE0 && byte <= 0xEF)
        return 3;
    if (byte >= 0xF0 && byte <= 0xF4)
        return 4;
    return 0;
}

} // namespace

std::string to_utf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t unit = text[i];
        // The bounds test must come before text[i + 1] is read. A high surrogate without a low one
        // after it falls to the next branch and becomes one U+FFFD.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            append_utf8(out, kReplacement);
        } else {
            append_utf8(out, unit);
        }
    }
    return out;
}

std::u16string from_utf8(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        auto lead = static_cast<unsigned char>(text[i]);
        size_t length = sequence_length(lead);
        if (length == 0 || i + length > text.size()) {
            append_utf16(out, kReplacement);
            ++i;
            continue;
        }
        // The mask keeps the lead's payload bits, 0x0F for length 3. E2 82 AC starts as 2, becomes
        // 0x82 and ends as 0x20AC.
        char32_t code = length == 1 ? lead : lead & (0xFF >> (length + 1));
        bool valid = true;
        for (size_t k = 1; k < length; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            code = (code << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not characters.
        bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
        if (!valid || overlong || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
            append_utf16(out, kReplacement);
            // Only the lead is skipped, so the bytes after it are examined afresh: E2 41 42 gives
            // U+FFFD, then A and B.
            ++i;
            continue;
        }
        append_utf16(out, code);
        i += length;
    }
    return out;
}

std::u16string_view view_of(LPCWSTR text)
{
    if (!text)
        return {};
    return std::u16string_view(text);
}

int copy_to_buffer(std::u16string_view text, LPWSTR buffer, int capacity)
{
    if (!buffer || capacity <= 0)
        return 0;
    // One unit is held back for the NUL: "hello" with a capacity of 4 copies three units and
    // returns 3.
    size_t count = std::min(text.size(), static_cast<size_t>(capacity - 1));
    std::copy_n(text.data(), count, buffer);
    buffer[count] = 0;
    return static_cast<int>(count);
}

bool equal_ignoring_case(std::u16string_view left, std::u16string_view right)
{
    if (left.size() != right.size())
        return false;
    for (size_t i = 0; i < left.size(); ++i) {
        // Folding maps one unit to one unit, which is why texts of different sizes can be refused
        // before the loop.
        if (u_foldCase(left[i], U_FOLD_CASE_DEFAULT) != u_foldCase(right[i], U_FOLD_CASE_DEFAULT))
            return false;
    }
    return true;
}

bool starts_with_ignoring_case(std::u16string_view text, std::u16string_view prefix)
{
    return text.size() >= prefix.size() && equal_ignoring_case(text.substr(0, prefix.size()), prefix);
}

} // namespace veltrane::platform

int wcscmp(const WCHAR* left, const WCHAR* right)
{
    // Testing left alone for the NUL is enough: if right ends first, its NUL differs from left's
    // unit and stops the loop.
    while (*left && *left == *right) {
        ++left;
        ++right;
    }
    return static_cast<int>(*left) - static_cast<int>(*right);
}

WCHAR* wcscpy(WCHAR* destination, const WCHAR* source)
{
    WCHAR* out = destination;
    while ((*out++ = *source++) != 0) {
    }
    return destination;
}

WCHAR* wcsncpy(WCHAR* destination, const WCHAR* source, size_t count)
{
    size_t i = 0;
    for (; i < count && source[i]; ++i)
        destination[i] = source[i];
    // The rest of the buffer is filled with zeros, but a source of count or more units leaves no
    // room, and the result then has no NUL.
    for (; i < count; ++i)
        destination[i] = 0;
    return destination;
}

size_t wcslen(const WCHAR* text)
{
    size_t length = 0;
    while (text[length])
        ++length;
    return length;
}
