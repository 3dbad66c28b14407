// Reference counting, locking and uploads of the device children.
#include "platform/d3d9/resources.h"

#include "platform/d3d9/device.h"
#include "platform/d3d9/formats.h"

#include <algorithm>
#include <cstring>

namespace d3d9 {

// ---------------------------------------------------------------------------
// Resource
// ---------------------------------------------------------------------------
Resource::Resource(Device* device, D3DPOOL pool, Ownership ownership)
    : device_(device), pool_(pool), ownership_(ownership), public_(ownership == Ownership::Counted ? 1 : 0) {
    // All public references together hold a single device reference: it is taken when their count
    // leaves 0 and given back when it returns to 0. Device-owned resources start at 0 and so hold
    // none yet.
    if (ownership_ == Ownership::Counted)
        device_->AddRef();
    // Level surfaces are not registered themselves, as their texture is. The destructor tests the
    // same condition, which Disown preserves by only ever setting Counted.
    if (ownership_ != Ownership::Container)
        device_->Register(this);
}

Resource::~Resource() {
    if (ownership_ != Ownership::Container)
        device_->Unregister(this);
}

ULONG Resource::AddRefPublic() {
    // The count can rise from 0 again, since a binding or the device may have kept the object
    // alive after its last public release. The device reference dropped then has to be taken anew.
    if (++public_ == 1)
        device_->AddRef();
    return public_ + bound_;
}

ULONG Resource::ReleasePublic() {
    // Returning here keeps the unsigned count from wrapping and the device from being released
    // twice.
    if (public_ == 0)
        return bound_; // released more often than referenced: ignored
    --public_;
    const ULONG left = public_ + bound_;
    // Everything needed after `delete this` is copied to locals first. The device is released last
    // because the destructors still use it. With one public reference and one binding, the object
    // survives and 1 is returned, yet the device reference is dropped.
    Device* device = device_;
    const bool dropDevice = public_ == 0;
    if (left == 0 && ownership_ == Ownership::Counted)
        delete this;
    if (dropDevice)
        device->Release();
    return left;
}

// Bindings keep the resource alive but, unlike public references, take no reference on the device.
void Resource::Bind() {
    ++bound_;
}

// May delete the object, so the caller must not use it afterwards unless it holds another
// reference.
void Resource::Unbind() {
    if (bound_ > 0)
        --bound_;
    DestroyIfUnused();
}

// Ends ownership by the device: from here the counts alone decide the lifetime, and an object
// nobody references is deleted at once.
void Resource::Disown() {
    ownership_ = Ownership::Counted;
    DestroyIfUnused();
}

// Only counted resources delete themselves. Those owned by the device or a container stay at zero
// counts until their owner destroys them.
void Resource::DestroyIfUnused() {
    if (public_ == 0 && bound_ == 0 && ownership_ == Ownership::Counted)
        delete this;
}

HRESULT Resource::GetDeviceImpl(IDirect3DDevice9** ppDevice) {
    if (!ppDevice)
        return device_->Refuse("GetDevice: null result pointer");
    // The returned pointer carries its own reference, which the caller has to release.
    device_->AddRef();
    *ppDevice = device_;
    return D3D_OK;
}

// ---------------------------------------------------------------------------
// Surface
// ---------------------------------------------------------------------------
Surface::Surface(Device* device, const D3DSURFACE_DESC& desc, ImageId image, bool lockable, bool deviceOwned)
    : Resource(device, desc.Pool, deviceOwned ? Ownership::Device : Ownership::Counted), desc_(desc),
      image_(image), lockable_(lockable) {
    // Without a backend image the surface lives in system memory, zero-filled and with rows packed
    // tightly: 640 x 480 at 4 bytes per pixel takes 2560 * 480 = 1228800 bytes.
    if (image_ == 0)
        pixels_.assign(static_cast<size_t>(Pitch()) * desc_.Height, 0);
}

Surface::Surface(Texture* texture, UINT level, const D3DSURFACE_DESC& desc)
    : Resource(texture->OwningDevice(), desc.Pool, Ownership::Container), desc_(desc), container_(texture),
      level_(level) {
    // Levels outside the default pool keep a system memory copy and are locked through it,
    // whatever lockable_ says. Default-pool levels have none, so LockRect goes through a staging
    // buffer and refuses render targets.
    lockable_ = (desc.Usage & D3DUSAGE_RENDERTARGET) == 0;
    if (desc.Pool != D3DPOOL_DEFAULT)
        pixels_.assign(static_cast<size_t>(Pitch()) * desc_.Height, 0);
}

Surface::~Surface() {
    // A level surface shares the image of its texture, which destroys it.
    if (!container_ && image_)
        device_->GetBackend().DestroyImage(image_);
}

// A level surface has no lifetime of its own. Passing its references to the texture keeps the
// texture, and with it this surface, alive while anyone holds the level.
ULONG Surface::AddRef() {
    return container_ ? container_->AddRef() : AddRefPublic();
}
ULONG Surface::Release() {
    return container_ ? container_->Release() : ReleasePublic();
}

HRESULT Surface::GetDevice(IDirect3DDevice9** ppDevice) {
    return GetDeviceImpl(ppDevice);
}

// Gives the object whose reference counts decide how long this surface lives.
Resource* Surface::Owner() {
    return container_ ? static_cast<Resource*>(container_) : this;
}

ImageId Surface::Image() const {
    return container_ ? container_->Image() : image_;
}

UINT Surface::Pitch() const {
    return desc_.Width * BytesPerPixel(desc_.Format);
}

SurfaceRef Surface::Ref() const {
    return {Image(), level_, desc_.Width, desc_.Height, desc_.Format};
}

// Swaps the image and description under the same object, so pointers to the surface stay valid.
// The surface takes over the new image and destroys it later.
void Surface::Replace(const D3DSURFACE_DESC& desc, ImageId image) {
    if (image_)
        device_->GetBackend().DestroyImage(image_);
    desc_ = desc;
    image_ = image;
}

HRESULT Surface::GetDesc(D3DSURFACE_DESC* pDesc) {
    if (!pDesc)
        return device_->Refuse("GetDesc: null result pointer");
    *pDesc = desc_;
    return D3D_OK;
}

HRESULT Surface::Refuse(const char* what) {
    return device_->Refuse("LockRect: %s", what);
}

// The lock state is recorded only at the very end, so a refused call leaves the surface unlocked.
// Only one lock per surface can be open, even for rectangles that do not overlap.
HRESULT Surface::LockRect(D3DLOCKED_RECT* out, const RECT* pRect, DWORD flags) {
    if (!out)
        return Refuse("null result pointer");
    if (lock_.locked)
        return Refuse("the surface is already locked");
    if (IsDepthStencil())
        return Refuse("depth-stencil surfaces cannot be locked");
    const RECT full{0, 0, static_cast<LONG>(desc_.Width), static_cast<LONG>(desc_.Height)};
    const RECT rect = pRect ? *pRect : full;
    // Right and bottom are exclusive: on a 64 x 64 surface, 0, 0, 64, 64 is the whole area, while
    // left = right = 10 is empty and refused.
    if (rect.left < 0 || rect.top < 0 || rect.left >= rect.right || rect.top >= rect.bottom ||
        rect.right > full.right || rect.bottom > full.bottom)
        return Refuse("the rectangle is empty or outside the surface");
    const UINT bpp = BytesPerPixel(desc_.Format);
    if (!pixels_.empty()) {
        // The pointer goes straight into the system memory copy, so the pitch is that of the full
        // surface. At 256 pixels of 4 bytes per row, left 10 and top 2 start at 2 * 1024 + 40 =
        // 2088.
        out->Pitch = static_cast<INT>(Pitch());
        out->pBits =
            pixels_.data() + static_cast<size_t>(rect.top) * Pitch() + static_cast<size_t>(rect.left) * bpp;
    } else if (Image() && lockable_) {
        // The staging buffer holds just the locked rectangle, so its pitch is the rectangle's row
        // size and not Pitch(). UnlockRect has to use the same row size.
        const UINT rowBytes = static_cast<UINT>(rect.right - rect.left) * bpp;
        lock_.staging.assign(static_cast<size_t>(rowBytes) * static_cast<size_t>(rect.bottom - rect.top), 0);
        // Discarding skips the read-back, and the caller then sees zeros instead of the image's
        // content.
        if (!(flags & D3DLOCK_DISCARD))
            device_->GetBackend().ReadImage(Image(), level_, rect, lock_.staging.data(), rowBytes);
        out->Pitch = static_cast<INT>(rowBytes);
        out->pBits = lock_.staging.data();
    } else {
        return Refuse("the surface is not lockable (render targets live on the GPU only)");
    }
    lock_.locked = true;
    lock_.rect = rect;
    lock_.flags = flags;
    return D3D_OK;
}

HRESULT Surface::UnlockRect() {
    if (!lock_.locked)
        return device_->Refuse("UnlockRect: the surface is not locked");
    lock_.locked = false;
    const RECT& r = lock_.rect;
    // Read-only locks upload nothing, and neither do surfaces without an image, whose pixels were
    // already changed in place.
    if (!(lock_.flags & D3DLOCK_READONLY) && Image()) {
        Backend& backend = device_->GetBackend();
        if (!pixels_.empty()) {
            const UINT bpp = BytesPerPixel(desc_.Format);
            // Repeats the address computed in LockRect, so exactly the locked rectangle is sent,
            // stepping by the full surface pitch.
            const std::uint8_t* first =
                pixels_.data() + static_cast<size_t>(r.top) * Pitch() + static_cast<size_t>(r.left) * bpp;
            backend.WriteImage(Image(), level_, r, first, Pitch());
        } else {
            const UINT rowBytes = static_cast<UINT>(r.right - r.left) * BytesPerPixel(desc_.Format);
            backend.WriteImage(Image(), level_, r, lock_.staging.data(), rowBytes);
        }
    }
    // Clearing alone would keep the capacity, so the vector is also asked to give its memory back.
    // The pointer handed out for a staged lock is invalid from here on.
    lock_.staging.clear();
    lock_.staging.shrink_to_fit();
    return D3D_OK;
}

// ---------------------------------------------------------------------------
// Texture
// ---------------------------------------------------------------------------
Texture::Texture(Device* device, const TextureParams& params, ImageId image)
    : Resource(device, params.pool, Ownership::Counted), params_(params), image_(image) {
    // The surfaces read the owning device from this texture, which works because the Resource base
    // is already constructed. Level n is stored at index n, as the methods below expect.
    for (UINT level = 0; level < params_.levels; ++level) {
        D3DSURFACE_DESC desc{};
        desc.Format = params_.format;
        desc.Type = D3DRTYPE_SURFACE;
        desc.Usage = params_.usage;
        desc.Pool = params_.pool;
        desc.MultiSampleType = D3DMULTISAMPLE_NONE;
        desc.Width = LevelSide(params_.width, level);
        desc.Height = LevelSide(params_.height, level);
        levels_.push_back(std::make_unique<Surface>(this, level, desc));
    }
}

Texture::~Texture() {
    // The level surfaces point back to this texture, so they go first, while it and its image
    // still exist.
    levels_.clear();
    if (image_)
        device_->GetBackend().DestroyImage(image_);
}

DWORD Texture::SetLOD(DWORD LODNew) {
    const DWORD old = lod_;
    // Only managed textures accept a new value, limited to the last level: with 5 levels, 9
    // becomes 4. For other pools nothing changes, and the current value is returned either way.
    if (Pool() == D3DPOOL_MANAGED)
        lod_ = std::min<DWORD>(LODNew, params_.levels - 1);
    return old;
}

HRESULT Texture::SetAutoGenFilterType(D3DTEXTUREFILTERTYPE FilterType) {
    if (FilterType != D3DTEXF_POINT && FilterType != D3DTEXF_LINEAR)
        return device_->Refuse("SetAutoGenFilterType: filter %u is not POINT or LINEAR", FilterType);
    autoGenFilter_ = FilterType;
    return D3D_OK;
}

// Does nothing for textures that do not generate their own mipmaps or have no image.
void Texture::GenerateMipSubLevels() {
    if (IsAutoGen() && image_)
        device_->GetBackend().GenerateMipmaps(image_);
}

HRESULT Texture::GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) {
    if (!pDesc)
        return device_->Refuse("GetLevelDesc: null result pointer");
    if (Level >= params_.levels)
        return device_->Refuse("GetLevelDesc: level %u of a texture with %u levels", Level, params_.levels);
    *pDesc = levels_[Level]->Desc();
    return D3D_OK;
}

