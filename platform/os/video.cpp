// The SDL video subsystem (started on first use, reference-counted), the
// display modes and the screen metrics.
#include "platform/os/state.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace os {
namespace {

std::mutex g_videoMutex;
int g_videoRefs = 0;
bool g_openglKept = false;

bool EnvSet(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

// Holds the video subsystem for the length of one query.
class VideoScope {
  public:
    VideoScope() : ok_(InitVideo()) {}
    ~VideoScope() {
        if (ok_)
            QuitVideo();
    }
    VideoScope(const VideoScope&) = delete;
    VideoScope& operator=(const VideoScope&) = delete;
    bool ok() const { return ok_; }

  private:
    bool ok_;
};

constexpr DisplayMode kFallbackMode{1024, 768, 0};

} // namespace

bool HasDisplay() {
    return EnvSet("DISPLAY") || EnvSet("WAYLAND_DISPLAY");
}

bool InitVideo() {
    std::lock_guard lock(g_videoMutex);
    if (g_videoRefs > 0) {
        ++g_videoRefs;
        return true;
    }
    if (!EnvSet("SDL_VIDEODRIVER")) {
        if (HasDisplay()) {
            SDL_ResetHint(SDL_HINT_VIDEODRIVER);
        } else {
            SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
        }
    }
    // SIGINT and SIGTERM close the windows (signals.cpp), not SDL_QUIT.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    detail::InstallEndSignals();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        detail::DebugLine(std::string("SDL video initialisation failed: ") + SDL_GetError());
        if (SDL_WasInit(0) == 0)
            SDL_Quit();
        return false;
    }
    // Software presentation (the REF device) must use the driver's own
    // framebuffer (X11: shared-memory images), never SDL's texture
    // framebuffer, which SDL tries first. That one hides an SDL renderer on
    // the window: creating it re-creates the window (a new X window, focus
    // lost) to get a legacy OpenGL context, and the renderer, which outlives
    // the REF device, makes its own context current on window events. After
    // REF -> HAL the HAL's drawing then went into the renderer's context.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    ++g_videoRefs;
    return true;
}

void QuitVideo() {
    std::lock_guard lock(g_videoMutex);
    if (g_videoRefs == 0)
        return;
    if (--g_videoRefs > 0)
        return;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (SDL_WasInit(0) == 0)
        SDL_Quit();
}

std::string VideoDriverName() {
    if (!detail::VideoRunning())
        return {};
    const char* name = SDL_GetCurrentVideoDriver();
    return name ? name : "";
}

int GetDisplayCount() {
    VideoScope video;
    if (!video.ok())
        return 0;
    return std::max(0, SDL_GetNumVideoDisplays());
}

DisplayMode GetDesktopMode(int display) {
    VideoScope video;
    SDL_DisplayMode mode{};
    if (!video.ok() || SDL_GetDesktopDisplayMode(display, &mode) != 0 || mode.w <= 0 || mode.h <= 0) {
        return kFallbackMode;
    }
    return {mode.w, mode.h, mode.refresh_rate};
}

std::vector<DisplayMode> GetDisplayModes(int display) {
    VideoScope video;
    std::vector<DisplayMode> modes;
    if (video.ok()) {
        const int count = SDL_GetNumDisplayModes(display);
        for (int i = 0; i < count; ++i) {
            SDL_DisplayMode m{};
            if (SDL_GetDisplayMode(display, i, &m) == 0 && m.w > 0 && m.h > 0) {
                modes.push_back({m.w, m.h, m.refresh_rate});
            }
        }
    }
    if (modes.empty())
        modes.push_back(GetDesktopMode(display));
    auto larger = [](const DisplayMode& a, const DisplayMode& b) {
        if (a.width != b.width)
            return a.width > b.width;
        if (a.height != b.height)
            return a.height > b.height;
        return a.refreshRate > b.refreshRate;
    };
    auto same = [](const DisplayMode& a, const DisplayMode& b) {
        return a.width == b.width && a.height == b.height && a.refreshRate == b.refreshRate;
    };
    std::sort(modes.begin(), modes.end(), larger);
    modes.erase(std::unique(modes.begin(), modes.end(), same), modes.end());
    return modes;
}

namespace detail {
bool VideoRunning() {
    std::lock_guard lock(g_videoMutex);
    return g_videoRefs > 0;
}

void KeepOpenGLLoaded() {
    std::lock_guard lock(g_videoMutex);
    if (g_openglKept || g_videoRefs == 0)
        return;
    if (SDL_GL_LoadLibrary(nullptr) != 0)
        return;
    g_openglKept = true;
    ++g_videoRefs; // never given back
}
} // namespace detail

} // namespace os

int GetSystemMetrics(int index) {
    switch (index) {
    case SM_CXSCREEN:
        return os::GetDesktopMode(0).width;
    case SM_CYSCREEN:
        return os::GetDesktopMode(0).height;
    case SM_REMOTESESSION:
        return 0;
    default:
        return 0;
    }
}
