// Line framing and command parsing of the automation channel.
#include "testing/automation_request.h"

#include <array>
#include <charconv>
#include <optional>

namespace veltrane::platform {

// Client bytes become commands in two stages. Feeding cuts them at newlines and keeps an
// unfinished tail in pending_ for the next call, so a command may arrive in several pieces;
// parse_request then splits one line into words and looks the first up in kVerbs. A line flagged
// too long has empty text, which would parse as an empty command, so the flag has to be checked
// first. Parsing itself keeps no state.
std::vector<RequestLines::Line> RequestLines::feed(std::string_view bytes)
{
    std::vector<Line> lines;
    while (!bytes.empty()) {
        size_t end = bytes.find('\n');
        std::string_view piece = bytes.substr(0, end);
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
        bool complete = end != std::string_view::npos;
        // While discarding, pieces are dropped whole; the one that ends in a newline switches
        // back, so the next starts a fresh line.
        if (discarding_) {
            discarding_ = !complete;
            continue;
        }
        // Tested before appending, so pending_ stays within the limit even if no newline ever
        // comes. With 4090 bytes pending, a piece of 6 fits and one of 7 does not. A carriage
        // return still counts here.
        if (pending_.size() + piece.size() > kMaxLength) {
            pending_.clear();
            lines.push_back(Line { {}, true });
            discarding_ = !complete;
            continue;
        }
        pending_ += piece;
        if (!complete)
            break;
        // Done on the joined line, so a carriage return that came in an earlier call is removed
        // too.
        if (!pending_.empty() && pending_.back() == '\r')
            pending_.pop_back();
        lines.push_back(Line { std::move(pending_), false });
        pending_.clear();
    }
    return lines;
}

namespace {

// The words are views into the line and are valid only as long as its text is.
std::vector<std::string_view> words_of(std::string_view line)
{
    std::vector<std::string_view> words;
    constexpr std::string_view kSpace = " \t\r\v\f";
    for (size_t at = line.find_first_not_of(kSpace); at != std::string_view::npos; at = line.find_first_not_of(kSpace, at)) {
        size_t end = line.find_first_of(kSpace, at);
        words.push_back(line.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
        at = end == std::string_view::npos ? line.size() : end;
    }
    return words;
}

// A decimal number, or a hexadecimal one after 0x.
std::optional<int> number(std::string_view word)
{
    int base = word.starts_with("0x") ? 16 : 10;
    if (base == 16)
        word.remove_prefix(2);
    int value = 0;
    auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value, base);
    // Parsing stops at the first character that is no digit, so "12px" fails on the end check; a
    // bare "0x" leaves an empty word, and a value too big for int sets the error.
    if (word.empty() || error != std::errc() || end != word.data() + word.size())
        return std::nullopt;
    return value;
}

struct VerbName {
    std::string_view name;
    Request::Verb verb;
    bool takes_numbers;
};

constexpr std::array kVerbs {
    VerbName { "ping", Request::Verb::Ping, false },
    VerbName { "windows", Request::Verb::Windows, false },
    VerbName { "boxes", Request::Verb::Boxes, false },
    VerbName { "memory", Request::Verb::Memory, false },
    VerbName { "tap", Request::Verb::Tap, true },
    VerbName { "doubletap", Request::Verb::DoubleTap, true },
    VerbName { "key", Request::Verb::Key, true },
    VerbName { "close", Request::Verb::Close, false },
};

} // namespace

Result<Request, std::string> parse_request(std::string_view line)
{
    std::vector<std::string_view> words = words_of(line);
    if (words.empty())
        return Unexpected { std::string("empty command") };
    for (const VerbName& known : kVerbs) {
        if (words[0] != known.name)
            continue;
        Request request { known.verb };
        // Further words after such a verb are ignored.
        if (!known.takes_numbers)
            return request;
        std::optional<int> first = words.size() == 3 ? number(words[1]) : std::nullopt;
        std::optional<int> second = words.size() == 3 ? number(words[2]) : std::nullopt;
        if (!first || !second)
            return Unexpected { std::string("expected two numbers") };
        request.first = *first;
        request.second = *second;
        return request;
    }
    return Unexpected { "unknown command: " + std::string(words[0]) };
}

} // namespace veltrane::platform
