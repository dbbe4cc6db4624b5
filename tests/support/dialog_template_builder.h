// Builds dialog templates byte by byte, in the classic form a resource
// compiler writes, for tests of the template reader and of dialogs.
#pragma once

#include "support/res_builder.h"

#include <windows.h>

#include <string>
#include <vector>

namespace veltrane::tests {

class TemplateBuilder {
public:
    // The header up to the caption; the menu and class fields follow with
    // none() / ordinal() / string(), then caption(), then font() with DS_SETFONT.
    TemplateBuilder& header(DWORD style, DWORD exStyle, WORD count, short x, short y, short cx, short cy)
    {
        dword(style).dword(exStyle).word(count);
        return word(x).word(y).word(cx).word(cy);
    }

    // One item's fixed part, DWORD-aligned; class and title follow, then data().
    TemplateBuilder& item(DWORD style, DWORD exStyle, short x, short y, short cx, short cy, WORD id)
    {
        align();
        dword(style).dword(exStyle);
        return word(x).word(y).word(cx).word(cy).word(id);
    }

    TemplateBuilder& none() { return word(0); }
    TemplateBuilder& ordinal(WORD value) { return word(0xFFFF).word(value); }
    TemplateBuilder& string(std::u16string_view text)
    {
        for (char16_t unit : text)
            word(unit);
        return word(0);
    }
    TemplateBuilder& font(WORD points, std::u16string_view face) { return word(points).string(face); }
    TemplateBuilder& no_data() { return word(0); }
    TemplateBuilder& data(const std::vector<BYTE>& bytes)
    {
        word(static_cast<WORD>(bytes.size()));
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        return *this;
    }

    TemplateBuilder& word(WORD value)
    {
        ResBuilder::append_word(bytes_, value);
        return *this;
    }
    TemplateBuilder& dword(DWORD value)
    {
        ResBuilder::append_dword(bytes_, value);
        return *this;
    }
    TemplateBuilder& align()
    {
        while (bytes_.size() % 4)
            bytes_.push_back(0);
        return *this;
    }

    const std::vector<BYTE>& bytes() const { return bytes_; }

private:
    std::vector<BYTE> bytes_;
};

// A dialog with a caption, the default class and no menu, and the given
// items (already built with item(), class, title and data).
inline std::vector<BYTE> plain_dialog(DWORD style, short cx, short cy, std::u16string_view caption, WORD count,
                                      const std::vector<BYTE>& items)
{
    TemplateBuilder builder;
    builder.header(style, 0, count, 10, 10, cx, cy).none().none().string(caption);
    std::vector<BYTE> bytes = builder.bytes();
    while (bytes.size() % 4)
        bytes.push_back(0);
    bytes.insert(bytes.end(), items.begin(), items.end());
    return bytes;
}

} // namespace veltrane::tests
