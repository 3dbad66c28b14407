// The GLSL translation run on the GPU (Mesa's llvmpipe without one): every
// instruction case as a pixel shader and as a vertex shader, drawn into a
// float framebuffer and compared with the scalar reference; several colour
// outputs and depth; vertex attribute locations and varying names; the
// position fixups; translated pairs compile and link.
#include "gl_context.h"
#include "instruction_cases.h"
#include "platform/d3d9/shader/glsl.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <utility>

namespace {

using namespace d3d9::shader;
using shader_test::Close;
using shader_test::ToString;

// --- context for the whole binary --------------------------------------------
std::unique_ptr<shader_test::TestGlContext> g_context;
std::string g_contextError;

// googletest runs SetUp before the first test and TearDown after the last. A failed Create leaves
// g_context null, which is the one sign the tests look at: they skip, not fail, when no context
// can be made. TearDown destroys the context while main still runs, not among the static
// destructors.
class GlEnvironment : public testing::Environment {
  public:
    void SetUp() override {
        g_context = std::make_unique<shader_test::TestGlContext>();
        if (!g_context->Create(&g_contextError))
            g_context.reset();
    }
    void TearDown() override { g_context.reset(); }
};
// Registration happens during static initialisation, ahead of RUN_ALL_TESTS; the variable exists
// for that side effect. googletest owns the environment and deletes it.
testing::Environment* const g_environment = testing::AddGlobalTestEnvironment(new GlEnvironment);

// GTEST_SKIP returns from the enclosing function, so this belongs in the test body itself: in a
// helper it would leave the helper only, and the test would go on to call GL without a context.
#define REQUIRE_GL()                                                                                         \
    do {                                                                                                     \
        if (!g_context)                                                                                      \
            GTEST_SKIP() << "no OpenGL context: " << g_contextError;                                         \
    } while (0)

// --- GL helpers --------------------------------------------------------------------
GLuint CompileShader(GLenum type, const std::string& source, std::string* log) {
    // Returns 0 on failure and appends the info log and the source to `log`, so the caller can
    // compile both stages before reporting.
    GLuint shader = glCreateShader(type);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0, length = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    std::string info(std::size_t(std::max(length, 1)), '\0');
    glGetShaderInfoLog(shader, length, nullptr, info.data());
    if (!ok) {
        *log += "compile failed:\n" + info + "\n--- source ---\n" + source;
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// A linked program, or 0 with the info logs and sources in `log`.
GLuint LinkProgram(const std::string& vertexSource, const std::string& pixelSource, std::string* log) {
    GLuint vs = CompileShader(GL_VERTEX_SHADER, vertexSource, log);
    GLuint fs = CompileShader(GL_FRAGMENT_SHADER, pixelSource, log);
    if (!vs || !fs) {
        glDeleteShader(vs);
        glDeleteShader(fs);
        return 0;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    // Attached shaders are only flagged here and go when the program is deleted, so callers have a
    // single object to release.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0, length = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    if (!ok) {
        std::string info(std::size_t(std::max(length, 1)), '\0');
        glGetProgramInfoLog(program, length, nullptr, info.data());
        *log +=
            "link failed:\n" + info + "\n--- vertex ---\n" + vertexSource + "\n--- pixel ---\n" + pixelSource;
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

// A full-screen triangle from gl_VertexID, for pixel shader cases.
const char* const kFullScreenVertexShader = R"(#version 330 core
void main()
{
    vec2 p = vec2(float((gl_VertexID & 1) * 4 - 1), float((gl_VertexID & 2) * 2 - 1));
    gl_Position = vec4(p, 0.0, 1.0);
}
)";

const char* const kWhitePixelShader = R"(#version 330 core
layout(location = 0) out vec4 colour;
void main() { colour = vec4(1.0); }
)";

// Float colour attachments (and optionally a float depth buffer) of one size.
class Target {
  public:
    // Construction leaves the framebuffer bound, its viewport set and its attachments cleared, so
    // a draw that follows lands in it with no further setup. Making another Target redirects later
    // draws. GL must be current for the destructor too, so a Target may not outlive g_context.
    Target(int width, int height, int colours, bool depth) {
        glGenFramebuffers(1, &fbo_);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        std::vector<GLenum> buffers;
        for (int k = 0; k < colours; ++k) {
            GLuint rb = 0;
            glGenRenderbuffers(1, &rb);
            glBindRenderbuffer(GL_RENDERBUFFER, rb);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA32F, width, height);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + GLenum(k), GL_RENDERBUFFER, rb);
            renderbuffers_.push_back(rb);
            buffers.push_back(GL_COLOR_ATTACHMENT0 + GLenum(k));
        }
        if (depth) {
            GLuint rb = 0;
            glGenRenderbuffers(1, &rb);
            glBindRenderbuffer(GL_RENDERBUFFER, rb);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT32F, width, height);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, rb);
            renderbuffers_.push_back(rb);
        }
        // Fragment output k goes to draw buffer k; a new framebuffer object has only attachment 0
        // enabled. The list must be set before the clears, since glClearBufferfv counts draw
        // buffers, not attachments.
        glDrawBuffers(GLsizei(buffers.size()), buffers.data());
        complete_ = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        glViewport(0, 0, width, height);
        const float zero[4] = {0, 0, 0, 0};
        for (int k = 0; k < colours; ++k)
            glClearBufferfv(GL_COLOR, k, zero);
        if (depth)
            glClearBufferfi(GL_DEPTH_STENCIL, 0, 1.0f, 0);
    }
    ~Target() {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fbo_);
        glDeleteRenderbuffers(GLsizei(renderbuffers_.size()), renderbuffers_.data());
    }
    bool complete() const { return complete_; }

    // Binds its own framebuffer first, so it reads the right target whichever one was made last.
    // Rows count from the bottom, and float attachments come back unclamped, so values below 0 or
    // above 1 survive.
    Vec4 Colour(int attachment, int x, int y) const {
        Vec4 v{};
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        glReadBuffer(GL_COLOR_ATTACHMENT0 + GLenum(attachment));
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_FLOAT, v.data());
        return v;
    }
    float Depth(int x, int y) const {
        float d = -1.0f;
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        glReadPixels(x, y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &d);
        return d;
    }

  private:
    GLuint fbo_ = 0;
    std::vector<GLuint> renderbuffers_;
    bool complete_ = false;
};

