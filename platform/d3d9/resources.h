// Device children: surfaces, textures, vertex and index buffers, shaders.
//
// Reference counting. Each object has a public count (AddRef / Release by the
// application, and references handed out by Get* calls) and a binding count
// (the device holding it bound). While the public count is above 0 the object
// holds one reference on its device; the object is destroyed when both counts
// are 0. A texture's level surfaces share the texture's counts, so a surface
// keeps its texture alive and the texture keeps its surfaces. The device's
// own back buffer and automatic depth surface are owned by the device and
// live as long as it does.
#pragma once

#include "platform/d3d9/backend.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/shader/bytecode.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace d3d9 {

class Device;
class Texture;

// Who ends an object's life.
enum class Ownership : std::uint8_t {
    Counted,   // its counts: destroyed when nobody references it
    Device,    // the device (back buffer, automatic depth surface)
    Container, // a texture level: counts are the texture's
};

class Resource {
  public:
    Resource(Device* device, D3DPOOL pool, Ownership ownership);
    virtual ~Resource();
    Resource(const Resource&) = delete;
    Resource& operator=(const Resource&) = delete;

    ULONG AddRefPublic();
    ULONG ReleasePublic();
    // References the device holds while the object is bound.
    void Bind();
    void Unbind();

    Device* OwningDevice() const { return device_; }
    D3DPOOL Pool() const { return pool_; }
    ULONG PublicCount() const { return public_; }
    bool DeviceOwned() const { return ownership_ == Ownership::Device; }
    // A device-owned object that the device gives up: it is deleted when unreferenced.
    void Disown();

  protected:
    HRESULT GetDeviceImpl(IDirect3DDevice9** ppDevice);
    Device* device_;

  private:
    void DestroyIfUnused();
    D3DPOOL pool_;
    Ownership ownership_;
    ULONG public_;
    ULONG bound_ = 0;
};

// Lock bookkeeping shared by surfaces.
struct LockState {
    bool locked = false;
    RECT rect{};
    DWORD flags = 0;
    std::vector<std::uint8_t> staging; // GPU-only surfaces: the locked rectangle
};

class Surface final : public IDirect3DSurface9, public Resource {
  public:
    // A standalone surface; image 0 for a surface kept in system memory only.
    Surface(Device* device, const D3DSURFACE_DESC& desc, ImageId image, bool lockable, bool deviceOwned);
    // Level `level` of `texture`.
    Surface(Texture* texture, UINT level, const D3DSURFACE_DESC& desc);
    ~Surface() override;

    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override;
    DWORD SetPriority(DWORD) override { return 0; }
    DWORD GetPriority() override { return 0; }
    void PreLoad() override {}
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
    HRESULT GetDesc(D3DSURFACE_DESC* pDesc) override;
    HRESULT LockRect(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) override;
    HRESULT UnlockRect() override;

    const D3DSURFACE_DESC& Desc() const { return desc_; }
    Texture* Container() const { return container_; }
    UINT Level() const { return level_; }
    // The object whose counts this surface uses (its texture, or itself).
    Resource* Owner();
    SurfaceRef Ref() const;
    bool IsLocked() const { return lock_.locked; }
    bool IsRenderTarget() const { return (desc_.Usage & D3DUSAGE_RENDERTARGET) != 0; }
    bool IsDepthStencil() const { return (desc_.Usage & D3DUSAGE_DEPTHSTENCIL) != 0; }
    // System-memory pixels (rows of Width * bytes per pixel), empty for GPU-only surfaces.
    std::vector<std::uint8_t>& Pixels() { return pixels_; }
    UINT Pitch() const;
    ImageId Image() const;
    // Replaces the image of a device-owned surface (Reset).
    void Replace(const D3DSURFACE_DESC& desc, ImageId image);

  private:
    HRESULT Refuse(const char* what);
    D3DSURFACE_DESC desc_;
    Texture* container_ = nullptr;
    UINT level_ = 0;
    ImageId image_ = 0; // standalone surfaces only
    bool lockable_ = false;
    std::vector<std::uint8_t> pixels_;
    LockState lock_;
};

struct TextureParams {
    UINT width = 0;
    UINT height = 0;
    UINT levels = 1; // levels the application sees
    DWORD usage = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    D3DPOOL pool = D3DPOOL_DEFAULT;
};

class Texture final : public IDirect3DTexture9, public Resource {
  public:
    Texture(Device* device, const TextureParams& params, ImageId image);
    ~Texture() override;

    ULONG AddRef() override { return AddRefPublic(); }
    ULONG Release() override { return ReleasePublic(); }
    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override { return GetDeviceImpl(ppDevice); }
    DWORD SetPriority(DWORD) override { return 0; }
    DWORD GetPriority() override { return 0; }
    void PreLoad() override {}
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD SetLOD(DWORD LODNew) override;
    DWORD GetLOD() override { return lod_; }
    DWORD GetLevelCount() override { return params_.levels; }
    HRESULT SetAutoGenFilterType(D3DTEXTUREFILTERTYPE FilterType) override;
    D3DTEXTUREFILTERTYPE GetAutoGenFilterType() override { return autoGenFilter_; }
    void GenerateMipSubLevels() override;
    HRESULT GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) override;
    HRESULT GetSurfaceLevel(UINT Level, IDirect3DSurface9** ppSurfaceLevel) override;
    HRESULT LockRect(UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) override;
    HRESULT UnlockRect(UINT Level) override;
    HRESULT AddDirtyRect(const RECT*) override { return D3D_OK; }

    const TextureParams& Params() const { return params_; }
    ImageId Image() const { return image_; }
    Surface* Level(UINT level) { return levels_[level].get(); }
    bool AnyLevelLocked() const;
    bool IsAutoGen() const { return (params_.usage & D3DUSAGE_AUTOGENMIPMAP) != 0; }
    TextureBinding Binding() const;

  private:
    TextureParams params_;
    ImageId image_;
    std::vector<std::unique_ptr<Surface>> levels_;
    DWORD lod_ = 0;
    D3DTEXTUREFILTERTYPE autoGenFilter_ = D3DTEXF_LINEAR;
};

