// The dialog template reader on its own: the About dialog as the resource
// compiler wrote it, hand-made templates with every kind of field, and
// truncated or malformed templates, which it refuses without reading past
// their end.
#include "resource.h"

#include "dialogs/dialog_template.h"
#include "support/dialog_template_builder.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>

using namespace veltrane::platform;
using veltrane::tests::TemplateBuilder;

namespace {

std::vector<BYTE> about_template_bytes()
{
    HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(IDD_ABOUT), RT_DIALOG);
    if (!found)
        return {};
    auto* data = static_cast<const BYTE*>(LockResource(LoadResource(nullptr, found)));
    return std::vector<BYTE>(data, data + SizeofResource(nullptr, found));
}

// Parses a copy in a heap block of exactly its size, so that a read past the
// end is a read past the block (which the address sanitizer reports).
Result<DialogTemplate, TemplateError> parse_exact(const std::vector<BYTE>& bytes, size_t length)
{
    auto block = std::make_unique<BYTE[]>(length ? length : 1);
    std::copy_n(bytes.begin(), length, block.get());
    return parse_dialog_template(Bytes(block.get(), length));
}

DialogTemplate parsed(const std::vector<BYTE>& bytes)
{
    auto result = parse_exact(bytes, bytes.size());
    if (!result) {
        ADD_FAILURE() << describe(result.error());
        return {};
    }
    return *result;
}

// A template with a string menu, a string class, a font, and items whose
// class and title are strings or ordinals, one with creation data: every
// shape a field can take, with an odd-length string before each alignment.
std::vector<BYTE> every_field_template()
{
    TemplateBuilder builder;
    builder.header(WS_POPUP | WS_CAPTION | DS_SETFONT, 0x11, 3, -5, 7, 200, 100)
        .string(u"MENU1")
        .string(u"MyDialogClass")
        .string(u"Odd")
        .font(9, u"Face");
    builder.item(WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON, 0x22, 1, 2, 3, 4, IDOK).ordinal(kButtonClassOrdinal).string(u"OK").no_data();
    builder.item(WS_CHILD, 0, 5, 6, 7, 8, 42).string(u"Custom").ordinal(7).data({ 0xAA, 0xBB, 0xCC });
    builder.item(WS_CHILD | SS_CENTER, 0, 9, 10, 11, 12, 0xFFFF).ordinal(kStaticClassOrdinal).none().no_data();
    return builder.bytes();
}

} // namespace

TEST(DialogTemplateReader, ReadsEveryFieldOfTheAboutDialog)
{
    std::vector<BYTE> bytes = about_template_bytes();
    ASSERT_FALSE(bytes.empty());
    DialogTemplate about = parsed(bytes);
    EXPECT_EQ(about.style, 0x80C00040u);
    EXPECT_EQ(about.ex_style, 0x80000000u);
    EXPECT_EQ(about.x, 0);
    EXPECT_EQ(about.y, 0);
    EXPECT_EQ(about.cx, 140);
    EXPECT_EQ(about.cy, 57);
    EXPECT_EQ(about.menu, TemplateName::none());
    EXPECT_EQ(about.window_class, TemplateName::none());
    EXPECT_EQ(about.caption, u"About vlt");
    ASSERT_TRUE(about.font.has_value());
    EXPECT_EQ(about.font->point_size, 8);
    EXPECT_EQ(about.font->face, u"System");

    struct Expected {
        DWORD style;
        short x, y, cx, cy;
        TemplateName title;
    };
    const Expected expected[] = {
        { 0x50000003, 11, 17, 20, 20, TemplateName::from_ordinal(IDI_MAIN) },
        { 0x50020080, 40, 10, 70, 8, TemplateName::from_string(u"vlt Version 1.1") },
        { 0x50020000, 40, 25, 70, 8, TemplateName::from_string(u"") },
    };
    ASSERT_EQ(about.items.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE("item " + std::to_string(i + 1));
        const DialogItemTemplate& item = about.items[i];
        EXPECT_EQ(item.style, expected[i].style);
        EXPECT_EQ(item.ex_style, 0u);
        EXPECT_EQ(item.x, expected[i].x);
        EXPECT_EQ(item.y, expected[i].y);
        EXPECT_EQ(item.cx, expected[i].cx);
        EXPECT_EQ(item.cy, expected[i].cy);
        EXPECT_EQ(item.id, 0xFFFF);
        EXPECT_EQ(item.window_class, TemplateName::from_ordinal(kStaticClassOrdinal));
        EXPECT_TRUE(item.creation_data.empty());
        if (i < 2) {
            EXPECT_EQ(item.title, expected[i].title);
        }
    }
    // The notice line is the maker's own text; it is there and is text.
    EXPECT_EQ(about.items[2].title.kind, TemplateName::Kind::String);
    EXPECT_FALSE(about.items[2].title.text.empty());
}

