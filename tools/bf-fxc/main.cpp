// bf-fxc: the demo's effect compiler on the command line. Compiles an effect
// file through the effect library exactly as the program loads one (on the
// reference device, which needs no display and no OpenGL), so its messages,
// written by the library to standard error one per line as
// FILE(LINE,COL): error: MESSAGE, are what the program would report; then
// checks the target and the technique asked for and prints each pass's
// shaders as disassembly and as the GLSL the hardware device would run.
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/shader/bytecode.h"
#include "platform/d3d9/shader/glsl.h"
#include "platform/d3dx/d3dx9.h"
#include "platform/os/win32.h"
#include "tools/bf-fxc/options.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace shader = d3d9::shader;

// A stream from the effect library ends well within this many tokens.
constexpr std::size_t kMaxShaderTokens = 1u << 20;

// The reference device on a hidden window, released in reverse.
class RefDevice {
  public:
    bool Open(std::string* why) {
        os::WindowDesc desc;
        desc.title = L"bf-fxc";
        desc.width = 16;
        desc.height = 16;
        desc.hidden = true;
        desc.opengl = false;
        window_ = os::CreateAppWindow(desc, [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
        if (!window_) {
            *why = "cannot make a window for the reference device";
            return false;
        }
        d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
        if (!d3d_) {
            *why = "cannot make the Direct3D object";
            return false;
        }
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = 16;
        pp.BackBufferHeight = 16;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.BackBufferCount = 1;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.hDeviceWindow = window_;
        pp.Windowed = TRUE;
        pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        if (FAILED(d3d_->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_REF, window_,
                                      D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device_)) ||
            !device_) {
            *why = "cannot make the reference device";
            return false;
        }
        return true;
    }
    ~RefDevice() {
        if (device_)
            device_->Release();
        if (d3d_)
            d3d_->Release();
        if (window_)
            DestroyWindow(window_);
    }
    IDirect3DDevice9* device() const { return device_; }

  private:
    HWND window_ = nullptr;
    IDirect3D9* d3d_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
};

void Error(const std::string& file, const std::string& message) {
    std::fprintf(stderr, "%s: error: %s\n", file.c_str(), message.c_str());
}

const char* StageName(shader::Stage stage) {
    return stage == shader::Stage::Vertex ? "vertex" : "pixel";
}

std::string ProfileName(const shader::Program& program) {
    std::string name = program.stage == shader::Stage::Vertex ? "vs_" : "ps_";
    name += std::to_string(program.major) + "_" + (program.minor ? "x" : "0");
    if (program.major == 1)
        name = "vs_1_1";
    return name;
}

struct PassShader {
    std::string technique, pass;
    shader::Program program;
};

// The shaders of every pass of the techniques asked for, decoded.
bool CollectShaders(ID3DXEffect* effect, const fxc::Options& o, std::vector<PassShader>* out) {
    D3DXEFFECT_DESC fx{};
    effect->GetDesc(&fx);
    bool found = !o.technique;
    for (UINT t = 0; t < fx.Techniques; ++t) {
        D3DXHANDLE ht = effect->GetTechnique(t);
        D3DXTECHNIQUE_DESC td{};
        if (!ht || FAILED(effect->GetTechniqueDesc(ht, &td)))
            continue;
        const std::string technique = td.Name ? td.Name : "";
        if (o.technique && technique != *o.technique)
            continue;
        found = true;
        for (UINT p = 0; p < td.Passes; ++p) {
            D3DXPASS_DESC pd{};
            if (FAILED(effect->GetPassDesc(effect->GetPass(ht, p), &pd)))
                continue;
            const std::string pass = pd.Name && *pd.Name ? pd.Name : "#" + std::to_string(p);
            for (const DWORD* tokens : {pd.pVertexShaderFunction, pd.pPixelShaderFunction}) {
                if (!tokens)
                    continue;
                const std::size_t length = shader::StreamLength(tokens, kMaxShaderTokens);
                std::string why;
                std::optional<shader::Program> program = shader::Decode({tokens, length}, &why);
                if (!program) {
                    Error(o.file, "technique '" + technique + "' pass '" + pass + "': " + why);
                    return false;
                }
                out->push_back({technique, pass, std::move(*program)});
            }
        }
    }
    if (!found) {
        Error(o.file, "no technique '" + *o.technique + "'");
        return false;
    }
    return true;
}

// -T with a shader profile: every shader of its stage at or below it.
bool CheckTarget(const std::vector<PassShader>& shaders, const fxc::Options& o) {
    if (!o.target || *o.target == "fx_2_0")
        return true;
    const fxc::TargetProfile target = *fxc::FindTargetProfile(*o.target);
    const shader::Stage stage = target.stage == 'v' ? shader::Stage::Vertex : shader::Stage::Pixel;
    bool ok = true;
    for (const PassShader& s : shaders) {
        if (s.program.stage != stage)
            continue;
        if (s.program.major > target.major ||
            (s.program.major == target.major && s.program.minor > target.minor)) {
            Error(o.file, "technique '" + s.technique + "' pass '" + s.pass + "': the " + StageName(stage) +
                              " shader is compiled for " + ProfileName(s.program) + ", above the target " +
                              *o.target);
            ok = false;
        }
    }
    return ok;
}

// The varyings a pass's vertex shader writes, for its pixel shader's GLSL.
std::vector<shader::GlslVarying> VertexOutputs(const shader::Program& vs) {
    return shader::TranslateToGlsl(vs, {}).varyings;
}

void PrintShaders(const std::vector<PassShader>& shaders, const fxc::Options& o) {
    const shader::Program* passVertexShader = nullptr;
    std::string lastPass;
    for (const PassShader& s : shaders) {
        const std::string where = s.technique + "/" + s.pass;
        if (where != lastPass)
            passVertexShader = nullptr;
        lastPass = where;
        if (s.program.stage == shader::Stage::Vertex)
            passVertexShader = &s.program;
        const std::string title = "// technique " + s.technique + ", pass " + s.pass + ": " +
                                  StageName(s.program.stage) + " shader, " + ProfileName(s.program);
        if (o.disasm)
            std::printf("%s\n%s\n", title.c_str(), shader::Disassemble(s.program).c_str());
        if (o.glsl) {
            // As the hardware device translates it (y flipped, depth 0..1 to
            // -1..1, the half-pixel offset), without GL_ARB_clip_control.
            shader::GlslOptions options;
            if (s.program.stage == shader::Stage::Vertex) {
                options.flipY = true;
                options.remapDepth = true;
                options.halfPixelFixup = true;
            } else if (passVertexShader) {
                options.vertexOutputs = VertexOutputs(*passVertexShader);
            }
            const std::string glsl = shader::TranslateToGlsl(s.program, options).source;
            std::printf("%s, GLSL\n%s\n", title.c_str(), glsl.c_str());
        }
    }
}

int Run(const fxc::Options& o) {
    std::error_code ec;
    if (!std::filesystem::exists(o.file, ec)) {
        Error(o.file, "no such file");
        return fxc::kExitErrors;
    }
    if (!std::filesystem::is_regular_file(o.file, ec)) {
        Error(o.file, "not a regular file");
        return fxc::kExitErrors;
    }
    RefDevice ref;
    std::string why;
    if (!ref.Open(&why)) {
        std::fprintf(stderr, "bf-fxc: %s\n", why.c_str());
        return fxc::kExitErrors;
    }
    std::vector<D3DXMACRO> macros;
    for (const auto& [name, value] : o.defines)
        macros.push_back({name.c_str(), value.c_str()});
    macros.push_back({nullptr, nullptr});

    // The library writes every message to standard error itself.
    ID3DXEffect* effect = nullptr;
    const HRESULT hr = D3DXCreateEffectFromFile(ref.device(), os::FromUtf8(o.file).c_str(), macros.data(),
                                                nullptr, D3DXFX_NOT_CLONEABLE, nullptr, &effect, nullptr);
    if (FAILED(hr) || !effect)
        return fxc::kExitErrors;

    std::vector<PassShader> shaders;
    const bool ok = CollectShaders(effect, o, &shaders) && CheckTarget(shaders, o);
    if (ok) {
        PrintShaders(shaders, o);
        std::printf("%s: compiled, %zu shader%s\n", o.file.c_str(), shaders.size(),
                    shaders.size() == 1 ? "" : "s");
    }
    effect->Release();
    return ok ? fxc::kExitCompiled : fxc::kExitErrors;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::string error;
    const std::optional<fxc::Options> options = fxc::ParseOptions(args, &error);
    if (!options) {
        std::fprintf(stderr, "bf-fxc: %s\n%s(bf-fxc --help says more)\n", error.c_str(),
                     fxc::UsageLine().c_str());
        return fxc::kExitUsage;
    }
    if (options->help) {
        std::fputs(fxc::HelpText().c_str(), stdout);
        return fxc::kExitCompiled;
    }
    // Nothing is shown: no display needed, and no OpenGL probed.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("BF_NO_HAL", "1", 1);
    return Run(*options);
}
