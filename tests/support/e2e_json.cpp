// A recursive-descent JSON reader, enough for what the program answers.
#include "support/e2e_json.h"

#include <cctype>
#include <cstdlib>

namespace veltrane::tests {

class JsonParser {
public:
    explicit JsonParser(std::string_view text) : text_(text) {}

    std::optional<Json> whole()
    {
        std::optional<Json> value = parse_value();
        skip_space();
        if (!value || at_ != text_.size())
            return std::nullopt;
        return value;
    }

private:
    void skip_space()
    {
        while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_])))
            ++at_;
    }

    bool take(char c)
    {
        skip_space();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }

    bool take_word(std::string_view word)
    {
        if (text_.substr(at_, word.size()) != word)
            return false;
        at_ += word.size();
        return true;
    }

    static void append_utf8(std::string& out, unsigned code)
    {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    std::optional<std::string> parse_string()
    {
        if (!take('"'))
            return std::nullopt;
        std::string out;
        while (at_ < text_.size()) {
            char c = text_[at_++];
            if (c == '"')
                return out;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= text_.size())
                return std::nullopt;
            char escape = text_[at_++];
            switch (escape) {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'u': {
                if (at_ + 4 > text_.size())
                    return std::nullopt;
                unsigned code = std::strtoul(std::string(text_.substr(at_, 4)).c_str(), nullptr, 16);
                at_ += 4;
                append_utf8(out, code);
                break;
            }
            default: out += escape;
            }
        }
        return std::nullopt;
    }

    std::optional<Json> parse_value()
    {
        skip_space();
        if (at_ >= text_.size())
            return std::nullopt;
        Json value;
        char c = text_[at_];
        if (c == '{') {
            ++at_;
            value.kind_ = Json::Kind::Object;
            if (take('}'))
                return value;
            do {
                skip_space();
                std::optional<std::string> key = parse_string();
                if (!key || !take(':'))
                    return std::nullopt;
                std::optional<Json> member = parse_value();
                if (!member)
                    return std::nullopt;
                value.members_[*key] = std::move(*member);
            } while (take(','));
            return take('}') ? std::optional<Json>(std::move(value)) : std::nullopt;
        }
        if (c == '[') {
            ++at_;
            value.kind_ = Json::Kind::Array;
            if (take(']'))
                return value;
            do {
                std::optional<Json> item = parse_value();
                if (!item)
                    return std::nullopt;
                value.items_.push_back(std::move(*item));
            } while (take(','));
            return take(']') ? std::optional<Json>(std::move(value)) : std::nullopt;
        }
        if (c == '"') {
            std::optional<std::string> text = parse_string();
            if (!text)
                return std::nullopt;
            value.kind_ = Json::Kind::String;
            value.string_ = std::move(*text);
            return value;
        }
        if (take_word("true") || take_word("false")) {
            value.kind_ = Json::Kind::Bool;
            value.bool_ = text_[at_ - 4] == 't';
            return value;
        }
        if (take_word("null"))
            return value;
        const char* begin = text_.data() + at_;
        char* end = nullptr;
        std::string number(begin, text_.size() - at_);
        value.number_ = std::strtod(number.c_str(), &end);
        if (end == number.c_str())
            return std::nullopt;
        at_ += static_cast<size_t>(end - number.c_str());
        value.kind_ = Json::Kind::Number;
        return value;
    }

    std::string_view text_;
    size_t at_ = 0;
};

std::optional<Json> Json::parse(std::string_view text) { return JsonParser(text).whole(); }

const Json& Json::null()
{
    static const Json nothing;
    return nothing;
}

const Json& Json::operator[](const std::string& key) const
{
    auto found = members_.find(key);
    return found == members_.end() ? null() : found->second;
}

} // namespace veltrane::tests
