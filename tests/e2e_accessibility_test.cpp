// End-to-end tests of what an assistive tool finds on the accessibility bus:
// a session bus of the test's own, the desktop's bus launcher and registry
// on it, the real program on a virtual X server, and a libatspi client
// (tests/accessibility_client.py) reading and driving it as a reader would.
#include "support/child_process.h"
#include "support/e2e_json.h"
#include "support/e2e_session.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace veltrane::tests {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

const std::string kClient = std::string(VELTRANE_SOURCE_DIR) + "/tests/accessibility_client.py";
const std::string kSwitchTo = "Switch To";
const std::string kEnd = "End Process / Application";

std::vector<std::string> strings(const Json& list, const std::string& key = "")
{
    std::vector<std::string> out;
    for (const Json& item : list.items())
        out.push_back(key.empty() ? item.string() : item[key].string());
    return out;
}

bool has_state(const Json& states, const std::string& state)
{
    std::vector<std::string> all = strings(states);
    return std::find(all.begin(), all.end(), state) != all.end();
}

// A Python whose gi has libatspi's bindings, or nothing.
std::optional<std::string> python_with_atspi()
{
    for (std::string candidate : { "/usr/bin/python3", "python3" }) {
        CommandResult probe = run_command(
            { candidate, "-c", "import gi; gi.require_version('Atspi', '2.0'); from gi.repository import Atspi" });
        if (probe.status == 0)
            return candidate;
    }
    return std::nullopt;
}

// How often the kernel has scheduled any of the process's threads in; a
// program asleep in its wait adds nothing.
long long context_switches(pid_t pid)
{
    long long total = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.find("ctxt_switches:") != std::string::npos)
                total += std::stoll(line.substr(line.find(':') + 1));
        }
    }
    return total;
}

class AccessibilityDesktopTest : public ::testing::Test {
protected:
    // False when there is no desktop to test on; skip_reason_ says why
    // when the machine lacks a tool.
    enum class Reader { Running, NotYet };
    bool start_desktop(const std::string& size = "1024x768", Reader reader = Reader::Running)
    {
        std::string why;
        std::optional<std::string> python = python_with_atspi();
        if (!x_tools_missing(why) && !find_program("openbox"))
            why = "openbox is not installed";
        if (why.empty() && !python)
            why = "python3-gi with libatspi's bindings (gir1.2-atspi-2.0) is not installed";
        if (why.empty() && !find_program("dbus-daemon"))
            why = "dbus-daemon is not installed";
        if (!why.empty()) {
            note_skip(why);
            skip_reason_ = why;
            return false;
        }
        python_ = *python;
        if (!session_.start_x_server(why, size) || !session_.start_window_manager(why)) {
            ADD_FAILURE() << why;
            return false;
        }
        // The bus launcher names its bus's socket after the display, in the
        // runtime folder: one of the test's own keeps it from any other's.
        runtime_ = session_.scratch() / "runtime";
        std::filesystem::create_directory(runtime_);
        std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);
        ChildProcess::Options options;
        options.environment = { { "XDG_RUNTIME_DIR", runtime_.string() } };
        options.capture_stdout = true;
        options.output_file = session_.scratch() / "dbus.log";
        bus_ = std::make_unique<ChildProcess>(
            std::vector<std::string> { "dbus-daemon", "--session", "--nofork", "--print-address=1" }, options);
        std::optional<std::string> address = bus_->read_line(5s);
        if (!address || address->empty()) {
            ADD_FAILURE() << "the session bus did not start: " << read_file(session_.scratch() / "dbus.log");
            return false;
        }
        bus_address_ = *address;
        return reader == Reader::NotYet || start_reader();
    }

    // As a reader does when it starts: the bus launcher comes up and the
    // desktop's accessibility is on.
    bool start_reader()
    {
        Json enabled = ask({ "enable" });
        if (!enabled["enabled"].boolean()) {
            ADD_FAILURE() << "could not turn accessibility on: " << read_file(session_.scratch() / "dbus.log");
            return false;
        }
        return true;
    }

    Program& start_program(const std::map<std::string, std::string>& more = {})
    {
        std::map<std::string, std::string> environment { { "DBUS_SESSION_BUS_ADDRESS", bus_address_ },
                                                         { "XDG_RUNTIME_DIR", runtime_.string() } };
        environment.insert(more.begin(), more.end());
        program_ = session_.start_program(Session::Screen::X, true, environment);
        return *program_;
    }

    // Where the program's screen window starts on the X screen.
    std::optional<std::pair<long long, long long>> screen_origin()
    {
        std::istringstream ids(session_.x_tool({ "xdotool", "search", "--class", "VLT" }).output);
        std::string id;
        if (!std::getline(ids, id))
            return std::nullopt;
        std::string info = session_.x_tool({ "xwininfo", "-id", id }).output;
        auto number_after = [&](const std::string& label) {
            size_t at = info.find(label);
            return at == std::string::npos ? -1 : std::stoll(info.substr(at + label.size()));
        };
        return std::pair { number_after("Absolute upper-left X:"), number_after("Absolute upper-left Y:") };
    }

    std::map<std::string, std::string> client_environment() const
    {
        return { { "DISPLAY", session_.display() },
                 { "DBUS_SESSION_BUS_ADDRESS", bus_address_ },
                 { "XDG_RUNTIME_DIR", runtime_.string() },
                 { "PYTHONWARNINGS", "ignore" } };
    }

    // The client running on, for what it says as it goes.
    std::unique_ptr<ChildProcess> start_client_process(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> argv { python_, kClient };
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        ChildProcess::Options options;
        options.environment = client_environment();
        options.capture_stdout = true;
        options.output_file = session_.scratch() / "listener.log";
        return std::make_unique<ChildProcess>(argv, options);
    }

    // One run of the client; its last line, or a null value (with its
    // errors in the failure message) when it wrote none.
    Json ask(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> argv { python_, kClient };
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::filesystem::path errors = session_.scratch() / "client-errors.log";
        CommandResult result = run_command(argv, client_environment(), 20s, errors);
        std::string last;
        std::istringstream lines(result.output);
        for (std::string line; std::getline(lines, line);)
            last = line.empty() ? last : line;
        std::optional<Json> answer = Json::parse(last);
        if (!answer || answer->has("error"))
            ADD_FAILURE() << "the client said: " << result.output << read_file(errors)
                          << (program_ ? "\nthe program said: " + program_->output() : "");
        return answer ? *answer : Json();
    }

    // The tree once the list holds rows; the rows the program lists at
    // first may be fewer while it starts.
    Json tree_with_rows(const std::vector<std::string>& rows)
    {
        Json tree;
        eventually([&] {
            tree = ask({ "tree" });
            return strings(tree["rows"]) == rows;
        });
        return tree;
    }

    Session session_;
    std::unique_ptr<ChildProcess> bus_;
    std::string bus_address_;
    std::filesystem::path runtime_;
    std::string python_;
    std::unique_ptr<Program> program_;
    std::string skip_reason_;
};

