// Sway's answers read with a JSON parser that throws nothing: a parse
// failure or a field of the wrong type is the answer's fault, never ours.
#include "display/compositor/sway_tree.h"

#include <nlohmann/json.hpp>

namespace veltrane::platform::sway {

namespace {

using Json = nlohmann::json;

// The tree is as deep as the user nests containers; deeper than this is no
// layout a person made.
constexpr int kDeepestTree = 64;

// With exceptions off, a failed parse gives a discarded value. It is neither object nor array, so
// the type checks of the callers refuse it.
Json parsed(std::string_view text) { return Json::parse(text, nullptr, false); }

std::optional<uint64_t> whole_number(const Json& node, const char* key)
{
    auto found = node.find(key);
    // The sign is tested before the conversion, which would turn -1 into 18446744073709551615. A
    // number written with a fraction, such as 3.0, is refused as well.
    if (found == node.end() || !found->is_number_integer() || *found < 0)
        return std::nullopt;
    return found->get<uint64_t>();
}

std::string text_at(const Json& node, const char* key)
{
    auto found = node.find(key);
    return found != node.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// A view (a client's toplevel) carries the shell it came through; the
// containers around views do not.
bool is_view(const Json& node)
{
    auto shell = node.find("shell");
    return shell != node.end() && shell->is_string();
}

// Only the id is required; other fields that are missing or malformed keep their defaults.
std::optional<TreeWindow> view_of(const Json& node)
{
    std::optional<uint64_t> id = whole_number(node, "id");
    if (!id)
        return std::nullopt;
    TreeWindow window;
    window.con_id = *id;
    // A number beyond 32 bits is left out instead of cut down: 4294967297 would become process 1.
    if (std::optional<uint64_t> pid = whole_number(node, "pid"); pid && *pid > 0 && *pid <= UINT32_MAX)
        window.pid = static_cast<uint32_t>(*pid);
    window.title = text_at(node, "name");
    window.app_id = text_at(node, "app_id");
    if (text_at(node, "shell") == "xwayland") {
        if (std::optional<uint64_t> x = whole_number(node, "window"); x && *x > 0 && *x <= UINT32_MAX)
            window.x_window = static_cast<uint32_t>(*x);
        auto properties = node.find("window_properties");
        // Replaces whatever app_id held, even with an empty text when the class is missing.
        if (properties != node.end() && properties->is_object())
            window.app_id = text_at(*properties, "class");
    }
    auto focused = node.find("focused");
    window.focused = focused != node.end() && focused->is_boolean() && focused->get<bool>();
    return window;
}

// False gives up the whole tree, so a partial list is never passed off as complete. The root has
// depth 0, so a node at 64 is still read and one at 65 is refused.
bool collect(const Json& node, int depth, std::vector<TreeWindow>& windows)
{
    if (!node.is_object() || depth > kDeepestTree)
        return false;
    if (is_view(node)) {
        // A view without a usable id is skipped, and the walk goes on with its siblings.
        if (std::optional<TreeWindow> window = view_of(node))
            windows.push_back(std::move(*window));
        return true;
    }
    for (const char* key : { "nodes", "floating_nodes" }) {
        auto children = node.find(key);
        // A missing child list is fine, while one that is not an array makes the tree unreadable.
        if (children == node.end())
            continue;
        if (!children->is_array())
            return false;
        for (const Json& child : *children) {
            if (!collect(child, depth + 1, windows))
                return false;
        }
    }
    return true;
}

} // namespace

std::optional<std::vector<TreeWindow>> windows_in_tree(std::string_view json)
{
    Json tree = parsed(json);
    // The root type tells a tree from other valid JSON objects, such as an error answer.
    if (!tree.is_object() || text_at(tree, "type") != "root")
        return std::nullopt;
    std::vector<TreeWindow> windows;
    if (!collect(tree, 0, windows))
        return std::nullopt;
    return windows;
}

std::optional<WindowEvent> window_event(std::string_view json)
{
    Json event = parsed(json);
    if (!event.is_object())
        return std::nullopt;
    auto container = event.find("container");
    if (container == event.end() || !container->is_object())
        return std::nullopt;
    std::optional<uint64_t> id = whole_number(*container, "id");
    std::string change = text_at(event, "change");
    if (!id || change.empty())
        return std::nullopt;
    return WindowEvent { std::move(change), *id };
}

bool commands_succeeded(std::string_view json)
{
    Json answer = parsed(json);
    // A lone outcome is wrapped, so {"success":true} goes through the same loop as a list of them.
    if (answer.is_object())
        answer = Json::array({ std::move(answer) });
    // An empty list would pass the loop below without a single success, so it is refused here.
    if (!answer.is_array() || answer.empty())
        return false;
    for (const Json& outcome : answer) {
        auto success = outcome.is_object() ? outcome.find("success") : outcome.end();
        // is_object is tested first, so success is looked at only when it came from a search in
        // this outcome. One failed command makes the whole answer false.
        if (!outcome.is_object() || success == outcome.end() || !success->is_boolean() || !success->get<bool>())
            return false;
    }
    return true;
}

} // namespace veltrane::platform::sway