// The test texture of instruction_cases.h on the given unit.
class TestTexture {
  public:
    explicit TestTexture(int unit) {
        glActiveTexture(GL_TEXTURE0 + GLenum(unit));
        glGenTextures(1, &texture_);
        glBindTexture(GL_TEXTURE_2D, texture_);
        for (int level = 0; level < shader_test::kTextureLevels; ++level) {
            int size = shader_test::kTextureSize >> level;
            std::vector<Vec4> texels;
            for (int y = 0; y < size; ++y) {
                for (int x = 0; x < size; ++x)
                    texels.push_back(shader_test::TestTexel(level, x, y));
            }
            glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA32F, size, size, 0, GL_RGBA, GL_FLOAT, texels.data());
        }
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
        // Without this limit GL expects levels down to 1x1, and a chain that stops earlier is
        // incomplete and samples as black.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, shader_test::kTextureLevels - 1);
        // Nearest filtering within and between levels returns one stored texel, not a blend, so a
        // GPU fetch can be compared with the reference callback.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    ~TestTexture() { glDeleteTextures(1, &texture_); }

  private:
    GLuint texture_ = 0;
};

// A vertex array with positions at attribute 0 (the vertex shader cases'
// dcl_position v0); other attributes are constant (glVertexAttrib4f).
class Geometry {
  public:
    // An empty list is allowed for shaders that build positions from gl_VertexID: a core context
    // still needs a bound vertex array to draw, but no buffer.
    explicit Geometry(const std::vector<Vec4>& positions) : count_(GLsizei(positions.size())) {
        glGenVertexArrays(1, &vao_);
        glBindVertexArray(vao_);
        if (positions.empty())
            return;
        glGenBuffers(1, &vbo_);
        glBindBuffer(GL_ARRAY_BUFFER, vbo_);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(positions.size() * sizeof(Vec4)), positions.data(),
                     GL_STATIC_DRAW);
        // Records the buffer bound at this moment as the source of attribute 0, so the
        // glBindBuffer above has to come first; the null pointer is byte offset 0.
        glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(Vec4), nullptr);
        glEnableVertexAttribArray(0);
    }
    ~Geometry() {
        glBindVertexArray(0);
        glDeleteBuffers(1, &vbo_);
        glDeleteVertexArrays(1, &vao_);
    }
    // A count of 0 means every position given; an empty Geometry has none, so its callers must
    // pass 3.
    void Draw(GLsizei count = 0) const { glDrawArrays(GL_TRIANGLES, 0, count ? count : count_); }

  private:
    GLuint vao_ = 0, vbo_ = 0;
    GLsizei count_;
};

