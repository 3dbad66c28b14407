// The REF backend's resources (images, buffers, shaders), Clear, Copy,
// Present, and creation. Draws are in draw.cpp. Draws leave their pixels
// pending (bin.cpp); every call here that reads or writes an image, or
// retires something a waiting draw uses, finishes them first.
#include "platform/d3d9/ref/ref_backend.h"

#include "platform/d3d9/formats.h"
#include "platform/os/win32.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace d3d9::ref {

namespace {

// Rows per item when a clear or copy is spread over the workers.
constexpr int kRowsPerItem = 32;

// Shared by the constructor and Probe, so both describe a given thread count alike: 1 gives "(1
// thread)", 8 gives "(8 threads)".
AdapterInfo MakeAdapter(int threads) {
    AdapterInfo info;
    info.renderer =
        "Reference rasterizer (" + std::to_string(threads) + (threads == 1 ? " thread)" : " threads)");
    info.vendor = "bilateral-filter";
    info.version = "1.0";
    // The same limit that CreateImage enforces, so the two must change together.
    info.maxTextureSize = kMaxTargetSide;
    info.maxRenderTargets = kMaxRenderTargets;
    info.maxAnisotropy = 1;
    info.rasterizerThreads = threads;
    info.rasterizerThreadsSource = "REF worker pool";
    return info;
}

// Right and bottom are exclusive. An empty rectangle passes, even {4, 4, 4, 4} on a 4 x 4 level,
// while an inverted one fails; a caller that can't take an empty one must test for it, as Copy
// does.
bool InsideLevel(const Level& level, const RECT& r) {
    return r.left >= 0 && r.top >= 0 && r.left <= r.right && r.top <= r.bottom && r.right <= level.width &&
           r.bottom <= level.height;
}

// Rectangles that don't meet come out inverted, not as an empty one at zero: {0, 0, 4, 4} with {6,
// 0, 8, 4} gives left 6, right 4. Callers therefore test left >= right and top >= bottom.
RECT Intersect(const RECT& a, const RECT& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
}

} // namespace

RefBackend::RefBackend(HWND window, int threads)
    : window_(window), adapter_(MakeAdapter(std::max(1, threads))), pool_(threads) {
    // Sized from the pool's own count, not from the argument, so that each thread of the pool has
    // its own state to work in.
    for (int i = 0; i < pool_.Threads(); ++i) {
        pixelWorkers_.push_back(std::make_unique<PixelWorker>());
        vertexMachines_.push_back(std::make_unique<Machine>());
    }
    scratch_.resize(static_cast<std::size_t>(pool_.Threads()));
}

// Draws still pending are dropped, not rasterized. Members go in reverse order of declaration, so
// the pending draws are freed before the shaders and images, and the pool after those.
RefBackend::~RefBackend() = default;

// Returns false so that a caller can set the reason and leave in one statement. Successful calls
// such as WriteImage don't clear the text, so it is meaningful only after a failure.
bool RefBackend::Fail(std::string why) {
    error_ = std::move(why);
    return false;
}

// images_ keeps ownership; the pointer is good until DestroyImage erases the entry.
Image* RefBackend::FindImage(ImageId id) {
    auto it = images_.find(id);
    return it == images_.end() ? nullptr : it->second.get();
}

Level* RefBackend::FindLevel(const SurfaceRef& s) {
    Image* image = FindImage(s.image);
    if (!image || s.level >= image->levels.size())
        return nullptr;
    return &image->levels[s.level];
}

// Clear and Copy only mark the chain stale when they change level 0, and it is rebuilt here when
// it is about to be read, so several writes in a row cost one rebuild.
void RefBackend::RefreshMips(Image& image) {
    if (image.mipsStale && image.levels.size() > 1)
        GenerateMips(image);
    image.mipsStale = false;
}