HRESULT Texture::GetSurfaceLevel(UINT Level, IDirect3DSurface9** ppSurfaceLevel) {
    if (!ppSurfaceLevel)
        return device_->Refuse("GetSurfaceLevel: null result pointer");
    if (Level >= params_.levels)
        return device_->Refuse("GetSurfaceLevel: level %u of a texture with %u levels", Level,
                               params_.levels);
    // The reference is taken on the texture. The surface's Release forwards to the texture as
    // well, so the caller's release of the level balances this.
    AddRef();
    *ppSurfaceLevel = levels_[Level].get();
    return D3D_OK;
}

HRESULT Texture::LockRect(UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) {
    // levels_ is indexed without a check of its own, so the level has to be validated first.
    if (Level >= params_.levels)
        return device_->Refuse("LockRect: level %u of a texture with %u levels", Level, params_.levels);
    return levels_[Level]->LockRect(pLockedRect, pRect, Flags);
}

HRESULT Texture::UnlockRect(UINT Level) {
    if (Level >= params_.levels)
        return device_->Refuse("UnlockRect: level %u of a texture with %u levels", Level, params_.levels);
    return levels_[Level]->UnlockRect();
}

bool Texture::AnyLevelLocked() const {
    return std::any_of(levels_.begin(), levels_.end(), [](const auto& s) { return s->IsLocked(); });
}