// One oversized triangle in clip space: the corners at -1 and 3 enclose the whole -1..1 square,
// with no diagonal seam through the target.
const std::vector<Vec4> kFullScreen = {{-1, -1, 0, 1}, {3, -1, 0, 1}, {-1, 3, 0, 1}};

// glUniform4fv acts on the program in use, so call glUseProgram first. Registers the shader uses
// beyond the given list are set to 0, as the reference reads them, and surplus constants are
// dropped. A location of -1 means the linked program has no such active uniform.
void SetConstants(GLuint program, const GlslShader& shader, const std::vector<Vec4>& constants) {
    if (shader.constantCount == 0)
        return;
    GLint location = glGetUniformLocation(program, shader.constantsName.c_str());
    std::vector<Vec4> values(std::size_t(shader.constantCount), Vec4{});
    std::copy_n(constants.begin(), std::min(values.size(), constants.size()), values.begin());
    if (location >= 0)
        glUniform4fv(location, shader.constantCount, values[0].data());
}

void BindSamplers(GLuint program, const GlslShader& shader) {
    for (const d3d9::shader::GlslSampler& s : shader.samplers) {
        GLint location = glGetUniformLocation(program, s.name.c_str());
        if (location >= 0)
            glUniform1i(location, s.index);
    }
}

Program AssembleOrFail(const std::string& text) {
    std::string error;
    std::optional<Program> p = Assemble(text, &error);
    EXPECT_TRUE(p) << error << "\n" << text;
    return p.value_or(Program{});
}

EvalResult Reference(const Program& program, std::span<const Vec4> inputs = {}) {
    EvalContext context;
    context.constants = shader_test::CaseConstants();
    context.inputs = inputs;
    context.sample = shader_test::SampleTestTexture;
    return Evaluate(program, context);
}

// --- instruction cases ------------------------------------------------------------------
// Cases run four to a program (one GL program costs tens of milliseconds on
// llvmpipe): case k's temporaries move to r(8k).., its result to oC k (pixel)
// or to o(1+k) declared texcoord k (vertex). Cases with their own def lines
// run alone, since a def changes a constant for the whole program.
constexpr int kCasesPerBatch = 4;
// Bounds the temporaries one case may use: four cases take r0 to r31, case 3 having r24 to r31.
constexpr int kTempsPerCase = 8;

// The pointers refer to the caller's case table, which must outlive the batch; cases[k] is the
// case whose result lands in output slot k.
struct Batch {
    Program program;
    std::vector<const shader_test::InstructionCase*> cases;
};

// Shifts each Temp operand, destination and sources alike, by eight registers per case: r3 of case
// 2 becomes r19. A case reaching r8 would overlap its neighbour's block, which the check reports.
void MoveTemps(Instruction* inst, int k) {
    auto move = [k](auto& operand) {
        if (operand.file != RegFile::Temp)
            return;
        EXPECT_LT(operand.index, kTempsPerCase);
        operand.index = std::uint16_t(operand.index + k * kTempsPerCase);
    };
    move(inst->dst);
    for (SrcOperand& src : inst->src)
        move(src);
}

void AddCase(Batch* batch, const shader_test::InstructionCase& c, Stage stage) {
    int k = int(batch->cases.size());
    bool pixel = stage == Stage::Pixel;
    Program single =
        AssembleOrFail(pixel ? shader_test::PixelProgramText(c) : shader_test::VertexProgramText(c));
    // The first case supplies the program's stage and whatever else is not merged below, its
    // constants among them; that is why a later case may not bring its own def. The code is
    // emptied and refilled so that case 0 passes through the same renaming as the rest.
    if (k == 0) {
        batch->program = single;
        batch->program.code.clear();
        if (!pixel)
            batch->program.code.push_back(single.code.front()); // mov o0, v0
    }
    // A register declared by an earlier case is not declared again. For vertex cases this drops
    // the o1 declaration of cases 1 to 3, which the block below replaces.
    for (const Declaration& d : single.declarations) {
        if (!batch->program.FindDeclaration(d.file, d.index))
            batch->program.declarations.push_back(d);
    }
    if (!pixel) {
        // Uses the case's own o1 as the template: case 2 gets o3 declared as texcoord2, which
        // PassThroughPixelShader reads as v2. Case 0 took its declaration over with the whole
        // program.
        Declaration out = *single.FindDeclaration(RegFile::Output, 1);
        out.index = std::uint16_t(1 + k);
        out.usageIndex = std::uint8_t(k);
        if (k > 0)
            batch->program.declarations.push_back(out);
    }
    // Vertex cases start at 1 because instruction 0, the position move, was added once for the
    // batch.
    for (std::size_t i = pixel ? 0 : 1; i < single.code.size(); ++i) {
        Instruction inst = single.code[i];
        MoveTemps(&inst, k);
        if (pixel && inst.dst.file == RegFile::ColorOut)
            inst.dst.index = std::uint16_t(k);
        // The position move is already out of the loop, so an output written here is the case's
        // result: o1 of case 3 goes to o4.
        if (!pixel && inst.dst.file == RegFile::Output)
            inst.dst.index = std::uint16_t(1 + k);
        batch->program.code.push_back(inst);
    }
    batch->cases.push_back(&c);
}

