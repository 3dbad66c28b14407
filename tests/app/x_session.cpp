// The test's X server and its acting client (see x_session.h).
#include "x_session.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace xtest {
namespace {

// Tries each PATH entry in order and returns the first executable match, or an empty string when
// there is none. Empty entries are skipped, so "/a::/b" tries only /a and /b.
std::string FindOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        const size_t end = dirs.find(':', start);
        const std::string dir =
            dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty()) {
            const std::string candidate = dir + "/" + name;
            if (access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return {};
}

// Requests on a window the program has replaced fail; Xlib's own handler
// would end the test process for it, so failures are only answers here.
int IgnoreXError(Display*, XErrorEvent*) {
    return 0;
}

// The window's UTF-8 title (_NET_WM_NAME), which some windows (SDL's message
// boxes) give where XFetchName finds none.
std::string NetWmName(Display* dpy, Window w) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::string name;
    // The length counts 32-bit units, so at most 4096 bytes of title are read. A property of
    // another type comes back without items, which leaves the name empty.
    if (XGetWindowProperty(dpy, w, XInternAtom(dpy, "_NET_WM_NAME", False), 0, 1024, False,
                           XInternAtom(dpy, "UTF8_STRING", False), &type, &format, &items, &after,
                           &data) == Success &&
        data) {
        // Only with format 8 does `items` count bytes, as assign() needs.
        if (format == 8)
            name.assign(reinterpret_cast<const char*>(data), items);
        XFree(data);
    }
    return name;
}

} // namespace

XServer::~XServer() {
    // pid_ stays -1 until Start has forked, and kill(-1, ...) would signal every process the user
    // may signal. The wait reaps the child, so no zombie is left behind.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
}

bool XServer::Start(int width, int height, std::string* why) {
    const std::string xvfb = FindOnPath("Xvfb");
    if (xvfb.empty()) {
        *why = "no Xvfb on PATH (Debian package xvfb)";
        return false;
    }
    int fds[2];
    if (pipe(fds) != 0) {
        *why = "pipe failed";
        return false;
    }
    // Xvfb picks a free display and writes its number to the pipe.
    std::vector<std::string> args = {
        xvfb,        "-displayfd", std::to_string(fds[1]),
        "-screen",   "0",          std::to_string(width) + "x" + std::to_string(height) + "x24",
        "-nolisten", "tcp",        "-noreset"};
    // These pointers refer into the strings of `args`, which must stay unchanged until execv.
    // Building them before the fork leaves the child nothing to allocate.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // The server ends with the test, even when the test crashes, and
        // keeps none of the test's output streams open.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The child gives up only the read end. The write end has to survive execv, because its
        // number was passed as -displayfd.
        close(fds[0]);
        const int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(devnull, 2);
        execv(argv[0], argv.data());
        // Reached only if execv fails. _exit skips the exit handlers and stdio buffers copied from
        // the test process, which would otherwise run or be flushed twice.
        _exit(127);
    }
    // With the parent's copy of the write end closed, a server that dies early gives end of file
    // at once instead of holding the loop below until its timeout.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        *why = "cannot start " + xvfb;
        return false;
    }
    // Stored before waiting for the display, so the destructor also stops a server that never
    // reported one.
    pid_ = pid;
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    // Reads byte by byte up to the newline: "7\n" gives "7" and the display ":7". The timeout
    // starts again for each byte.
    while (poll(&p, 1, 20000) > 0) {
        char c = 0;
        if (read(fds[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        *why = "Xvfb did not report a display within 20 s";
        return false;
    }
    display_ = ":" + number;
    return true;
}

Client::~Client() {
    if (dpy_)
        XCloseDisplay(dpy_);
}

bool Client::Open(const std::string& display) {
    dpy_ = XOpenDisplay(display.c_str());
    if (!dpy_)
        return false;
    // The handler applies to the whole process, not just to this connection.
    XSetErrorHandler(IgnoreXError);
    int event = 0, error = 0, major = 0, minor = 0;
    return XTestQueryExtension(dpy_, &event, &error, &major, &minor) != 0;
}

std::vector<WindowId> Client::FindWindows(const std::string& title) {
    std::vector<WindowId> found;
    Window root = DefaultRootWindow(dpy_), parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(dpy_, root, &root, &parent, &children, &count))
        return found;
    for (unsigned int i = 0; i < count; ++i) {
        char* name = nullptr;
        // _NET_WM_NAME is consulted only where WM_NAME is missing; a WM_NAME that differs from
        // `title` rules the window out.
        if (XFetchName(dpy_, children[i], &name) && name) {
            if (title == name)
                found.push_back(children[i]);
            XFree(name);
        } else if (NetWmName(dpy_, children[i]) == title) {
            found.push_back(children[i]);
        }
    }
    if (children)
        XFree(children);
    return found;
}

bool Client::Geometry(WindowId w, WindowGeometry* out) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(dpy_, w, &a))
        return false;
    Window child = 0;
    int x = 0, y = 0;
    // The attributes give a position relative to the parent window, so the window's own origin is
    // translated to root coordinates instead.
    XTranslateCoordinates(dpy_, w, DefaultRootWindow(dpy_), 0, 0, &x, &y, &child);
    *out = {x, y, a.width, a.height};
    return true;
}