// CPU copy, lock tracking and upload of a vertex or index buffer.
class BufferStorage {
  public:
    BufferStorage(Device* device, UINT size, bool dynamic);
    ~BufferStorage();
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags, const char* who);
    HRESULT Unlock(const char* who);
    bool IsLocked() const { return lockCount_ > 0; }
    BufferId Id() const { return buffer_; }
    UINT Size() const { return static_cast<UINT>(data_.size()); }
    const std::uint8_t* Data() const { return data_.data(); }

  private:
    Device* device_;
    std::vector<std::uint8_t> data_;
    BufferId buffer_ = 0;
    int lockCount_ = 0;
    UINT dirtyBegin_ = 0;
    UINT dirtyEnd_ = 0;
    bool discard_ = false;
};

class VertexBuffer final : public IDirect3DVertexBuffer9, public Resource {
  public:
    VertexBuffer(Device* device, const D3DVERTEXBUFFER_DESC& desc);
    ULONG AddRef() override { return AddRefPublic(); }
    ULONG Release() override { return ReleasePublic(); }
    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override { return GetDeviceImpl(ppDevice); }
    DWORD SetPriority(DWORD) override { return 0; }
    DWORD GetPriority() override { return 0; }
    void PreLoad() override {}
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
    HRESULT Lock(UINT OffsetToLock, UINT SizeToLock, void** ppbData, DWORD Flags) override;
    HRESULT Unlock() override;
    HRESULT GetDesc(D3DVERTEXBUFFER_DESC* pDesc) override;

    BufferStorage& Storage() { return storage_; }

  private:
    D3DVERTEXBUFFER_DESC desc_;
    BufferStorage storage_;
};

class IndexBuffer final : public IDirect3DIndexBuffer9, public Resource {
  public:
    IndexBuffer(Device* device, const D3DINDEXBUFFER_DESC& desc);
    ULONG AddRef() override { return AddRefPublic(); }
    ULONG Release() override { return ReleasePublic(); }
    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override { return GetDeviceImpl(ppDevice); }
    DWORD SetPriority(DWORD) override { return 0; }
    DWORD GetPriority() override { return 0; }
    void PreLoad() override {}
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_INDEXBUFFER; }
    HRESULT Lock(UINT OffsetToLock, UINT SizeToLock, void** ppbData, DWORD Flags) override;
    HRESULT Unlock() override;
    HRESULT GetDesc(D3DINDEXBUFFER_DESC* pDesc) override;

    BufferStorage& Storage() { return storage_; }
    UINT IndexSize() const { return desc_.Format == D3DFMT_INDEX32 ? 4 : 2; }

  private:
    D3DINDEXBUFFER_DESC desc_;
    BufferStorage storage_;
};

// Shared by both shader kinds: the token stream, its decoded form and the backend's id.
class ShaderCode {
  public:
    ShaderCode(Device* device, std::vector<DWORD> tokens, shader::Program program, ShaderId id);
    ~ShaderCode();
    HRESULT GetFunction(void* pData, UINT* pSizeOfData);
    const shader::Program& Program() const { return program_; }
    ShaderId Id() const { return id_; }

  private:
    Device* device_;
    std::vector<DWORD> tokens_;
    shader::Program program_;
    ShaderId id_;
};

class VertexShader final : public IDirect3DVertexShader9, public Resource {
  public:
    VertexShader(Device* device, std::vector<DWORD> tokens, shader::Program program, ShaderId id);
    ULONG AddRef() override { return AddRefPublic(); }
    ULONG Release() override { return ReleasePublic(); }
    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override { return GetDeviceImpl(ppDevice); }
    HRESULT GetFunction(void* pData, UINT* pSizeOfData) override {
        return code_.GetFunction(pData, pSizeOfData);
    }
    const ShaderCode& Code() const { return code_; }

  private:
    ShaderCode code_;
};

class PixelShader final : public IDirect3DPixelShader9, public Resource {
  public:
    PixelShader(Device* device, std::vector<DWORD> tokens, shader::Program program, ShaderId id);
    ULONG AddRef() override { return AddRefPublic(); }
    ULONG Release() override { return ReleasePublic(); }
    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override { return GetDeviceImpl(ppDevice); }
    HRESULT GetFunction(void* pData, UINT* pSizeOfData) override {
        return code_.GetFunction(pData, pSizeOfData);
    }
    const ShaderCode& Code() const { return code_; }

  private:
    ShaderCode code_;
};

} // namespace d3d9
