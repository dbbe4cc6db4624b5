// The test world of processes: the real machine with failures and a record of
// opens, or a scripted list that stands in for it entirely.
#include "testing/process_doubles.h"

#include "process/kernel_objects.h"
#include "process/process_cache.h"
#include "process/process_world.h"
#include "process/start_times.h"
#include "process/window_processes.h"

#include <algorithm>
#include <optional>

namespace veltrane::platform::testing {

namespace {

// Puts a test-controlled world in place of the installed process world. The free functions write
// to one shared state, and the world reads it on each snapshot or open, so a change takes effect
// at once even after installation. With a script present, snapshots and opens are answered from
// it; without one they pass to the real machine, while forced failures and open counts apply
// either way. The first use of any control installs the world, and going back to real processes
// installs a new one with a blank state.
struct DoubleState {
    // Empty optional means the real machine; an engaged but empty list means a machine with no
    // processes.
    std::optional<std::vector<ScriptedProcess>> script;
    bool walk_fails = false;
    bool open_fails = false;
    int open_calls = 0;
    uint32_t last_opened = 0;
};

std::shared_ptr<DoubleState> g_state; // shared with the installed world and its handles

// The script must be engaged. The pointer goes into its vector, so it holds only until the script
// changes; with duplicate pids the first entry wins.
const ScriptedProcess* find_scripted(const DoubleState& state, uint32_t pid)
{
    auto found = std::find_if(state.script->begin(), state.script->end(),
                              [pid](const ScriptedProcess& process) { return process.pid == pid; });
    return found == state.script->end() ? nullptr : &*found;
}

bool is_scripted(const DoubleState& state, uint32_t pid) { return find_scripted(state, pid) != nullptr; }

class ScriptedHandle final : public OpenedProcess {
public:
    // The weak reference lets a handle outlive its world: once the state is gone, it reports not
    // running and has no start time.
    ScriptedHandle(uint32_t pid, std::weak_ptr<DoubleState> state) : pid_(pid), state_(std::move(state)) {}

    uint32_t pid() const override { return pid_; }

    bool running() const override
    {
        std::shared_ptr<DoubleState> state = state_.lock();
        return state && state->script && is_scripted(*state, pid_);
    }

    std::optional<uint64_t> start_time() const override
    {
        std::shared_ptr<DoubleState> state = state_.lock();
        const ScriptedProcess* process = state && state->script ? find_scripted(*state, pid_) : nullptr;
        return process ? std::optional<uint64_t>(process->start_time) : std::nullopt;
    }

    DWORD terminate(uint32_t) override
    {
        std::shared_ptr<DoubleState> state = state_.lock();
        if (!state || !state->script)
            return ERROR_INVALID_HANDLE;
        auto& script = *state->script;
        auto found = std::find_if(script.begin(), script.end(), [this](const ScriptedProcess& process) { return process.pid == pid_; });
        // A second terminate on the same handle ends here, because the first one erased the entry.
        if (found == script.end())
            return ERROR_ACCESS_DENIED;
        script.erase(found);
        return ERROR_SUCCESS;
    }

private:
    uint32_t pid_;
    std::weak_ptr<DoubleState> state_;
};

class TestProcessWorld final : public ProcessWorld {
public:
    explicit TestProcessWorld(std::shared_ptr<DoubleState> state) : state_(std::move(state)) {}

    Result<ProcessList> take_snapshot() override
    {
        // Tested before the script, so a forced walk failure hides scripted and real processes
        // alike.
        if (state_->walk_fails)
            return ProcessList { {}, true };
        if (!state_->script)
            return real_process_world().take_snapshot();
        std::vector<ProcessRecord> records;
        for (const ScriptedProcess& process : *state_->script)
            records.push_back(ProcessRecord { process.pid, 0, 1, process.exe_name });
        return ProcessList { std::make_shared<const std::vector<ProcessRecord>>(std::move(records)), false };
    }

    Result<std::unique_ptr<OpenedProcess>> open(uint32_t pid) override
    {
        // Counted before any check, so refused opens are recorded too.
        ++state_->open_calls;
        state_->last_opened = pid;
        if (state_->open_fails)
            return Unexpected { ERROR_ACCESS_DENIED };
        if (!state_->script)
            return real_process_world().open(pid);
        if (!is_process_id(pid) || !is_scripted(*state_, pid))
            return Unexpected { ERROR_INVALID_PARAMETER };
        return std::unique_ptr<OpenedProcess>(std::make_unique<ScriptedHandle>(pid, state_));
    }

private:
    std::shared_ptr<DoubleState> state_;
};

// Even a plain query such as the open count installs the test world if none has been set up yet.
DoubleState& doubles()
{
    if (!g_state)
        use_real_processes();
    return *g_state;
}

} // namespace

void script_processes(std::vector<ScriptedProcess> processes)
{
    doubles().script = std::move(processes);
}

void fail_process_walk(bool fail)
{
    doubles().walk_fails = fail;
}

void fail_open_process(bool fail)
{
    doubles().open_fails = fail;
}

int open_process_calls()
{
    return doubles().open_calls;
}

uint32_t last_opened_pid()
{
    return doubles().last_opened;
}

void use_real_processes()
{
    // A new state, not a cleared one: handles from the old world do not come alive again when the
    // next script reuses their pid.
    g_state = std::make_shared<DoubleState>();
    install_process_world(std::make_unique<TestProcessWorld>(g_state));
}

void reset_processes()
{
    // Handles and caches go first, while the world they came from is still installed.
    close_all_kernel_objects();
    forget_start_times();
    process_cache().clear();
    forget_window_processes();
    use_real_processes();
}

} // namespace veltrane::platform::testing