// Cases with their own decls get a batch to themselves while `open` keeps filling, so the batches
// need not follow the table's order.
std::vector<Batch> MakeBatches(const std::vector<shader_test::InstructionCase>& cases, Stage stage) {
    std::vector<Batch> batches;
    Batch open;
    for (const shader_test::InstructionCase& c : cases) {
        if (!c.decls.empty()) {
            Batch alone;
            AddCase(&alone, c, stage);
            batches.push_back(std::move(alone));
            continue;
        }
        AddCase(&open, c, stage);
        if (int(open.cases.size()) == kCasesPerBatch)
            batches.push_back(std::exchange(open, Batch{}));
    }
    if (!open.cases.empty())
        batches.push_back(std::move(open));
    // The merged programs were not assembled from text as a whole, so each is encoded and decoded
    // once: one the decoder rejects is reported with its disassembly, ahead of any GL error.
    for (const Batch& b : batches) {
        std::string error;
        EXPECT_TRUE(Decode(Encode(b.program), &error)) << error << "\n" << Disassemble(b.program);
    }
    return batches;
}

// Passes texcoord0..n-1 to oC0..n-1.
Program PassThroughPixelShader(int n) {
    // For n = 2 this gives dcl_texcoord0 v0, dcl_texcoord1 v1, mov oC0, v0 and mov oC1, v1,
    // matching the texcoord k that AddCase gives to slot k.
    std::string text = "ps_3_0\n";
    for (int k = 0; k < n; ++k)
        text += "dcl_texcoord" + std::to_string(k) + " v" + std::to_string(k) + "\n";
    for (int k = 0; k < n; ++k)
        text += "mov oC" + std::to_string(k) + ", v" + std::to_string(k) + "\n";
    return AssembleOrFail(text);
}

// Draws the batch over a 1x1 target of four float colour attachments; returns
// what arrived in each, or nothing with the logs.
std::optional<std::array<Vec4, kCasesPerBatch>> RunBatch(const Batch& batch, std::string* log) {
    bool pixel = batch.program.stage == Stage::Pixel;
    GlslShader shader = TranslateToGlsl(batch.program, GlslOptions{});
    std::string vertexSource = kFullScreenVertexShader, pixelSource = shader.source;
    if (!pixel) {
        GlslOptions psOptions;
        // Tells the pixel translation which varyings the vertex shader writes, so that the two
        // interfaces agree at link time.
        psOptions.vertexOutputs = shader.varyings;
        vertexSource = shader.source;
        pixelSource = TranslateToGlsl(PassThroughPixelShader(int(batch.cases.size())), psOptions).source;
    }
    GLuint gl = LinkProgram(vertexSource, pixelSource, log);
    if (!gl)
        return std::nullopt;
    Target target(1, 1, kCasesPerBatch, false);
    TestTexture texture(0);
    Geometry geometry(pixel ? std::vector<Vec4>{} : kFullScreen);
    glUseProgram(gl);
    SetConstants(gl, shader, shader_test::CaseConstants());
    BindSamplers(gl, shader);
    geometry.Draw(3);
    std::array<Vec4, kCasesPerBatch> result{};
    for (int k = 0; k < kCasesPerBatch; ++k)
        result[std::size_t(k)] = target.Colour(k, 0, 0);
    glUseProgram(0);
    glDeleteProgram(gl);
    return result;
}

