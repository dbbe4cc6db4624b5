// The order of the list control's sorted styles: the system's word sort in
// the user's language, from ICU's collation for the locale the environment
// names, with punctuation significant and lower case first.
#pragma once

#include <unicode/coll.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace veltrane::platform {

// The ICU locale of the collation the C library would take: the first of
// LC_ALL, LC_COLLATE and LANG that is set and not empty, its codeset left
// out. Empty, the root collation, for "C", "POSIX" or none.
std::string collation_locale_from_environment();

// A text's place in the order as bytes: two texts compare as their keys do.
using SortKey = std::string;

class RowCollation {
public:
    // The locale's collation; the root collation for a locale ICU has no
    // data for, and for "".
    explicit RowCollation(const std::string& locale);
    static RowCollation for_user_locale() { return RowCollation(collation_locale_from_environment()); }

    SortKey sort_key(std::u16string_view text) const;
    // Negative, zero or positive as left sorts before, with or after right.
    int compare(std::u16string_view left, std::u16string_view right) const;

private:
    std::unique_ptr<icu::Collator> collator_; // null without ICU data: code-unit order
};

// The order of two sort keys, counted, so that tests can see a sorted
// insert stays logarithmic.
int compare_sort_keys(std::string_view left, std::string_view right);
uint64_t row_text_comparisons();

} // namespace veltrane::platform
