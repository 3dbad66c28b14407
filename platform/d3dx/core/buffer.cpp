// ID3DXBuffer: a counted, zero-filled block of bytes.
#include "platform/d3dx/d3dx9core.h"

#include <atomic>
#include <memory>
#include <new>

namespace d3dx {
namespace {

class Buffer final : public ID3DXBuffer {
  public:
    Buffer(std::unique_ptr<unsigned char[]> bytes, DWORD size) : bytes_(std::move(bytes)), size_(size) {}

    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        ULONG left = --refs_;
        if (left == 0)
            delete this;
        return left;
    }
    void* GetBufferPointer() override { return bytes_.get(); }
    DWORD GetBufferSize() override { return size_; }

  private:
    std::unique_ptr<unsigned char[]> bytes_;
    DWORD size_;
    std::atomic<ULONG> refs_{1};
};

} // namespace
} // namespace d3dx

HRESULT D3DXCreateBuffer(DWORD NumBytes, LPD3DXBUFFER* ppBuffer) {
    if (!ppBuffer)
        return D3DERR_INVALIDCALL;
    // One byte at least, so an empty buffer still has a valid pointer.
    std::unique_ptr<unsigned char[]> bytes(new (std::nothrow) unsigned char[NumBytes ? NumBytes : 1]());
    if (!bytes)
        return E_OUTOFMEMORY;
    auto* buffer = new (std::nothrow) d3dx::Buffer(std::move(bytes), NumBytes);
    if (!buffer)
        return E_OUTOFMEMORY;
    *ppBuffer = buffer;
    return S_OK;
}
