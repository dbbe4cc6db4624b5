// Builds .res images byte by byte, for tests that need resources the
// program does not carry or bytes that are malformed on purpose.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace veltrane::tests {

class ResBuilder {
public:
    ResBuilder() { add(0, 0, {}); } // the leading empty entry

    // An entry with ordinal type and name.
    ResBuilder& add(uint16_t type, uint16_t name, const std::vector<uint8_t>& data)
    {
        std::vector<uint8_t> ids;
        append_ordinal(ids, type);
        append_ordinal(ids, name);
        return add_raw(ids, data);
    }

    // An entry with an ordinal type and a string name.
    ResBuilder& add(uint16_t type, const std::u16string& name, const std::vector<uint8_t>& data)
    {
        std::vector<uint8_t> ids;
        append_ordinal(ids, type);
        for (char16_t unit : name)
            append_word(ids, unit);
        append_word(ids, 0);
        return add_raw(ids, data);
    }

    std::vector<uint8_t>& bytes() { return bytes_; }

    static void append_word(std::vector<uint8_t>& out, uint16_t value)
    {
        out.push_back(static_cast<uint8_t>(value));
        out.push_back(static_cast<uint8_t>(value >> 8));
    }
    static void append_dword(std::vector<uint8_t>& out, uint32_t value)
    {
        append_word(out, static_cast<uint16_t>(value));
        append_word(out, static_cast<uint16_t>(value >> 16));
    }
    static std::vector<uint8_t> words(const std::vector<uint16_t>& values)
    {
        std::vector<uint8_t> out;
        for (uint16_t value : values)
            append_word(out, value);
        return out;
    }

private:
    static void append_ordinal(std::vector<uint8_t>& out, uint16_t value)
    {
        append_word(out, 0xFFFF);
        append_word(out, value);
    }

    ResBuilder& add_raw(std::vector<uint8_t> ids, const std::vector<uint8_t>& data)
    {
        while (ids.size() % 4)
            ids.push_back(0);
        append_dword(bytes_, static_cast<uint32_t>(data.size()));
        append_dword(bytes_, static_cast<uint32_t>(8 + ids.size() + 16));
        bytes_.insert(bytes_.end(), ids.begin(), ids.end());
        append_dword(bytes_, 0);      // data version
        append_word(bytes_, 0x1030);  // memory flags
        append_word(bytes_, 0x0409);  // language
        append_dword(bytes_, 0);      // version
        append_dword(bytes_, 0);      // characteristics
        bytes_.insert(bytes_.end(), data.begin(), data.end());
        while (bytes_.size() % 4)
            bytes_.push_back(0);
        return *this;
    }

    std::vector<uint8_t> bytes_;
};

} // namespace veltrane::tests