TextureBinding Texture::Binding() const {
    const UINT levels = IsAutoGen() ? FullMipCount(params_.width, params_.height) : params_.levels;
    return {image_, params_.format, levels};
}

// ---------------------------------------------------------------------------
// Buffers
// ---------------------------------------------------------------------------
BufferStorage::BufferStorage(Device* device, UINT size, bool dynamic) : device_(device), data_(size, 0) {
    // The backend buffer is a second copy. Locks hand out pointers into data_, and the final
    // Unlock sends the changed range across.
    buffer_ = device_->GetBackend().CreateBuffer(size, dynamic);
}

BufferStorage::~BufferStorage() {
    if (buffer_)
        device_->GetBackend().DestroyBuffer(buffer_);
}

// Locks may nest. Each writing lock widens one dirty range, which is uploaded when the last lock
// is released.
HRESULT BufferStorage::Lock(UINT offset, UINT size, void** data, DWORD flags, const char* who) {
    if (!data)
        return device_->Refuse("%s::Lock: null result pointer", who);
    const UINT total = Size();
    if (offset > total)
        return device_->Refuse("%s::Lock: offset %u beyond the %u bytes", who, offset, total);
    // Size 0 means everything from the offset to the end. An offset equal to the buffer size is
    // accepted and leaves 0 bytes.
    if (size == 0)
        size = total - offset;
    // Comparing with the remaining bytes avoids overflow: for 100 bytes, offset 60 and size
    // 0xFFFFFFF0, offset + size would wrap to 44 and pass. The subtraction cannot wrap, as offset
    // <= total was checked above.
    if (size > total - offset)
        return device_->Refuse("%s::Lock: %u bytes at %u exceed the %u bytes", who, size, offset, total);
    *data = data_.data() + offset;
    if (!(flags & D3DLOCK_READONLY)) {
        // Equal ends mean no dirty range yet. Otherwise the range grows to cover both: bytes 0 to
        // 16 and 64 to 80 become 0 to 80, and the gap is uploaded with its current content from
        // data_.
        if (dirtyBegin_ == dirtyEnd_) {
            dirtyBegin_ = offset;
            dirtyEnd_ = offset + size;
        } else {
            dirtyBegin_ = std::min(dirtyBegin_, offset);
            dirtyEnd_ = std::max(dirtyEnd_, offset + size);
        }
        // One discarding lock marks the whole upload, even if other locks nested with it did not
        // ask for it.
        if (flags & D3DLOCK_DISCARD)
            discard_ = true;
    }
    ++lockCount_;
    return D3D_OK;
}

