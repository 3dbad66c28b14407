// Sleep, the millisecond tick count and the performance counter, all on
// std::chrono::steady_clock (the counter runs in nanoseconds).
#include "platform/os/win32.h"

#include <chrono>
#include <thread>

namespace {
using Clock = std::chrono::steady_clock;
}

void Sleep(DWORD milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

DWORD GetTickCount() {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch());
    // The cast keeps the low 32 bits, so the count wraps to 0 about every 49.7 days; unsigned
    // subtraction still gives short intervals, as 4 - 4294967290 = 10 ms.
    return static_cast<DWORD>(ms.count());
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
    if (!count)
        return FALSE;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch());
    count->QuadPart = static_cast<LONGLONG>(ns.count());
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    if (!frequency)
        return FALSE;
    // Must match the nanosecond unit QueryPerformanceCounter stores: 16000000 counts divided by
    // this are 0.016 s.
    frequency->QuadPart = 1000000000LL;
    return TRUE;
}
