// The order of the list control's sorted styles: the system's word sort,
// taken from ICU's root collation with punctuation significant.
#pragma once

#include <cstdint>
#include <string_view>

namespace veltrane::platform {

// Negative, zero or positive as left sorts before, with or after right.
int compare_row_texts(std::u16string_view left, std::u16string_view right);

// How many comparisons the process has made, so that tests can see a
// sorted insert stays logarithmic.
uint64_t row_text_comparisons();

} // namespace veltrane::platform
