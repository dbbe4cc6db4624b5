#include "support/compositor_desktop_test.h"

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace veltrane::tests {

const std::vector<std::string> kAllRows { "Native", "Native Bystander", "Veltrane", "XWayland", "XWayland Bystander" };

CompositorDesktopTest::~CompositorDesktopTest()
{
    if (handed_over_ > 0) {
        ::kill(handed_over_, SIGKILL);
        ::waitpid(handed_over_, nullptr, 0);
    }
}

bool CompositorDesktopTest::cannot_run(std::string missing, const char* required)
{
    skip_reason_ = std::move(missing);
    if (skip_reason_.empty() && !*VELTRANE_X_TEST_CLIENT)
        skip_reason_ = "built without the X11 display";
    if (skip_reason_.empty())
        return false;
    if (required && std::getenv(required)) {
        ADD_FAILURE() << required << " is set, but " << skip_reason_;
        skip_reason_.clear();
        return true;
    }
    note_skip(skip_reason_);
    return true;
}

void CompositorDesktopTest::use_desktop_display()
{
    session_.use_display(desktop().environment().at("DISPLAY"));
    session_.run_clients_through(desktop().as_user({}), desktop().runnable(VELTRANE_X_TEST_CLIENT));
}

std::unique_ptr<Program> CompositorDesktopTest::launch(const std::map<std::string, std::string>& environment)
{
    std::string run = std::to_string(++launched_);
    std::filesystem::path socket = session_.scratch() / ("automation-" + run);
    std::filesystem::path output = session_.scratch() / ("veltrane-" + run + ".log");
    ChildProcess::Options options;
    options.environment = desktop().environment();
    options.environment["XDG_RUNTIME_DIR"] = desktop().runtime().string();
    for (const auto& [name, value] : environment)
        options.environment[name] = value;
    options.environment["VELTRANE_AUTOMATION"] = socket.string();
    // A sway of the caller's own session is no desktop of the test's.
    options.unset = { "SWAYSOCK" };
    options.output_file = output;
    return std::make_unique<Program>(
        std::make_unique<ChildProcess>(std::vector<std::string> { VELTRANE_BINARY }, options), socket, output);
}

Program& CompositorDesktopTest::start_program(const std::map<std::string, std::string>& environment)
{
    programs_.push_back(launch(environment));
    Program& program = *programs_.back();
    EXPECT_TRUE(program.connect()) << "the program's automation channel did not answer: " << program.output();
    person_ = std::make_unique<Person>(session_, program, Session::Screen::X);
    EXPECT_TRUE(eventually([&] { return !program.main_window().is_null(); })) << program.output();
    return program;
}

bool CompositorDesktopTest::rows_become(const std::vector<std::string>& expected)
{
    return eventually([&] { return program().row_texts() == expected; });
}

bool CompositorDesktopTest::shows_row(const std::string& text)
{
    return eventually([&] {
        std::vector<std::string> rows = program().row_texts();
        return std::find(rows.begin(), rows.end(), text) != rows.end();
    });
}

bool CompositorDesktopTest::start_windows()
{
    native_ = desktop().start_native({ "Native" });
    native_bystander_ = desktop().start_native({ "Native Bystander" });
    x_ = session_.start_client({ "a,title=XWayland" });
    x_bystander_ = session_.start_client({ "b,title=XWayland Bystander" });
    return native_ && native_bystander_ && x_ && x_bystander_;
}

ChildProcess& CompositorDesktopTest::client_of(const std::string& title)
{
    return title == "Native" ? *native_->process : *x_->process;
}

} // namespace veltrane::tests
