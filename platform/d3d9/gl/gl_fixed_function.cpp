// Fixed-function GLSL generation (see gl_fixed_function.h).
#include "platform/d3d9/gl/gl_fixed_function.h"

#include <algorithm>
#include <cstdio>

namespace d3d9::gl {
namespace {

using shader::AttributeLocation;
using shader::GlslAttribute;
using shader::GlslVarying;
using shader::Usage;
using shader::VaryingName;

// Declares one vertex input. The varying name's two-character "v_" prefix becomes "a_", so
// v_color0 is read from a_color0. The explicit location comes from AttributeLocation, the same
// source FixedVertexAttributes uses, which keeps shader and vertex setup in agreement.
std::string Attribute(Usage usage, int index) {
    const int location = AttributeLocation(usage, index);
    return "layout(location = " + std::to_string(location) + ") in vec4 " +
           VaryingName(usage, index).replace(0, 2, "a_") + ";\n";
}

bool HasInput(const std::vector<GlslVarying>& inputs, Usage usage, int index) {
    return std::any_of(inputs.begin(), inputs.end(),
                       [&](const GlslVarying& v) { return v.usage == usage && v.usageIndex == index; });
}

// ---- texture stages -------------------------------------------------------

using Stage = TextureStage;

// Builds a vec4 expression; the caller appends .rgb or .a. The select mask strips the modifier
// bits first, and anything not listed reads the stage's own constant.
std::string ArgSource(DWORD arg, UINT stage) {
    std::string base;
    switch (arg & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE:
        base = "diffuse";
        break;
    case D3DTA_CURRENT:
        base = "current";
        break;
    case D3DTA_TEXTURE:
        base = "tex" + std::to_string(stage);
        break;
    case D3DTA_TFACTOR:
        base = "bf_tfactor";
        break;
    case D3DTA_SPECULAR:
        base = "specular";
        break;
    case D3DTA_TEMP:
        base = "temp";
        break;
    default:
        base = "bf_stageConst[" + std::to_string(stage) + "]";
        break;
    }
    // Replication is applied before the complement, so with both flags diffuse becomes (1.0 -
    // vec4(diffuse.a)). The outer parentheses let the caller's suffix apply to the whole
    // expression.
    if (arg & D3DTA_ALPHAREPLICATE)
        base = "vec4(" + base + ".a)";
    if (arg & D3DTA_COMPLEMENT)
        base = "(1.0 - " + base + ")";
    return base;
}

// Expression of an operation over arguments a0..a2 given as GLSL of type vec3 (".rgb") or float (".a").
std::string OpSource(DWORD op, const std::string a[3], UINT stage, const std::string& part) {
    const std::string tex = "tex" + std::to_string(stage);
    // Weights argument 1 by alpha and argument 2 by the remainder: alpha 0.25 with arguments 1.0
    // and 0.0 gives 0.25. Results of all operations may leave 0..1; StageSource clamps them.
    auto blend = [&](const std::string& alpha) { return "mix(" + a[2] + ", " + a[1] + ", " + alpha + ")"; };
    switch (op) {
    case D3DTOP_SELECTARG1:
        return a[1];
    case D3DTOP_SELECTARG2:
        return a[2];
    case D3DTOP_MODULATE:
        return a[1] + " * " + a[2];
    case D3DTOP_MODULATE2X:
        return a[1] + " * " + a[2] + " * 2.0";
    case D3DTOP_MODULATE4X:
        return a[1] + " * " + a[2] + " * 4.0";
    case D3DTOP_ADD:
        return a[1] + " + " + a[2];
    case D3DTOP_ADDSIGNED:
        return a[1] + " + " + a[2] + " - 0.5";
    case D3DTOP_ADDSIGNED2X:
        // With 0.75 and 0.5 this yields 1.5, which the clamp in StageSource brings to 1.0.
        return "(" + a[1] + " + " + a[2] + " - 0.5) * 2.0";
    case D3DTOP_SUBTRACT:
        return a[1] + " - " + a[2];
    case D3DTOP_ADDSMOOTH:
        // The sum minus the product: 0.5 and 0.5 give 0.75, and inputs within 0..1 cannot push the
        // result above 1.
        return a[1] + " + " + a[2] + " - " + a[1] + " * " + a[2];
    case D3DTOP_BLENDDIFFUSEALPHA:
        return blend("diffuse.a");
    case D3DTOP_BLENDTEXTUREALPHA:
        return blend(tex + ".a");
    case D3DTOP_BLENDFACTORALPHA:
        return blend("bf_tfactor.a");
    case D3DTOP_BLENDTEXTUREALPHAPM:
        return a[1] + " + " + a[2] + " * (1.0 - " + tex + ".a)";
    case D3DTOP_BLENDCURRENTALPHA:
        return blend("current.a");
    case D3DTOP_MULTIPLYADD:
        return a[0] + " + " + a[1] + " * " + a[2];
    case D3DTOP_LERP:
        // Argument 0 is the weight of argument 1, so 0 selects argument 2 and 1 selects argument
        // 1.
        return "mix(" + a[2] + ", " + a[1] + ", " + a[0] + ")";
    case D3DTOP_DOTPRODUCT3: {
        // Expands each component from 0..1 to -1..1 before the dot product, so 0.5 counts as zero.
        const std::string d = "dot((" + a[1] + " - 0.5) * 2.0, (" + a[2] + " - 0.5) * 2.0)";
        // The dot product is a scalar, and the colour path needs a vec3, so it is copied to all
        // three components.
        return part == ".rgb" ? "vec3(" + d + ")" : d;
    }
    default:
        // Operations without a case fall back to a plain modulate, which keeps the generated
        // shader compilable.
        return a[1] + " * " + a[2];
    }
}

// Tells whether the stage's code may name its tex variable. All three arguments are checked even
// if the operation ignores some, because an unneeded fetch is harmless while an undeclared
// variable breaks compilation. The texture-alpha blends read the texture without naming it in an
// argument, so they are listed separately.
bool UsesTexture(const Stage& s) {
    auto reads = [](const DWORD args[3]) {
        for (int i = 0; i < 3; ++i)
            if ((args[i] & D3DTA_SELECTMASK) == D3DTA_TEXTURE)
                return true;
        return false;
    };
    return reads(s.colorArg) || reads(s.alphaArg) || s.colorOp == D3DTOP_BLENDTEXTUREALPHA ||
           s.colorOp == D3DTOP_BLENDTEXTUREALPHAPM || s.alphaOp == D3DTOP_BLENDTEXTUREALPHA ||
           s.alphaOp == D3DTOP_BLENDTEXTUREALPHAPM;
}

std::string StageSource(const Stage& s, UINT i) {
    std::string out;
    // The sampler is named under the same condition that makes FixedPixelSource declare it: a
    // bound texture that the stage uses. Change both together. texCoord picks one of the variables
    // tc0 to tc7 declared there.
    if (UsesTexture(s)) {
        const std::string tex = "tex" + std::to_string(i);
        if (s.texture)
            out += "    vec4 " + tex + " = texture(ff_s" + std::to_string(i) + ", tc" +
                   std::to_string(s.texCoord) + ".xy);\n";
        else // nothing bound: the stage sees white
            out += "    vec4 " + tex + " = vec4(1.0);\n";
    }
    std::string color[3], alpha[3];
    for (int k = 0; k < 3; ++k) {
        color[k] = ArgSource(s.colorArg[k], i) + ".rgb";
        alpha[k] = ArgSource(s.alphaArg[k], i) + ".a";
    }
    // This operation mixes the colour and alpha of argument 1, which OpSource cannot do because it
    // receives arguments already cut to one part. It gives arg1.rgb + arg1.a * arg2.rgb: 0.2 + 0.5
    // * 0.6 = 0.5.
    const std::string rgb = s.colorOp == D3DTOP_MODULATEALPHA_ADDCOLOR
                                ? color[1] + " + " + ArgSource(s.colorArg[1], i) + ".a * " + color[2]
                                : OpSource(s.colorOp, color, i, ".rgb");
    // A disabled alpha operation carries the alpha of current through, even when the stage writes
    // to temp.
    const std::string a = s.alphaOp == D3DTOP_DISABLE ? "current.a" : OpSource(s.alphaOp, alpha, i, ".a");
    const char* dst = (s.resultArg & D3DTA_SELECTMASK) == D3DTA_TEMP ? "temp" : "current";
    // Colour and alpha are both computed before the destination is written, so the alpha
    // expression still sees the old current. The braces keep the local names rgb and a from
    // clashing between stages and with the alpha test's own a.
    out += "    {\n        vec3 rgb = " + rgb + ";\n        float a = " + a + ";\n";
    out += std::string("        ") + dst + " = clamp(vec4(rgb, a), 0.0, 1.0);\n    }\n";
    return out;
}

// The text expects an int named a and the uniform bf_alphaRef in scope. Both are whole numbers, so
// the equality tests are exact.
const char* CompareSource(CompareFunc func) {
    switch (func) {
    case CompareFunc::Never:
        return "false";
    case CompareFunc::Less:
        return "a < bf_alphaRef";
    case CompareFunc::Equal:
        return "a == bf_alphaRef";
    case CompareFunc::LessEqual:
        return "a <= bf_alphaRef";
    case CompareFunc::Greater:
        return "a > bf_alphaRef";
    case CompareFunc::NotEqual:
        return "a != bf_alphaRef";
    case CompareFunc::GreaterEqual:
        return "a >= bf_alphaRef";
    case CompareFunc::Always:
        break;
    }
    return "true";
}

} // namespace

CompareFunc AlphaTestFunction(const PipelineDesc& desc) {
    // A disabled test is reported as Always, so both cases lead to the same shader source and key.
    return desc.alphaTest.enable ? desc.alphaTest.func : CompareFunc::Always;
}

// Adds the alpha test to an existing pixel shader by renaming its main and appending a new one
// that calls it. An early return in the original body then still reaches the test. The source must
// declare oC0, and without the exact text "void main()" it comes back unchanged.
std::string WithAlphaTest(const std::string& source, CompareFunc func) {
    std::string out = source;
    const std::string entry = "void main()";
    const std::size_t at = out.find(entry);
    if (at == std::string::npos)
        return out;
    out.replace(at, entry.size(), "void bf_shader_main()");
    out += "uniform int bf_alphaRef;\nvoid main() {\n    bf_shader_main();\n";
    // Rounds alpha to the nearest of 256 steps before comparing: 0.5 gives int(128.0) = 128.
    out += "    int a = int(clamp(oC0.a, 0.0, 1.0) * 255.0 + 0.5);\n";
    out += std::string("    if (!(") + CompareSource(func) + ")) discard;\n}\n";
    return out;
}

// ---------------------------------------------------------------------------
// Vertex stage
// ---------------------------------------------------------------------------
std::string FixedVertexKey(const VertexLayout& layout) {
    // Names the layout properties that shape the generated source. A transformed layout with
    // diffuse colour, no specular and two texture coordinates gives "Wd-2". Any new layout
    // property used by FixedVertexSource has to be added here, or different shaders would share a
    // key.
    std::string key = layout.pretransformed ? "T" : "W";
    key += layout.hasDiffuse ? 'd' : '-';
    key += layout.hasSpecular ? 's' : '-';
    key += std::to_string(layout.texCoordCount);
    return key;
}

std::vector<GlslVarying> FixedVertexOutputs(const VertexLayout& layout) {
    std::vector<GlslVarying> out;
    // Both colours are output even if the layout has neither; FixedVertexSource writes defaults
    // for them. Texture coordinates appear only as far as the layout supplies them.
    out.push_back({Usage::Color, 0, VaryingName(Usage::Color, 0)});
    out.push_back({Usage::Color, 1, VaryingName(Usage::Color, 1)});
    for (UINT i = 0; i < layout.texCoordCount; ++i)
        out.push_back({Usage::TexCoord, static_cast<std::uint8_t>(i),
                       VaryingName(Usage::TexCoord, static_cast<int>(i))});
    return out;
}

std::vector<GlslAttribute> FixedVertexAttributes(const VertexLayout& layout) {
    std::vector<GlslAttribute> out;
    auto add = [&](Usage usage, int index) {
        out.push_back({usage, static_cast<std::uint8_t>(index), AttributeLocation(usage, index),
                       VaryingName(usage, index).replace(0, 2, "a_")});
    };
    // Follows the same conditions as the input declarations in FixedVertexSource. The two lists
    // must change together, or vertex data would miss the locations the shader reads.
    add(Usage::Position, 0);
    if (layout.hasDiffuse)
        add(Usage::Color, 0);
    if (layout.hasSpecular)
        add(Usage::Color, 1);
    for (UINT i = 0; i < layout.texCoordCount; ++i)
        add(Usage::TexCoord, static_cast<int>(i));
    return out;
}

std::string FixedVertexSource(const VertexLayout& layout, bool clipControl) {
    std::string s = "#version 330 core\n";
    s += Attribute(Usage::Position, 0);
    if (layout.hasDiffuse)
        s += Attribute(Usage::Color, 0);
    if (layout.hasSpecular)
        s += Attribute(Usage::Color, 1);
    for (UINT i = 0; i < layout.texCoordCount; ++i)
        s += Attribute(Usage::TexCoord, static_cast<int>(i));
    for (const GlslVarying& v : FixedVertexOutputs(layout))
        s += "out vec4 " + v.name + ";\n";
    if (layout.pretransformed) {
        s += "uniform vec4 bf_viewport;\n";
    } else {
        s += "uniform mat4 bf_wvp;\nuniform vec4 bf_posFixup;\n";
    }
    s += "void main() {\n    vec4 p = a_position0;\n";
    if (layout.pretransformed) {
        // Screen position (x, y) is the pixel centre the platform names (x, y): GL's centre is half a pixel
        // on.
        s += "    float w = p.w != 0.0 ? 1.0 / p.w : 1.0;\n";
        // In a 640 by 480 viewport at the origin, position (0, 0) maps to about (-0.9984,
        // -0.9979), the centre of GL's first pixel. y is not negated, so the top row goes to row
        // 0.
        s += "    vec2 ndc = (p.xy + 0.5 - bf_viewport.xy) / bf_viewport.zw * 2.0 - 1.0;\n";
        // Depth in 0..1 is used directly when clip control gives GL that range; otherwise it is
        // spread over -1..1, so 0.25 becomes -0.5.
        s += clipControl ? "    float z = p.z;\n" : "    float z = 2.0 * p.z - 1.0;\n";
        // Multiplying by w is undone by GL's perspective divide, which leaves the position as
        // computed but lets the varyings interpolate with perspective.
        s += "    gl_Position = vec4(ndc, z, 1.0) * w;\n";
    } else {
        // Negating y puts the top of the picture in row 0, as in the pretransformed path. It also
        // reverses the winding on screen, which the cull modes in ApplyRasterState rely on.
        s += "    vec4 c = bf_wvp * vec4(p.xyz, 1.0);\n    c.y = -c.y;\n";
        if (!clipControl)
            s += "    c.z = 2.0 * c.z - c.w;\n";
        // The shift is scaled by w because the divide comes later. y is already negated here, so a
        // positive offset moves the picture down.
        s += "    c.xy += bf_posFixup.xy * c.w;\n    gl_Position = c;\n";
    }
    // Missing colours get neutral values: white leaves a modulate unchanged, and black adds
    // nothing as specular.
    s += layout.hasDiffuse ? "    v_color0 = a_color0;\n" : "    v_color0 = vec4(1.0);\n";
    s += layout.hasSpecular ? "    v_color1 = a_color1;\n" : "    v_color1 = vec4(0.0);\n";
    for (UINT i = 0; i < layout.texCoordCount; ++i) {
        const std::string n = std::to_string(i);
        s += "    v_texcoord" + n + " = a_texcoord" + n + ";\n";
    }
    s += "}\n";
    return s;
}

// ---------------------------------------------------------------------------
// Texture stages
// ---------------------------------------------------------------------------
std::string FixedPixelKey(const TextureStagesDesc& stages, CompareFunc alphaTest,
                          const std::vector<GlslVarying>& inputs) {
    std::string key;
    // Each stage entry needs at most 98 characters even with every 32-bit field at full length, so
    // 160 bytes do not truncate it.
    char buffer[160];
    for (const Stage& s : stages.Active()) {
        // Records whether a texture is bound, not which one, so changing textures keeps the key.
        // Factors, stage constants and the alpha reference are uniforms and stay out for the same
        // reason.
        std::snprintf(buffer, sizeof buffer, "%u:%x,%x,%x/%u:%x,%x,%x/%x/%u/%d;", s.colorOp, s.colorArg[0],
                      s.colorArg[1], s.colorArg[2], s.alphaOp, s.alphaArg[0], s.alphaArg[1], s.alphaArg[2],
                      s.resultArg, s.texCoord, s.texture ? 1 : 0);
        key += buffer;
    }
    std::snprintf(buffer, sizeof buffer, "A%u S%u ", static_cast<unsigned>(alphaTest),
                  stages.specular ? 1u : 0u);
    key += buffer;
    // The inputs belong in the key because they decide which varyings are declared and which fall
    // back to defaults.
    for (const GlslVarying& v : inputs)
        key += v.name + ",";
    return key;
}

std::string FixedPixelSource(const TextureStagesDesc& desc, CompareFunc alphaTest,
                             const std::vector<GlslVarying>& inputs) {
    const std::span<const Stage> stages = desc.Active();
    std::string s = "#version 330 core\n";
    for (const GlslVarying& v : inputs)
        s += "in vec4 " + v.name + ";\n";
    for (UINT i = 0; i < stages.size(); ++i)
        if (stages[i].texture && UsesTexture(stages[i]))
            s += "uniform sampler2D ff_s" + std::to_string(i) + ";\n";
    // The array length must cover every stage index that ArgSource can emit and matches the eight
    // coordinate sets below.
    s += "uniform vec4 bf_tfactor;\nuniform vec4 bf_stageConst[8];\nuniform int bf_alphaRef;\n";
    s += "layout(location = 0) out vec4 oC0;\n";
    s += "void main() {\n";
    s += HasInput(inputs, Usage::Color, 0) ? "    vec4 diffuse = v_color0;\n"
                                           : "    vec4 diffuse = vec4(1.0);\n";
    s += HasInput(inputs, Usage::Color, 1) ? "    vec4 specular = v_color1;\n"
                                           : "    vec4 specular = vec4(0.0);\n";
    // All eight coordinate variables are defined, so a stage may name any set. One the vertex
    // stage does not supply reads as zero.
    for (UINT t = 0; t < 8; ++t) {
        const std::string n = std::to_string(t);
        s += HasInput(inputs, Usage::TexCoord, static_cast<int>(t))
                 ? "    vec4 tc" + n + " = v_texcoord" + n + ";\n"
                 : "    vec4 tc" + n + " = vec4(0.0);\n";
    }
    // The first stage sees diffuse as its current value, and with no active stages the diffuse
    // colour is the output.
    s += "    vec4 current = diffuse;\n    vec4 temp = vec4(0.0);\n";
    for (UINT i = 0; i < stages.size(); ++i)
        s += StageSource(stages[i], i);
    // Specular is added after the last stage and to the colour alone, so it cannot affect the
    // alpha test below.
    if (desc.specular)
        s += "    current.rgb = clamp(current.rgb + specular.rgb, 0.0, 1.0);\n";
    // An Always test emits no code, so such shaders contain no discard.
    if (alphaTest != CompareFunc::Always) {
        s += "    int a = int(clamp(current.a, 0.0, 1.0) * 255.0 + 0.5);\n";
        s += std::string("    if (!(") + CompareSource(alphaTest) + ")) discard;\n";
    }
    s += "    oC0 = current;\n}\n";
    return s;
}

} // namespace d3d9::gl