class ScaledAccessibilityDesktopTest : public AccessibilityDesktopTest, public ::testing::WithParamInterface<int> {};

// At either scale a magnifier finds the list where the desktop shows it.
TEST_P(ScaledAccessibilityDesktopTest, AReaderWalksTheWindowAndSwitchesToTheRowItSelects)
{
    IN_OWN_PID_NAMESPACE();
    int scale = GetParam();
    START_DESKTOP(scale == 1 ? "1024x768" : "1600x1200");
    std::optional<XClient> client = session_.start_client({ "a,title=Alpha", "b,title=Bravo" });
    ASSERT_TRUE(client);
    start_program({ { "GDK_SCALE", std::to_string(scale) } });

    Json tree = tree_with_rows({ "Alpha", "Bravo", "Veltrane" });
    EXPECT_EQ(tree["frame"].string(), "Veltrane");
    EXPECT_TRUE(has_state(tree["frame_states"], "active"));
    EXPECT_EQ(tree["list"].string(), "Application");
    EXPECT_EQ(tree["menu_bar"].integer(), 1);
    EXPECT_THAT(strings(tree["menus"]["Tools"], "name"), ElementsAre(kSwitchTo, kEnd, "Exit"));
    EXPECT_THAT(strings(tree["menus"]["View"], "name"), ElementsAre("Refresh", "Applications", "Processes"));
    EXPECT_THAT(strings(tree["buttons"], "name"), ElementsAre(kSwitchTo, kEnd));
    Json rect = program_->list()["rect"];
    std::optional<std::pair<long long, long long>> origin = screen_origin();
    ASSERT_TRUE(origin);
    Json extents = tree["list_extents"];
    EXPECT_EQ(extents[0].integer(), origin->first + rect["left"].integer() * scale);
    EXPECT_EQ(extents[1].integer(), origin->second + rect["top"].integer() * scale);
    EXPECT_EQ(extents[2].integer(), (rect["right"].integer() - rect["left"].integer()) * scale);
    EXPECT_EQ(extents[3].integer(), (rect["bottom"].integer() - rect["top"].integer()) * scale);

    Json chosen = ask({ "choose", "--row", "Alpha", kSwitchTo });
    EXPECT_THAT(strings(chosen["selected"]), ElementsAre("Alpha"));
    EXPECT_TRUE(chosen["clicked"].boolean());
    EXPECT_TRUE(eventually([&] { return session_.active_window() == client->windows["a"]; }))
        << "active: " << session_.active_window() << ", Alpha is " << client->windows["a"];
}

