// The REF backend: the Backend interface over a CPU reference rasterizer and
// shader interpreter (device type REF). Needs no OpenGL: images live in
// memory, Present copies the back buffer to the window through the os layer.
//
// Files: ref_backend.cpp (resources, Clear, Copy, Present, creation),
// draw.cpp (one draw through the stages of pipeline.h), image.cpp, threads.cpp,
// timestamps.cpp and the stage files named in pipeline.h (those of a draw's
// context, linking, vertices, assembly and bins hold members of RefBackend).
#pragma once

#include "platform/d3d9/backend.h"
#include "platform/d3d9/ref/image.h"
#include "platform/d3d9/ref/pipeline.h"
#include "platform/d3d9/ref/threads.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace d3d9::ref {

class RefBackend final : public Backend {
  public:
    // `threads` workers (the caller included); `window` may be null (nothing to present to).
    RefBackend(HWND window, int threads);
    ~RefBackend() override;

    const std::string& Error() const override { return error_; }
    const AdapterInfo& Adapter() const override { return adapter_; }

    ImageId CreateImage(const ImageDesc& desc) override;
    void DestroyImage(ImageId image) override;
    bool WriteImage(ImageId image, UINT level, const RECT& rect, const void* data, UINT pitch) override;
    bool ReadImage(ImageId image, UINT level, const RECT& rect, void* data, UINT pitch) override;
    void GenerateMipmaps(ImageId image) override;

    BufferId CreateBuffer(UINT size, bool dynamic) override;
    void DestroyBuffer(BufferId buffer) override;
    bool WriteBuffer(BufferId buffer, UINT offset, const void* data, UINT size, bool discard) override;

    ShaderId CreateShader(const shader::Program& program) override;
    void DestroyShader(ShaderId shader) override;

    void Clear(const TargetSet& targets, const ClearRequest& request) override;
    bool Draw(const PipelineState& pipeline, const DrawRequest& draw) override;
    bool Copy(const SurfaceRef& src, const RECT& srcRect, const SurfaceRef& dst, const RECT& dstRect,
              D3DTEXTUREFILTERTYPE filter) override;
    bool Present(const SurfaceRef& backBuffer, const RECT* srcRect, const RECT* dstRect) override;
    void SetPresentInterval(int interval) override { presentInterval_ = interval; }

    // timestamps.cpp
    TimestampId CreateTimestamp() override;
    void DestroyTimestamp(TimestampId timestamp) override;
    void WriteTimestamp(TimestampId timestamp) override;
    bool ReadTimestamp(TimestampId timestamp, bool flush, std::uint64_t* ticks) override;
    std::uint64_t TimestampFrequency() const override;

    int Threads() const { return pool_.Threads(); }
    // The stored image with every draw into it finished (tests look at
    // storage directly); null when unknown.
    Image* FinishedImage(ImageId image);
    // Draws whose pixels are not drawn yet.
    std::size_t PendingDraws() const { return pendingCount_; }

  private:
    bool Fail(std::string why);
    Image* FindImage(ImageId image);
    Level* FindLevel(const SurfaceRef& surface);
    void RefreshMips(Image& image);

    // context.cpp
    bool PrepareContext(const PipelineState& p, DrawContext* ctx);
    const CompiledShader* VertexShaderFor(const PipelineState& p);
    const CompiledShader* PixelShaderFor(const PipelineState& p);
    // link.cpp
    bool Link(const PipelineState& p, const CompiledShader* vs, DrawContext* ctx, VertexStage* stage);
    // vertex.cpp
    bool MakeVertexStage(const PipelineState& p, const DrawRequest& draw, const CompiledShader* vs,
                         VertexStage* stage);
    void ShadeAll(const VertexStage& stage, const std::vector<std::uint32_t>& numbers,
                  const DrawContext& ctx);
    // assemble.cpp
    void Assemble(const DrawContext& ctx, const DrawRequest& draw, const std::vector<std::uint32_t>& recordOf,
                  PrimitiveList* list);
    // bin.cpp. Deferred pixels: the primitives of consecutive draws into the
    // same targets wait in per-tile bins, in draw order, until something
    // needs their pixels; Flush rasterizes every waiting tile in one job.
    bool SameTargets(const TargetSet& targets) const;
    // Starts a batch for `targets` (flushing one for other targets); false
    // when render target 0 is not a colour image.
    bool BeginBatch(const TargetSet& targets);
    bool DeferClear(const TargetSet& targets, const std::vector<ClearJob>& jobs, std::span<const RECT> rects);
    bool SamplesPendingTarget(const PipelineState& p) const;
    void Bin(std::uint32_t draw);
    void Flush();

    HWND window_;
    AdapterInfo adapter_;
    std::string error_;
    int presentInterval_ = 0;
    ThreadPool pool_;
    std::vector<std::unique_ptr<PixelWorker>> pixelWorkers_;
    std::vector<std::unique_ptr<Machine>> vertexMachines_;

    UINT nextId_ = 1;
    std::uint64_t drawSerial_ = 0;
    std::unordered_map<ImageId, std::unique_ptr<Image>> images_;
    std::unordered_map<BufferId, std::vector<std::uint8_t>> buffers_;
    std::unordered_map<ShaderId, std::unique_ptr<CompiledShader>> shaders_;
    std::unordered_map<std::string, std::unique_ptr<CompiledShader>> fixedPixel_;
    std::unordered_map<std::string, std::unique_ptr<CompiledShader>> fixedVertex_;

    // Per-draw storage, kept to avoid allocating in every draw.
    std::vector<Float4> vertexConstants_;
    VertexRecords records_;
    std::vector<std::uint8_t> codes_;    // clip codes of records_
    std::vector<VertexRecords> scratch_; // per worker: vertices of a primitive being clipped
    std::vector<PrimitiveList> pieces_;  // primitives of each range set up on a worker

    // Draws waiting for their pixels (the first pendingCount_ of pending_,
    // kept with their storage from batch to batch) and what they draw into.
    struct PendingDraw {
        DrawContext ctx;
        PrimitiveList list;
        // A clear of `rect` instead of a draw, when `clears` is not empty.
        std::vector<ClearJob> clears;
        RECT rect{};
    };
    struct BinEntry {
        std::uint32_t draw, prim;
    };
    PendingDraw& NextPending(); // the slot after the pending draws
    // Draws waiting for their pixels at most; past this they are rasterized.
    static constexpr std::size_t kMaxPendingDraws = 256;
    std::vector<std::unique_ptr<PendingDraw>> pending_;
    std::size_t pendingCount_ = 0;
    TargetSet pendingTargets_;
    int binsX_ = 0, binsY_ = 0;
    std::vector<std::vector<BinEntry>> bins_;
    std::vector<std::int64_t> binCost_; // pixels of primitive boxes inside each tile
    std::vector<int> busyBins_;         // tiles with entries, in the order they got their first
    std::int64_t pendingPixels_ = 0;    // sum of the waiting primitives' boxes
    std::vector<std::uint8_t> presentBuffer_;
    std::unordered_map<TimestampId, std::uint64_t> timestamps_; // steady-clock nanoseconds
};

// A backend with an explicit worker count (tests and benchmarks).
std::unique_ptr<RefBackend> CreateRefBackend(HWND window, int threads);

} // namespace d3d9::ref