void RunInstructionTable(const std::vector<shader_test::InstructionCase>& cases, Stage stage) {
    int compared = 0;
    for (const Batch& batch : MakeBatches(cases, stage)) {
        std::string log;
        std::optional<std::array<Vec4, kCasesPerBatch>> got = RunBatch(batch, &log);
        // ASSERT returns from this function, which therefore has to return void, and skips the
        // remaining batches; mismatches below are EXPECTs so that one run lists them all.
        ASSERT_TRUE(got) << log;
        // The reference is evaluated for the first vertex alone. That matches the interpolated
        // pixel as long as a case's result is the same at all three vertices.
        const Vec4 position = kFullScreen[0];
        EvalResult reference = Reference(batch.program, std::span(&position, 1));
        for (std::size_t k = 0; k < batch.cases.size(); ++k) {
            const shader_test::InstructionCase& c = *batch.cases[k];
            Vec4 want = stage == Stage::Pixel ? reference.colors[k] : reference.outputs[1 + k];
            // Compares the reference with the case's expected value first, so a mistake in the
            // merging is told apart from a wrong GPU result.
            EXPECT_TRUE(Close(want, c.expected)) << c.name << ": batching changed the reference result";
            // Interpolating an infinite varying gives NaN (inf - inf in the
            // plane equation), so vertex results are compared when finite.
            bool finite = std::all_of(want.begin(), want.end(), [](float v) { return std::isfinite(v); });
            if (stage == Stage::Vertex && !finite)
                continue;
            ++compared;
            EXPECT_TRUE(Close((*got)[k], want))
                << c.name << ": GPU " << ToString((*got)[k]) << ", reference " << ToString(want) << "\n"
                << TranslateToGlsl(batch.program, {}).source;
        }
    }
    // Allows at most 11 skipped cases, so the finite test above cannot quietly empty the
    // comparison.
    EXPECT_GT(compared, int(cases.size()) - 12);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(ShaderGlslExecution, EveryInstructionCaseAsPixelShaderMatchesEvaluate) {
    REQUIRE_GL();
    RunInstructionTable(shader_test::InstructionCases(), Stage::Pixel);
}

TEST(ShaderGlslExecution, EveryInstructionCaseAsVertexShaderMatchesEvaluate) {
    REQUIRE_GL();
    RunInstructionTable(shader_test::VertexCases(), Stage::Vertex);
}

// --- outputs and interface ----------------------------------------------------------------
TEST(ShaderGlslExecution, SeveralColourOutputsAndDepth) {
    REQUIRE_GL();
    // oDepth = 0.25 * 2 + 0.25 = 0.75, inside 0..1, so _sat leaves it alone and the value differs
    // from the cleared depth of 1.
    Program program = AssembleOrFail(
        "ps_3_0\ndef c20, 0.5, 0.25, 0.75, 2\n"
        "mov oC0, c0\nmul oC1.xz, c1, c20\nmov oC2, c20.wzyx\nmad_sat oDepth.x, c20.y, c20.w, c20.y\n");
    GlslShader ps = TranslateToGlsl(program, {});
    EXPECT_EQ(ps.colorOutputs, 0x7);
    EXPECT_TRUE(ps.writesDepth);
    std::string log;
    GLuint gl = LinkProgram(kFullScreenVertexShader, ps.source, &log);
    ASSERT_NE(gl, 0u) << log;
    Target target(1, 1, 3, true);
    ASSERT_TRUE(target.complete());
    Geometry geometry({});
    // GL writes depth only while the depth test is enabled; GL_ALWAYS lets every fragment pass it.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    glUseProgram(gl);
    SetConstants(gl, ps, shader_test::CaseConstants());
    geometry.Draw(3);
    EvalResult want = Reference(program);
    for (int k = 0; k < 3; ++k) {
        Vec4 got = target.Colour(k, 0, 0);
        EXPECT_TRUE(Close(got, want.colors[k]))
            << "oC" << k << ": GPU " << ToString(got) << ", reference " << ToString(want.colors[k]);
    }
    EXPECT_NEAR(target.Depth(0, 0), want.depth, 1e-6);
    EXPECT_EQ(want.depth, 0.75f);
    glDisable(GL_DEPTH_TEST);
    glUseProgram(0);
    glDeleteProgram(gl);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// texkill in the translation: the pixel is discarded exactly where the
// scalar reference says it is killed (any of x, y, z below zero, w and
// negative zero not), the source modifier applied first.
TEST(ShaderGlslExecution, TexkillDiscardsWhereTheReferenceKills) {
    REQUIRE_GL();
    struct Case {
        const char* source;
        Vec4 c0;
        bool killed;
    };
    // The rows separate the rules: w = -1 alone does not kill, but c0.wyzx moves it into x and
    // does; -0.0 is not below zero; -c0 and |c0| change the sign before the test.
    const Case cases[] = {
        {"c0", {1, 1, 1, 1}, false},     {"c0", {-1, 1, 1, 1}, true},      {"c0", {1, -0.5f, 1, 1}, true},
        {"c0", {1, 1, -1e-6f, 1}, true}, {"c0", {1, 1, 1, -1}, false},     {"c0", {0, -0.0f, 0, 0}, false},
        {"-c0", {1, 1, 1, 1}, true},     {"|c0|", {-1, -1, -1, 1}, false}, {"c0.wyzx", {1, 1, 1, -1}, true},
    };
    for (const Case& c : cases) {
        Program program = AssembleOrFail("ps_3_0\ndef c1, 0.25, 0.5, 0.75, 1\ntexkill " +
                                         std::string(c.source) + "\nmov oC0, c1\n");
        std::vector<Vec4> constants = {c.c0};
        EvalContext context;
        context.constants = constants;
        EXPECT_EQ(Evaluate(program, context).killed, c.killed) << c.source << " " << ToString(c.c0);
        GlslShader ps = TranslateToGlsl(program, {});
        std::string log;
        GLuint gl = LinkProgram(kFullScreenVertexShader, ps.source, &log);
        ASSERT_NE(gl, 0u) << log << "\n" << ps.source;
        Target target(1, 1, 1, false);
        ASSERT_TRUE(target.complete());
        Geometry geometry({});
        glUseProgram(gl);
        SetConstants(gl, ps, constants);
        geometry.Draw(3);
        // A discarded pixel keeps the zeros Target cleared it to, while c1 has no zero component.
        // Its values are exact in binary, so the comparison needs no tolerance.
        const Vec4 want = c.killed ? Vec4{} : Vec4{0.25f, 0.5f, 0.75f, 1};
        const Vec4 got = target.Colour(0, 0, 0);
        EXPECT_EQ(got, want) << c.source << " " << ToString(c.c0) << "\n" << ps.source;
        glUseProgram(0);
        glDeleteProgram(gl);
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(ShaderGlslExecution, AttributesArriveAtTheirLocationsAndVaryingsLinkByName) {
    REQUIRE_GL();
    Program program = AssembleOrFail(
        "vs_2_0\ndcl_position v0\ndcl_normal v1\ndcl_color1 v2\ndcl_texcoord3 v3\ndcl_blendweight v4\n"
        "dcl_tangent1 v5\ndcl_position o0\ndcl_color0 o3\ndcl_texcoord6 o7\n"
        "mov o0, v0\nmad r0, v1, c0.x, v2\nmad r0, v3, c0.y, r0\nmad r0, v4, c0.z, r0\nmad o3, v5, c0.w, r0\n"
        "mov o7, v3.wzyx\n");
    GlslShader vs = TranslateToGlsl(program, {});
    ASSERT_EQ(vs.attributes.size(), 6u);
    GlslOptions psOptions;
    // The pixel shader numbers its inputs differently from the vertex shader's outputs: o3 meets
    // v0 as color0 and o7 meets v1 as texcoord6, so only the usage can join them.
    psOptions.vertexOutputs = vs.varyings;
    Program pixel = AssembleOrFail("ps_2_0\ndcl_color0 v0\ndcl_texcoord6 v1\ndcl_texcoord2 v2\n"
                                   "mov oC0, v0\nadd oC1, v1, v2\n");
    GlslShader ps = TranslateToGlsl(pixel, psOptions);
    ASSERT_EQ(ps.varyings.size(), 2u); // texcoord2 is not written by the vertex shader: reads 0
    std::string log;
    GLuint gl = LinkProgram(vs.source, ps.source, &log);
    ASSERT_NE(gl, 0u) << log;

    // Indexed by register. v0 differs per vertex and feeds only the position; v1 to v5 are the
    // same at every vertex, so interpolation leaves their results unchanged. In x, o3 = 1 * 1 +
    // 0.5 + 8 * 0.5 - 1 * 0.25 + 100 * 0.01 = 6.25.
    Vec4 inputs[6] = {kFullScreen[0],  {1, 2, 3, 4},     {0.5f, 0.25f, 0.125f, 1},
                      {8, 16, 32, 64}, {-1, -2, -3, -4}, {100, 200, 300, 400}};
    Geometry geometry(kFullScreen);
    for (const d3d9::shader::GlslAttribute& a : vs.attributes) {
        // A negative result means the usage has no fixed location; then only the agreement between
        // the translation and the linked program is checked.
        int fixed = d3d9::shader::AttributeLocation(a.usage, a.usageIndex);
        if (fixed >= 0) {
            EXPECT_EQ(a.location, fixed) << a.name;
        }
        EXPECT_EQ(glGetAttribLocation(gl, a.name.c_str()), a.location) << a.name;
        const Declaration* d = nullptr;
        for (const Declaration& decl : program.declarations) {
            if (decl.file == RegFile::Input && decl.usage == a.usage && decl.usageIndex == a.usageIndex)
                d = &decl;
        }
        ASSERT_NE(d, nullptr);
        // Register 0 comes from the vertex buffer. The others have no array enabled, so each
        // vertex reads the constant set here.
        if (d->index != 0) {
            const Vec4& v = inputs[d->index];
            glVertexAttrib4f(GLuint(a.location), v[0], v[1], v[2], v[3]);
        }
    }
    Target target(1, 1, 2, false);
    glUseProgram(gl);
    const std::vector<Vec4> constants = {{1, 0.5f, 0.25f, 0.01f}};
    SetConstants(gl, vs, constants);
    geometry.Draw();
    EvalContext context;
    context.constants = constants;
    context.inputs = inputs;
    EvalResult want = Evaluate(program, context);
    Vec4 colour = target.Colour(0, 0, 0), tex = target.Colour(1, 0, 0);
    EXPECT_TRUE(Close(colour, want.outputs[3])) << ToString(colour) << " vs " << ToString(want.outputs[3]);
    EXPECT_TRUE(Close(tex, want.outputs[7])) << ToString(tex) << " vs " << ToString(want.outputs[7]);
    glUseProgram(0);
    glDeleteProgram(gl);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// --- position fixups ----------------------------------------------------------------------
struct FixupRun {
    std::vector<Vec4> positions;
    GlslOptions options;
    Vec4 posFixup{};
    int width = 1, height = 1;
};

// Draws a pass-through vertex shader with the given options; returns the target.
std::unique_ptr<Target> DrawWithFixups(const FixupRun& run, std::string* log) {
    // Returns null with the logs in `log` when linking fails. The depth test is on for the draw
    // only, so that depth is written; the Target outlives the program and holds the result.
    Program program = AssembleOrFail("vs_2_0\ndcl_position v0\ndcl_position o0\nmov o0, v0\n");
    GlslShader vs = TranslateToGlsl(program, run.options);
    GLuint gl = LinkProgram(vs.source, kWhitePixelShader, log);
    if (!gl)
        return nullptr;
    auto target = std::make_unique<Target>(run.width, run.height, 1, true);
    Geometry geometry(run.positions);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    glUseProgram(gl);
    if (vs.usesPosFixup) {
        glUniform4f(glGetUniformLocation(gl, "bf_posFixup"), run.posFixup[0], run.posFixup[1],
                    run.posFixup[2], run.posFixup[3]);
    }
    geometry.Draw();
    glDisable(GL_DEPTH_TEST);
    glUseProgram(0);
    glDeleteProgram(gl);
    return target;
}

TEST(ShaderGlslPositionFixups, RemapDepthTurnsClipZZeroToWIntoDepthZeroToOne) {
    REQUIRE_GL();
    const std::vector<Vec4> triangle = {{-2, -2, 0.5f, 2}, {6, -2, 0.5f, 2}, {-2, 6, 0.5f, 2}}; // z/w = 0.25
    std::string log;
    FixupRun plain{triangle, {}, {}, 1, 1};
    std::unique_ptr<Target> t = DrawWithFixups(plain, &log);
    ASSERT_TRUE(t) << log;
    EXPECT_NEAR(t->Depth(0, 0), 0.625f, 1e-6); // GL: (z/w + 1) / 2
    FixupRun remapped = plain;
    // For the same 0.25 the shader must now give clip z = 2 * 0.5 - 2 = -1, so z/w = -0.5 and GL
    // stores (-0.5 + 1) / 2 = 0.25. Using w = 2 shows that the remap scales with w.
    remapped.options.remapDepth = true;
    t.reset();
    t = DrawWithFixups(remapped, &log);
    ASSERT_TRUE(t) << log;
    EXPECT_NEAR(t->Depth(0, 0), 0.25f, 1e-6);
}

TEST(ShaderGlslPositionFixups, FlipYMirrorsRows) {
    REQUIRE_GL();
    // Covers clip-space y > 0 only: the upper row in GL's bottom-up rows.
    const std::vector<Vec4> upper = {{-1, 0, 0, 1}, {3, 0, 0, 1}, {-1, 4, 0, 1}};
    std::string log;
    FixupRun plain{upper, {}, {}, 1, 2};
    std::unique_ptr<Target> t = DrawWithFixups(plain, &log);
    ASSERT_TRUE(t) << log;
    // Row 1 has its centre at clip y = 0.5, inside the triangle; row 0 at -0.5, outside. After the
    // flip the two swap.
    EXPECT_EQ(t->Colour(0, 0, 1)[0], 1.0f);
    EXPECT_EQ(t->Colour(0, 0, 0)[0], 0.0f);
    FixupRun flipped = plain;
    flipped.options.flipY = true;
    t.reset();
    t = DrawWithFixups(flipped, &log);
    ASSERT_TRUE(t) << log;
    EXPECT_EQ(t->Colour(0, 0, 1)[0], 0.0f);
    EXPECT_EQ(t->Colour(0, 0, 0)[0], 1.0f);
}

TEST(ShaderGlslPositionFixups, HalfPixelFixupShiftsByTheUniformTimesW) {
    REQUIRE_GL();
    // Right edge at clip x = 0 (w = 2): covers the left two of four pixels.
    const std::vector<Vec4> left = {{-8, -8, 0, 2}, {0, -8, 0, 2}, {0, 8, 0, 2}};
    std::string log;
    // Pixel centres lie at x = -0.75, -0.25, 0.25 and 0.75. The shift in clip space is 0.5 * w =
    // 1, which moves the edge from 0 to 0.5 after the divide and takes in the third centre;
    // without the factor w it would stop at 0.25.
    FixupRun run{left, {}, {0.5f, 0, 0, 0}, 4, 1};
    run.options.halfPixelFixup = true;
    std::unique_ptr<Target> t = DrawWithFixups(run, &log);
    ASSERT_TRUE(t) << log;
    // bf_posFixup.x = 0.5 in normalized units moves the edge by one pixel of four.
    const float want[4] = {1, 1, 1, 0};
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(t->Colour(0, x, 0)[0], want[x]) << "pixel " << x;
    // The option stays on with a zero uniform, so the shift is shown to come from the uniform
    // alone.
    run.posFixup = {0, 0, 0, 0};
    t.reset();
    t = DrawWithFixups(run, &log);
    ASSERT_TRUE(t) << log;
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(t->Colour(0, x, 0)[0], x < 2 ? 1.0f : 0.0f) << "pixel " << x;
}

// --- whole programs -------------------------------------------------------------------------
TEST(ShaderGlslLink, TranslatedFixturePairsCompileAndLink) {
    REQUIRE_GL();
    auto load = [](const std::string& name) {
        std::string path = shader_test::ShaderFixturePath(name + ".asm");
        std::optional<std::string> text = shader_test::ReadTextFile(path);
        EXPECT_TRUE(text) << "missing fixture " << path;
        return AssembleOrFail(text.value_or(""));
    };
    GlslOptions vsOptions;
    vsOptions.flipY = vsOptions.remapDepth = vsOptions.halfPixelFixup = true;
    GlslShader vs = TranslateToGlsl(load("vs_transform"), vsOptions);
    for (const char* pixel : {"ps_filter", "ps_all_ops"}) {
        SCOPED_TRACE(pixel);
        GlslOptions psOptions;
        psOptions.vertexOutputs = vs.varyings;
        GlslShader ps = TranslateToGlsl(load(pixel), psOptions);
        std::string log;
        GLuint gl = LinkProgram(vs.source, ps.source, &log);
        // EXPECT rather than ASSERT, so a failed pair does not hide the next; glDeleteProgram
        // ignores the 0 it leaves.
        EXPECT_NE(gl, 0u) << log;
        glDeleteProgram(gl);
    }
}

} // namespace
