// REF against HAL: the same frames rendered through IDirect3DDevice9 on both
// device types in one run, and the ratio of their frame times.
//
// A frame is the program's shape of work: a textured, lit mesh of 4096
// triangles (vertex and pixel shader, depth, trilinear mip-mapped texture)
// into a 512 x 512 A16B16G16R16F target, two full-screen filter passes of
// nine texture taps each with bilateral-style weights (512 x 512, half
// floats), and a final pass into the back buffer (512 x 512 or 1024 x 768),
// then Present. Each frame ends by reading one pixel back, so the HAL's
// asynchronous work is inside the measured time.
//
// REF runs with 1, 2 and all worker threads (BF_REF_THREADS); the HAL runs as
// its OpenGL driver is set up (for Mesa's llvmpipe LP_NUM_THREADS, read once
// per process: run the benchmark again with LP_NUM_THREADS=1 or 2 to pin it).
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/shader/bytecode.h"
#include "platform/os/win32.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

// Side in pixels of the scene, filter and depth surfaces. FilterPass also derives its texel step
// from it, 1/512, so targets and tap offsets change together.
constexpr UINT kFilterSize = 512;

LRESULT BenchWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Turns shader assembly into the token stream that the device's shader creation calls take. The
// texts are constants of this benchmark, so one that does not assemble ends the whole process
// rather than failing a single configuration.
std::vector<DWORD> Tokens(const std::string& text) {
    std::string error;
    const auto program = d3d9::shader::Assemble(text, &error);
    if (!program) {
        std::fprintf(stderr, "shader does not assemble: %s\n%s\n", error.c_str(), text.c_str());
        std::exit(1);
    }
    return d3d9::shader::Encode(*program);
}

// Registers are filled by MeshConstants: c0 to c3 are the columns of the combined matrix, c4 the
// light direction, c5.x the floor of the diffuse term and c5.y the ambient term. The normal is
// used unrotated, so the light turns with the mesh. A normal of (0, 1, 0) gives 0.8 + 0.25 = 1.05.
const char* kMeshVs = R"(vs_3_0
dcl_position v0
dcl_normal v1
dcl_texcoord0 v2
dcl_position o0
dcl_texcoord0 o1
dcl_color0 o2
dp4 o0.x, v0, c0
dp4 o0.y, v0, c1
dp4 o0.z, v0, c2
dp4 o0.w, v0, c3
mov o1, v2
dp3 r0.x, v1, c4
max r0.x, r0.x, c5.x
add o2, r0.x, c5.y
)";

// Reads only v1.x, because the vertex shader writes the same brightness to all components of its
// colour output. Alpha is scaled along with the colour.
const char* kMeshPs = R"(ps_3_0
dcl_texcoord0 v0
dcl_color0 v1
dcl_2d s0
texld r0, v0, s0
mul oC0, r0, v1.x
)";

// Nine taps along c0..c8 (texel offsets), weights exp2(-k |tap - centre|^2).
std::string FilterPs() {
    // c9 and c10 are defined inside the shader, above the c0..c8 range that FilterPass uploads, so
    // the upload does not disturb them. c9.x is the exponent's factor and c10.x the weight of the
    // centre tap.
    std::string s = "ps_3_0\ndcl_texcoord0 v0\ndcl_2d s0\ndef c9, -8, 0, 0, 0\ndef c10, 1, 0, 0, 0\n";
    s += "texld r0, v0, s0\nmov r1, r0\nmov r2.x, c10.x\n";
    for (int i = 1; i <= 8; ++i) {
        s += "add r3, v0, c" + std::to_string(i) + "\n";
        // The weight depends on the RGB distance to the centre alone, though alpha is averaged
        // with it. Equal colours weigh 1; a squared distance of 0.125 gives exp2(-8 * 0.125) =
        // 0.5.
        s += "texld r4, r3, s0\nadd r5, r4, -r0\ndp3 r5.x, r5, r5\nmul r5.x, r5.x, c9.x\nexp r5.x, r5.x\n";
        s += "mad r1, r4, r5.x, r1\nadd r2.x, r2.x, r5.x\n";
    }
    // Divides by the sum of the weights. The centre tap has already put 1 into r2.x and the other
    // weights are not negative, so the reciprocal never meets zero.
    s += "rcp r2.x, r2.x\nmul oC0, r1, r2.x\n";
    return s;
}

