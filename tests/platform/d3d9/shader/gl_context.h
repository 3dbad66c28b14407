// An offscreen OpenGL 3.3 core context for the GLSL tests: a hidden window
// and its context through platform/os (SDL's offscreen driver without a display).
#pragma once

#include "platform/os/win32.h"

#include <string>

namespace shader_test {

class TestGlContext {
  public:
    TestGlContext() = default;
    TestGlContext(const TestGlContext&) = delete;
    TestGlContext& operator=(const TestGlContext&) = delete;
    ~TestGlContext();

    // Creates the window and the context and makes it current; false with the reason.
    bool Create(std::string* error);

  private:
    HWND hwnd_ = nullptr;
    os::GLContext* context_ = nullptr;
};

} // namespace shader_test