INSTANTIATE_TEST_SUITE_P(Desktop, ScaledAccessibilityDesktopTest, ::testing::Values(1, 2),
                         [](const auto& info) { return "Scale" + std::to_string(info.param); });

TEST_F(AccessibilityDesktopTest, AReaderEndsTheSelectedRowsApplicationAndHearsTheListChange)
{
    IN_OWN_PID_NAMESPACE();
    START_DESKTOP();
    std::optional<XClient> victim = session_.start_client({ "a,title=Alpha" });
    std::optional<XClient> bystander = session_.start_client({ "b,title=Bravo" });
    ASSERT_TRUE(victim && bystander);
    start_program();
    tree_with_rows({ "Alpha", "Bravo", "Veltrane" });

    Json ended = ask({ "choose", "--row", "Alpha", kEnd, "--hear" });
    EXPECT_THAT(strings(ended["selected"]), ElementsAre("Alpha"));
    EXPECT_THAT(strings(ended["heard"]), ElementsAre("object:children-changed:remove"));
    std::optional<int> status = victim->process->wait_for_exit(5s);
    EXPECT_TRUE(ended_when_asked(status));
    EXPECT_TRUE(bystander->process->alive());
    tree_with_rows({ "Bravo", "Veltrane" });

    // A new window takes the activation, the list is read again, and a
    // reader listening hears the row come.
    std::unique_ptr<ChildProcess> listener = start_client_process({ "listen" });
    std::optional<std::string> listening = listener->read_line(10s);
    ASSERT_TRUE(listening && listening->find("listening") != std::string::npos) << listening.value_or("nothing");
    std::optional<XClient> newcomer = session_.start_client({ "c,title=Charlie" });
    ASSERT_TRUE(newcomer);
    std::optional<std::string> line = listener->read_line(10s);
    std::optional<Json> heard = Json::parse(line.value_or(""));
    ASSERT_TRUE(heard) << line.value_or("nothing");
    EXPECT_THAT(strings((*heard)["heard"]), ElementsAre("object:children-changed:add"));
    EXPECT_THAT(strings((*heard)["rows"]), ElementsAre("Bravo", "Charlie", "Veltrane"));
}

TEST_F(AccessibilityDesktopTest, AReaderReadsTheMessageBoxClosesItAndTheProgramThenSleeps)
{
    IN_OWN_PID_NAMESPACE();
    START_DESKTOP();
    Program& program = start_program();
    tree_with_rows({ "Veltrane" });

    Json box = ask({ "box", kEnd });
    EXPECT_THAT(strings(box["labels"]), ElementsAre("Please select an application."));
    EXPECT_EQ(box["description"].string(), "Please select an application.");
    EXPECT_THAT(strings(box["buttons"]), ElementsAre("OK"));
    EXPECT_TRUE(box["gone"].boolean());
    EXPECT_TRUE(eventually([&] { return program.boxes()["open"].items().empty(); }));

    // In the processes view Switch To is greyed, and a reader hears it so.
    ask({ "choose", "--clear", "Processes" });
    Json processes;
    EXPECT_TRUE(eventually([&] {
        processes = ask({ "tree" });
        return processes["list"].string() == "Process";
    }));
    EXPECT_FALSE(has_state(processes["buttons"][0]["states"], "sensitive"))
        << ::testing::PrintToString(strings(processes["buttons"][0]["states"]));
    EXPECT_TRUE(has_state(processes["buttons"][1]["states"], "sensitive"));

    // With the bridge on and a tool registered, nothing wakes an idle
    // program: once it has settled, it stays asleep.
    pid_t pid = program.process().pid();
    EXPECT_TRUE(eventually(
        [&] {
            long long before = context_switches(pid);
            std::this_thread::sleep_for(1s);
            return context_switches(pid) == before;
        },
        8s))
        << "the program kept waking up while idle";
}

// Without a reader the program starts as fast as ever and says nothing:
// it neither starts the bus launcher nor waits for it. A reader started
// later finds it all the same.
TEST_F(AccessibilityDesktopTest, AReaderStartedAfterTheProgramStillFindsIt)
{
    IN_OWN_PID_NAMESPACE();
    START_DESKTOP("1024x768", Reader::NotYet);
    Program& program = start_program();
    EXPECT_TRUE(eventually([&] { return program.row_texts() == std::vector<std::string> { "Veltrane" }; }));
    EXPECT_EQ(program.output(), "");
    EXPECT_EQ(read_file(session_.scratch() / "dbus.log").find("org.a11y.Bus"), std::string::npos)
        << read_file(session_.scratch() / "dbus.log");

    ASSERT_TRUE(start_reader());
    Json tree = tree_with_rows({ "Veltrane" });
    EXPECT_EQ(tree["frame"].string(), "Veltrane");
    EXPECT_EQ(program.output(), "");
}

} // namespace
} // namespace veltrane::tests