HRESULT BufferStorage::Unlock(const char* who) {
    if (lockCount_ == 0)
        return device_->Refuse("%s::Unlock: the buffer is not locked", who);
    // An inner unlock must not upload yet, since an outer lock may still be writing through its
    // pointer.
    if (--lockCount_ > 0)
        return D3D_OK;
    // Stays empty when all locks were read-only, so no write reaches the backend.
    if (dirtyEnd_ > dirtyBegin_ && buffer_)
        device_->GetBackend().WriteBuffer(buffer_, dirtyBegin_, data_.data() + dirtyBegin_,
                                          dirtyEnd_ - dirtyBegin_, discard_);
    // Back to the empty range, so the next lock does not upload these bytes again.
    dirtyBegin_ = dirtyEnd_ = 0;
    discard_ = false;
    return D3D_OK;
}

VertexBuffer::VertexBuffer(Device* device, const D3DVERTEXBUFFER_DESC& desc)
    : Resource(device, desc.Pool, Ownership::Counted), desc_(desc),
      storage_(device, desc.Size, (desc.Usage & D3DUSAGE_DYNAMIC) != 0) {}

// The interface name only serves the messages of a refused call, as vertex and index buffers share
// the same storage code.
HRESULT VertexBuffer::Lock(UINT OffsetToLock, UINT SizeToLock, void** ppbData, DWORD Flags) {
    return storage_.Lock(OffsetToLock, SizeToLock, ppbData, Flags, "IDirect3DVertexBuffer9");
}
HRESULT VertexBuffer::Unlock() {
    return storage_.Unlock("IDirect3DVertexBuffer9");
}
HRESULT VertexBuffer::GetDesc(D3DVERTEXBUFFER_DESC* pDesc) {
    if (!pDesc)
        return device_->Refuse("IDirect3DVertexBuffer9::GetDesc: null result pointer");
    *pDesc = desc_;
    return D3D_OK;
}

