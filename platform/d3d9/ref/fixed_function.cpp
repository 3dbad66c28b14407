// The fixed-function pipeline of the REF backend, written as bytecode
// programs that the interpreter runs like any other shader.
//
// Vertex program (untransformed vertices): position through WORLD * VIEW *
// PROJECTION (c0..c3 are the product's columns; w is taken as 1), the diffuse
// colour (white without one), the specular colour (0 without one) and the
// texture coordinates passed on. No lighting.
//
// Pixel program (the texture stages): current = diffuse, temp = 0; each
// stage up to the first whose colour operation is DISABLE samples its
// texture (white when none is bound), computes colour and alpha with their own
// operation and arguments, and writes the clamped result to current (or temp).
// Specular is added when SPECULARENABLE is set; oC0 = current.
//
// Registers of the pixel program: v0 diffuse, v1 specular, v2+n texture
// coordinate set n; r0 current, r1 temp, r2 the stage result, r3..r5 the
// complemented arguments, r6 r7 scratch, r8+i the texture of stage i;
// constants as FixedPixelConstants lists them.
#include "platform/d3d9/ref/pipeline.h"

#include <algorithm>
#include <cstdio>

namespace d3d9::ref {

using shader::Declaration;
using shader::DstOperand;
using shader::Instruction;
using shader::Opcode;
using shader::Program;
using shader::RegFile;
using shader::SrcMod;
using shader::SrcOperand;
using shader::Usage;

namespace {

// Constant registers of the pixel program.
constexpr int kFactor = 0;        // TEXTUREFACTOR
// The stages occupy c1 to c8, right up to kZero at 9, so more than eight stages would overwrite
// the fixed numbers that follow.
constexpr int kStageConstant = 1; // stage i: 1 + i
constexpr int kZero = 9;
constexpr int kHalf = 10;
constexpr int kOne = 11;
constexpr int kTwo = 12;
constexpr int kFour = 13;
constexpr int kConstantCount = 14;

constexpr int kCurrent = 0, kTemp = 1, kResult = 2, kComplement = 3, kScratch = 6, kTexture = 8;
constexpr int kDiffuse = 0, kSpecular = 1, kTexCoord = 2;

// Write masks, bit 0 for x up to bit 3 for w. Colour and alpha are computed by separate
// instructions that share registers and are kept apart by these masks.
constexpr std::uint8_t kRgb = 0x7, kAlpha = 0x8, kAll = 0xF;

// A swizzle has two bits per component, x lowest. 0xE4 is 11 10 01 00 in binary, which reads x, y,
// z, w in place.
SrcOperand Reg(RegFile file, int index, std::uint8_t swizzle = 0xE4, SrcMod mod = SrcMod::None) {
    SrcOperand s;
    s.file = file;
    s.index = static_cast<std::uint16_t>(index);
    s.swizzle = swizzle;
    s.mod = mod;
    return s;
}
SrcOperand Temp(int i) {
    return Reg(RegFile::Temp, i);
}
SrcOperand Const(int i) {
    return Reg(RegFile::Const, i);
}
// Negating twice gives the plain operand back. Any other modifier would be lost, but the operands
// built here carry none.
SrcOperand Negated(SrcOperand s) {
    s.mod = s.mod == SrcMod::Negate ? SrcMod::None : SrcMod::Negate;
    return s;
}
SrcOperand Alpha(SrcOperand s) {
    s.swizzle = 0xFF; // .wwww
    return s;
}

DstOperand Dst(RegFile file, int index, std::uint8_t mask, bool saturate = false) {
    DstOperand d;
    d.file = file;
    d.index = static_cast<std::uint16_t>(index);
    d.mask = mask;
    d.saturate = saturate;
    return d;
}

// Collects declarations and instructions, which run in the order they are emitted; CompileShader
// then turns the finished program into something the backend can run.
class Builder {
  public:
    explicit Builder(shader::Stage stage) {
        program_.stage = stage;
        program_.major = 3;
        program_.minor = 0;
    }
    void Emit(Opcode op, DstOperand d, SrcOperand a = {}, SrcOperand b = {}, SrcOperand c = {}) {
        Instruction i;
        i.op = op;
        i.dst = d;
        i.src = {a, b, c};
        program_.code.push_back(i);
    }
    void Declare(RegFile file, int index, Usage usage, int usageIndex) {
        Declaration d;
        d.file = file;
        d.index = static_cast<std::uint16_t>(index);
        d.mask = 0xF;
        d.usage = usage;
        d.usageIndex = static_cast<std::uint8_t>(usageIndex);
        program_.declarations.push_back(d);
    }
    void DeclareSampler(int index) {
        Declaration d;
        d.file = RegFile::Sampler;
        d.index = static_cast<std::uint16_t>(index);
        program_.declarations.push_back(d);
    }
    Program& Get() { return program_; }

