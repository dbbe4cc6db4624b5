// The .res parser on hand-made and damaged images: what it accepts, and that
// every damaged image is refused without a read past its end.
#include "resources/res_file.h"
#include "support/res_builder.h"

#include <gtest/gtest.h>

#include <memory>

extern "C" const unsigned char veltrane_resource_data[];
extern "C" const unsigned char veltrane_resource_end[];

using namespace veltrane::platform;
using veltrane::tests::ResBuilder;

namespace {

// A copy in an allocation of exactly its size, so a read past the end is
// caught by AddressSanitizer rather than landing in spare capacity.
struct ExactBytes {
    explicit ExactBytes(const std::vector<uint8_t>& source) : size(source.size()), data(new uint8_t[source.size()])
    {
        std::copy(source.begin(), source.end(), data.get());
    }
    Bytes view() const { return Bytes(data.get(), size); }
    size_t size;
    std::unique_ptr<uint8_t[]> data;
};

void put_dword(std::vector<uint8_t>& bytes, size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

Result<std::vector<ResourceEntry>, ResError> parse(const std::vector<uint8_t>& bytes)
{
    ExactBytes exact(bytes);
    return parse_res_file(exact.view());
}

constexpr size_t kEmptyEntrySize = 32;

} // namespace

TEST(ResFile, ReadsOrdinalAndStringNamesWithTheirData)
{
    ResBuilder res;
    res.add(10, 7, { 1, 2, 3 }).add(4, u"MAINMENU", { 9, 8, 7, 6, 5 });
    ExactBytes exact(res.bytes());
    auto parsed = parse_res_file(exact.view());
    ASSERT_TRUE(parsed.has_value()) << describe(parsed.error());
    const auto& entries = *parsed;
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_FALSE(entries[0].type.is_string);
    EXPECT_EQ(entries[0].type.ordinal, 10);
    EXPECT_EQ(entries[0].name.ordinal, 7);
    EXPECT_EQ(std::vector<uint8_t>(entries[0].data.begin(), entries[0].data.end()), (std::vector<uint8_t> { 1, 2, 3 }));
    EXPECT_EQ(entries[0].language, 0x0409);
    EXPECT_TRUE(entries[1].name.is_string);
    EXPECT_EQ(entries[1].name.name, u"MAINMENU");
    EXPECT_EQ(entries[1].data.size(), 5u);
}

TEST(ResFile, DamagedImagesAreRefusedWithTheirReason)
{
    ResBuilder res;
    res.add(10, 7, { 1, 2, 3 });
    const std::vector<uint8_t> good = res.bytes();
    const size_t second = kEmptyEntrySize; // offset of the entry after the empty one

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        ResError expected;
    };
    std::vector<Case> cases;
    cases.push_back({ "empty file", {}, ResError::MissingEmptyEntry });
    cases.push_back({ "no leading empty entry", std::vector<uint8_t>(good.begin() + second, good.end()), ResError::MissingEmptyEntry });
    {
        std::vector<uint8_t> bytes = good;
        bytes.insert(bytes.end(), { 0, 0, 0, 0, 0x20 });
        cases.push_back({ "header cut after five bytes", bytes, ResError::TruncatedHeader });
    }
    {
        std::vector<uint8_t> bytes = good;
        put_dword(bytes, second + 4, 0x1000);
        cases.push_back({ "header size past the end", bytes, ResError::HeaderPastEnd });
    }
    {
        std::vector<uint8_t> bytes = good;
        put_dword(bytes, second + 4, 12);
        cases.push_back({ "header size too small for its fields", bytes, ResError::BadHeaderSize });
    }
    {
        std::vector<uint8_t> bytes = good;
        put_dword(bytes, second + 4, 34);
        cases.push_back({ "header size not a multiple of four", bytes, ResError::BadHeaderSize });
    }
    {
        std::vector<uint8_t> bytes = good;
        put_dword(bytes, second, 5); // one byte past the padded data
        cases.push_back({ "data size past the end", bytes, ResError::DataPastEnd });
    }
    {
        std::vector<uint8_t> bytes = good;
        put_dword(bytes, second, 0xFFFFFFF0u);
        cases.push_back({ "data size that wraps around", bytes, ResError::DataPastEnd });
    }
    {
        std::vector<uint8_t> bytes = good;
        bytes.pop_back(); // the last entry's DWORD padding
        cases.push_back({ "misaligned tail", bytes, ResError::MisalignedTail });
    }
    {
        // A string name with no NUL inside its header: 'A' units over type, name and the fixed fields.
        std::vector<uint8_t> bytes = good;
        for (size_t i = second + 8; i < second + 32; i += 2) {
            bytes[i] = 'A';
            bytes[i + 1] = 0;
        }
        cases.push_back({ "unterminated name", bytes, ResError::BadName });
    }

    for (const Case& c : cases) {
        auto parsed = parse(c.bytes);
        ASSERT_FALSE(parsed.has_value()) << c.what << " was accepted";
        EXPECT_EQ(parsed.error(), c.expected) << c.what << ": " << describe(parsed.error());
    }
}

// Every prefix of the program's own image either parses to a prefix of its
// entries (when cut at an entry boundary) or is refused.
TEST(ResFile, EveryTruncationOfTheProgramsResourcesIsSafe)
{
    std::vector<uint8_t> full(veltrane_resource_data, veltrane_resource_end);
    auto whole = parse(full);
    ASSERT_TRUE(whole.has_value());
    size_t all = whole->size();
    for (size_t length = 0; length < full.size(); ++length) {
        auto parsed = parse(std::vector<uint8_t>(full.begin(), full.begin() + length));
        if (parsed) {
            EXPECT_LT(parsed->size(), all) << "prefix of " << length << " bytes";
        }
    }
}
