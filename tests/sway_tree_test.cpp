// How sway's answers are read: the windows of a tree, window events and
// command outcomes, including answers not shaped as sway sends them.
#include "display/compositor/sway_tree.h"

#include <gtest/gtest.h>

#include <string>

namespace veltrane::platform::sway {
namespace {

// A tree as sway 1.7 sends it, trimmed to what the reader looks at: a
// tiled native window, a floating XWayland one and one in the scratchpad.
const char* const kTree = R"({"id":1,"type":"root","name":"root","nodes":[
  {"id":2147483647,"type":"output","name":"__i3","nodes":[
    {"id":2147483646,"type":"workspace","name":"__i3_scratch","nodes":[],"floating_nodes":[
      {"id":9,"type":"floating_con","name":"Stashed","shell":"xdg_shell","pid":40,"app_id":"org.example.stash","focused":false,"nodes":[]}]}]},
  {"id":3,"type":"output","name":"HEADLESS-1","nodes":[
    {"id":4,"type":"workspace","name":"1","nodes":[
      {"id":5,"type":"con","name":"Editor — notes.txt","shell":"xdg_shell","pid":20,"app_id":"org.example.editor","focused":true,"nodes":[]}],
     "floating_nodes":[
      {"id":7,"type":"floating_con","name":"xterm","shell":"xwayland","pid":21,"app_id":null,"window":4194304,
       "window_properties":{"class":"XTerm","instance":"xterm","title":"xterm"},"focused":false,"nodes":[]}]}]}]})";

// Windows come out in tree order, depth first, with the scratchpad's output ahead of the real one:
// ids 9, 5, 7. The tree has eight nodes, but the root, the two outputs and the two workspaces
// carry no "shell" and are not listed.
TEST(SwayTree, EveryViewIsListedWithItsIdsTitleAndClass)
{
    std::optional<std::vector<TreeWindow>> windows = windows_in_tree(kTree);
    ASSERT_TRUE(windows);
    ASSERT_EQ(windows->size(), 3u);
    const TreeWindow& stashed = (*windows)[0];
    EXPECT_EQ(stashed.con_id, 9u);
    EXPECT_EQ(stashed.title, "Stashed");
    const TreeWindow& editor = (*windows)[1];
    EXPECT_EQ(editor.con_id, 5u);
    EXPECT_EQ(editor.pid, 20u);
    EXPECT_EQ(editor.app_id, "org.example.editor");
    EXPECT_EQ(editor.title, "Editor — notes.txt");
    EXPECT_FALSE(editor.x_window);
    EXPECT_TRUE(editor.focused);
    const TreeWindow& xterm = (*windows)[2];
    EXPECT_EQ(xterm.x_window, 4194304u);
    // The xterm node has a null app_id, so the name comes from the "class" in its
    // window_properties.
    EXPECT_EQ(xterm.app_id, "XTerm");
    EXPECT_FALSE(xterm.focused);
}

TEST(SwayTree, AnswersThatAreNoTreeListNothing)
{
    // A hundred nested containers, each closed again, make well-formed JSON under a proper root.
    // What sets this answer apart is its depth, so the reader has to give up on nesting as well as
    // on bad syntax.
    std::string deep = R"({"type":"root","nodes":[)";
    for (int i = 0; i < 100; ++i)
        deep += R"({"type":"con","nodes":[)";
    for (int i = 0; i < 100; ++i)
        deep += "]}";
    deep += "]}";
    // Each answer must give an empty optional rather than an empty list, so that a caller can tell
    // an unreadable answer from a desktop without windows. The failure text is cut to 60
    // characters because the deep answer runs to more than two thousand.
    for (const std::string& answer :
         { std::string(""), std::string("not json"), std::string("[]"), std::string(R"({"type":"output","nodes":[]})"),
           std::string(R"({"type":"root","nodes":{}})"), std::string(R"({"type":"root","nodes":[)"), deep })
        EXPECT_FALSE(windows_in_tree(answer)) << answer.substr(0, 60);
}

