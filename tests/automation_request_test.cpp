// The automation channel's requests: how a client's bytes are cut into lines
// and how a line is read as a command.
#include "testing/automation_request.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace veltrane::platform;

namespace {

// What the lines come to, as "text" or "<too long>", one a line.
std::string fed(RequestLines& lines, std::string_view bytes)
{
    // One call to feed may complete several lines or none, so the result may be empty. An
    // over-long line shows as a marker, which keeps its text out of the comparison.
    std::string out;
    for (const RequestLines::Line& line : lines.feed(bytes))
        out += (line.too_long ? std::string("<too long>") : line.text) + "\n";
    return out;
}

} // namespace

TEST(AutomationRequests, LinesAreTheSameHoweverTheBytesArrive)
{
    // The shortest line that is refused and the longest that is accepted, one character apart, pin
    // the limit from both sides.
    const std::string too_long(RequestLines::kMaxLength + 1, 'x');
    const std::string longest(RequestLines::kMaxLength, 'y');
    // The carriage return before a newline is dropped, the blank line survives as an empty one,
    // and " close" vanishes with the over-long line it belongs to.
    const std::string stream = "ping\r\nwindows\n\n" + too_long + " close\n" + longest + "\ntap 1 2\n" + too_long + "\nboxes\n";
    const std::string expected = "ping\nwindows\n\n<too long>\n" + longest + "\ntap 1 2\n<too long>\nboxes\n";
    RequestLines whole;
    EXPECT_EQ(fed(whole, stream), expected);
    // Cuts of one byte part the carriage return from its newline and leave each line to be pieced
    // together over many calls.
    for (size_t cut : { size_t { 1 }, size_t { 3 }, size_t { 7 }, size_t { 4095 }, size_t { 4096 }, size_t { 4097 } }) {
        RequestLines lines;
        std::string out;
        for (size_t at = 0; at < stream.size(); at += cut)
            out += fed(lines, std::string_view(stream).substr(at, cut));
        EXPECT_EQ(out, expected) << "fed " << cut << " bytes at a time";
        // The stream ends in a newline, so nothing may be left waiting.
        EXPECT_EQ(lines.pending(), 0u);
    }
}

TEST(AutomationRequests, OverLongLineIsReportedOnceAndItsTailNeverRuns)
{
    RequestLines lines;
    // The report comes as soon as the limit is passed, before a newline has arrived.
    EXPECT_EQ(fed(lines, std::string(RequestLines::kMaxLength + 10, 'x')), "<too long>\n");
    EXPECT_EQ(fed(lines, std::string(100000, 'x')), "") << "the same line, still too long, is not reported again";
    EXPECT_EQ(fed(lines, " close"), "");
    // The newline ends the refused line without a further report, and reading starts afresh with
    // ping.
    EXPECT_EQ(fed(lines, "\nping\n"), "ping\n");
    // After more than 100000 refused bytes, what is held back must still fit in one line.
    EXPECT_LE(lines.pending(), RequestLines::kMaxLength);
}

TEST(AutomationRequests, CommandsAreReadWithTheirNumbersAndBadOnesSayWhy)
{
    struct Case {
        const char* line;
        Result<Request, std::string> expected;
    };
    using Verb = Request::Verb;
    // Words after a command without numbers are ignored, while tap and key want exactly two.
    // Numbers may be negative or hexadecimal, so 0x1F reads as 31; a bare 0x, trailing letters or
    // a value too large is refused. Commands are case-sensitive, and the error quotes only the
    // first word.
    const Case cases[] = {
        { "ping", Request { Verb::Ping } },
        { "  windows  ", Request { Verb::Windows } },
        { "boxes extra", Request { Verb::Boxes } },
        { "close", Request { Verb::Close } },
        { "memory", Request { Verb::Memory } },
        { "tap 10 20", Request { Verb::Tap, 10, 20 } },
        { "doubletap\t-5 0x1F", Request { Verb::DoubleTap, -5, 31 } },
        { "key 65 2", Request { Verb::Key, 65, 2 } },
        { "", Unexpected { std::string("empty command") } },
        { " \t ", Unexpected { std::string("empty command") } },
        { "tap 10", Unexpected { std::string("expected two numbers") } },
        { "tap 10 20 30", Unexpected { std::string("expected two numbers") } },
        { "tap 10 2x", Unexpected { std::string("expected two numbers") } },
        { "tap 0x 1", Unexpected { std::string("expected two numbers") } },
        { "key 99999999999 1", Unexpected { std::string("expected two numbers") } },
        { "PING", Unexpected { std::string("unknown command: PING") } },
        { "shutdown now", Unexpected { std::string("unknown command: shutdown") } },
    };
    for (const Case& c : cases) {
        Result<Request, std::string> parsed = parse_request(c.line);
        // Both sides must agree on success or failure before either is opened, since the code
        // below reads the value or the error of both.
        ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << c.line;
        if (!parsed) {
            EXPECT_EQ(parsed.error(), c.expected.error()) << c.line;
            continue;
        }
        const Request& got = *parsed;
        const Request& want = *c.expected;
        EXPECT_EQ(got.verb, want.verb) << c.line;
        // Compared for commands without numbers too, so those must leave the fields at their
        // defaults.
        EXPECT_EQ(got.first, want.first) << c.line;
        EXPECT_EQ(got.second, want.second) << c.line;
    }
}
