// UTF-16 text at the API surface, UTF-8 at the drawing and Linux edges.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace veltrane::platform {

// Invalid sequences in either direction become U+FFFD, so no input can make a
// conversion fail or read past its end.
std::string to_utf8(std::u16string_view text);
std::u16string from_utf8(std::string_view text);

// A NUL-terminated API string as a view; null gives an empty view.
std::u16string_view view_of(LPCWSTR text);

// Copies as much of text as fits with its NUL into a caller's buffer of
// capacity units and returns the number of units copied, without the NUL.
// A capacity of 0 writes nothing.
int copy_to_buffer(std::u16string_view text, LPWSTR buffer, int capacity);

// Case-insensitive comparison of whole strings, as class and title lookups do.
bool equal_ignoring_case(std::u16string_view left, std::u16string_view right);
bool starts_with_ignoring_case(std::u16string_view text, std::u16string_view prefix);

} // namespace veltrane::platform