// ---------------------------------------------------------------------------
// Images
// ---------------------------------------------------------------------------
ImageId RefBackend::CreateImage(const ImageDesc& desc) {
    auto image = std::make_unique<Image>();
    if (desc.width > kMaxTargetSide || desc.height > kMaxTargetSide) {
        Fail("an image of " + std::to_string(desc.width) + " x " + std::to_string(desc.height) +
             " is larger than the reference rasterizer's " + std::to_string(kMaxTargetSide));
        return 0;
    }
    // MakeImage gets error_ to write its reason into, so Fail isn't called here.
    if (!MakeImage(desc, image.get(), &error_))
        return 0;
    // Images, buffers and shaders share this counter. It starts at 1, which leaves 0 free to mean
    // failure, and a failed creation uses up no id.
    const ImageId id = nextId_++;
    images_.emplace(id, std::move(image));
    return id;
}

void RefBackend::DestroyImage(ImageId id) {
    // A waiting draw may still sample this image or draw into it, so its pixels must be finished
    // before the memory goes.
    Flush();
    images_.erase(id);
}

bool RefBackend::WriteImage(ImageId id, UINT level, const RECT& rect, const void* data, UINT pitch) {
    // Waiting draws were issued before this write: those that sample the image must see the old
    // texels, and those that draw into it must land before the new ones.
    Flush();
    Image* image = FindImage(id);
    if (!image || level >= image->levels.size() || image->traits.storage == Storage::Depth)
        return Fail("WriteImage: no such colour image level");
    if (!InsideLevel(image->levels[level], rect))
        return Fail("WriteImage: the rectangle is outside the level");
    WriteRect(*image, level, rect, data, pitch);
    return true;
}

bool RefBackend::ReadImage(ImageId id, UINT level, const RECT& rect, void* data, UINT pitch) {
    Flush();
    Image* image = FindImage(id);
    if (!image || level >= image->levels.size() || image->traits.storage == Storage::Depth)
        return Fail("ReadImage: no such colour image level");
    if (!InsideLevel(image->levels[level], rect))
        return Fail("ReadImage: the rectangle is outside the level");
    // Must follow Flush, since waiting draws can still change level 0, from which the smaller
    // levels are made.
    RefreshMips(*image);
    ReadRect(*image, level, rect, data, pitch);
    return true;
}

void RefBackend::GenerateMipmaps(ImageId id) {
    Flush();
    // An explicit request runs whether or not the chain is marked stale. An unknown id or a single
    // level is silently ignored.
    if (Image* image = FindImage(id); image && image->levels.size() > 1)
        GenerateMips(*image);
}

// ---------------------------------------------------------------------------
// Buffers and shaders
// ---------------------------------------------------------------------------
BufferId RefBackend::CreateBuffer(UINT size, bool) {
    // Contents start as zeros, and the dynamic hint makes no difference here.
    const BufferId id = nextId_++;
    buffers_[id].assign(size, 0);
    return id;
}

void RefBackend::DestroyBuffer(BufferId id) {
    // No Flush, unlike DestroyImage and DestroyShader: a PendingDraw holds its primitives in a
    // list of its own.
    buffers_.erase(id);
}

bool RefBackend::WriteBuffer(BufferId id, UINT offset, const void* data, UINT size, bool) {
    auto it = buffers_.find(id);
    // Testing offset first keeps the subtraction from wrapping, and offset + size is never formed
    // because it could wrap in 32 bits. For 100 bytes, offset 96 with size 8 fails as 8 > 4;
    // offset 4294967290 with size 20 would sum to 14 and seem to fit.
    if (it == buffers_.end() || offset > it->second.size() || size > it->second.size() - offset)
        return Fail("WriteBuffer: outside the buffer");
    // An empty vector's data() may be null, which memcpy doesn't allow even for zero bytes.
    if (size)
        std::memcpy(it->second.data() + offset, data, size);
    return true;
}

ShaderId RefBackend::CreateShader(const shader::Program& program) {
    const ShaderId id = nextId_++;
    shaders_.emplace(id, std::make_unique<CompiledShader>(CompileShader(program)));
    return id;
}

