// The system's clock and sleeping.
#include <windows.h>

#include <chrono>
#include <thread>

// Reads milliseconds from the steady clock, cut to 32 bits so they wrap after about 49.7 days, and
// blocks the calling thread.
DWORD GetTickCount(void)
{
    auto since_boot = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(since_boot).count());
}

void Sleep(DWORD milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }
