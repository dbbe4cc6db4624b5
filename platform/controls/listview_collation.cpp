// The word-sort comparison of sorted lists, on an ICU collator for the
// user's locale.
#include "controls/listview_collation.h"

#include <unicode/locid.h>

#include <cstdlib>
#include <initializer_list>
#include <vector>

namespace veltrane::platform {

namespace {

// The C library's modifiers that choose a script, as ICU names scripts.
std::string_view script_of_modifier(std::string_view modifier)
{
    if (modifier == "latin")
        return "Latn";
    if (modifier == "cyrillic")
        return "Cyrl";
    return {};
}

// "sv_SE.UTF-8" is ICU's "sv_SE", "sr_RS@latin" its "sr_Latn_RS"; other
// modifiers ("@euro") do not change the order.
std::string icu_locale_of(std::string_view posix)
{
    size_t at = posix.find('@');
    std::string_view modifier = at == std::string_view::npos ? std::string_view() : posix.substr(at + 1);
    std::string_view name = posix.substr(0, std::min(posix.find('.'), at));
    if (name.empty() || name == "C" || name == "POSIX" || posix.find('/') != std::string_view::npos)
        return {};
    std::string_view script = script_of_modifier(modifier);
    if (script.empty())
        return std::string(name);
    size_t territory = name.find('_');
    std::string locale(name.substr(0, territory));
    locale += '_';
    locale += script;
    if (territory != std::string_view::npos)
        locale += name.substr(territory);
    return locale;
}

// Root order where ICU has no rules for the locale, with spaces and
// punctuation compared rather than skipped and lower case before upper case
// among otherwise equal texts: the order the system's own sorted lists show.
std::unique_ptr<icu::Collator> make_word_sort_collator(const std::string& locale)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale(locale.c_str()), status));
    if (U_FAILURE(status) || !collator) {
        status = U_ZERO_ERROR;
        collator.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    }
    if (U_FAILURE(status) || !collator)
        return nullptr;
    collator->setAttribute(UCOL_STRENGTH, UCOL_TERTIARY, status);
    collator->setAttribute(UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, status);
    collator->setAttribute(UCOL_CASE_FIRST, UCOL_LOWER_FIRST, status);
    return U_FAILURE(status) ? nullptr : std::move(collator);
}

// Code units, high byte first, so that the keys sort as the texts do.
SortKey code_unit_key(std::u16string_view text)
{
    SortKey key;
    key.reserve(text.size() * 2);
    for (char16_t unit : text) {
        key += static_cast<char>(unit >> 8);
        key += static_cast<char>(unit & 0xFF);
    }
    return key;
}

uint64_t comparisons = 0;

} // namespace

std::string collation_locale_from_environment()
{
    for (const char* variable : { "LC_ALL", "LC_COLLATE", "LANG" }) {
        const char* value = std::getenv(variable);
        if (value && *value)
            return icu_locale_of(value);
    }
    return {};
}

RowCollation::RowCollation(const std::string& locale) : collator_(make_word_sort_collator(locale)) {}

SortKey RowCollation::sort_key(std::u16string_view text) const
{
    // Without ICU data there is still a stable order rather than none.
    if (!collator_)
        return code_unit_key(text);
    auto length = static_cast<int32_t>(text.size());
    // Most keys fit on the stack, and come out the size they are, so that
    // a short one is kept inside the string.
    uint8_t shown[256];
    int32_t needed = collator_->getSortKey(text.data(), length, shown, sizeof shown);
    if (needed <= 0)
        return {};
    if (needed <= static_cast<int32_t>(sizeof shown))
        return SortKey(reinterpret_cast<const char*>(shown), static_cast<size_t>(needed - 1)); // less the closing zero
    std::vector<uint8_t> longer(static_cast<size_t>(needed));
    collator_->getSortKey(text.data(), length, longer.data(), needed);
    return SortKey(reinterpret_cast<const char*>(longer.data()), static_cast<size_t>(needed - 1));
}

int RowCollation::compare(std::u16string_view left, std::u16string_view right) const
{
    return compare_sort_keys(sort_key(left), sort_key(right));
}

int compare_sort_keys(std::string_view left, std::string_view right)
{
    ++comparisons;
    int order = left.compare(right);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

uint64_t row_text_comparisons() { return comparisons; }

} // namespace veltrane::platform