void RefBackend::DestroyShader(ShaderId id) {
    // The context of a waiting draw may still refer to the compiled shader.
    Flush();
    shaders_.erase(id);
}

// ---------------------------------------------------------------------------
// Clear
// ---------------------------------------------------------------------------
void ClearPart(const ClearJob& job, const RECT& rect) {
    // Clipped for each job, because the targets of one clear can differ in size.
    const RECT r = Intersect(rect, {0, 0, job.level->width, job.level->height});
    if (r.left >= r.right || r.top >= r.bottom)
        return;
    // Colour jobs carry depth = false and are still filled; the flag counts only for depth images,
    // where a stencil-only clear must leave the depth values alone.
    if (job.traits->storage != Storage::Depth || job.depth)
        FillRect(*job.level, *job.traits, r, job.texel);
    // Stencil is a separate plane of one byte per pixel with rows exactly width bytes apart, not
    // pitch. At width 640, row 2 and left 10 start at byte 1290.
    if (job.stencil)
        for (LONG y = r.top; y < r.bottom; ++y)
            std::memset(&job.level->stencil[static_cast<std::size_t>(y) * job.level->width + r.left],
                        job.stencilValue, static_cast<std::size_t>(r.right - r.left));
}

// Builds one job per target with the value already in that target's format, then either hands the
// jobs to the pending batch or fills the rectangles at once. Unset slots and unknown images are
// skipped, not reported.
void RefBackend::Clear(const TargetSet& targets, const ClearRequest& request) {
    std::vector<ClearJob> jobs;
    if (request.flags & D3DCLEAR_TARGET) {
        for (const SurfaceRef& c : targets.color) {
            Image* image = c ? FindImage(c.image) : nullptr;
            if (!image || c.level >= image->levels.size())
                continue;
            ClearJob job{&image->levels[c.level], &image->traits, {}, false, false, 0};
            StoreTexel(image->traits, ColorToFloats(request.color), job.texel);
            jobs.push_back(job);
            // Set at once even if the clear ends up deferred: ReadImage and Copy flush before they
            // look at the flag.
            if (image->desc.autoGenMips && c.level == 0)
                image->mipsStale = true;
        }
    }
    if ((request.flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && targets.depth) {
        Image* image = FindImage(targets.depth.image);
        if (image && image->traits.storage == Storage::Depth) {
            // The stencil request is dropped for a format without stencil, and only the low 8 bits
            // of the value count, so 0x1FF clears to 0xFF.
            ClearJob job{&image->levels[0],
                         &image->traits,
                         {},
                         (request.flags & D3DCLEAR_ZBUFFER) != 0,
                         (request.flags & D3DCLEAR_STENCIL) != 0 && image->traits.stencil,
                         static_cast<std::uint8_t>(request.stencil & 0xFF)};
            // Depth is held as an integer of the format's bit count, so it bypasses StoreTexel,
            // which the colour jobs use.
            const std::uint32_t z = DepthToInteger(request.z, image->traits.depthBits);
            std::memcpy(job.texel, &z, 4);
            jobs.push_back(job);
        }
    }
    if (jobs.empty())
        return;
    // Into the targets' bins when render target 0 holds every rectangle: the
    // tiles are then cleared in the job that draws them.
    if (DeferClear(targets, jobs, request.rects))
        return;
    // Without this the draws issued before the clear would be rasterized later, on top of it.
    Flush();
    for (const RECT& rect : request.rects) {
        // Rounded up so that a short last band is kept: 70 rows give (70 + 31) / 32 = 3 bands, of
        // 32, 32 and 6 rows. Bands don't share rows, so workers don't write the same pixels within
        // a rectangle.
        const int bands = (rect.bottom - rect.top + kRowsPerItem - 1) / kRowsPerItem;
        pool_.Run(bands, [&](int item, int) {
            RECT band = rect;
            band.top = std::max<LONG>(rect.top, rect.top + item * kRowsPerItem);
            band.bottom = std::min<LONG>(rect.bottom, rect.top + (item + 1) * kRowsPerItem);
            for (const ClearJob& job : jobs)
                ClearPart(job, band);
        });
    }
}

// ---------------------------------------------------------------------------
// Copy: nearest or bilinear (at texel centres, clamped to the source rect)
// ---------------------------------------------------------------------------
bool RefBackend::Copy(const SurfaceRef& src, const RECT& s, const SurfaceRef& dst, const RECT& d,
                      D3DTEXTUREFILTERTYPE filter) {
    Flush();
    Image* from = FindImage(src.image);
    Image* to = FindImage(dst.image);
    if (!from || !to || src.level >= from->levels.size() || dst.level >= to->levels.size() ||
        from->traits.storage == Storage::Depth || to->traits.storage == Storage::Depth)
        return Fail("Copy: no such colour surfaces");
    // The source may be one of the smaller levels, which must match level 0 before it is read.
    RefreshMips(*from);
    const Level& a = from->levels[src.level];
    Level& b = to->levels[dst.level];
    // InsideLevel lets empty rectangles through, but an empty source would give the clamps in load
    // an upper bound below the lower one. An empty destination is fine: its loops do nothing.
    if (!InsideLevel(a, s) || !InsideLevel(b, d) || s.left == s.right || s.top == s.bottom)
        return Fail("Copy: a rectangle is outside its surface");
    const FormatTraits& ta = from->traits;
    const FormatTraits& tb = to->traits;
    const int sw = s.right - s.left, sh = s.bottom - s.top, dw = d.right - d.left, dh = d.bottom - d.top;
    const bool same = sw == dw && sh == dh && from->desc.format == to->desc.format;
    // At equal size each destination centre falls on a source centre, where bilinear weights would
    // pick that one texel anyway, so nearest is enough.
    const bool linear = filter == D3DTEXF_LINEAR && !(sw == dw && sh == dh);
    // Clamps to the source rectangle, not to the level, so that filtering at its edge doesn't pull
    // in neighbouring texels.
    auto load = [&](int x, int y) {
        x = std::clamp(x, static_cast<int>(s.left), static_cast<int>(s.right) - 1);
        y = std::clamp(y, static_cast<int>(s.top), static_cast<int>(s.bottom) - 1);
        return LoadTexel(ta, a.Row(y) + static_cast<std::size_t>(x) * ta.texelBytes);
    };
    const int bands = (dh + kRowsPerItem - 1) / kRowsPerItem;
    pool_.Run(bands, [&](int item, int) {
        for (int y = item * kRowsPerItem; y < std::min(dh, (item + 1) * kRowsPerItem); ++y) {
            std::uint8_t* out = b.Row(d.top + y) + static_cast<std::size_t>(d.left) * tb.texelBytes;
            if (same) {
                std::memcpy(out, a.Row(s.top + y) + static_cast<std::size_t>(s.left) * ta.texelBytes,
                            static_cast<std::size_t>(dw) * tb.texelBytes);
                continue;
            }
            // Maps the centre of the destination pixel to the source. Shrinking 4 rows to 2, row 0
            // gives 0.5 * 4 / 2 = 1.0: nearest takes row 1, linear blends rows 0 and 1 equally.
            const float fy = (static_cast<float>(y) + 0.5f) * static_cast<float>(sh) / static_cast<float>(dh);
            for (int x = 0; x < dw; ++x) {
                const float fx =
                    (static_cast<float>(x) + 0.5f) * static_cast<float>(sw) / static_cast<float>(dw);
                Float4 c;
                if (linear) {
                    const float gx = fx - 0.5f, gy = fy - 0.5f;
                    // Must be floor, as the position can be negative. Enlarging 2 texels to 4, x =
                    // 0 gives fx = 0.25 and gx = -0.25, so x0 = -1 and wx = 0.75; load clamps both
                    // reads to the first column. A plain cast would give x0 = 0 and a negative
                    // weight.
                    const int x0 = static_cast<int>(std::floor(gx)), y0 = static_cast<int>(std::floor(gy));
                    const float wx = gx - static_cast<float>(x0), wy = gy - static_cast<float>(y0);
                    const Float4 p = load(s.left + x0, s.top + y0), q = load(s.left + x0 + 1, s.top + y0);
                    const Float4 r = load(s.left + x0, s.top + y0 + 1),
                                 t = load(s.left + x0 + 1, s.top + y0 + 1);
                    for (int k = 0; k < 4; ++k)
                        c[k] = (p[k] * (1 - wx) + q[k] * wx) * (1 - wy) + (r[k] * (1 - wx) + t[k] * wx) * wy;
                } else {
                    c = load(s.left + static_cast<int>(fx), s.top + static_cast<int>(fy));
                }
                StoreTexel(tb, c, out + static_cast<std::size_t>(x) * tb.texelBytes);
            }
        }
    });
    if (to->desc.autoGenMips && dst.level == 0)
        to->mipsStale = true;
    return true;
}

// ---------------------------------------------------------------------------
// Present: the back buffer as B, G, R, A bytes to the window
// ---------------------------------------------------------------------------
bool RefBackend::Present(const SurfaceRef& backBuffer, const RECT* srcRect, const RECT*) {
    Flush();
    Image* image = FindImage(backBuffer.image);
    if (!image || backBuffer.level >= image->levels.size())
        return Fail("Present: no back buffer");
    // A backend without a window still gets its draws finished by the Flush above, and reports
    // success.
    if (!window_)
        return true;
    const Level& level = image->levels[backBuffer.level];
    RECT r = srcRect ? Intersect(*srcRect, {0, 0, level.width, level.height})
                     : RECT{0, 0, level.width, level.height};
    if (r.left >= r.right || r.top >= r.bottom)
        return true;
    const int w = r.right - r.left, h = r.bottom - r.top;
    const FormatTraits& t = image->traits;
    if (t.storage == Storage::Bgra8) {
        // The texels already have the byte order the window takes, so they go out without a copy.
        // The step between rows is the level's pitch, which doesn't depend on the width shown.
        os::PresentPixels(window_, level.Row(r.top) + static_cast<std::size_t>(r.left) * 4, w, h,
                          static_cast<int>(level.pitch));
        return true;
    }
    // A member, so that its storage is reused from frame to frame. Rows are packed without
    // padding: at w = 640, pixel (2, 1) is at byte (640 + 2) * 4 = 2568.
    presentBuffer_.resize(static_cast<std::size_t>(w) * h * 4);
    const FormatTraits bgra{Storage::Bgra8, 4};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Float4 c =
                LoadTexel(t, level.Row(r.top + y) + static_cast<std::size_t>(r.left + x) * t.texelBytes);
            StoreTexel(bgra, c, &presentBuffer_[(static_cast<std::size_t>(y) * w + x) * 4]);
        }
    os::PresentPixels(window_, presentBuffer_.data(), w, h, w * 4);
    return true;
}

std::unique_ptr<RefBackend> CreateRefBackend(HWND window, int threads) {
    return std::make_unique<RefBackend>(window, threads);
}

// ---------------------------------------------------------------------------
// Entry points
// ---------------------------------------------------------------------------
const AdapterInfo* Probe() {
    static std::once_flag once;
    static AdapterInfo info;
    // Filled once, even if several threads ask at the same time, and without starting a worker
    // pool. The returned pointer stays valid because the object is static.
    std::call_once(once, [] { info = MakeAdapter(ThreadCountFromEnvironment()); });
    return &info;
}

std::unique_ptr<Backend> CreateBackend(HWND window, std::string*) {
    return CreateRefBackend(window, ThreadCountFromEnvironment());
}

} // namespace d3d9::ref
