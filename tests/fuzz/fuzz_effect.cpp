// Effect files: the compiler on its own, then the runtime on the reference
// device: create the effect, and run every pass of every technique over one
// quad with its parameters as the file left them.
#include "fuzz_device.h"
#include "platform/d3dx/d3dx9effect.h"
#include "platform/d3dx/effect/effect_compiler.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view source(reinterpret_cast<const char*>(data), size);
    d3dx::effect::Diagnostics diags("fuzz.fx");
    const bool compiled = d3dx::effect::CompileEffect(source, diags) != nullptr;
    if (!compiled && !diags.HasErrors())
        fuzz::Broken("the effect compiler failed without an error");
    if (!compiled)
        return 0;

    IDirect3DDevice9* device = fuzz::RefDevice();
    ID3DXEffect* effect = nullptr;
    ID3DXBuffer* errors = nullptr;
    const HRESULT hr =
        D3DXCreateEffect(device, data, UINT(size), nullptr, nullptr, 0, nullptr, &effect, &errors);
    if (errors)
        errors->Release();
    if (FAILED(hr) || !effect)
        return 0; // a file can compile and still ask for more than the device has
    D3DXEFFECT_DESC desc{};
    effect->GetDesc(&desc);
    for (UINT t = 0; t < desc.Techniques && t < 8; ++t) {
        if (FAILED(effect->SetTechnique(effect->GetTechnique(t))))
            continue;
        UINT passes = 0;
        if (FAILED(effect->Begin(&passes, 0)))
            continue;
        for (UINT p = 0; p < passes && p < 8; ++p) {
            if (SUCCEEDED(effect->BeginPass(p))) {
                fuzz::DrawQuad(device);
                effect->EndPass();
            }
        }
        effect->End();
    }
    effect->Release();
    // Passes change device states; the next input starts from the defaults.
    fuzz::ResetRefDevice();
    return 0;
}