// A view whose fields are not what sway sends is left out, or keeps only
// what can be trusted.
TEST(SwayTree, FieldsOfTheWrongKindAreNotBelieved)
{
    // The two optional fields are compared only when listed is true; an empty one means that the
    // window is kept without that value.
    struct Case {
        const char* view;
        bool listed;
        std::optional<uint32_t> pid;
        std::optional<uint32_t> x_window;
    };
    // A usable id is what a view needs to be listed, so the string and the negative id drop it.
    // Any other bad field is merely left empty: 99999999999 is above the 32-bit limit of
    // 4294967295, and an X window of 77 counts under "xwayland" but not under "xdg_shell".
    const Case cases[] = {
        { R"({"id":"5","shell":"xdg_shell","pid":20})", false, {}, {} },
        { R"({"id":-5,"shell":"xdg_shell","pid":20})", false, {}, {} },
        { R"({"id":5,"shell":"xdg_shell","pid":0})", true, {}, {} },
        { R"({"id":5,"shell":"xdg_shell","pid":"20"})", true, {}, {} },
        { R"({"id":5,"shell":"xdg_shell","pid":99999999999})", true, {}, {} },
        { R"({"id":5,"shell":"xwayland","pid":20,"window":0})", true, 20u, {} },
        { R"({"id":5,"shell":"xdg_shell","pid":20,"window":77})", true, 20u, {} },
        { R"({"id":5,"shell":"xwayland","window":77,"window_properties":"XTerm"})", true, {}, 77u },
    };
    for (const Case& test : cases) {
        // The view is wrapped in a valid root, so even a dropped view yields a list, of size 0,
        // and not an empty optional.
        std::string tree = std::string(R"({"type":"root","nodes":[)") + test.view + "]}";
        std::optional<std::vector<TreeWindow>> windows = windows_in_tree(tree);
        ASSERT_TRUE(windows) << test.view;
        ASSERT_EQ(windows->size(), test.listed ? 1u : 0u) << test.view;
        // A dropped view leaves the list empty, so reading element 0 below would be out of range.
        if (!test.listed)
            continue;
        EXPECT_EQ((*windows)[0].pid, test.pid) << test.view;
        EXPECT_EQ((*windows)[0].x_window, test.x_window) << test.view;
    }
}

TEST(SwayTree, WindowEventsNameTheChangeAndTheWindow)
{
    std::optional<WindowEvent> closed = window_event(R"({"change":"close","container":{"id":12,"name":"x"}})");
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->change, "close");
    EXPECT_EQ(closed->con_id, 12u);
    // In turn: no container, an id that is a string, no change, an array instead of an object, and
    // no text. Both the change and a numeric id are required for an event.
    for (const char* broken : { R"({"change":"close"})", R"({"change":"close","container":{"id":"12"}})",
                                R"({"container":{"id":12}})", "[]", "" })
        EXPECT_FALSE(window_event(broken)) << broken;
}

TEST(SwayTree, ACommandOrSubscriptionSucceedsOnlyWhenSwaySaysEveryPartDid)
{
    struct Case {
        const char* answer;
        bool succeeded;
    };
    // An array succeeds when it has at least one entry and every entry says true, so [true, false]
    // fails and so does the empty array, although nothing in it failed. A bare object is judged by
    // its own flag. The string "true" is not accepted for the boolean.
    const Case cases[] = {
        { R"([{"success":true}])", true },
        { R"([{"success":true},{"success":true}])", true },
        { R"([{"success":false,"error":"No matching node."}])", false },
        { R"([{"success":true},{"success":false}])", false },
        { R"([])", false },
        { R"({"success":true})", true },
        { R"({"success":false})", false },
        { R"([{"success":"true"}])", false },
        { "", false },
    };
    for (const Case& test : cases)
        EXPECT_EQ(commands_succeeded(test.answer), test.succeeded) << test.answer;
}

} // namespace
} // namespace veltrane::platform::sway