// Brightens by a tenth and clamps to 0..1, so 0.95 becomes 1.045 and is stored as 1.
const char* kFinalPs = R"(ps_3_0
dcl_texcoord0 v0
dcl_2d s0
def c0, 1.1, 1.1, 1.1, 1
texld r0, v0, s0
mul_sat oC0, r0, c0
)";

// The member order is the layout kMeshFvf describes: position, normal, one texture coordinate
// pair. Its size is also the stream stride, so a new member needs a matching change in the format.
struct MeshVertex {
    float x, y, z, nx, ny, nz, u, v;
};
constexpr DWORD kMeshFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;

// Matches kQuadFvf. The positions are already in pixels (rhw is 1), so these vertices bypass
// vertex transformation.
struct QuadVertex {
    float x, y, z, rhw, u, v;
};
constexpr DWORD kQuadFvf = D3DFVF_XYZRHW | D3DFVF_TEX1;

// Needs a local named device at the place of use and a function that returns bool, since it
// reports the failing call's text and returns false. The do/while makes it one statement, usable
// under an unbraced if.
#define CHECK(call)                                                                                          \
    do {                                                                                                     \
        if (FAILED(call)) {                                                                                  \
            std::fprintf(stderr, "%s failed: %s\n", #call,                                                   \
                         device ? d3d9::LastErrorText(device) : "no device");                                \
            return false;                                                                                    \
        }                                                                                                    \
    } while (0)

// Owns a window, a device and the resources of one frame. Create comes first and once, then Render
// once per frame; the destructor gives everything back. Pointers start as null and are filled as
// creation proceeds, so a Create that stops halfway can still be torn down.
class Frames {
  public:
    ~Frames() { Release(); }

    bool Create(D3DDEVTYPE type, UINT width, UINT height) {
        width_ = width;
        height_ = height;
        os::WindowDesc desc;
        desc.title = L"ref_vs_hal";
        desc.width = static_cast<int>(width);
        desc.height = static_cast<int>(height);
        desc.hidden = true;
        desc.resizable = false;
        // Only the HAL asks for an OpenGL window; the REF gets a plain one.
        desc.opengl = type == D3DDEVTYPE_HAL;
        window_ = os::CreateAppWindow(desc, BenchWindowProc);
        d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
        if (!window_ || !d3d_)
            return false;
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = width;
        pp.BackBufferHeight = height;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.BackBufferCount = 1;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.hDeviceWindow = window_;
        pp.Windowed = TRUE;
        // Present does not wait for the display's refresh; otherwise the measured frame times
        // would be rounded up to the refresh interval.
        pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        // A local under the name CHECK expects, still null during the call, so a failure here
        // prints "no device" instead of asking a device for its error text.
        IDirect3DDevice9* device = nullptr;
        CHECK(d3d_->CreateDevice(D3DADAPTER_DEFAULT, type, window_, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp,
                                 &device));
        // Stored before MakeResources runs, which works through device_, and so that Release finds
        // the device if a resource cannot be made.
        device_ = device;
        D3DADAPTER_IDENTIFIER9 id{};
        d3d_->GetAdapterIdentifier(0, 0, &id);
        adapter_ = type == D3DDEVTYPE_HAL ? std::string(id.Description) : "reference rasterizer";
        return MakeResources();
    }

    const std::string& AdapterName() const { return adapter_; }

