// GL programs, one per vertex-stage / pixel-stage combination in use:
// translated shaders (bytecode -> GLSL by shader/glsl.h) and generated
// fixed-function stages, compiled and linked once and kept by key. A
// fixed-function vertex stage is compiled once per source and shared by the
// programs that use it (the GUI's draws differ in their pixel stages only).
#include "platform/d3d9/gl/gl_backend.h"

#include "platform/d3d9/gl/gl_fixed_function.h"
#include "platform/os/win32.h"

#include <algorithm>
#include <cstring>

namespace d3d9::gl {
namespace {

// Reads the compile or link log of a shader (`program` false) or of a program (true). GL's
// reported length counts the closing zero, and 0 means there is no log; the string still gets at
// least one byte then, so the strlen below finds a terminator.
std::string InfoLog(GLuint object, bool program) {
    GLint length = 0;
    if (program) {
        glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
    } else {
        glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    }
    std::string log(static_cast<size_t>(std::max(length, 1)), '\0');
    if (program) {
        glGetProgramInfoLog(object, length, nullptr, log.data());
    } else {
        glGetShaderInfoLog(object, length, nullptr, log.data());
    }
    log.resize(std::strlen(log.c_str()));
    return log;
}

// Location of a uniform array's first element, asked for as "name[0]" first and by the bare name
// if GL does not know that spelling. The result is -1 when neither is an active uniform.
GLint ArrayLocation(GLuint program, const std::string& name) {
    GLint location = glGetUniformLocation(program, (name + "[0]").c_str());
    return location >= 0 ? location : glGetUniformLocation(program, name.c_str());
}

} // namespace

// Returns 0 on failure, after Fail has recorded the message and the whole source has gone to the
// debug output. On success the caller owns the object: MakePresentProgram and ProgramFor delete
// pixel objects after linking, while FixedVertexObject and CreateShader keep vertex objects.
GLuint GlBackend::Compile(GLenum stage, const std::string& source) {
    const GLuint object = glCreateShader(stage);
    const char* text = source.c_str();
    glShaderSource(object, 1, &text, nullptr);
    glCompileShader(object);
    GLint ok = GL_FALSE;
    glGetShaderiv(object, GL_COMPILE_STATUS, &ok);
    if (ok)
        return object;
    Fail(std::string(stage == GL_VERTEX_SHADER ? "vertex" : "pixel") +
         " shader does not compile: " + InfoLog(object, false));
    OutputDebugStringA(("Direct3D9 (GL): " + error_ + "\n" + source + "\n").c_str());
    glDeleteShader(object);
    return 0;
}

// Sets only `name`, and only on success; the caller looks up the uniform locations. `vs` and `ps`
// stay the caller's in either case.
bool GlBackend::Link(GlProgram* program, GLuint vs, GLuint ps, const std::string& name) {
    const GLuint p = glCreateProgram();
    glAttachShader(p, vs);
    glAttachShader(p, ps);
    glLinkProgram(p);
    // A shader still attached to a program outlives glDeleteShader until that program goes.
    // Detaching lets the callers free theirs at once, and a linked program no longer needs them.
    glDetachShader(p, vs);
    glDetachShader(p, ps);
    GLint ok = GL_FALSE;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        Fail("program " + name + " does not link: " + InfoLog(p, true));
        OutputDebugStringA(("Direct3D9 (GL): " + error_ + "\n").c_str());
        glDeleteProgram(p);
        return false;
    }
    program->name = p;
    return true;
}

// Keyed by the whole source text, so layouts that generate the same GLSL share one object. A
// failed compile is not stored and is tried again at the next call.
GLuint GlBackend::FixedVertexObject(const VertexLayout& layout) {
    std::string source = FixedVertexSource(layout, clipControl_);
    if (auto it = fixedVertexObjects_.find(source); it != fixedVertexObjects_.end())
        return it->second;
    const GLuint object = Compile(GL_VERTEX_SHADER, source);
    if (object)
        fixedVertexObjects_.emplace(std::move(source), object);
    return object;
}

