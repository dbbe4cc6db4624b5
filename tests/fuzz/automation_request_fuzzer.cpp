// Fuzzes the automation channel's requests: a byte stream, cut where its
// first byte says, framed into lines and each line read as a command.
#include "testing/automation_request.h"

#include <cstdlib>
#include <string_view>
#include <variant>

using namespace veltrane::platform;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    size_t chunk = data[0] % 64 + 1;
    std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);
    RequestLines lines;
    for (size_t at = 0; at < stream.size(); at += chunk) {
        for (const RequestLines::Line& line : lines.feed(stream.substr(at, chunk))) {
            if (line.text.size() > RequestLines::kMaxLength || (line.too_long && !line.text.empty()))
                std::abort();
            parse_request(line.text);
        }
        if (lines.pending() > RequestLines::kMaxLength)
            std::abort();
    }
    return 0;
}
