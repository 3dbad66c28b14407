// The REF backend leaves a draw's pixels pending while the draws that follow
// go to the same targets: every call that reads an image, writes one, or
// retires something a waiting draw uses sees the draws before it finished
// (and a draw sees what was there when it was made), and overlapping draws
// keep their order inside every tile whatever the number of workers.
#include "ref_fixture.h"

#include <functional>
#include <random>

namespace reftest {
namespace {

using testsupport::CompareImages;
using testsupport::ImagePolicy;

constexpr int kSide = 96; // three tiles a side
constexpr D3DCOLOR kRed = 0xFFFF0000, kBlue = 0xFF0000FF;
const Rgba kRedTexel{1, 0, 0, 1}, kGreenTexel{0, 1, 0, 1}, kBlueTexel{0, 0, 1, 1};

Image Filled(int w, int h, Rgba c) {
    Image image(w, h);
    for (Rgba& t : image.texels)
        t = c;
    return image;
}

// What one case does after the red quad, and the target's content it then expects.
struct ReaderCase {
    const char* name;
    std::function<Image(RefFixture& f, const Target& rt)> after;
    std::function<Image()> want;
};

class PendingPixels : public testing::TestWithParam<ReaderCase> {};

TEST_P(PendingPixels, TheCallAfterADrawSeesItsPixels) {
    const ReaderCase& c = GetParam();
    RefFixture f(8);
    const Target rt = f.MakeImage(kSide, kSide, D3DFMT_A8R8G8B8, 2);
    f.Clear(rt, 0xFF000000);
    f.UseTargets(rt);
    UseDiffuse(f.state);
    const auto quad = Quad(0, 0, kSide, kSide, kRed);
    f.Draw(D3DPT_TRIANGLESTRIP, 2, quad.data(), 4);
    f.Draw(D3DPT_TRIANGLESTRIP, 2, quad.data(), 4);
    ASSERT_EQ(f.backend->PendingDraws(), 3u) << "the clear and the draws were not left pending";
    const Image got = c.after(f, rt);
    EXPECT_EQ(f.backend->PendingDraws(), 0u);
    EXPECT_TRUE(
        CompareImages(got, c.want(), ImagePolicy::Within(0.0f), std::string("ref_pending_") + c.name));
}

INSTANTIATE_TEST_SUITE_P(
    Calls, PendingPixels,
    testing::Values(ReaderCase{"read", [](RefFixture& f, const Target& rt) { return f.Read(rt); },
                               [] { return Filled(kSide, kSide, kRedTexel); }},
                    ReaderCase{"copy",
                               [](RefFixture& f, const Target& rt) {
                                   const Target other = f.MakeImage(kSide, kSide, D3DFMT_A8R8G8B8);
                                   const RECT all{0, 0, kSide, kSide};
                                   EXPECT_TRUE(
                                       f.backend->Copy(rt.Ref(), all, other.Ref(), all, D3DTEXF_POINT));
                                   return f.Read(other);
                               },
                               [] { return Filled(kSide, kSide, kRedTexel); }},
                    ReaderCase{"mipmaps",
                               [](RefFixture& f, const Target& rt) {
                                   f.backend->GenerateMipmaps(rt.id);
                                   return f.Read(rt, 1);
                               },
                               [] { return Filled(kSide / 2, kSide / 2, kRedTexel); }},
                    // A draw into another target sampling this one turned round, so that
                    // each tile reads the pixels of another.
                    ReaderCase{"sampled",
                               [](RefFixture& f, const Target& rt) {
                                   const Target other = f.MakeImage(kSide, kSide, D3DFMT_A8R8G8B8);
                                   f.UseTargets(other);
                                   UseTexture(f.state, D3DTEXF_POINT);
                                   f.Bind(0, rt, 1);
                                   auto all = Quad(-0.5f, -0.5f, kSide - 0.5f, kSide - 0.5f);
                                   for (ScreenVertex& v : all) {
                                       v.u = 1.0f - v.u;
                                       v.v = 1.0f - v.v;
                                   }
                                   f.Draw(D3DPT_TRIANGLESTRIP, 2, all.data(), 4);
                                   return f.Read(other);
                               },
                               [] { return Filled(kSide, kSide, kRedTexel); }},
                    // Written and cleared after the draws: the later call wins.
                    ReaderCase{"write",
                               [](RefFixture& f, const Target& rt) {
                                   f.Write(rt, Filled(8, 8, kGreenTexel));
                                   return f.Read(rt);
                               },
                               [] {
                                   Image want = Filled(kSide, kSide, kRedTexel);
                                   for (int y = 0; y < 8; ++y)
                                       for (int x = 0; x < 8; ++x)
                                           want.at(x, y) = kGreenTexel;
                                   return want;
                               }},
                    ReaderCase{"clear",
                               [](RefFixture& f, const Target& rt) {
                                   f.Clear(rt, kBlue);
                                   return f.Read(rt);
                               },
                               [] { return Filled(kSide, kSide, kBlueTexel); }},
                    // A part across tiles, cleared among the draws' tiles.
                    ReaderCase{"clear_part",
                               [](RefFixture& f, const Target& rt) {
                                   const RECT part{10, 20, 50, 71};
                                   d3d9::ClearRequest clear;
                                   clear.flags = D3DCLEAR_TARGET;
                                   clear.color = kBlue;
                                   clear.rects = std::span<const RECT>(&part, 1);
                                   f.backend->Clear(f.pipeline.targets, clear);
                                   EXPECT_EQ(f.backend->PendingDraws(), 4u)
                                       << "the clear was not left pending";
                                   return f.Read(rt);
                               },
                               [] {
                                   Image want = Filled(kSide, kSide, kRedTexel);
                                   for (int y = 20; y < 71; ++y)
                                       for (int x = 10; x < 50; ++x)
                                           want.at(x, y) = kBlueTexel;
                                   return want;
                               }},
                    ReaderCase{"present",
                               [](RefFixture& f, const Target& rt) {
                                   EXPECT_TRUE(f.backend->Present(rt.Ref(), nullptr, nullptr));
                                   return f.Read(rt);
                               },
                               [] { return Filled(kSide, kSide, kRedTexel); }},
                    ReaderCase{"timestamp",
                               [](RefFixture& f, const Target& rt) {
                                   const d3d9::TimestampId stamp = f.backend->CreateTimestamp();
                                   f.backend->WriteTimestamp(stamp);
                                   EXPECT_EQ(f.backend->PendingDraws(), 0u)
                                       << "the timestamp was taken before the pixels";
                                   f.backend->DestroyTimestamp(stamp);
                                   return f.Read(rt);
                               },
                               [] { return Filled(kSide, kSide, kRedTexel); }}),
    [](const testing::TestParamInfo<ReaderCase>& p) { return std::string(p.param.name); });

// A waiting draw samples the texture and uses the shader as they were when
// it was made: a texture rewritten or destroyed, or a shader destroyed after
// it, changes nothing it draws.
TEST(RefPendingPixels, ADrawKeepsWhatItUsedWhenItWasMade) {
    for (int change = 0; change < 3; ++change) {
        SCOPED_TRACE(change == 0   ? "texture rewritten"
                     : change == 1 ? "texture destroyed"
                                   : "shader destroyed");
        RefFixture f(8);
        const Target rt = f.MakeImage(kSide, kSide, D3DFMT_A8R8G8B8);
        const Target tex = f.MakeImage(4, 4, D3DFMT_A8R8G8B8, 1, false);
        f.Write(tex, Filled(4, 4, kGreenTexel));
        f.UseTargets(rt);
        f.Bind(0, tex, 1);
        f.pipeline.pixelShader = f.Shader("ps_3_0\ndcl_texcoord0 v0.xy\ndcl_2d s0\ntexld r0, v0, s0\n"
                                          "add oC0, r0, c0\n");
        f.state.psConstants[0] = {0.0f, 0.0f, 1.0f, 0.0f};
        const auto quad = Quad(0, 0, kSide, kSide);
        f.Draw(D3DPT_TRIANGLESTRIP, 2, quad.data(), 4);
        ASSERT_EQ(f.backend->PendingDraws(), 1u);
        if (change == 0)
            f.Write(tex, Filled(4, 4, kRedTexel));
        else if (change == 1)
            f.backend->DestroyImage(tex.id);
        else
            f.backend->DestroyShader(f.pipeline.pixelShader);
        EXPECT_TRUE(CompareImages(f.Read(rt), Filled(kSide, kSide, {0, 1, 1, 1}), ImagePolicy::Within(0.0f),
                                  "ref_pending_kept"));
    }
}

// Many overlapping draws of every size (small ones alone would stay on the
// calling thread, large ones go to the workers), order-dependent blending
// and a depth test that lets the first of two equal depths win, clears of
// parts of the targets between them, switching between two targets now and
// then: the same bytes as when every draw and clear is finished before the
// next, on one worker and on many.
TEST(RefPendingPixels, OverlappingDrawsKeepTheirOrderOnAnyNumberOfWorkers) {
    auto render = [](int threads, bool finishEach) {
        RefFixture f(threads);
        const Target a = f.MakeImage(200, 150, D3DFMT_A16B16G16R16F);
        const Target b = f.MakeImage(200, 150, D3DFMT_A8R8G8B8);
        const Target z = f.MakeImage(200, 150, D3DFMT_D24S8);
        f.Clear(a, 0xFF000000);
        f.Clear(b, 0xFF000000);
        f.Clear(z, 0, 1.0f, D3DCLEAR_ZBUFFER);
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> pos(-10.0f, 210.0f), size(1.0f, 160.0f);
        std::uniform_int_distribution<unsigned> color(0, 0xFFFFFFFFu), depth(0, 3), target(0, 19);
        std::uniform_int_distribution<LONG> corner(0, 120);
        bool onA = true;
        for (int i = 0; i < 600; ++i) {
            if (target(rng) == 0)
                onA = !onA;
            f.UseTargets(onA ? a : b, onA ? &z : nullptr);
            if (target(rng) == 1) {
                const LONG x0 = corner(rng), y0 = corner(rng) / 2;
                const RECT part{x0, y0, x0 + corner(rng) / 2 + 1, y0 + corner(rng) / 4 + 1};
                d3d9::ClearRequest clear;
                clear.flags = D3DCLEAR_TARGET | (onA ? D3DCLEAR_ZBUFFER : 0);
                clear.color = color(rng);
                clear.z = 0.25f * static_cast<float>(depth(rng));
                clear.rects = std::span<const RECT>(&part, 1);
                f.backend->Clear(f.pipeline.targets, clear);
            }
            UseDiffuse(f.state);
            f.state.render[D3DRS_ALPHABLENDENABLE] = TRUE;
            f.state.render[D3DRS_SRCBLEND] = D3DBLEND_SRCALPHA;
            f.state.render[D3DRS_DESTBLEND] = D3DBLEND_INVSRCALPHA;
            f.state.render[D3DRS_ZFUNC] = D3DCMP_LESS;
            const float x = pos(rng), y = pos(rng) * 0.75f, s = size(rng);
            const auto quad =
                Quad(x, y, x + s, y + s * 0.6f, color(rng), 0.25f * static_cast<float>(depth(rng)));
            f.Draw(D3DPT_TRIANGLESTRIP, 2, quad.data(), 4);
            if (finishEach)
                (void)f.backend->FinishedImage(a.id);
        }
        return std::make_pair(f.Read(a), f.Read(b));
    };
    const auto want = render(1, true);
    for (const int threads : {1, 15}) {
        SCOPED_TRACE(threads);
        const auto got = render(threads, false);
        EXPECT_TRUE(CompareImages(got.first, want.first, ImagePolicy::Within(0.0f), "ref_pending_order_a"));
        EXPECT_TRUE(CompareImages(got.second, want.second, ImagePolicy::Within(0.0f), "ref_pending_order_b"));
    }
}

} // namespace
} // namespace reftest
