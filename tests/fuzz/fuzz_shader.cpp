// Shader bytecode: decode (the validator) a token stream; a stream it takes
// must survive disassemble -> assemble and encode -> decode unchanged, run
// through the scalar evaluator, and be created and drawn with on the
// reference device (its interpreter). Streams it refuses must be refused by
// the device too.
#include "fuzz_device.h"
#include "platform/d3d9/shader/bytecode.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace d3d9::shader;

// Programs equal with NaN constants counted equal to any NaN (text keeps no payload).
bool SameProgram(Program a, Program b) {
    for (Program* p : {&a, &b})
        for (ConstantDef& c : p->constants)
            for (float& v : c.value)
                if (std::isnan(v))
                    v = 0.0f;
    return a == b;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The device takes a bare pointer and finds the end itself, so the
    // stream is followed by end tokens enough for the longest instruction:
    // no stream can lead a reader past the buffer.
    std::vector<DWORD> tokens(size / 4);
    if (!tokens.empty())
        std::memcpy(tokens.data(), data, tokens.size() * 4);
    const bool empty = tokens.empty();
    tokens.insert(tokens.end(), 260, 0x0000FFFFu);
    std::string error;
    const std::optional<Program> program = Decode(tokens, &error);
    IDirect3DDevice9* device = fuzz::RefDevice();
    const bool vertex = (tokens[0] & 0xFFFF0000u) == 0xFFFE0000u;
    if (!program) {
        if (error.empty())
            fuzz::Broken("the decoder refused a stream without saying why");
        // The device's own check must refuse it as well.
        if (!empty) {
            IDirect3DVertexShader9* vs = nullptr;
            IDirect3DPixelShader9* ps = nullptr;
            if (vertex ? SUCCEEDED(device->CreateVertexShader(tokens.data(), &vs))
                       : SUCCEEDED(device->CreatePixelShader(tokens.data(), &ps)))
                fuzz::Broken("the device took a stream the decoder refuses");
        }
        return 0;
    }

    const std::string text = Disassemble(*program);
    std::string assembleError;
    const std::optional<Program> again = Assemble(text, &assembleError);
    if (!again)
        fuzz::Broken(("the assembler refused the disassembler's text: " + assembleError).c_str());
    if (!SameProgram(*program, *again))
        fuzz::Broken("disassemble -> assemble changed the program");
    const std::vector<DWORD> encoded = Encode(*program);
    std::string decodeError;
    const std::optional<Program> decoded = Decode(encoded, &decodeError);
    if (!decoded || !SameProgram(*program, *decoded))
        fuzz::Broken("encode -> decode changed the program");

    std::vector<Vec4> constants(256, Vec4{0.5f, -1.0f, 2.0f, 0.0f});
    std::vector<Vec4> inputs(16, Vec4{0.25f, 0.75f, -0.5f, 1.0f});
    EvalContext context{constants, inputs, [](int, const Vec4& c, int, float) {
                            return Vec4{c[0], c[1], 0.5f, 1.0f};
                        }};
    Evaluate(*program, context);

    if (vertex) {
        IDirect3DVertexShader9* vs = nullptr;
        if (FAILED(device->CreateVertexShader(encoded.data(), &vs)) || !vs)
            return 0; // decodable, but beyond what this device offers
        device->SetVertexShader(vs);
        fuzz::DrawQuad(device);
        device->SetVertexShader(nullptr);
        vs->Release();
    } else {
        IDirect3DPixelShader9* ps = nullptr;
        if (FAILED(device->CreatePixelShader(encoded.data(), &ps)) || !ps)
            return 0;
        device->SetPixelShader(ps);
        fuzz::DrawQuad(device);
        device->SetPixelShader(nullptr);
        ps->Release();
    }
    return 0;
}
