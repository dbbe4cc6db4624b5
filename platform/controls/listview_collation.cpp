// The word-sort comparison of sorted lists, on one ICU collator for the process.
#include "controls/listview_collation.h"

#include <unicode/ucol.h>

#include <memory>

namespace veltrane::platform {

namespace {

struct CollatorDeleter {
    void operator()(UCollator* collator) const { ucol_close(collator); }
};
using Collator = std::unique_ptr<UCollator, CollatorDeleter>;

// Root order, with spaces and punctuation compared rather than skipped and
// lower case before upper case among otherwise equal texts: the order the
// system's own sorted lists show.
Collator make_word_sort_collator()
{
    UErrorCode status = U_ZERO_ERROR;
    Collator collator(ucol_open("", &status));
    if (U_FAILURE(status))
        return nullptr;
    ucol_setAttribute(collator.get(), UCOL_STRENGTH, UCOL_TERTIARY, &status);
    ucol_setAttribute(collator.get(), UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
    ucol_setAttribute(collator.get(), UCOL_CASE_FIRST, UCOL_LOWER_FIRST, &status);
    return collator;
}

UCollator* word_sort_collator()
{
    static Collator collator = make_word_sort_collator();
    return collator.get();
}

uint64_t comparisons = 0;

int code_unit_order(std::u16string_view left, std::u16string_view right)
{
    int order = left.compare(right);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

} // namespace

int compare_row_texts(std::u16string_view left, std::u16string_view right)
{
    ++comparisons;
    UCollator* collator = word_sort_collator();
    // Without ICU data there is still a stable order rather than none.
    if (!collator)
        return code_unit_order(left, right);
    UCollationResult result = ucol_strcoll(collator, left.data(), static_cast<int32_t>(left.size()), right.data(),
                                           static_cast<int32_t>(right.size()));
    return result == UCOL_LESS ? -1 : (result == UCOL_GREATER ? 1 : 0);
}

uint64_t row_text_comparisons() { return comparisons; }

} // namespace veltrane::platform
