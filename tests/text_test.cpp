// UTF-16 text at the API surface and its conversions.
#include "base/text.h"

#include <gtest/gtest.h>

using namespace veltrane::platform;

// Pins down how malformed UTF-8 and UTF-16 are replaced in conversion, how a copy is cut to its
// buffer, and how the string routines compare.
TEST(Text, InvalidUtf8BecomesReplacementCharacters)
{
    // The literal is split so that b is not read as another hex digit of \xFF.
    EXPECT_EQ(from_utf8("a\xFF" "b"), u"a\uFFFDb");
    // A sequence cut short gives one U+FFFD for each of its bytes, here two, not one for the
    // whole.
    EXPECT_EQ(from_utf8("\xE2\x82"), u"\uFFFD\uFFFD");
    EXPECT_EQ(from_utf8("\xC0\xAF"), u"\uFFFD\uFFFD");
    EXPECT_EQ(from_utf8("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");
    EXPECT_EQ(from_utf8("caf\xC3\xA9 \xF0\x9F\x98\x80"), u"caf\u00E9 \U0001F600");
}

TEST(Text, LoneSurrogatesBecomeReplacementCharacters)
{
    EXPECT_EQ(to_utf8(std::u16string(1, u'\xD800') + u"x"), "\xEF\xBF\xBDx");
    EXPECT_EQ(to_utf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
}

TEST(Text, CopyToBufferCutsToCapacityAndTerminates)
{
    // Filled with x, so the terminator must come from the call: capacity 4 leaves room for 3 units
    // and the NUL, capacity 1 for the NUL alone.
    WCHAR buffer[4] = { u'x', u'x', u'x', u'x' };
    EXPECT_EQ(copy_to_buffer(u"abcdef", buffer, 4), 3);
    EXPECT_EQ(std::u16string(buffer), u"abc");
    EXPECT_EQ(copy_to_buffer(u"abcdef", buffer, 1), 0);
    EXPECT_EQ(buffer[0], 0);
}

TEST(Text, StringRoutinesCompareCodeUnitsExactly)
{
    EXPECT_EQ(wcscmp(u"Desktop", u"Desktop"), 0);
    EXPECT_NE(wcscmp(u"Desktop", u"desktop"), 0);
    EXPECT_LT(wcscmp(u"a", u"ab"), 0);
    WCHAR copy[8];
    wcscpy(copy, u"abc");
    EXPECT_EQ(wcslen(copy), 3u);
    EXPECT_TRUE(equal_ignoring_case(u"vlt", u"VLT"));
    EXPECT_FALSE(equal_ignoring_case(u"vlt", u"VLTX"));
}
