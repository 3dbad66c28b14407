// The peak memory the texture loader adds to a large texture: a child
// process loads a PNG into a texture and another makes the same texture
// empty and writes every level; the difference of their peak resident
// memories (wait4's ru_maxrss) is the loader's, whatever allocator holds
// the memory (libpng's, the loader's containers, the device's storage).
#include "platform/d3dx/d3dx9tex.h"

#include "support/device.h"
#include "support/png_file.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>

namespace {

// Runs `work` on a new reference device in a child process; the child's
// peak resident memory in KB, or -1 when `work` fails.
long ChildPeakKb(const std::function<bool(IDirect3DDevice9*)>& work) {
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        testsupport::OffscreenParts parts;
        testsupport::DeviceOptions o;
        o.type = D3DDEVTYPE_REF;
        o.opengl = false;
        o.behavior = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
        _exit(SUCCEEDED(parts.OpenDevice(o)) && work(parts.device) ? 0 : 1);
    }
    int status = 0;
    struct rusage usage {};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return usage.ru_maxrss;
}

// A 16384 x 4096 one-bit grey PNG of 14 KB (columns alternately black and
// white) as a managed texture with its full mip chain: 8192 x 4096 on the
// reference device (at most 8192 texels a side), 32 Mi texels. The loader
// decodes the file fitted straight into one A8R8G8B8 image and makes each
// lower level from the one above, so it adds at most 6 bytes a texel of
// the top level to what the texture itself costs: the decoded image (4),
// the level being halved and its half (1 + 1/4).
TEST(D3DXTextureMemory, ALargePngCostsAtMostSixBytesATexelMoreThanItsTexture) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP()
        << "AddressSanitizer keeps freed blocks in quarantine and adds shadow memory, so the resident "
           "memory is not the loader's";
#endif
    constexpr UINT kWidth = 8192, kHeight = 4096, kLevels = 14;
    testsupport::PngLayout layout{2 * kWidth, kHeight, PNG_COLOR_TYPE_GRAY, 1, {}};
    for (UINT x = 0; x < 2 * kWidth; ++x)
        layout.samples.push_back(std::uint16_t(x % 2));
    const std::vector<std::uint8_t> png = testsupport::MakePng(layout);
    ASSERT_LT(png.size(), 64u * 1024);

    const long loaded = ChildPeakKb([&](IDirect3DDevice9* device) {
        IDirect3DTexture9* texture = nullptr;
        if (FAILED(D3DXCreateTextureFromFileInMemory(device, png.data(), UINT(png.size()), &texture)))
            return false;
        D3DSURFACE_DESC desc{};
        D3DLOCKED_RECT locked{};
        bool ok = SUCCEEDED(texture->GetLevelDesc(0, &desc)) && desc.Width == kWidth &&
                  desc.Height == kHeight && desc.Format == D3DFMT_X8R8G8B8 &&
                  texture->GetLevelCount() == kLevels &&
                  SUCCEEDED(texture->LockRect(1, &locked, nullptr, D3DLOCK_READONLY));
        // Level 1: black and white averaged.
        ok = ok && *static_cast<const std::uint32_t*>(locked.pBits) == 0xFF808080u;
        texture->Release();
        return ok;
    });
    const long bare = ChildPeakKb([&](IDirect3DDevice9* device) {
        IDirect3DTexture9* texture = nullptr;
        if (FAILED(device->CreateTexture(kWidth, kHeight, kLevels, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED,
                                         &texture, nullptr)))
            return false;
        bool ok = true;
        for (UINT level = 0; level < kLevels && ok; ++level) {
            D3DSURFACE_DESC desc{};
            D3DLOCKED_RECT locked{};
            ok = SUCCEEDED(texture->GetLevelDesc(level, &desc)) &&
                 SUCCEEDED(texture->LockRect(level, &locked, nullptr, 0));
            for (UINT y = 0; ok && y < desc.Height; ++y)
                std::memset(static_cast<std::uint8_t*>(locked.pBits) + std::size_t(y) * locked.Pitch, 0x80,
                            std::size_t(desc.Width) * 4);
            ok = ok && SUCCEEDED(texture->UnlockRect(level));
        }
        texture->Release();
        return ok;
    });
    ASSERT_GT(loaded, 0) << "the texture was not loaded as expected";
    ASSERT_GT(bare, 0) << "the texture could not be made";
    const double texels = double(kWidth) * kHeight;
    EXPECT_LE(loaded - bare, long(6 * texels / 1024))
        << "the loader added " << (loaded - bare) << " KB (" << (loaded - bare) * 1024.0 / texels
        << " bytes a texel) to the texture's " << bare << " KB";
}

} // namespace
