// Translation of validated shader bytecode (platform/d3d9/shader/bytecode.h)
// to GLSL 330 core source, with the metadata the GL backend needs to link and
// feed the result. Produces strings only: no GL calls, no GL headers.
//
// Interface of a translated shader
//   Vertex inputs    v# declared with (usage, index) become
//                      layout(location = L) in vec4 a_<usage><index>;
//                    L = AttributeLocation(usage, index) for the fixed table
//                    below; other usages take the lowest location this program
//                    leaves free (GlslShader::attributes has the final value).
//   Varyings         a vertex output o# with (usage, index) other than
//                    position0 / psize0 is `out vec4 v_<usage><index>`
//                    (VaryingName); a pixel input v# declared texcoord#/color#
//                    is `in vec4 v_texcoord#` / `v_color#`, so separately
//                    translated stages link by name. Unwritten components of a
//                    vertex output are 0.
//   Position         the output declared position0 goes to gl_Position, then
//                    the fixups of GlslOptions are applied in this order:
//                      flipY:          y = -y
//                      remapDepth:     z = 2z - w        (D3D clip z 0..w -> GL -w..w)
//                      halfPixelFixup: xy += bf_posFixup.xy * w
//                    bf_posFixup is a `uniform vec4`, declared only with
//                    halfPixelFixup; .zw are unused. psize0 goes to gl_PointSize.
//   Constants        device constants read by the program are `uniform vec4
//                    vs_c[N]` / `ps_c[N]` (separate names per stage: the
//                    banks are separate, and GLSL requires a uniform shared by
//                    two stages to have one type). N = highest device constant
//                    register read + 1. Registers set by DEF are locals and
//                    take precedence; they are not counted in N.
//   Samplers         declared s# are `uniform sampler2D|samplerCube|sampler3D
//                    vs_s#` / `ps_s#` (only the declared ones).
//   Pixel outputs    oC# written are `layout(location = #) out vec4 oC#`,
//                    starting at 0; oDepth is gl_FragDepth.
//
// Arithmetic matches shader::Evaluate: the same edge cases for rcp, rsq, log,
// pow and nrm (+inf / -inf made with uintBitsToFloat, not 1.0/0.0), cmp and
// slt/sge by >= and <, frc = a - floor(a), lrp = a * (b - c) + c, masks,
// swizzles, modifiers after the swizzle and saturate after the operation.
#pragma once

#include "platform/d3d9/shader/bytecode.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace d3d9::shader {

// Fixed vertex attribute locations: position0 = 0, normal0 = 1, color0 = 2,
// color1 = 3, texcoord0..7 = 4..11, blendweight0 = 12, blendindices0 = 13,
// tangent0 = 14, binormal0 = 15. -1 for any other (usage, index).
int AttributeLocation(shader::Usage usage, int usageIndex);
// "v_texcoord0", "v_color1", "v_normal0": the varying of a (usage, index).
std::string VaryingName(shader::Usage usage, int usageIndex);

struct GlslVarying {
    shader::Usage usage = shader::Usage::TexCoord;
    std::uint8_t usageIndex = 0;
    std::string name; // VaryingName(usage, usageIndex)

    bool operator==(const GlslVarying&) const = default;
};

struct GlslOptions {
    // Vertex shaders: position fixups (see the top of this file).
    bool flipY = false;
    bool remapDepth = false;
    bool halfPixelFixup = false;
    // Pixel shaders: the varyings the vertex shader of the pair writes. When
    // set, a pixel input not among them reads as (0, 0, 0, 0) instead of
    // becoming an `in` (GLSL refuses to link an input no vertex output feeds).
    std::optional<std::vector<GlslVarying>> vertexOutputs;
};

struct GlslAttribute {
    shader::Usage usage = shader::Usage::Position;
    std::uint8_t usageIndex = 0;
    int location = 0;
    std::string name; // "a_position0"
};

struct GlslSampler {
    int index = 0; // s#
    shader::TextureType type = shader::TextureType::Tex2D;
    std::string name; // "ps_s0" / "vs_s0"
};

struct GlslShader {
    shader::Stage stage = shader::Stage::Vertex;
    std::string source;                    // complete GLSL 330 core shader
    std::vector<GlslAttribute> attributes; // vertex shader inputs
    std::vector<GlslVarying> varyings; // vertex: outputs written besides position/psize; pixel: inputs read
    std::vector<GlslSampler> samplers; // declared samplers
    std::string constantsName;         // "vs_c" / "ps_c"
    int constantCount = 0;             // elements of the constant array; 0 = not declared
    bool usesPosFixup = false;         // uniform vec4 bf_posFixup declared
    bool writesPointSize = false;      // gl_PointSize written (enable GL_PROGRAM_POINT_SIZE)
    std::uint8_t colorOutputs = 0;     // bit k set: oCk written, at location k
    bool writesDepth = false;          // gl_FragDepth written
};

// `program` comes from shader::Decode or shader::Assemble (validated).
GlslShader TranslateToGlsl(const shader::Program& program, const GlslOptions& options);

} // namespace d3d9::shader
