// Test fixture for the graphics layer: a hidden window with a device on it
// (HAL, or HAL and REF in turn for suites parameterised by device type) and
// the vertex records the tests draw with. Reading surfaces back, comparing
// images and the device helpers are the shared ones (support/), named here
// for the suites in this namespace.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/device.h"
#include "platform/d3d9/formats.h"
#include "platform/os/win32.h"

#include "support/device.h"
#include "support/image.h"
#include "support/readback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace d3d9test {

using testsupport::CompareImages;
using testsupport::CountOf;
using testsupport::DecodeRow;
using testsupport::DeviceTypeName;
using testsupport::DeviceTypeOffered;
using testsupport::DeviceTypeParamName;
using testsupport::FromColor;
using testsupport::Image;
using testsupport::ImagePolicy;
using testsupport::ReadBackBuffer;
using testsupport::ReadSurface;
using testsupport::Rgba;

inline D3DMATRIX Identity() {
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}

// Pre-transformed vertices.
struct TexturedVertex {
    float x, y, z, rhw;
    float u, v;
    static constexpr DWORD kFvf = D3DFVF_XYZRHW | D3DFVF_TEX1;
};
struct ColoredVertex {
    float x, y, z, rhw;
    D3DCOLOR color;
    static constexpr DWORD kFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;
};

inline LRESULT TestWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// A hidden window with a device of the front end on a backend the test
// makes (a REF device with software vertex processing, X8R8G8B8 back buffer
// of kSide x kSide). backend_ is owned by the device.
template <class TestBackend, UINT kSide> class OwnBackendDevice : public ::testing::Test {
  protected:
    void SetUp() override {
        os::WindowDesc desc;
        desc.title = L"own backend";
        desc.width = desc.height = static_cast<int>(kSide);
        desc.hidden = true;
        desc.opengl = false;
        window_ = os::CreateAppWindow(desc, TestWindowProc);
        ASSERT_NE(window_, nullptr);
        d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d_, nullptr);
        auto backend = std::make_unique<TestBackend>();
        backend_ = backend.get();
        pp_.BackBufferWidth = pp_.BackBufferHeight = kSide;
        pp_.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp_.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp_.hDeviceWindow = window_;
        pp_.Windowed = TRUE;
        pp_.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        D3DDEVICE_CREATION_PARAMETERS creation{D3DADAPTER_DEFAULT, D3DDEVTYPE_REF, window_,
                                               D3DCREATE_SOFTWARE_VERTEXPROCESSING};
        std::string error;
        ASSERT_EQ(d3d9::Device::Create(d3d_, std::move(backend), creation, &pp_, &device_, &error), D3D_OK)
            << error;
    }
    void TearDown() override {
        if (device_) {
            EXPECT_EQ(device_->Release(), 0u);
        }
        if (d3d_)
            d3d_->Release();
        if (window_)
            DestroyWindow(window_);
    }

    HWND window_ = nullptr;
    IDirect3D9* d3d_ = nullptr;
    d3d9::Device* device_ = nullptr;
    TestBackend* backend_ = nullptr;
    D3DPRESENT_PARAMETERS pp_{};
};

class DeviceFixture : public ::testing::Test, protected testsupport::OffscreenParts {
  protected:
    void SetUp() override {
        if (!DeviceTypeOffered(DeviceType()))
            GTEST_SKIP() << "the Direct3D object offers no " << DeviceTypeName(DeviceType())
                         << " device here";
        ASSERT_TRUE(MakeDevice(512, 512, TRUE, D3DFMT_D16));
    }

    // The type of device MakeDevice creates; suites run on each type override it.
    virtual D3DDEVTYPE DeviceType() const { return D3DDEVTYPE_HAL; }

    void TearDown() override { CloseDevice("the device still had references at the end of the test"); }

    bool MakeDevice(UINT width, UINT height, BOOL autoDepth, D3DFORMAT depthFormat, int windowWidth = 512,
                    int windowHeight = 512) {
        testsupport::DeviceOptions o;
        o.type = DeviceType();
        o.width = width;
        o.height = height;
        o.windowWidth = windowWidth;
        o.windowHeight = windowHeight;
        o.depthFormat = autoDepth ? depthFormat : D3DFMT_UNKNOWN;
        o.title = L"d3d9 test";
        return SUCCEEDED(OpenDevice(o));
    }

    // A managed A8R8G8B8 texture holding `image` (8-bit rounded).
    IDirect3DTexture9* MakeTexture(const Image& image, D3DPOOL pool = D3DPOOL_MANAGED) {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(
            device->CreateTexture(image.width, image.height, 1, 0, D3DFMT_A8R8G8B8, pool, &texture, nullptr),
            D3D_OK);
        if (!texture)
            return nullptr;
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
                d3d9::EncodeTexel(D3DFMT_A8R8G8B8, image.at(x, y),
                                  static_cast<std::uint8_t*>(locked.pBits) + y * locked.Pitch + 4 * x);
        EXPECT_EQ(texture->UnlockRect(0), D3D_OK);
        return texture;
    }
};

// The device types a suite runs on; a type the Direct3D object does not offer is skipped.
inline auto DeviceTypes() {
    return ::testing::Values(D3DDEVTYPE_HAL, D3DDEVTYPE_REF);
}

// `Base` run once per device type: the test parameter is the type.
template <class Base> class OnEachDeviceType : public Base, public ::testing::WithParamInterface<D3DDEVTYPE> {
  protected:
    D3DDEVTYPE DeviceType() const override { return this->GetParam(); }
};

// `Base` run over a table of cases on each device type: the parameter is (type, case).
template <class Base, class Case>
class CasesOnEachDeviceType : public Base,
                              public ::testing::WithParamInterface<std::tuple<D3DDEVTYPE, Case>> {
  protected:
    D3DDEVTYPE DeviceType() const override { return std::get<0>(this->GetParam()); }
    const Case& Param() const { return std::get<1>(this->GetParam()); }
};

// Every case of `cases` on each device type.
template <class Cases> auto CasesOnDeviceTypes(Cases cases) {
    return ::testing::Combine(DeviceTypes(), cases);
}

// Names a (type, case) test "<case name>_<type>", the case's name coming from `caseName`.
template <class Case, class CaseName> auto CaseAndTypeName(CaseName caseName) {
    return [caseName](const ::testing::TestParamInfo<std::tuple<D3DDEVTYPE, Case>>& info) {
        return std::string(caseName(std::get<1>(info.param))) + "_" + DeviceTypeName(std::get<0>(info.param));
    };
}

} // namespace d3d9test