    // Draws the chain scene, horizontal filter, vertical filter, back buffer, each step sampling
    // the target written before it. The state is set anew for each part, because the previous
    // frame ends with the quad passes' settings. The first failing call ends the frame with false.
    bool Render(float angle) {
        IDirect3DDevice9* device = device_;
        // Setting target 0 also resets the viewport to the whole surface, so the clear and the
        // mesh cover the scene target even after a frame that ended on a larger back buffer.
        CHECK(device->SetRenderTarget(0, sceneSurface_));
        CHECK(device->SetDepthStencilSurface(depth_));
        CHECK(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF304050, 1.0f, 0));
        CHECK(device->BeginScene());
        // Mesh.
        CHECK(device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE));
        CHECK(device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW));
        CHECK(device->SetVertexShader(meshVs_));
        CHECK(device->SetPixelShader(meshPs_));
        float c[6][4];
        MeshConstants(angle, c);
        CHECK(device->SetVertexShaderConstantF(0, &c[0][0], 6));
        CHECK(device->SetTexture(0, meshTexture_));
        CHECK(device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR));
        CHECK(device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR));
        CHECK(device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR));
        // The torus has u up to 4 and v up to 2, so the texture must repeat: four times around the
        // ring and twice around the tube.
        CHECK(device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP));
        CHECK(device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP));
        CHECK(device->SetFVF(kMeshFvf));
        CHECK(device->SetStreamSource(0, vertices_, 0, sizeof(MeshVertex)));
        CHECK(device->SetIndices(indices_));
        CHECK(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, vertexCount_, 0, triangleCount_));
        // Two filter passes, then the final one.
        CHECK(device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE));
        CHECK(device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE));
        // The quads arrive already transformed, so the mesh's vertex shader is taken off before
        // they are drawn.
        CHECK(device->SetVertexShader(nullptr));
        CHECK(device->SetFVF(kQuadFvf));
        CHECK(device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE));
        // Taps near the border reach up to four texels outside the image; clamping repeats the
        // edge texel instead of fetching from the opposite side.
        CHECK(device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP));
        CHECK(device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP));
        // Tap offsets are whole texels, so point sampling reads exactly one texel per tap, with no
        // blending between neighbours.
        CHECK(device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT));
        CHECK(device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT));
        CHECK(device->SetPixelShader(filterPs_));
        if (!FilterPass(filterSurfaceX_, sceneTexture_, 1.0f, 0.0f))
            return false;
        if (!FilterPass(filterSurfaceY_, filterTextureX_, 0.0f, 1.0f))
            return false;
        // The final pass may stretch the 512 x 512 result to 1024 x 768, hence linear sampling
        // here.
        CHECK(device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR));
        CHECK(device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR));
        CHECK(device->SetRenderTarget(0, backBuffer_));
        // The depth surface is 512 x 512, and Direct3D 9 does not allow drawing with a depth
        // surface smaller than the render target, as it would be at 1024 x 768.
        CHECK(device->SetDepthStencilSurface(nullptr));
        CHECK(device->SetPixelShader(finalPs_));
        CHECK(device->SetTexture(0, filterTextureY_));
        const auto quad = QuadArray(static_cast<float>(width_), static_cast<float>(height_));
        CHECK(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad.data(), sizeof(QuadVertex)));
        CHECK(device->EndScene());
        CHECK(device->Present(nullptr, nullptr, nullptr, nullptr));
        // One pixel back: the frame is finished when it arrives.
        CHECK(device->StretchRect(backBuffer_, nullptr, probe_, nullptr, D3DTEXF_POINT));
        CHECK(device->GetRenderTargetData(probe_, probeCopy_));
        return true;
    }

  private:
    // A triangle strip covering w x h pixels. Direct3D 9 has pixel centres at whole coordinates,
    // so the half-pixel shift lines them up with texel centres: with w = 512, pixel 0 lies 0.5
    // from the left edge and gets u = 0.5/512, the middle of texel 0. Without it, point sampling
    // would fall on texel borders.
    static std::array<QuadVertex, 4> QuadArray(float w, float h) {
        return {{{w - 0.5f, -0.5f, 0, 1, 1, 0},
                 {w - 0.5f, h - 0.5f, 0, 1, 1, 1},
                 {-0.5f, -0.5f, 0, 1, 0, 0},
                 {-0.5f, h - 0.5f, 0, 1, 0, 1}}};
    }
    // Filters source into target along one axis: (dx, dy) is (1, 0) for the horizontal pass and
    // (0, 1) for the vertical one. Shader and sampler state come from Render.
    bool FilterPass(IDirect3DSurface9* target, IDirect3DTexture9* source, float dx, float dy) {
        IDirect3DDevice9* device = device_;
        // The target changes before the texture. The source was the previous render target, and
        // the other order would have it bound as both target and texture for a moment.
        CHECK(device->SetRenderTarget(0, target));
        CHECK(device->SetTexture(0, source));
        float offsets[9][4] = {};
        const float step = 1.0f / kFilterSize;
        for (int i = 1; i <= 8; ++i) {
            // Taps 1 to 4 go one way and 5 to 8 the other: i = 5 gives -1 and i = 8 gives -4,
            // which is an offset of -4/512 = -0.0078125. Entry 0 stays zero; the shader samples
            // the centre at the plain coordinate.
            const float k = static_cast<float>(i <= 4 ? i : 4 - i); // 1..4, -1..-4
            offsets[i][0] = dx * k * step;
            offsets[i][1] = dy * k * step;
        }
        CHECK(device->SetPixelShaderConstantF(0, &offsets[0][0], 9));
        const auto quad = QuadArray(kFilterSize, kFilterSize);
        CHECK(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad.data(), sizeof(QuadVertex)));
        return true;
    }

    // Fills the six registers in the layout kMeshVs reads. Only the rotation about y follows
    // angle; the tilt about x is fixed at 0.6 radians.
    static void MeshConstants(float angle, float c[6][4]) {
        // World (rotation about y and x), view (pull back by 3), perspective projection; row vectors.
        const float cy = std::cos(angle), sy = std::sin(angle), cx = std::cos(0.6f), sx = std::sin(0.6f);
        // The last row holds the view's shift of 3 along z, so no separate view matrix is
        // multiplied. The torus reaches 1.4 from its centre, which keeps its depth between 1.6 and
        // 4.4, inside the planes at 0.5 and 10.
        const float world[4][4] = {
            {cy, sy * sx, -sy * cx, 0}, {0, cx, sx, 0}, {sy, -cy * sx, cy * cx, 0}, {0, 0, 3, 1}};
        // The half angle of view is 0.5 radians, with no aspect term because the scene target is
        // square. With q = 10/9.5, z = 0.5 maps to depth 0 and z = 10 to depth 1 after the
        // division by w.
        const float zn = 0.5f, zf = 10.0f, q = zf / (zf - zn), f = 1.0f / std::tan(0.5f);
        const float proj[4][4] = {{f, 0, 0, 0}, {0, f, 0, 0}, {0, 0, q, 1}, {0, 0, -zn * q, 0}};
        float m[4][4];
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                m[i][j] = 0;
                for (int k = 0; k < 4; ++k)
                    m[i][j] += world[i][k] * proj[k][j];
            }
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i)
                c[j][i] = m[i][j]; // columns for dp4
        const float light[4] = {0.3f, 0.8f, -0.5f, 0};
        for (int i = 0; i < 4; ++i)
            c[4][i] = light[i];
        c[5][0] = 0.0f;  // no negative light
        c[5][1] = 0.25f; // ambient
        c[5][2] = c[5][3] = 0;
    }

    // Makes everything Render uses on device_. On failure it returns false and leaves what exists
    // in the members for Release.
    bool MakeResources() {
        IDirect3DDevice9* device = device_;
        CHECK(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer_));
        // Each target is kept twice: the surface is what gets drawn into, the texture is what the
        // next pass samples. Both hold a reference and both must be released.
        auto target = [&](IDirect3DTexture9** texture, IDirect3DSurface9** surface) {
            if (FAILED(device->CreateTexture(kFilterSize, kFilterSize, 1, D3DUSAGE_RENDERTARGET,
                                             D3DFMT_A16B16G16R16F, D3DPOOL_DEFAULT, texture, nullptr)))
                return false;
            return SUCCEEDED((*texture)->GetSurfaceLevel(0, surface));
        };
        if (!target(&sceneTexture_, &sceneSurface_) || !target(&filterTextureX_, &filterSurfaceX_) ||
            !target(&filterTextureY_, &filterSurfaceY_)) {
            std::fprintf(stderr, "no A16B16G16R16F render targets: %s\n", d3d9::LastErrorText(device));
            return false;
        }
        // The TRUE lets the device discard the depth contents when another depth surface is set.
        // Nothing is lost, since Render clears depth at the start of each frame.
        CHECK(device->CreateDepthStencilSurface(kFilterSize, kFilterSize, D3DFMT_D24S8, D3DMULTISAMPLE_NONE,
                                                0, TRUE, &depth_, nullptr));
        // GetRenderTargetData needs source and destination of equal size and format, so the probe
        // and its system memory copy must change together.
        CHECK(device->CreateRenderTarget(1, 1, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &probe_,
                                         nullptr));
        CHECK(device->CreateOffscreenPlainSurface(1, 1, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &probeCopy_,
                                                  nullptr));

        // Mesh texture: 256 x 256 with a full mip chain.
        CHECK(
            device->CreateTexture(256, 256, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &meshTexture_, nullptr));
        for (UINT level = 0; level < meshTexture_->GetLevelCount(); ++level) {
            D3DLOCKED_RECT locked{};
            CHECK(meshTexture_->LockRect(level, &locked, nullptr, 0));
            // Level 0 has side 256 and level 8 has side 1, nine levels in all.
            const UINT side = std::max(1u, 256u >> level);
            for (UINT y = 0; y < side; ++y)
                for (UINT x = 0; x < side; ++x) {
                    // Maps the texel back to level 0 coordinates, so each level picks points from
                    // the same pattern instead of averaging the level above. At level 2, x = 5
                    // stands for gx = 20.
                    const UINT gx = x << level, gy = y << level;
                    const DWORD checker = ((gx / 16 + gy / 16) & 1) ? 0xFFE0C080 : 0xFF406080;
                    // Pitch is in bytes and may exceed the row's width, hence the division by 4
                    // for DWORD steps. The XOR alters only the low five bits of blue: gx = 20, gy
                    // = 0 gives 140 & 31 = 12 and turns 0xFFE0C080 into 0xFFE0C08C.
                    static_cast<DWORD*>(locked.pBits)[y * (locked.Pitch / 4) + x] =
                        checker ^ ((gx * 7 + gy * 3) & 0x1F);
                }
            CHECK(meshTexture_->UnlockRect(level));
        }

        // Torus: 64 x 32 segments, 4096 triangles.
        constexpr int kU = 64, kV = 32;
        std::vector<MeshVertex> vertices;
        // Both loops include their end value, giving 65 x 33 = 2145 vertices. The seam needs its
        // own copies: the positions meet there, but u is 0 on one side and 4 on the other.
        for (int j = 0; j <= kV; ++j)
            for (int i = 0; i <= kU; ++i) {
                // a runs around the ring (radius 1) and b around the tube (radius 0.4). At i = j =
                // 0 the normal is (1, 0, 0) and the position (1.4, 0, 0).
                const float a = 6.2831853f * i / kU, b = 6.2831853f * j / kV;
                const float nx = std::cos(a) * std::cos(b), ny = std::sin(b), nz = std::sin(a) * std::cos(b);
                vertices.push_back({std::cos(a) * (1.0f + 0.4f * std::cos(b)), 0.4f * ny,
                                    std::sin(a) * (1.0f + 0.4f * std::cos(b)), nx, ny, nz, 4.0f * i / kU,
                                    2.0f * j / kV});
            }
        std::vector<std::uint16_t> indices;
        for (int j = 0; j < kV; ++j)
            for (int i = 0; i < kU; ++i) {
                // A row holds kU + 1 vertices. The largest index is 32 * 65 + 64 = 2144; a finer
                // mesh must stay within 65535, or the cast to 16 bits wraps.
                const auto at = [&](int a, int b) { return static_cast<std::uint16_t>(b * (kU + 1) + a); };
                indices.insert(indices.end(), {at(i, j), at(i + 1, j), at(i + 1, j + 1)});
                indices.insert(indices.end(), {at(i, j), at(i + 1, j + 1), at(i, j + 1)});
            }
        vertexCount_ = static_cast<UINT>(vertices.size());
        triangleCount_ = static_cast<UINT>(indices.size() / 3);
        const UINT vbytes = static_cast<UINT>(vertices.size() * sizeof(MeshVertex));
        const UINT ibytes = static_cast<UINT>(indices.size() * 2);
        CHECK(device->CreateVertexBuffer(vbytes, 0, kMeshFvf, D3DPOOL_MANAGED, &vertices_, nullptr));
        CHECK(device->CreateIndexBuffer(ibytes, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices_, nullptr));
        void* p = nullptr;
        CHECK(vertices_->Lock(0, vbytes, &p, 0));
        std::memcpy(p, vertices.data(), vbytes);
        CHECK(vertices_->Unlock());
        CHECK(indices_->Lock(0, ibytes, &p, 0));
        std::memcpy(p, indices.data(), ibytes);
        CHECK(indices_->Unlock());

        // The token vectors are named locals so that the pointers passed below remain valid during
        // the calls.
        const std::vector<DWORD> vs = Tokens(kMeshVs), ps = Tokens(kMeshPs), filter = Tokens(FilterPs()),
                                 final = Tokens(kFinalPs);
        CHECK(device->CreateVertexShader(vs.data(), &meshVs_));
        CHECK(device->CreatePixelShader(ps.data(), &meshPs_));
        CHECK(device->CreatePixelShader(filter.data(), &filterPs_));
        CHECK(device->CreatePixelShader(final.data(), &finalPs_));
        return true;
    }

    // Accepts null and leaves null behind, which is what lets Release run after a partial Create.
    template <class T> static void Drop(T*& p) {
        if (p)
            p->Release();
        p = nullptr;
    }

    // Unbinds first, because the device holds references to whatever is bound and the objects
    // would outlive their own release. Then come the resources, the device, the Direct3D object,
    // and last the window the device presents to.
    void Release() {
        if (device_) {
            device_->SetTexture(0, nullptr);
            device_->SetVertexShader(nullptr);
            device_->SetPixelShader(nullptr);
            device_->SetStreamSource(0, nullptr, 0, 0);
            device_->SetIndices(nullptr);
            device_->SetRenderTarget(0, backBuffer_);
            device_->SetDepthStencilSurface(nullptr);
        }
        Drop(meshVs_), Drop(meshPs_), Drop(filterPs_), Drop(finalPs_);
        Drop(vertices_), Drop(indices_), Drop(meshTexture_);
        Drop(sceneSurface_), Drop(filterSurfaceX_), Drop(filterSurfaceY_);
        Drop(sceneTexture_), Drop(filterTextureX_), Drop(filterTextureY_);
        Drop(depth_), Drop(probe_), Drop(probeCopy_), Drop(backBuffer_);
        Drop(device_), Drop(d3d_);
        if (window_)
            DestroyWindow(window_);
        window_ = nullptr;
    }

    // Back buffer size, which can differ from kFilterSize; Render uses it for the final quad.
    UINT width_ = 0, height_ = 0;
    HWND window_ = nullptr;
    IDirect3D9* d3d_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
    std::string adapter_;
    IDirect3DSurface9* backBuffer_ = nullptr;
    IDirect3DTexture9 *sceneTexture_ = nullptr, *filterTextureX_ = nullptr, *filterTextureY_ = nullptr;
    IDirect3DSurface9 *sceneSurface_ = nullptr, *filterSurfaceX_ = nullptr, *filterSurfaceY_ = nullptr;
    IDirect3DSurface9 *depth_ = nullptr, *probe_ = nullptr, *probeCopy_ = nullptr;
    IDirect3DTexture9* meshTexture_ = nullptr;
    IDirect3DVertexBuffer9* vertices_ = nullptr;
    IDirect3DIndexBuffer9* indices_ = nullptr;
    IDirect3DVertexShader9* meshVs_ = nullptr;
    IDirect3DPixelShader9 *meshPs_ = nullptr, *filterPs_ = nullptr, *finalPs_ = nullptr;
    UINT vertexCount_ = 0, triangleCount_ = 0;
};