std::string Client::ClassOf(WindowId w) {
    XClassHint hint{};
    std::string name;
    if (XGetClassHint(dpy_, w, &hint)) {
        if (hint.res_class)
            name = hint.res_class;
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    return name;
}

// Screen -1 means the one the pointer is on. XSync returns once the server has processed the
// request; the program under test may still have to handle the resulting event.
void Client::MovePointer(int x, int y) {
    XTestFakeMotionEvent(dpy_, -1, x, y, CurrentTime);
    XSync(dpy_, False);
}

void Client::Press() {
    XTestFakeButtonEvent(dpy_, 1, True, CurrentTime);
    XTestFakeButtonEvent(dpy_, 1, False, CurrentTime);
    XSync(dpy_, False);
}

// Modifiers go down in the given order and come up in reverse: {Control, Shift} with S gives
// Control, Shift and S down, then S, Shift and Control up. A keycode carries no shift level, so a
// capital letter needs Shift in `held`.
void Client::Key(unsigned long keysym, const std::vector<unsigned long>& held) {
    for (unsigned long m : held)
        XTestFakeKeyEvent(dpy_, XKeysymToKeycode(dpy_, m), True, CurrentTime);
    const KeyCode code = XKeysymToKeycode(dpy_, keysym);
    XTestFakeKeyEvent(dpy_, code, True, CurrentTime);
    XTestFakeKeyEvent(dpy_, code, False, CurrentTime);
    for (auto it = held.rbegin(); it != held.rend(); ++it)
        XTestFakeKeyEvent(dpy_, XKeysymToKeycode(dpy_, *it), False, CurrentTime);
    XSync(dpy_, False);
}

void Client::Focus(WindowId w) {
    // A window that is not viewable cannot take the focus; the server's error is swallowed by
    // IgnoreXError and the focus stays where it was.
    XSetInputFocus(dpy_, w, RevertToPointerRoot, CurrentTime);
    XSync(dpy_, False);
}

void Client::Resize(WindowId w, int width, int height) {
    XResizeWindow(dpy_, w, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(dpy_, False);
}

void Client::Close(WindowId w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(dpy_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window. That program
    // decides whether to close; nothing is destroyed here.
    XSendEvent(dpy_, w, False, NoEventMask, &e);
    XSync(dpy_, False);
}

void Client::SetMinimised(WindowId w, bool minimised) {
    const Atom state = XInternAtom(dpy_, "_NET_WM_STATE", False);
    if (minimised) {
        Atom hidden = XInternAtom(dpy_, "_NET_WM_STATE_HIDDEN", False);
        // Replaces the whole state list, so any other state the window had is dropped, and
        // restoring deletes the property altogether. The window stays mapped throughout.
        XChangeProperty(dpy_, w, state, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&hidden), 1);
    } else {
        XDeleteProperty(dpy_, w, state);
    }
    XSync(dpy_, False);
}

std::vector<std::uint8_t> Client::Capture(WindowId w, int* width, int* height) {
    std::vector<std::uint8_t> rgb;
    XWindowAttributes a{};
    // XGetImage fails on a window that is not viewable. `width` and `height` are written only on
    // success.
    if (!XGetWindowAttributes(dpy_, w, &a) || a.map_state != IsViewable)
        return rgb;
    XImage* image = XGetImage(dpy_, w, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height),
                              AllPlanes, ZPixmap);
    if (!image)
        return rgb;
    rgb.resize(static_cast<size_t>(a.width) * a.height * 3);
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            // Rows are packed without padding: at width 100, pixel (2, 1) starts at byte (100 + 2)
            // * 3 = 306.
            std::uint8_t* d = &rgb[(static_cast<size_t>(y) * a.width + x) * 3];
            // The shifts rely on 8-bit channels with red on top, as in 0x336699, which gives 0x33,
            // 0x66, 0x99.
            d[0] = static_cast<std::uint8_t>((p & image->red_mask) >> 16);
            d[1] = static_cast<std::uint8_t>((p & image->green_mask) >> 8);
            d[2] = static_cast<std::uint8_t>(p & image->blue_mask);
        }
    }
    XDestroyImage(image);
    *width = a.width;
    *height = a.height;
    return rgb;
}

} // namespace xtest