TEST(DialogTemplateReader, ReadsStringNamesOrdinalsFontAndCreationData)
{
    DialogTemplate dialog = parsed(every_field_template());
    EXPECT_EQ(dialog.style, static_cast<DWORD>(WS_POPUP | WS_CAPTION | DS_SETFONT));
    EXPECT_EQ(dialog.ex_style, 0x11u);
    EXPECT_EQ(dialog.x, -5);
    EXPECT_EQ(dialog.y, 7);
    EXPECT_EQ(dialog.menu, TemplateName::from_string(u"MENU1"));
    EXPECT_EQ(dialog.window_class, TemplateName::from_string(u"MyDialogClass"));
    EXPECT_EQ(dialog.caption, u"Odd");
    ASSERT_TRUE(dialog.font.has_value());
    EXPECT_EQ(dialog.font->point_size, 9);
    EXPECT_EQ(dialog.font->face, u"Face");
    ASSERT_EQ(dialog.items.size(), 3u);

    const DialogItemTemplate& button = dialog.items[0];
    EXPECT_EQ(button.ex_style, 0x22u);
    EXPECT_EQ(button.id, IDOK);
    EXPECT_EQ(button.window_class, TemplateName::from_ordinal(kButtonClassOrdinal));
    EXPECT_EQ(button.title, TemplateName::from_string(u"OK"));

    const DialogItemTemplate& custom = dialog.items[1];
    EXPECT_EQ(custom.x, 5);
    EXPECT_EQ(custom.cy, 8);
    EXPECT_EQ(custom.id, 42);
    EXPECT_EQ(custom.window_class, TemplateName::from_string(u"Custom"));
    EXPECT_EQ(custom.title, TemplateName::from_ordinal(7));
    // Creation data reaches the control with its size word first.
    EXPECT_EQ(custom.creation_data, (std::vector<BYTE> { 3, 0, 0xAA, 0xBB, 0xCC }));

    const DialogItemTemplate& text = dialog.items[2];
    EXPECT_EQ(text.id, 0xFFFF);
    EXPECT_EQ(text.title, TemplateName::from_string(u""));
}

TEST(DialogTemplateReader, MenuAndClassOrdinalsAndNoFontWithoutSetFont)
{
    TemplateBuilder builder;
    builder.header(WS_POPUP, 0, 0, 0, 0, 50, 40).ordinal(102).ordinal(0x8002).string(u"");
    // Bytes that would read as a font if DS_SETFONT were set are padding here.
    builder.word(8).string(u"Ignored");
    DialogTemplate dialog = parsed(builder.bytes());
    EXPECT_EQ(dialog.menu, TemplateName::from_ordinal(102));
    EXPECT_EQ(dialog.window_class, TemplateName::from_ordinal(0x8002));
    EXPECT_EQ(dialog.caption, u"");
    EXPECT_FALSE(dialog.font.has_value());
    EXPECT_TRUE(dialog.items.empty());
}

TEST(DialogTemplateReader, RefusesATemplateCutAtAnyByte)
{
    const std::vector<std::pair<const char*, std::vector<BYTE>>> templates = {
        { "About dialog", about_template_bytes() },
        { "every field", every_field_template() },
    };
    for (const auto& [name, bytes] : templates) {
        ASSERT_FALSE(bytes.empty()) << name;
        ASSERT_TRUE(parse_exact(bytes, bytes.size()).has_value()) << name;
        for (size_t length = 0; length < bytes.size(); ++length) {
            auto result = parse_exact(bytes, length);
            ASSERT_FALSE(result.has_value()) << name << " cut at " << length;
            EXPECT_EQ(result.error(), TemplateError::Truncated) << name << " cut at " << length;
        }
    }
}

TEST(DialogTemplateReader, RefusesMalformedTemplates)
{
    auto item_with = [](short cx, bool withClass) {
        TemplateBuilder builder;
        builder.header(WS_POPUP, 0, 1, 0, 0, 50, 40).none().none().string(u"x");
        builder.item(WS_CHILD, 0, 0, 0, cx, 10, 1);
        if (withClass)
            builder.ordinal(kStaticClassOrdinal);
        else
            builder.none();
        builder.string(u"t").no_data();
        return builder.bytes();
    };
    // A caption with no end, in bytes that run on to the end without a NUL.
    TemplateBuilder unterminated;
    unterminated.header(WS_POPUP, 0, 0, 0, 0, 50, 40).none().none().word(u'a').word(u'b');
    // More items promised than there are.
    TemplateBuilder missingItems;
    missingItems.header(WS_POPUP, 0, 5, 0, 0, 50, 40).none().none().string(u"x");
    // An item count that would run for ever over a long stretch of zeros.
    TemplateBuilder hugeCount;
    hugeCount.header(WS_POPUP, 0, 0xFFFF, 0, 0, 50, 40).none().none().string(u"x");
    for (int i = 0; i < 64; ++i)
        hugeCount.dword(0);
    TemplateBuilder negative;
    negative.header(WS_POPUP, 0, 0, 0, 0, -50, 40).none().none().string(u"x");
    TemplateBuilder extended;
    extended.word(1).word(0xFFFF).dword(0).dword(0).dword(WS_POPUP).word(0).word(0).word(0).word(10).word(10);

    const struct {
        const char* name;
        std::vector<BYTE> bytes;
        TemplateError error;
    } cases[] = {
        { "unterminated caption", unterminated.bytes(), TemplateError::Truncated },
        { "missing items", missingItems.bytes(), TemplateError::Truncated },
        { "huge item count", hugeCount.bytes(), TemplateError::MissingClass },
        { "negative dialog width", negative.bytes(), TemplateError::NegativeSize },
        { "negative item width", item_with(-1, true), TemplateError::NegativeSize },
        { "item without class", item_with(10, false), TemplateError::MissingClass },
        { "extended template", extended.bytes(), TemplateError::ExtendedTemplate },
        { "nothing at all", {}, TemplateError::Truncated },
    };
    for (const auto& c : cases) {
        auto result = parse_exact(c.bytes, c.bytes.size());
        ASSERT_FALSE(result.has_value()) << c.name;
        EXPECT_EQ(result.error(), c.error) << c.name;
    }
}
