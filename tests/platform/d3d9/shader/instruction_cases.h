// The table of instruction cases shared by the evaluator test and the GLSL
// execution test: small programs with hand-computed results, and the test
// texture the texture cases sample.
#pragma once

#include "platform/d3d9/shader/bytecode.h"

#include <optional>
#include <string>
#include <vector>

namespace shader_test {

using d3d9::shader::Vec4;

struct InstructionCase {
    std::string name;
    std::string decls; // def lines placed before the code
    std::string body;  // instructions; "RES" stands for the result register
    Vec4 expected;
    bool texture = false;   // samples s0 (the test texture)
    bool pixelOnly = false; // texld / texldb: not in a vertex shader
};

// Device constants c0..c10 every case runs with.
const std::vector<Vec4>& CaseConstants();
const std::vector<InstructionCase>& InstructionCases();
// The cases a vertex shader can run (all but texld / texldb).
std::vector<InstructionCase> VertexCases();

// The case as a pixel shader writing oC0, or as a vertex shader that passes
// v0 to the position o0 and writes the result to o1 (dcl_texcoord0).
std::string PixelProgramText(const InstructionCase& c);
std::string VertexProgramText(const InstructionCase& c);

// Test texture: kTextureSize x kTextureSize texels, kTextureLevels mip levels,
// texel (x, y) of level L = (x + 0.25, y + 0.5, L, 1 + L); row 0 is t = 0.
inline constexpr int kTextureSize = 4;
inline constexpr int kTextureLevels = 3;
Vec4 TestTexel(int level, int x, int y);
// Nearest-texel, nearest-level sampling of the test texture, clamped to the
// edge. Mode 1 picks the level from the lod; modes 0 and 2 take level 0 (the
// cases' coordinates are constant, so a GPU sees zero derivatives and a bias
// leaves it at level 0).
Vec4 SampleTestTexture(int sampler, const Vec4& coord, int mode, float lodOrBias);

// True when `got` matches `want` within 1e-5 relative or 1e-6 absolute;
// infinities must match exactly and NaN matches NaN.
bool Close(float got, float want);
bool Close(const Vec4& got, const Vec4& want);
std::string ToString(const Vec4& v);

// tests/fixtures/shader/<name> (from BF_SOURCE_DIR, else the source tree this
// test was built from), and its contents (nothing when it cannot be read).
std::string ShaderFixturePath(const std::string& name);
std::optional<std::string> ReadTextFile(const std::string& path);

} // namespace shader_test