  private:
    Program program_;
};

// ---- texture stages ----

using Stage = TextureStage;

// The mask removes the COMPLEMENT and ALPHAREPLICATE flags, so a modified texture argument still
// counts as one.
bool ReadsTexture(const DWORD args[3]) {
    for (int i = 0; i < 3; ++i)
        if ((args[i] & D3DTA_SELECTMASK) == D3DTA_TEXTURE)
            return true;
    return false;
}

// All three arguments count, even those the operation ignores, because StageCode builds operands
// for all of them. The two texture-alpha blends read the texture without naming it as an argument,
// hence the extra tests.
bool UsesTexture(const Stage& s) {
    return ReadsTexture(s.colorArg) || ReadsTexture(s.alphaArg) || s.colorOp == D3DTOP_BLENDTEXTUREALPHA ||
           s.colorOp == D3DTOP_BLENDTEXTUREALPHAPM || s.alphaOp == D3DTOP_BLENDTEXTUREALPHA ||
           s.alphaOp == D3DTOP_BLENDTEXTUREALPHAPM;
}

// Argument `k` of stage `i` as a source (a complemented argument is computed into r3+k first).
SrcOperand Argument(Builder& b, DWORD arg, int i, int k, std::uint8_t mask) {
    SrcOperand s;
    switch (arg & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE:
        s = Reg(RegFile::Input, kDiffuse);
        break;
    case D3DTA_CURRENT:
        s = Temp(kCurrent);
        break;
    case D3DTA_TEXTURE:
        s = Temp(kTexture + i);
        break;
    case D3DTA_TFACTOR:
        s = Const(kFactor);
        break;
    case D3DTA_SPECULAR:
        s = Reg(RegFile::Input, kSpecular);
        break;
    case D3DTA_TEMP:
        s = Temp(kTemp);
        break;
    // D3DTA_CONSTANT ends up here: each stage has a constant of its own.
    default:
        s = Const(kStageConstant + i);
        break;
    }
    // Replication comes before the complement, so an argument with both flags becomes 1 - alpha in
    // every component written.
    if (arg & D3DTA_ALPHAREPLICATE)
        s = Alpha(s);
    if (arg & D3DTA_COMPLEMENT) {
        // Only the components in mask are written, so the alpha pass does not disturb the rgb part
        // of the same register. An argument of 0.25 becomes 0.75.
        b.Emit(Opcode::ADD, Dst(RegFile::Temp, kComplement + k, mask), Const(kOne), Negated(s));
        s = Temp(kComplement + k);
    }
    return s;
}

// result.mask = op(a0, a1, a2)
void Operation(Builder& b, DWORD op, const SrcOperand a[3], int stage, std::uint8_t mask) {
    // a[1] and a[2] are the usual operands, and a[0] is the third one that only MULTIPLYADD and
    // LERP use. Nothing is clamped here: results may leave 0..1 until StageCode writes them to
    // current or temp.
    const DstOperand d = Dst(RegFile::Temp, kResult, mask);
    const DstOperand t = Dst(RegFile::Temp, kScratch, mask);
    const DstOperand t2 = Dst(RegFile::Temp, kScratch + 1, mask);
    const SrcOperand scratch = Temp(kScratch), scratch2 = Temp(kScratch + 1);
    // LRP gives alpha * a[1] + (1 - alpha) * a[2], so an alpha of 1 selects the first argument.
    auto blend = [&](SrcOperand alpha) { b.Emit(Opcode::LRP, d, Alpha(alpha), a[1], a[2]); };
    switch (op) {
    case D3DTOP_SELECTARG1:
        b.Emit(Opcode::MOV, d, a[1]);
        return;
    case D3DTOP_SELECTARG2:
        b.Emit(Opcode::MOV, d, a[2]);
        return;
    case D3DTOP_MODULATE2X:
    case D3DTOP_MODULATE4X:
        // With MODULATE4X, 0.5 and 0.8 give 1.6 here, which the stage's final move clamps to 1.
        b.Emit(Opcode::MUL, t, a[1], a[2]);
        b.Emit(Opcode::MUL, d, scratch, Const(op == D3DTOP_MODULATE2X ? kTwo : kFour));
        return;
    case D3DTOP_ADD:
        b.Emit(Opcode::ADD, d, a[1], a[2]);
        return;
    case D3DTOP_ADDSIGNED:
        // The 0.5 bias lets an argument darken as well as brighten: 0.7 and 0.6 give 0.8, while
        // 0.7 and 0.2 give 0.4.
        b.Emit(Opcode::ADD, t, a[1], a[2]);
        b.Emit(Opcode::ADD, d, scratch, Negated(Const(kHalf)));
        return;
    case D3DTOP_ADDSIGNED2X:
        b.Emit(Opcode::ADD, t, a[1], a[2]);
        b.Emit(Opcode::ADD, t, scratch, Negated(Const(kHalf)));
        b.Emit(Opcode::MUL, d, scratch, Const(kTwo));
        return;
    case D3DTOP_SUBTRACT:
        b.Emit(Opcode::ADD, d, a[1], Negated(a[2]));
        return;
    case D3DTOP_ADDSMOOTH:
        // a1 + a2 - a1 * a2, which stays within 0..1 for inputs in that range: 0.5 and 0.5 give
        // 0.75.
        b.Emit(Opcode::ADD, t, a[1], a[2]);
        b.Emit(Opcode::MAD, d, Negated(a[1]), a[2], scratch);
        return;
    case D3DTOP_BLENDDIFFUSEALPHA:
        blend(Reg(RegFile::Input, kDiffuse));
        return;
    case D3DTOP_BLENDTEXTUREALPHA:
        blend(Temp(kTexture + stage));
        return;
    case D3DTOP_BLENDFACTORALPHA:
        blend(Const(kFactor));
        return;
    case D3DTOP_BLENDCURRENTALPHA:
        blend(Temp(kCurrent));
        return;
    case D3DTOP_BLENDTEXTUREALPHAPM:
        // Computes a1 + a2 * (1 - texture alpha). The first argument is not scaled because its
        // colour is taken to be multiplied by alpha already.
        b.Emit(Opcode::ADD, t, Const(kOne), Negated(Alpha(Temp(kTexture + stage))));
        b.Emit(Opcode::MAD, d, a[2], scratch, a[1]);
        return;
    case D3DTOP_MULTIPLYADD:
        b.Emit(Opcode::MAD, d, a[1], a[2], a[0]);
        return;
    case D3DTOP_LERP:
        b.Emit(Opcode::LRP, d, a[0], a[1], a[2]);
        return;
    case D3DTOP_DOTPRODUCT3:
        // Both arguments are expanded from 0..1 to -1..1 before the product, so (1, 0.5, 0.5)
        // stands for the vector (1, 0, 0), and its product with itself is 1.
        b.Emit(Opcode::ADD, t, a[1], Negated(Const(kHalf)));
        b.Emit(Opcode::MUL, t, scratch, Const(kTwo));
        b.Emit(Opcode::ADD, t2, a[2], Negated(Const(kHalf)));
        b.Emit(Opcode::MUL, t2, scratch2, Const(kTwo));
        // In the alpha pass only w of the scratch registers is written, so a DP3 would read the
        // xyz left there by earlier code. The w components are multiplied instead.
        if (mask == kAlpha) {
            b.Emit(Opcode::MUL, d, scratch, scratch2);
        } else {
            b.Emit(Opcode::DP3, d, scratch, scratch2);
        }
        return;
    default:
        b.Emit(Opcode::MUL, d, a[1], a[2]);
        return; // MODULATE and anything else
    }
}

// Colour and alpha are both gathered in r2 before anything is written to current or temp, so the
// alpha half still reads the values of the previous stage and not the colour just computed.
void StageCode(Builder& b, const Stage& s, int i) {
    if (UsesTexture(s)) {
        if (s.texture) {
            // The coordinate set is the stage's own choice, but the sampler number is the stage
            // number: stage 1 with texCoord 0 samples s1 at v2.
            b.Emit(Opcode::TEX, Dst(RegFile::Temp, kTexture + i, kAll),
                   Reg(RegFile::Input, kTexCoord + static_cast<int>(s.texCoord)), Reg(RegFile::Sampler, i));
        } else { // nothing bound: the stage sees white
            b.Emit(Opcode::MOV, Dst(RegFile::Temp, kTexture + i, kAll), Const(kOne));
        }
    }
    SrcOperand color[3], alpha[3];
    for (int k = 0; k < 3; ++k)
        color[k] = Argument(b, s.colorArg[k], i, k, kRgb);
    if (s.colorOp == D3DTOP_MODULATEALPHA_ADDCOLOR) {
        b.Emit(Opcode::MAD, Dst(RegFile::Temp, kResult, kRgb), Alpha(color[1]), color[2], color[1]);
    } else {
        Operation(b, s.colorOp, color, i, kRgb);
    }
    if (s.alphaOp == D3DTOP_DISABLE) {
        // The move at the end copies all four components of r2, so a disabled alpha operation has
        // to put the current alpha there first.
        b.Emit(Opcode::MOV, Dst(RegFile::Temp, kResult, kAlpha), Temp(kCurrent));
    } else {
        for (int k = 0; k < 3; ++k)
            alpha[k] = Argument(b, s.alphaArg[k], i, k, kAlpha);
        Operation(b, s.alphaOp, alpha, i, kAlpha);
    }
    const int target = (s.resultArg & D3DTA_SELECTMASK) == D3DTA_TEMP ? kTemp : kCurrent;
    // This saturating move is where each stage's result is clamped to 0..1.
    b.Emit(Opcode::MOV, Dst(RegFile::Temp, target, kAll, true), Temp(kResult));
}

} // namespace

// Two descriptions with the same key share one compiled program, so whatever shapes the code must
// be in it. The texture counts only as bound or not. One stage that modulates texture with current
// and takes alpha from the texture may read "4:1,2,1/2:1,2,1/1/0/1;-".
std::string FixedPixelKey(const TextureStagesDesc& stages) {
    std::string key;
    // With 32-bit fields a stage needs at most 98 characters: three decimal numbers of 10 digits,
    // seven hexadecimal ones of 8, the texture digit and 11 separators.
    char buffer[160];
    for (const Stage& s : stages.Active()) {
        std::snprintf(buffer, sizeof buffer, "%u:%x,%x,%x/%u:%x,%x,%x/%x/%u/%d;", s.colorOp, s.colorArg[0],
                      s.colorArg[1], s.colorArg[2], s.alphaOp, s.alphaArg[0], s.alphaArg[1], s.alphaArg[2],
                      s.resultArg, s.texCoord, s.texture ? 1 : 0);
        key += buffer;
    }
    key += stages.specular ? "S" : "-";
    return key;
}

// The inputs are declared whether or not a stage reads them, so the input registers are numbered
// alike in every fixed pixel program.
FixedPixelProgram MakeFixedPixelProgram(const TextureStagesDesc& desc) {
    Builder b(shader::Stage::Pixel);
    b.Declare(RegFile::Input, kDiffuse, Usage::Color, 0);
    b.Declare(RegFile::Input, kSpecular, Usage::Color, 1);
    for (int t = 0; t < 8; ++t)
        b.Declare(RegFile::Input, kTexCoord + t, Usage::TexCoord, t);
    const std::span<const Stage> stages = desc.Active();
    // The same condition under which StageCode emits a TEX, so each sampler it reads is declared.
    // The two must change together.
    for (std::size_t i = 0; i < stages.size(); ++i)
        if (stages[i].texture && UsesTexture(stages[i]))
            b.DeclareSampler(static_cast<int>(i));
    // With no active stage these moves are all that precedes the output, and the pixel gets the
    // diffuse colour.
    b.Emit(Opcode::MOV, Dst(RegFile::Temp, kCurrent, kAll), Reg(RegFile::Input, kDiffuse));
    b.Emit(Opcode::MOV, Dst(RegFile::Temp, kTemp, kAll), Const(kZero));
    for (std::size_t i = 0; i < stages.size(); ++i)
        StageCode(b, stages[i], static_cast<int>(i));
    // Added once after all stages and to rgb only, so alpha keeps the value the stages gave it.
    // The sum is clamped.
    if (desc.specular)
        b.Emit(Opcode::ADD, Dst(RegFile::Temp, kCurrent, kRgb, true), Temp(kCurrent),
               Reg(RegFile::Input, kSpecular));
    b.Emit(Opcode::MOV, Dst(RegFile::ColorOut, 0, kAll), Temp(kCurrent));
    return {FixedPixelKey(desc), CompileShader(b.Get())};
}

// The order must match the register numbers at the top of the namespace. Draw builds this list
// anew for each fixed-function draw, while the program that reads it comes from the cache.
std::vector<Float4> FixedPixelConstants(const TextureStagesDesc& stages) {
    std::vector<Float4> c(kConstantCount);
    c[kFactor] = stages.factor;
    for (UINT i = 0; i < kMaxTextureStages; ++i)
        c[kStageConstant + i] = stages.constant[i];
    c[kZero] = {0, 0, 0, 0};
    c[kHalf] = {0.5f, 0.5f, 0.5f, 0.5f};
    c[kOne] = {1, 1, 1, 1};
    c[kTwo] = {2, 2, 2, 2};
    c[kFour] = {4, 4, 4, 4};
    return c;
}

// A missing diffuse colour is white, so modulating with it changes nothing; a missing specular
// colour is 0, so adding it changes nothing either.
Float4 FixedPixelInputDefault(Usage usage, int usageIndex) {
    if (usage == Usage::Color && usageIndex == 0)
        return {1.0f, 1.0f, 1.0f, 1.0f};
    return {0.0f, 0.0f, 0.0f, 0.0f};
}

// ---------------------------------------------------------------------------
// Vertex program
// ---------------------------------------------------------------------------
CompiledShader MakeFixedVertexProgram(const VertexLayout& layout) {
    // These numbers serve for both the input and the output registers, so each attribute leaves in
    // the register number it came in by.
    constexpr int kPosition = 0, kColor0 = 1, kColor1 = 2, kTex = 3;
    constexpr int kWhite = 4, kBlack = 5;
    Builder b(shader::Stage::Vertex);
    b.Declare(RegFile::Input, kPosition, Usage::Position, 0);
    if (layout.hasDiffuse)
        b.Declare(RegFile::Input, kColor0, Usage::Color, 0);
    if (layout.hasSpecular)
        b.Declare(RegFile::Input, kColor1, Usage::Color, 1);
    // Eight is also the number of coordinate sets the fixed pixel program declares.
    const int sets = static_cast<int>(std::min<UINT>(layout.texCoordCount, 8));
    for (int t = 0; t < sets; ++t)
        b.Declare(RegFile::Input, kTex + t, Usage::TexCoord, t);
    b.Declare(RegFile::Output, kPosition, Usage::Position, 0);
    // Both colours are outputs even when the layout has neither, because the moves below write
    // white or 0 in their place.
    b.Declare(RegFile::Output, kColor0, Usage::Color, 0);
    b.Declare(RegFile::Output, kColor1, Usage::Color, 1);
    for (int t = 0; t < sets; ++t)
        b.Declare(RegFile::Output, kTex + t, Usage::TexCoord, t);
    b.Emit(Opcode::MOV, Dst(RegFile::Temp, 0, kRgb), Reg(RegFile::Input, kPosition));
    // Only xyz come from the vertex; w is set to 1 from the white constant, so the translation
    // part of the matrix takes full effect.
    b.Emit(Opcode::MOV, Dst(RegFile::Temp, 0, kAlpha), Const(kWhite));
    // Each DP4 produces one component: constant k holds column k of the matrix, and mask 1 << k
    // writes only component k of the position.
    for (int k = 0; k < 4; ++k)
        b.Emit(Opcode::DP4, Dst(RegFile::Output, kPosition, static_cast<std::uint8_t>(1u << k)), Temp(0),
               Const(k));
    b.Emit(Opcode::MOV, Dst(RegFile::Output, kColor0, kAll),
           layout.hasDiffuse ? Reg(RegFile::Input, kColor0) : Const(kWhite));
    b.Emit(Opcode::MOV, Dst(RegFile::Output, kColor1, kAll),
           layout.hasSpecular ? Reg(RegFile::Input, kColor1) : Const(kBlack));
    for (int t = 0; t < sets; ++t)
        b.Emit(Opcode::MOV, Dst(RegFile::Output, kTex + t, kAll), Reg(RegFile::Input, kTex + t));
    return CompileShader(b.Get());
}

std::vector<Float4> FixedVertexConstants(const TransformDesc& transforms) {
    const D3DMATRIX& wvp = transforms.worldViewProjection;
    std::vector<Float4> c(6);
    // Direct3D multiplies a row vector by the matrix, so each constant gathers a column. With an
    // identity matrix whose m[3][0] is 5, c0 is (1, 0, 0, 5), and the position (1, 0, 0, 1) gets x
    // = 1 + 5 = 6.
    for (int j = 0; j < 4; ++j)
        c[j] = {wvp.m[0][j], wvp.m[1][j], wvp.m[2][j], wvp.m[3][j]};
    // c4 and c5 are the white and black that MakeFixedVertexProgram reads as kWhite and kBlack.
    c[4] = {1, 1, 1, 1};
    c[5] = {0, 0, 0, 0};
    return c;
}

} // namespace d3d9::ref