// Finds or builds the program for a pipeline state; null means failure. The pointer refers to an
// entry of programs_, which DestroyShader may erase, so it must not be kept across that call.
const GlProgram* GlBackend::ProgramFor(const PipelineState& p) {
    const GlShader* vs = nullptr;
    const GlShader* ps = nullptr;
    if (p.vertexShader) {
        auto it = shaders_.find(p.vertexShader);
        if (it == shaders_.end())
            return Fail("unknown vertex shader"), nullptr;
        vs = &it->second;
    }
    if (p.pixelShader) {
        auto it = shaders_.find(p.pixelShader);
        if (it == shaders_.end())
            return Fail("unknown pixel shader"), nullptr;
        ps = &it->second;
    }
    // The pixel stage is generated against these, so its inputs match what the vertex stage
    // writes.
    const std::vector<shader::GlslVarying> vsOutputs =
        vs ? vs->vertex.varyings : FixedVertexOutputs(*p.layout);
    std::string key = vs ? "s" + std::to_string(p.vertexShader) : "f" + FixedVertexKey(*p.layout);
    // Core GL has no alpha test: translated pixel shaders get a variant per test function.
    const CompareFunc alphaTest = AlphaTestFunction(*p.desc);
    // Vertex shader 5 with pixel shader 9 gives "s5|s9a" followed by the test function's number.
    // The reference value is not in the key: it is the uniform bf_alphaRef, so changing it needs
    // no new program.
    key += ps ? "|s" + std::to_string(p.pixelShader) + "a" + std::to_string(static_cast<int>(alphaTest))
              : "|f" + FixedPixelKey(p.desc->textureStages, alphaTest, vsOutputs);
    if (auto it = programs_.find(key); it != programs_.end())
        return &it->second;

    // This object is shared with other programs and must not be deleted here, unlike the pixel
    // object below, which serves this link alone.
    GLuint vsObject = vs ? vs->vertexObject : FixedVertexObject(*p.layout);
    if (!vsObject)
        return nullptr;
    shader::GlslShader psGlsl;
    std::string psSource;
    if (ps) {
        shader::GlslOptions options;
        options.vertexOutputs = vsOutputs;
        psGlsl = shader::TranslateToGlsl(ps->program, options);
        psSource = psGlsl.source;
        // Always rejects nothing, and without colour output 0 there is no alpha to test; the
        // source is then used unwrapped.
        if (alphaTest != CompareFunc::Always && (psGlsl.colorOutputs & 1))
            psSource = WithAlphaTest(psSource, alphaTest);
    } else {
        psSource = FixedPixelSource(p.desc->textureStages, alphaTest, vsOutputs);
    }
    const GLuint psObject = Compile(GL_FRAGMENT_SHADER, psSource);
    GlProgram program;
    const bool linked = psObject && Link(&program, vsObject, psObject, key);
    if (psObject)
        glDeleteShader(psObject);
    if (!linked)
        return nullptr;

    const GLuint n = program.name;
    // DestroyShader finds the programs to drop by these ids; 0 stands for a fixed-function stage.
    program.vertexShader = p.vertexShader;
    program.pixelShader = p.pixelShader;
    // A uniform this program lacks gets location -1, which glUniform calls ignore.
    program.posFixup = glGetUniformLocation(n, "bf_posFixup");
    program.viewport = glGetUniformLocation(n, "bf_viewport");
    program.worldViewProj = glGetUniformLocation(n, "bf_wvp");
    program.textureFactor = glGetUniformLocation(n, "bf_tfactor");
    program.stageConstants = ArrayLocation(n, "bf_stageConst");
    program.alphaRef = glGetUniformLocation(n, "bf_alphaRef");
    if (vs && vs->vertex.constantCount > 0) {
        program.vsConstants = ArrayLocation(n, vs->vertex.constantsName);
        program.vsConstantCount = vs->vertex.constantCount;
    }
    if (ps && psGlsl.constantCount > 0) {
        program.psConstants = ArrayLocation(n, psGlsl.constantsName);
        program.psConstantCount = psGlsl.constantCount;
    }
    program.pointSize = vs && vs->vertex.writesPointSize;
    program.attributes = vs ? vs->vertex.attributes : FixedVertexAttributes(*p.layout);

    // Sampler s# (or fixed-function stage #) reads texture unit #.
    glUseProgram(n);
    // Sampler units are stored in the program object, so setting them once after linking is
    // enough.
    if (ps) {
        for (const shader::GlslSampler& s : psGlsl.samplers)
            if (GLint at = glGetUniformLocation(n, s.name.c_str()); at >= 0)
                glUniform1i(at, s.index);
    } else {
        for (int i = 0; i < static_cast<int>(kMaxTextureStages); ++i)
            if (GLint at = glGetUniformLocation(n, ("ff_s" + std::to_string(i)).c_str()); at >= 0)
                glUniform1i(at, i);
    }
    return &programs_.emplace(key, std::move(program)).first->second;
}

} // namespace d3d9::gl
