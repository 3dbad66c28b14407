// SIGTERM and SIGINT as a request to end: the first one is noted, and the
// next look at the message queue sends WM_CLOSE to every window, so that the
// program ends as when its window is closed (its clean-up and exit code
// included). A message box that is up is taken down first (msgbox.cpp). A
// second signal ends the process as the signal's default does, for a program
// that no longer looks at its queue.
#include "platform/os/state.h"

#include <atomic>
#include <csignal>
#include <mutex>

namespace os::detail {
namespace {

std::atomic<int> g_signalsSeen{0};
std::atomic<bool> g_endPending{false};
std::once_flag g_installed;

void OnEndSignal(int sig) {
    if (g_signalsSeen.fetch_add(1) > 0) {
        std::signal(sig, SIG_DFL);
        std::raise(sig);
        return;
    }
    g_endPending.store(true);
}

} // namespace

void InstallEndSignals() {
    std::call_once(g_installed, [] {
        struct sigaction action {};
        action.sa_handler = OnEndSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (int sig : {SIGTERM, SIGINT}) {
            struct sigaction old {};
            // A handler the process set up itself stays.
            if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_DFL)
                sigaction(sig, &action, nullptr);
        }
    });
}

bool EndSignalled() {
    return g_signalsSeen.load() > 0;
}

bool EndRequested() {
    return g_endPending.load();
}

bool TakeEndRequest() {
    return g_endPending.exchange(false);
}

} // namespace os::detail
