// Running a test inside PID, mount and network namespaces of its own, with
// a /proc of their own, so that the processes it sees and may end are only
// the ones it starts there, and the X servers it reaches only its own.
#pragma once

#include <sys/types.h>

#include <string>

namespace veltrane::tests {

// True inside the namespace, where the test goes on. Outside it runs this
// same test again in a namespace of its own (unshare --pid --net --fork
// --mount-proc; without root inside a user namespace too, --user
// --map-root-user), passes on its result and returns false. Without unshare,
// or where the kernel refuses the namespaces, the test is skipped.
bool inside_own_pid_namespace();
// Inside, records why the test skips, for the run outside to report.
void note_skip(const std::string& reason);
// True when uid is a user of this user namespace. Inside a user namespace
// made without root, only this user (as root) is, unless the user has
// subordinate ids (newuidmap, /etc/subuid and /etc/subgid) for the others.
bool user_exists_here(uid_t uid);

} // namespace veltrane::tests

// The first line of a test that runs in a namespace of its own.
#define IN_OWN_PID_NAMESPACE()                              \
    do {                                                    \
        if (!::veltrane::tests::inside_own_pid_namespace()) \
            return;                                         \
    } while (0)

// A skip inside the namespace, seen as a skip outside it too.
#define SKIP_IN_OWN_PID_NAMESPACE(reason)     \
    do {                                      \
        ::veltrane::tests::note_skip(reason); \
        GTEST_SKIP() << (reason);             \
    } while (0)
