// The requests of the automation channel: lines cut from a client's bytes,
// and each line read as one command. Apart from the channel so that it can
// be tried on any input without a program around it.
#pragma once

#include "base/result.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane::platform {

// Cuts a client's byte stream into lines. A line longer than the limit is
// given once, as too long, and the rest of it up to its newline is dropped:
// its tail never runs as a command of its own.
class RequestLines {
public:
    static constexpr size_t kMaxLength = 4096; // bytes, without the newline

    struct Line {
        std::string text; // without its newline or a carriage return before it
        bool too_long = false;
    };

    // The lines the bytes complete, in order.
    std::vector<Line> feed(std::string_view bytes);
    // Bytes of a line not yet complete; never more than the limit.
    size_t pending() const { return pending_.size(); }

private:
    std::string pending_;
    bool discarding_ = false; // inside a line already answered as too long
};

struct Request {
    enum class Verb { Ping, Windows, Boxes, Memory, Tap, DoubleTap, Key, Close };
    Verb verb = Verb::Ping;
    int first = 0;  // tap and doubletap: x; key: the virtual key
    int second = 0; // tap and doubletap: y; key: the modifiers
};

// The request a line asks for, or why it is none.
Result<Request, std::string> parse_request(std::string_view line);

} // namespace veltrane::platform
