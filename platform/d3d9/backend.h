// The interface between the device front end and a rasterizer backend.
//
// The front end (device.h) owns all API state, validates every call,
// decodes the states (pipeline_desc.h) and resolves bound objects to backend
// ids; a backend only ever sees valid requests. Backends: gl/ (device type
// HAL, OpenGL 3.3) and ref/ (the CPU reference rasterizer). Nothing here
// names a backend's own types.
//
// Conventions every backend keeps: row 0 of every image is its top row for
// drawing, sampling, writing and reading; pixel (x, y) has its centre at the
// integer screen position (x, y); clip-space z runs 0..1; D3DCULL_CCW culls
// triangles that are counter-clockwise on the screen.
#pragma once

#include "platform/d3d9/d3d9types.h"
#include "platform/d3d9/fvf.h"
#include "platform/d3d9/pipeline_desc.h"
#include "platform/d3d9/state.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace d3d9 {

namespace shader {
struct Program;
}

// Backend object ids; 0 means none.
using ImageId = std::uint32_t;
using BufferId = std::uint32_t;
using ShaderId = std::uint32_t;
using TimestampId = std::uint32_t;

// What the backend's adapter offers; filled once by the backend's probe.
struct AdapterInfo {
    std::string renderer; // the adapter's description
    std::string vendor;
    std::string version;
    UINT maxTextureSize = 2048;
    UINT maxRenderTargets = 1; // simultaneous colour targets, at most 4
    UINT maxAnisotropy = 1;
    // Threads that rasterise, and where that number comes from (see
    // d3d9::RasterizerThreads); 0 and "unknown" where the backend cannot tell.
    int rasterizerThreads = 0;
    const char* rasterizerThreadsSource = "unknown";
};

// A 2D image with its mip levels: a texture, a render target or a depth-stencil buffer.
struct ImageDesc {
    UINT width = 0;
    UINT height = 0;
    UINT levels = 1; // levels stored (a full chain for automatically generated mips)
    D3DFORMAT format = D3DFMT_UNKNOWN;
    bool renderTarget = false;
    bool depthStencil = false;
    bool autoGenMips = false; // levels 1.. follow level 0 after rendering or writing
};

// One level of an image.
struct SurfaceRef {
    ImageId image = 0;
    UINT level = 0;
    UINT width = 0;
    UINT height = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;

    explicit operator bool() const { return image != 0; }
};

struct TargetSet {
    std::array<SurfaceRef, kMaxRenderTargets> color{}; // color[0] is always set
    SurfaceRef depth{};
};

struct ClearRequest {
    DWORD flags = 0; // D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL
    D3DCOLOR color = 0;
    float z = 1.0f;
    DWORD stencil = 0;
    std::span<const RECT> rects; // in target pixels, clipped, non-empty; colour masks do not apply
};

struct TextureBinding {
    ImageId image = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    UINT levels = 1; // levels the sampler may use
};

// Bit i set: a texture is bound to sampler i, for the texture stages 0..7
// (what DecodePipeline takes).
inline std::uint32_t BoundTextures(const std::array<TextureBinding, kMaxSamplers>& textures) {
    std::uint32_t bits = 0;
    for (UINT i = 0; i < kMaxTextureStages; ++i)
        if (textures[i].image != 0)
            bits |= 1u << i;
    return bits;
}

// Vertex data: a backend buffer, or caller memory read during the call.
struct VertexSource {
    BufferId buffer = 0;
    const void* data = nullptr;
    UINT offset = 0; // bytes to vertex 0
    UINT stride = 0;
    UINT size = 0; // bytes available from `offset` (user data: exactly the vertices used)
};

struct IndexSource {
    BufferId buffer = 0;
    const void* data = nullptr;
    UINT offset = 0;    // bytes to the first index drawn
    UINT indexSize = 0; // 0 for non-indexed draws, else 2 or 4
};

struct DrawRequest {
    D3DPRIMITIVETYPE type = D3DPT_TRIANGLELIST;
    UINT primitiveCount = 0;
    UINT vertexCount = 0; // vertices (non-indexed) or indices (indexed) the primitives use
    UINT firstVertex = 0; // non-indexed: first vertex relative to the source
    INT baseVertex = 0;   // indexed: added to every index
    VertexSource vertices;
    IndexSource indices;
};

