// The fixture the end-to-end tests on a Wayland desktop share: the program
// started on the desktop's XWayland, the person who uses it, and the
// windows a test lists, switches to and ends, each beside a bystander.
#pragma once

#include "support/compositor_desktop.h"
#include "support/e2e_person.h"
#include "support/e2e_session.h"

#include <gtest/gtest.h>

#include <sys/types.h>

#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace veltrane::tests {

constexpr int kViewRefresh = 0;

class CompositorDesktopTest : public ::testing::Test {
protected:
    ~CompositorDesktopTest() override;

    // The desktop of the test's own fixture.
    virtual CompositorDesktop& desktop() = 0;

    // True, with skip_reason_ set, when the test cannot run here: missing
    // names the desktop's tools the machine lacks, if any. With required
    // set in the environment a machine that lacks them fails the test
    // instead.
    bool cannot_run(std::string missing, const char* required = nullptr);
    // Once the desktop runs: X clients go to its XWayland, as its user.
    void use_desktop_display();

    // The program itself runs as root: its automation channel answers only
    // its own user, and a refusal to end a process then is the program's
    // own, not the kernel's.
    std::unique_ptr<Program> launch(const std::map<std::string, std::string>& environment = {});
    Program& start_program(const std::map<std::string, std::string>& environment = {});
    Program& program() { return *programs_.front(); }
    Person& person() { return *person_; }

    bool rows_become(const std::vector<std::string>& expected);
    bool shows_row(const std::string& text);

    // A native window and an X window, each with a bystander window of
    // another client beside it.
    bool start_windows();
    ChildProcess& client_of(const std::string& title);

    Session session_;
    std::vector<std::unique_ptr<Program>> programs_;
    std::unique_ptr<Person> person_;
    std::string skip_reason_;
    pid_t handed_over_ = 0; // a forked client's child, handed to the namespace's init
    std::optional<WaylandClient> native_;
    std::optional<WaylandClient> native_bystander_;
    std::optional<XClient> x_;
    std::optional<XClient> x_bystander_;

private:
    int launched_ = 0;
};

// The rows start_windows gives, with the program's own.
extern const std::vector<std::string> kAllRows;

// The window of start_windows a test acts on.
struct WindowCase {
    const char* name;
    const char* title;
};

inline void PrintTo(const WindowCase& value, std::ostream* out) { *out << value.name; }

} // namespace veltrane::tests
