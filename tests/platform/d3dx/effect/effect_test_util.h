// Helpers of the effect tests: compiling sources, filling parameter values the
// way the runtime does, the device constants a shader sees, and a CPU texture
// with linear filtering and clamp addressing (texture coordinate (0,0) is the
// top-left corner of texel (0,0)).
#pragma once

#include "support/image.h"

#include "platform/d3dx/effect/effect_compiler.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace effect_test {

using d3dx::effect::CompiledEffect;
using d3dx::effect::CompiledShader;
using d3dx::effect::CompileOptions;
using d3dx::effect::Diagnostics;
using Vec4 = d3d9::shader::Vec4;

struct Compiled {
    std::unique_ptr<CompiledEffect> fx;
    std::string messages;
    std::vector<d3dx::effect::Diagnostic> list;
};

inline Compiled CompileText(std::string_view source, const std::string& name = "test.fx",
                            const d3dx::effect::CompileOptions& options = {}) {
    Diagnostics diags(name);
    Compiled c;
    c.fx = d3dx::effect::CompileEffect(source, diags, {}, options);
    c.messages = diags.FormatAll();
    c.list = diags.List();
    return c;
}

inline std::string SourceDir() {
    const char* dir = std::getenv("BF_SOURCE_DIR");
    return dir ? dir : ".";
}

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline int ParamIndex(const CompiledEffect& fx, const std::string& name) {
    for (int i = 0; i < fx.topLevelCount; ++i)
        if (fx.params[i].name == name)
            return i;
    return -1;
}

// Writes logical components (row by row for matrices) into the register image.
inline void SetParam(const CompiledEffect& fx, std::vector<Vec4>& image, const std::string& name,
                     const std::vector<float>& values) {
    int i = ParamIndex(fx, name);
    if (i < 0)
        return;
    const auto& p = fx.params[i];
    for (std::size_t k = 0; k < values.size() && k < p.slots.size(); ++k)
        image[p.slots[k] / 4][p.slots[k] % 4] = values[k];
}

// The device constant registers as the runtime uploads them for `shader`.
inline std::vector<Vec4> DeviceConstants(const CompiledShader& shader, const std::vector<Vec4>& image) {
    std::vector<Vec4> c(d3d9::shader::kMaxConsts, Vec4{0, 0, 0, 0});
    for (const auto& b : shader.constants)
        for (int r = 0; r < b.count; ++r)
            c[b.deviceRegister + r] = image[b.imageRegister + r];
    return c;
}

// Component-wise helpers of the tests' C++ expectations.
inline Vec4 Map(const Vec4& a, const std::function<float(float)>& f) {
    return {f(a[0]), f(a[1]), f(a[2]), f(a[3])};
}
inline Vec4 Zip(const Vec4& a, const Vec4& b, const std::function<float(float, float)>& f) {
    return {f(a[0], b[0]), f(a[1], b[1]), f(a[2], b[2]), f(a[3], b[3])};
}
inline float Sat(float x) {
    return std::min(1.0f, std::max(0.0f, x));
}

using Image = testsupport::Image;

// A bilinear sample with clamped addressing (texel centres at half-integers),
// as the device samples a float render target.
inline Vec4 SampleLinearClamp(const Image& img, float u, float v) {
    float x = u * img.width - 0.5f;
    float y = v * img.height - 0.5f;
    float fx = std::floor(x), fy = std::floor(y);
    float ax = x - fx, ay = y - fy;
    auto texel = [&](int tx, int ty) {
        tx = tx < 0 ? 0 : tx >= img.width ? img.width - 1 : tx;
        ty = ty < 0 ? 0 : ty >= img.height ? img.height - 1 : ty;
        return img.at(tx, ty);
    };
    int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
    Vec4 r{};
    for (int c = 0; c < 4; ++c) {
        float top = texel(x0, y0)[c] * (1 - ax) + texel(x0 + 1, y0)[c] * ax;
        float bottom = texel(x0, y0 + 1)[c] * (1 - ax) + texel(x0 + 1, y0 + 1)[c] * ax;
        r[c] = top * (1 - ay) + bottom * ay;
    }
    return r;
}

} // namespace effect_test