// Everything that affects a draw, already validated.
struct PipelineState {
    const DeviceState* values = nullptr; // viewport, scissor rect and shader constants
    // The states decoded (pipeline_desc.h): what backends read of them. Both
    // are always set, by the device or by a caller driving a backend directly.
    const PipelineDesc* desc = nullptr;
    const TransformDesc* transforms = nullptr;
    const VertexLayout* layout = nullptr;
    TargetSet targets;
    std::array<TextureBinding, kMaxSamplers> textures{};
    ShaderId vertexShader = 0; // 0: fixed-function vertex processing
    ShaderId pixelShader = 0;  // 0: fixed-function texture stages
};

class Backend {
  public:
    virtual ~Backend() = default;

    // Why the last failing call failed.
    virtual const std::string& Error() const = 0;
    virtual const AdapterInfo& Adapter() const = 0;

    virtual ImageId CreateImage(const ImageDesc& desc) = 0; // 0 on failure
    virtual void DestroyImage(ImageId image) = 0;
    // Rows of `rect` of a level, row 0 of `data` being the rect's top row.
    virtual bool WriteImage(ImageId image, UINT level, const RECT& rect, const void* data, UINT pitch) = 0;
    virtual bool ReadImage(ImageId image, UINT level, const RECT& rect, void* data, UINT pitch) = 0;
    virtual void GenerateMipmaps(ImageId image) = 0;

    virtual BufferId CreateBuffer(UINT size, bool dynamic) = 0;
    virtual void DestroyBuffer(BufferId buffer) = 0;
    // discard: the rest of the buffer's old content is no longer needed.
    virtual bool WriteBuffer(BufferId buffer, UINT offset, const void* data, UINT size, bool discard) = 0;

    virtual ShaderId CreateShader(const shader::Program& program) = 0; // 0 on failure
    virtual void DestroyShader(ShaderId shader) = 0;

    virtual void Clear(const TargetSet& targets, const ClearRequest& request) = 0;
    virtual bool Draw(const PipelineState& pipeline, const DrawRequest& draw) = 0;
    // Copies (and scales) a rectangle between colour surfaces.
    virtual bool Copy(const SurfaceRef& src, const RECT& srcRect, const SurfaceRef& dst, const RECT& dstRect,
                      D3DTEXTUREFILTERTYPE filter) = 0;

    // Shows the back buffer in the device's window (scaled to its client area).
    virtual bool Present(const SurfaceRef& backBuffer, const RECT* srcRect, const RECT* dstRect) = 0;
    virtual void SetPresentInterval(int interval) = 0; // 0 immediate, 1 vertical sync

    // Timestamps. A timestamp written now takes the time at which all work
    // handed to the backend before it has finished, in ticks of
    // TimestampFrequency(). Reading one that was never written is not asked.
    virtual TimestampId CreateTimestamp() = 0; // 0 on failure
    virtual void DestroyTimestamp(TimestampId timestamp) = 0;
    virtual void WriteTimestamp(TimestampId timestamp) = 0;
    // True with *ticks once the time is known. flush: hand pending work on, so
    // that a caller polling for the time gets it.
    virtual bool ReadTimestamp(TimestampId timestamp, bool flush, std::uint64_t* ticks) = 0;
    virtual std::uint64_t TimestampFrequency() const = 0;
};

// ---------------------------------------------------------------------------
// Backend entry points (implemented in gl/ and ref/).
// ---------------------------------------------------------------------------
namespace gl {
// Can an OpenGL 3.3 core context be made? Probed once (hidden window) and cached.
const AdapterInfo* Probe();
// A backend drawing into `window` through its own OpenGL context. The first
// one takes over the probe's context instead of making one.
std::unique_ptr<Backend> CreateBackend(HWND window, std::string* error);
// Lets the probe's context go when a device of another kind comes first.
void DropProbeContext();
} // namespace gl

namespace ref {
// The CPU reference rasterizer is always available; its renderer string names
// the worker thread count ("Reference rasterizer (8 threads)").
const AdapterInfo* Probe();
// A backend drawing in memory and presenting to `window`; BF_REF_THREADS sets
// its worker count (default: one per processor, 1 = no worker threads).
std::unique_ptr<Backend> CreateBackend(HWND window, std::string* error);
} // namespace ref

} // namespace d3d9
