// A small JSON reader for the automation channel's answers.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane::tests {

class Json {
public:
    enum class Kind { Null, Bool, Number, String, Array, Object };

    // Nothing when text is not one whole JSON value.
    static std::optional<Json> parse(std::string_view text);

    Kind kind() const { return kind_; }
    bool is_null() const { return kind_ == Kind::Null; }
    bool boolean() const { return kind_ == Kind::Bool && bool_; }
    double number() const { return kind_ == Kind::Number ? number_ : 0; }
    long long integer() const { return static_cast<long long>(number()); }
    const std::string& string() const { return string_; }
    const std::vector<Json>& items() const { return items_; }
    bool has(const std::string& key) const { return members_.count(key) != 0; }
    // A missing member reads as null.
    const Json& operator[](const std::string& key) const;
    const Json& operator[](size_t index) const { return index < items_.size() ? items_[index] : null(); }

private:
    static const Json& null();
    friend class JsonParser;

    Kind kind_ = Kind::Null;
    bool bool_ = false;
    double number_ = 0;
    std::string string_;
    std::vector<Json> items_;
    std::map<std::string, Json> members_;
};

} // namespace veltrane::tests
