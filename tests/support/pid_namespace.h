// Running part of a test as the init of PID and mount namespaces of its own,
// with a /proc of their own, so that the processes it sees and may end are
// only the ones it starts there.
#pragma once

#include <functional>
#include <string>

namespace veltrane::tests {

// Runs scenario in a forked child that is the namespace's init and returns
// its report: empty when it passed, "SKIP <why>" when namespaces cannot be
// had here, otherwise what went wrong.
std::string run_in_pid_namespace(const std::function<std::string()>& scenario);

// For GoogleTest bodies: the body's failures are printed by the child, and
// reported back as a non-empty string.
std::string run_test_body_in_pid_namespace(const std::function<void()>& body);

} // namespace veltrane::tests
