// MessageBoxW over SDL_ShowMessageBox.
//
// The box is shown by a process of its own: this program started again
// (/proc/self/exe) with the box in its environment, which shows only the box
// and writes the chosen button back through a pipe. The caller waits for it
// as on a modal box (input to the program's windows is dropped; their size,
// paint and close events are kept) and can stop waiting: on SIGTERM or SIGINT
// (signals.cpp), or when the owner's window is closed, the box's process is
// ended and the box gives what a box that cannot be shown gives (below), as
// does every box after it. The box also ends with the program, however that
// ends.
//
// Where no box can be shown (no display, SDL fails, or the program is being
// ended as above) the caption and text go to standard error as
// "<caption>: <text>" and the default button's answer is returned. The environment variable
// BF_MSGBOX_ANSWER ("ok", "cancel", "yes" or "no", any case) answers every box
// without showing it (the text still goes to standard error); an answer the
// box has no button for gives the default button's answer.
#include "platform/os/state.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <strings.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace os::detail {
namespace {

struct Button {
    int id;
    const char* label;
};

std::vector<Button> ButtonsOf(UINT type) {
    switch (type & 0x0F) {
    case MB_OKCANCEL:
        return {{IDOK, "OK"}, {IDCANCEL, "Cancel"}};
    case MB_YESNOCANCEL:
        return {{IDYES, "Yes"}, {IDNO, "No"}, {IDCANCEL, "Cancel"}};
    case MB_YESNO:
        return {{IDYES, "Yes"}, {IDNO, "No"}};
    default:
        return {{IDOK, "OK"}};
    }
}

int DefaultAnswer(const std::vector<Button>& buttons, UINT type) {
    const size_t index = (type & MB_DEFBUTTON2) ? 1 : 0;
    return buttons[index < buttons.size() ? index : 0].id;
}

bool HasButton(const std::vector<Button>& buttons, int id) {
    for (const Button& b : buttons) {
        if (b.id == id)
            return true;
    }
    return false;
}

// The answer BF_MSGBOX_ANSWER forces, 0 when it is unset or unknown.
int ForcedAnswer() {
    const char* v = std::getenv("BF_MSGBOX_ANSWER");
    if (!v || !*v)
        return 0;
    if (strcasecmp(v, "ok") == 0)
        return IDOK;
    if (strcasecmp(v, "cancel") == 0)
        return IDCANCEL;
    if (strcasecmp(v, "yes") == 0)
        return IDYES;
    if (strcasecmp(v, "no") == 0)
        return IDNO;
    return 0;
}

Uint32 IconFlags(UINT type) {
    switch (type & 0xF0) {
    case MB_ICONERROR:
        return SDL_MESSAGEBOX_ERROR;
    case MB_ICONWARNING:
        return SDL_MESSAGEBOX_WARNING;
    case MB_ICONQUESTION:
    case MB_ICONINFORMATION:
        return SDL_MESSAGEBOX_INFORMATION;
    default:
        return 0;
    }
}

void WriteToStderr(const std::string& caption, const std::string& text) {
    const std::string line = caption + ": " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

// Shows the box in this process; the chosen button's id, or 0 when SDL could
// not show it.
int ShowSdlBox(const std::string& caption, const std::string& text, const std::vector<Button>& buttons,
               UINT type) {
    const int defaultId = DefaultAnswer(buttons, type);
    const int escapeId = HasButton(buttons, IDCANCEL) ? IDCANCEL : (buttons.size() == 1 ? IDOK : 0);
    std::vector<SDL_MessageBoxButtonData> data;
    for (const Button& b : buttons) {
        Uint32 flags = 0;
        if (b.id == defaultId)
            flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        if (b.id == escapeId)
            flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
        data.push_back({flags, b.id, b.label});
    }
    SDL_MessageBoxData box{};
    box.flags = IconFlags(type) | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    box.title = caption.c_str();
    box.message = text.c_str();
    box.numbuttons = static_cast<int>(data.size());
    box.buttons = data.data();
    int chosen = -1;
    if (SDL_ShowMessageBox(&box, &chosen) != 0)
        return 0;
    // Closed without a button: Cancel where there is one, else the default.
    if (!HasButton(buttons, chosen))
        chosen = escapeId ? escapeId : defaultId;
    return chosen;
}

// --- the box's own process ----------------------------------------------------

constexpr char kChildFd[] = "BF_MSGBOX_CHILD_FD";
constexpr char kChildType[] = "BF_MSGBOX_CHILD_TYPE";
constexpr char kChildCaption[] = "BF_MSGBOX_CHILD_CAPTION";
constexpr char kChildText[] = "BF_MSGBOX_CHILD_TEXT";
// How often the wait for the box looks at signals and window events.
constexpr int kWaitStepMs = 50;

void WriteAnswer(int fd, int id) {
    const std::string line = std::to_string(id) + "\n";
    for (size_t done = 0; done < line.size();) {
        const ssize_t n = write(fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

// In the program started again for a box: shows it, answers and ends before
// main() runs.
bool RunAsBoxProcess() {
    const char* fdText = std::getenv(kChildFd);
    if (!fdText)
        return false;
    const int fd = std::atoi(fdText);
    const char* typeText = std::getenv(kChildType);
    const char* caption = std::getenv(kChildCaption);
    const char* text = std::getenv(kChildText);
    // SDL may show the box from a process of its own again; the box's process
    // group holds them all, and goes as a whole when the program ends.
    std::signal(SIGTERM, [](int) { kill(0, SIGKILL); });
    int id = 0;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (typeText && caption && text && SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
        const UINT type = static_cast<UINT>(std::strtoul(typeText, nullptr, 10));
        id = ShowSdlBox(caption, text, ButtonsOf(type), type);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    WriteAnswer(fd, id);
    _exit(0);
}

[[maybe_unused]] const bool g_isBoxProcess = RunAsBoxProcess();

// Reads the window events that came while waiting (a modal box drops the
// input for the program's windows); true when a window was closed.
bool WindowClosedWhileWaiting() {
    if (!VideoRunning())
        return false;
    SDL_PumpEvents();
    bool closed = false;
    SDL_Event event;
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT) > 0) {
        TranslateSdlEvent(event);
        closed = closed || event.window.event == SDL_WINDOWEVENT_CLOSE;
    }
    SDL_FlushEvents(SDL_KEYDOWN, SDL_MOUSEWHEEL);
    return closed;
}

// The program's window was closed while a box was up: the program is on its
// way to its end, so no further box is shown.
bool g_windowClosedDuringBox = false;

struct ChildBox {
    pid_t pid = -1;
    int answerFd = -1;
};

// Starts the box's process; pid -1 when it cannot be started.
ChildBox StartBoxProcess(const std::string& caption, const std::string& text, UINT type) {
    ChildBox box;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return box;
    // Everything the child needs is made before fork(): between fork() and
    // exec() a threaded process may only make async-signal-safe calls.
    std::vector<std::string> envStore;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("BF_MSGBOX_", 0) != 0)
            envStore.push_back(entry);
    }
    envStore.push_back(std::string(kChildFd) + "=" + std::to_string(fds[1]));
    envStore.push_back(std::string(kChildType) + "=" + std::to_string(type));
    envStore.push_back(std::string(kChildCaption) + "=" + caption);
    envStore.push_back(std::string(kChildText) + "=" + text);
    std::vector<char*> envp;
    for (std::string& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exe = "/proc/self/exe";
    char* argv[] = {exe.data(), nullptr};
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // The box goes with the program, however the program ends.
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(1);
        fcntl(fds[1], F_SETFD, 0);
        execve(argv[0], argv, envp.data());
        _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return box;
    }
    box.pid = pid;
    box.answerFd = fds[0];
    return box;
}

// Shows the box in its own process and waits for it. The chosen button's id;
// 0 when no box could be shown; -1 when the wait was ended (a signal, or the
// owner's window closed) and the box taken down.
int ShowBoxInOwnProcess(HWND owner, const std::string& caption, const std::string& text,
                        const std::vector<Button>& buttons, UINT type) {
    const ChildBox box = StartBoxProcess(caption, text, type);
    if (box.pid < 0)
        return 0;
    // A box without an owner belongs to the program's window, where it has one.
    const bool watchOwner = FindWindow(owner) != nullptr || (!owner && NewestWindow() != nullptr);
    std::string answer;
    bool ended = false;
    for (;;) {
        pollfd p{box.answerFd, POLLIN, 0};
        const int ready = poll(&p, 1, kWaitStepMs);
        if (ready > 0) {
            char buf[32];
            const ssize_t n = read(box.answerFd, buf, sizeof buf);
            if (n > 0) {
                answer.append(buf, static_cast<size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            break; // the box's process is done
        }
        if (ready < 0 && errno != EINTR)
            break;
        if (watchOwner && WindowClosedWhileWaiting())
            g_windowClosedDuringBox = true;
        if (EndSignalled() || g_windowClosedDuringBox) {
            ended = true;
            kill(-box.pid, SIGKILL);
            break;
        }
    }
    close(box.answerFd);
    int status = 0;
    while (waitpid(box.pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (ended)
        return -1;
    const int id = std::atoi(answer.c_str());
    return HasButton(buttons, id) ? id : 0;
}

} // namespace
} // namespace os::detail

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    using namespace os::detail;
    const std::string utf8Text = os::ToUtf8(text ? text : L"");
    const std::string utf8Caption = os::ToUtf8(caption ? caption : L"Error");
    const std::vector<Button> buttons = ButtonsOf(type);
    const int defaultId = DefaultAnswer(buttons, type);

    if (const int forced = ForcedAnswer()) {
        WriteToStderr(utf8Caption, utf8Text);
        return HasButton(buttons, forced) ? forced : defaultId;
    }
    if (os::HasDisplay() && !EndSignalled() && !g_windowClosedDuringBox) {
        if (const int chosen = ShowBoxInOwnProcess(owner, utf8Caption, utf8Text, buttons, type); chosen > 0)
            return chosen;
    }
    WriteToStderr(utf8Caption, utf8Text);
    return defaultId;
}