#undef CHECK

// One benchmark case. Name() is both part of the benchmark's name and the key into g_frameSeconds,
// so main can look a result up by building an equal Config: "HAL/512x512" or
// "REF/threads:2/1024x768".
struct Config {
    D3DDEVTYPE type;
    UINT width, height;
    int threads; // REF workers; 0 for the HAL
    std::string Name() const {
        std::string s = type == D3DDEVTYPE_HAL ? "HAL" : "REF/threads:" + std::to_string(threads);
        return s + "/" + std::to_string(width) + "x" + std::to_string(height);
    }
};

// Mean seconds per frame. The library may call RunFrames several times while it settles the
// iteration count, and the latest completed call overwrites the entry. A configuration that did
// not run has none.
std::map<std::string, double> g_frameSeconds; // by configuration name

// Builds a new device for each call, warms it up, then times whole frames including the read-back.
void RunFrames(benchmark::State& state, Config config) {
    if (config.type == D3DDEVTYPE_REF)
        setenv("BF_REF_THREADS", std::to_string(config.threads).c_str(), 1);
    Frames frames;
    if (!frames.Create(config.type, config.width, config.height)) {
        state.SkipWithError("the device cannot be made here");
        return;
    }
    float angle = 0.0f;
    // Results are not checked here; a frame that fails again is reported by the timed loop.
    for (int i = 0; i < 2; ++i)
        frames.Render(angle += 0.01f); // warm up: programs, mips, first allocations
    double seconds = 0.0;
    for (auto _ : state) {
        // Timed separately from the library's own clock, because the closing table needs the mean
        // and is printed outside the benchmark state.
        const auto start = std::chrono::steady_clock::now();
        if (!frames.Render(angle += 0.01f)) {
            state.SkipWithError("a frame failed");
            return;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // Target pixels per frame: scene and two filter passes at 512 x 512 plus the back buffer. At
    // 1024 x 768 that is 786432 + 786432, about 1.57 million. Pixels the mesh leaves uncovered
    // count too.
    state.counters["Mpixels/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) *
                               (3.0 * kFilterSize * kFilterSize + config.width * config.height) / 1e6,
                           benchmark::Counter::kIsRate);
    state.SetLabel(frames.AdapterName());
    if (state.iterations() > 0)
        g_frameSeconds[config.Name()] = seconds / static_cast<double>(state.iterations());
}

} // namespace

int main(int argc, char** argv) {
    // hardware_concurrency may return 0 when the count is unknown; it is then taken as 1.
    const int cores = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    std::vector<int> threadCounts = {1, 2};
    // Added only above 2, so no configuration is registered twice: 8 cores give 1, 2 and 8, while
    // 2 cores give just 1 and 2.
    if (cores > 2)
        threadCounts.push_back(cores);
    const std::pair<UINT, UINT> sizes[] = {{512, 512}, {1024, 768}};
    std::vector<Config> configs;
    for (const auto& [w, h] : sizes) {
        configs.push_back({D3DDEVTYPE_HAL, w, h, 0});
        for (int t : threadCounts)
            configs.push_back({D3DDEVTYPE_REF, w, h, t});
    }
    // Real time is used because the work may run on other threads, whose CPU time the main
    // thread's clock would miss.
    for (const Config& c : configs)
        benchmark::RegisterBenchmark(("Frame/" + c.Name()).c_str(), RunFrames, c)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const char* lp = std::getenv("LP_NUM_THREADS");
    std::printf("\nREF frame time / HAL frame time (below 1: REF is faster); HAL LP_NUM_THREADS=%s\n",
                lp ? lp : "(unset)");
    std::printf("%-12s %-10s %12s %12s %8s\n", "size", "REF threads", "REF ms", "HAL ms", "ratio");
    for (const auto& [w, h] : sizes) {
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        const auto hal = g_frameSeconds.find(Config{D3DDEVTYPE_HAL, w, h, 0}.Name());
        for (int t : threadCounts) {
            const auto ref = g_frameSeconds.find(Config{D3DDEVTYPE_REF, w, h, t}.Name());
            // A REF case that was filtered out or failed has no entry and loses its row; a missing
            // HAL result keeps the row with dashes.
            if (ref == g_frameSeconds.end())
                continue;
            if (hal == g_frameSeconds.end()) {
                std::printf("%-12s %-10d %12.2f %12s %8s\n", size.c_str(), t, ref->second * 1e3, "-", "-");
            } else {
                // The means are in seconds and shown in milliseconds. 30 ms on the REF against 10
                // ms on the HAL prints a ratio of 3.00.
                std::printf("%-12s %-10d %12.2f %12.2f %8.2f\n", size.c_str(), t, ref->second * 1e3,
                            hal->second * 1e3, ref->second / hal->second);
            }
        }
    }
    return 0;
}