IndexBuffer::IndexBuffer(Device* device, const D3DINDEXBUFFER_DESC& desc)
    : Resource(device, desc.Pool, Ownership::Counted), desc_(desc),
      storage_(device, desc.Size, (desc.Usage & D3DUSAGE_DYNAMIC) != 0) {}

HRESULT IndexBuffer::Lock(UINT OffsetToLock, UINT SizeToLock, void** ppbData, DWORD Flags) {
    return storage_.Lock(OffsetToLock, SizeToLock, ppbData, Flags, "IDirect3DIndexBuffer9");
}
HRESULT IndexBuffer::Unlock() {
    return storage_.Unlock("IDirect3DIndexBuffer9");
}
HRESULT IndexBuffer::GetDesc(D3DINDEXBUFFER_DESC* pDesc) {
    if (!pDesc)
        return device_->Refuse("IDirect3DIndexBuffer9::GetDesc: null result pointer");
    *pDesc = desc_;
    return D3D_OK;
}

// ---------------------------------------------------------------------------
// Shaders
// ---------------------------------------------------------------------------
ShaderCode::ShaderCode(Device* device, std::vector<DWORD> tokens, shader::Program program, ShaderId id)
    : device_(device), tokens_(std::move(tokens)), program_(std::move(program)), id_(id) {}

// An id of 0 means there is no backend shader to destroy. The device is still usable here, because
// ReleasePublic gives up its reference only after the deletion.
ShaderCode::~ShaderCode() {
    if (id_)
        device_->GetBackend().DestroyShader(id_);
}

// Meant to be called twice: with a null pData it reports the size, and then it copies into a
// buffer of at least that size. For 30 tokens of 4 bytes the size is 120.
HRESULT ShaderCode::GetFunction(void* pData, UINT* pSizeOfData) {
    if (!pSizeOfData)
        return device_->Refuse("GetFunction: null size pointer");
    const UINT bytes = static_cast<UINT>(tokens_.size() * sizeof(DWORD));
    if (!pData) {
        *pSizeOfData = bytes;
        return D3D_OK;
    }
    // A buffer that is too small is refused before anything is copied, and the caller's size is
    // left as it was.
    if (*pSizeOfData < bytes)
        return device_->Refuse("GetFunction: %u bytes given, the function has %u", *pSizeOfData, bytes);
    std::memcpy(pData, tokens_.data(), bytes);
    *pSizeOfData = bytes;
    return D3D_OK;
}

// The base is constructed before code_ and destroyed after it, so the backend shader goes before
// the resource unregisters from the device.
VertexShader::VertexShader(Device* device, std::vector<DWORD> tokens, shader::Program program, ShaderId id)
    : Resource(device, D3DPOOL_MANAGED, Ownership::Counted),
      code_(device, std::move(tokens), std::move(program), id) {}

PixelShader::PixelShader(Device* device, std::vector<DWORD> tokens, shader::Program program, ShaderId id)
    : Resource(device, D3DPOOL_MANAGED, Ownership::Counted),
      code_(device, std::move(tokens), std::move(program), id) {}

} // namespace d3d9
