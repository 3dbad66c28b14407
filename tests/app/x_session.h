// Test helper: an X server of the test's own (Xvfb on a free display number)
// and a client connection that acts as the user and as the window manager
// would: real key presses and clicks through XTest, resizes, the minimised
// state, and images of what a window shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct _XDisplay;

namespace xtest {

// An X window id (Xlib's Window), kept apart from Xlib's headers, whose
// names (Window, Status, None, ...) would clash with the platform's.
using WindowId = unsigned long;

// Xvfb started on the first free display; stopped with the object.
class XServer {
  public:
    XServer() = default;
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // False with `why` set when there is no Xvfb or it did not come up.
    bool Start(int width, int height, std::string* why);
    const std::string& display() const { return display_; }

  private:
    int pid_ = -1;
    std::string display_;
};

struct WindowGeometry {
    int x = 0, y = 0; // on the screen
    int width = 0, height = 0;
};

class Client {
  public:
    Client() = default;
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool Open(const std::string& display);
    // Every top-level window whose name is `title`.
    std::vector<WindowId> FindWindows(const std::string& title);
    bool Geometry(WindowId w, WindowGeometry* out);
    // The window's class name (WM_CLASS), empty where it has none.
    std::string ClassOf(WindowId w);

    void MovePointer(int x, int y);
    // A left click where the pointer is.
    void Press();
    // Key presses by key symbol, with the given modifier key symbols held.
    void Key(unsigned long keysym, const std::vector<unsigned long>& held = {});
    void Focus(WindowId w);
    void Resize(WindowId w, int width, int height);
    // The window's close button, as a window manager passes it on
    // (WM_DELETE_WINDOW).
    void Close(WindowId w);
    // Minimised and restored as a window manager marks it (_NET_WM_STATE).
    void SetMinimised(WindowId w, bool minimised);
    // What the window shows, as RGB rows; empty when it cannot be read.
    std::vector<std::uint8_t> Capture(WindowId w, int* width, int* height);

  private:
    _XDisplay* dpy_ = nullptr;
};

} // namespace xtest
