// OpenGL contexts and software presentation on SDL's offscreen driver.
#include "platform/os/state.h"
#include "platform/os/win32.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Answers 0 to everything, WM_CREATE included, which lets the window be made.
LRESULT QuietProc(HWND, UINT, WPARAM, LPARAM) {
    return 0;
}

HWND MakeWindow(int width, int height, bool opengl) {
    os::WindowDesc desc;
    desc.title = L"os video test";
    desc.width = width;
    desc.height = height;
    desc.hidden = true;
    desc.opengl = opengl;
    return os::CreateAppWindow(desc, QuietProc);
}

// Takes the queued messages without dispatching them, so that leftovers do not reach the next test
// in the same process.
void Drain() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
}

TEST(OsGL, CoreContextOnAnOffscreenWindow) {
    HWND hwnd = MakeWindow(64, 48, true);
    ASSERT_NE(hwnd, nullptr);
    std::string error;
    os::GLContext* ctx = os::CreateGLContext(hwnd, &error);
    ASSERT_NE(ctx, nullptr) << error;
    EXPECT_TRUE(os::MakeCurrent(ctx));
    int w = 0, h = 0;
    os::GetDrawableSize(ctx, &w, &h);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
    // SDL reads the depth and stencil sizes from the current context, so these calls have to stand
    // between the two MakeCurrent calls.
    int major = 0, minor = 0, profile = 0, depth = 0, stencil = 0;
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, &major);
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, &minor);
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, &profile);
    SDL_GL_GetAttribute(SDL_GL_DEPTH_SIZE, &depth);
    SDL_GL_GetAttribute(SDL_GL_STENCIL_SIZE, &stencil);
    // Major and minor are joined into one number, so 3.3 gives 33 and 4.1 gives 41, and one
    // comparison covers both.
    EXPECT_GE(major * 10 + minor, 33);
    EXPECT_EQ(profile, SDL_GL_CONTEXT_PROFILE_CORE);
    EXPECT_GE(depth, 24);
    EXPECT_GE(stencil, 8);
    os::SetSwapInterval(0);
    os::SwapBuffers(ctx);
    EXPECT_TRUE(os::MakeCurrent(nullptr));
    os::DestroyGLContext(ctx);
    EXPECT_TRUE(DestroyWindow(hwnd));
    Drain();
}

TEST(OsGL, AContextMayOutliveItsWindow) {
    HWND hwnd = MakeWindow(32, 32, true);
    ASSERT_NE(hwnd, nullptr);
    std::string error;
    os::GLContext* ctx = os::CreateGLContext(hwnd, &error);
    ASSERT_NE(ctx, nullptr) << error;
    // The window goes first here. After that the context cannot be made current, a swap has to
    // return without harm, and the context itself must still be destroyed.
    EXPECT_TRUE(DestroyWindow(hwnd));
    EXPECT_FALSE(os::MakeCurrent(ctx));
    os::SwapBuffers(ctx);
    // The start value of -1 shows that the zeros are written by the call.
    int w = -1, h = -1;
    os::GetDrawableSize(ctx, &w, &h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    os::DestroyGLContext(ctx);
    Drain();
}

TEST(OsGL, NoContextWithoutAnOpenGLWindow) {
    HWND hwnd = MakeWindow(32, 32, false);
    ASSERT_NE(hwnd, nullptr);
    std::string error;
    EXPECT_EQ(os::CreateGLContext(hwnd, &error), nullptr);
    EXPECT_NE(error.find("no OpenGL"), std::string::npos) << error;
    DestroyWindow(hwnd);
    // Emptied so that the second check cannot pass on the first message. The first refusal is for
    // a window made without OpenGL, the second for a handle that is already destroyed.
    error.clear();
    EXPECT_EQ(os::CreateGLContext(hwnd, &error), nullptr);
    EXPECT_FALSE(error.empty());
    Drain();
}

// A 4 x 3 image of distinct colours presented on an 8 x 6 window: each pixel
// becomes a 2 x 2 block of the window surface, colours in B, G, R order.
TEST(OsPresent, PixelsReachTheWindowSurfaceScaled) {
    HWND hwnd = MakeWindow(8, 6, false);
    ASSERT_NE(hwnd, nullptr);
    // A row has 16 bytes of pixels and 8 of padding, a pitch of 24. The 0xEE fill would show up as
    // wrong colours if rows were read as 16 bytes apart.
    constexpr int kW = 4, kH = 3, kPitch = kW * 4 + 8; // padded rows
    std::vector<std::uint8_t> pixels(kPitch * kH, 0xEE);
    // Red tells the column (10, 50, 90, 130), green the row (20, 90, 160) and blue the diagonal,
    // so a shifted row or swapped channels cannot go unnoticed.
    auto colour = [](int x, int y) {
        return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(40 * x + 10),
                                           static_cast<std::uint8_t>(70 * y + 20),
                                           static_cast<std::uint8_t>(x == y ? 250 : 5)}; // R, G, B
    };
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const auto c = colour(x, y);
            std::uint8_t* p = &pixels[y * kPitch + x * 4];
            p[0] = c[2];
            p[1] = c[1];
            p[2] = c[0];
            p[3] = 255;
        }
    }
    ASSERT_TRUE(os::PresentPixels(hwnd, pixels.data(), kW, kH, kPitch));
    SDL_Surface* surface = SDL_GetWindowSurface(os::detail::SdlWindow(hwnd));
    ASSERT_NE(surface, nullptr);
    ASSERT_EQ(surface->w, 8);
    ASSERT_EQ(surface->h, 6);
    ASSERT_EQ(surface->format->BytesPerPixel, 4);
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 8; ++x) {
            // The surface has its own pitch, which may be larger than 8 x 4 bytes, so rows are
            // found through it.
            const auto* row = static_cast<const std::uint8_t*>(surface->pixels) + y * surface->pitch;
            Uint32 value;
            std::memcpy(&value, row + x * 4, 4);
            Uint8 r, g, b;
            // SDL unpacks the value by the surface's own format, so the check holds for any
            // channel order there.
            SDL_GetRGB(value, surface->format, &r, &g, &b);
            // Integer division maps each 2 x 2 block to its source pixel: window pixel (5, 3) has
            // to show image pixel (2, 1), with no blending between neighbours.
            const auto want = colour(x / 2, y / 2);
            EXPECT_EQ(r, want[0]) << "at " << x << "," << y;
            EXPECT_EQ(g, want[1]) << "at " << x << "," << y;
            EXPECT_EQ(b, want[2]) << "at " << x << "," << y;
        }
    }
    // 15 bytes cannot hold a row of four 4-byte pixels.
    EXPECT_FALSE(os::PresentPixels(hwnd, pixels.data(), kW, kH, kW * 4 - 1)) << "pitch below a row";
    EXPECT_FALSE(os::PresentPixels(hwnd, nullptr, kW, kH, kPitch));
    DestroyWindow(hwnd);
    EXPECT_FALSE(os::PresentPixels(hwnd, pixels.data(), kW, kH, kPitch));
    Drain();
}

} // namespace
