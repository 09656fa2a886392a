// Resources of the render device: textures, surfaces, vertex and index
// buffers, vertex layouts, programs and state snapshots.
//
// Ownership: resources are counted intrusively (Ref<T>); the device keeps
// no reference of its own except for what is bound. A resource may outlive
// its device: it then keeps its memory copies but draws nothing.
//
// Pools:
// - Default: lives in the backend only. Textures lock only when Dynamic
//   (through a memory copy), surfaces only when made lockable (read back at
//   Lock). Made and used on the device thread only.
// - Managed: a memory copy that locks on any thread and a backend copy made
//   from it on the device thread when next bound (changes made off the
//   device thread also at the next SyncUploads); evicting drops the backend
//   copy, never the memory one.
// - SystemMem: memory only (sources and destinations of copies).
//
// Locks: one lock at a time per buffer, per texture level and face, or per
// surface; the memory stays in place until Unlock. A range or rectangle
// outside the resource fails with InvalidCall. Block-compressed rectangles
// must start on a 4-pixel boundary; their pitch is one row of blocks.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Gfx/gfxTypes.h"

namespace gfx {

class Device;
struct DeviceLink;
struct BkObject;

enum class ResourceKind : uint32_t {
    Texture,
    CubeTexture,
    RenderSurface,
    DepthSurface,
    CpuSurface,
    TextureLevel,
    VertexBuf,
    IndexBuf,
    Layout,
    Program,
    Snapshot,
    Count
};

// Intrusive counted pointer.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(T* p) : m_p(p)
    {
        if (m_p)
            m_p->AddRef();
    }
    Ref(const Ref& o) : Ref(o.m_p) {}
    Ref(Ref&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
    template <class U>
    Ref(const Ref<U>& o) : Ref(o.Get())
    {
    }
    ~Ref() { Reset(); }
    Ref& operator=(const Ref& o) { return *this = o.m_p; }
    Ref& operator=(Ref&& o) noexcept
    {
        if (this != &o) {
            T* old = std::exchange(m_p, std::exchange(o.m_p, nullptr));
            if (old)
                old->Release();
        }
        return *this;
    }
    Ref& operator=(T* p)
    {
        if (p)
            p->AddRef();
        T* old = std::exchange(m_p, p);
        if (old)
            old->Release();
        return *this;
    }
    void Reset()
    {
        if (T* old = std::exchange(m_p, nullptr))
            old->Release();
    }
    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    bool operator==(const Ref& o) const { return m_p == o.m_p; }
    bool operator==(const T* p) const { return m_p == p; }

private:
    T* m_p = nullptr;
};

class Resource {
public:
    Resource(const Resource&) = delete;
    Resource& operator=(const Resource&) = delete;

    // Any thread. The last Release destroys the resource; a backend object
    // dropped off the device thread is destroyed at the device's next
    // SyncUploads.
    int32_t AddRef() { return m_nRefs.fetch_add(1, std::memory_order_relaxed) + 1; }
    int32_t Release();
    int32_t RefCount() const { return m_nRefs.load(std::memory_order_relaxed); }

    ResourceKind Kind() const { return m_Kind; }
    Pool GetPool() const { return m_Pool; }
    uint32_t GetUsage() const { return m_nUsage; }
    // A number unique within the process (recording, hashing).
    uint64_t Id() const { return m_nId; }
    // The backend's object (null until made on the device thread).
    BkObject* Native() const { return m_pNative; }

protected:
    Resource(ResourceKind kind, Pool pool, uint32_t nUsage);
    virtual ~Resource();

private:
    friend class Device;
    friend struct DeviceLink;

    std::atomic<int32_t> m_nRefs{0};
    ResourceKind m_Kind;
    Pool m_Pool;
    uint32_t m_nUsage;
    uint64_t m_nId;
    Resource* m_pPrev = nullptr;
    Resource* m_pNext = nullptr;
    // Bytes counted against the video memory budget.
    uint64_t m_nVramBytes = 0;

protected:
    // The device's registry and services (guarded by the link's mutex).
    std::shared_ptr<DeviceLink> m_pLink;
    // The backend's object; made and destroyed on the device thread.
    BkObject* m_pNative = nullptr;
    // Guards the memory copy, the dirty state and the lock bookkeeping.
    std::mutex m_Mutex;
};

struct LockedRect {
    int32_t m_nPitch = 0;
    void* m_pBits = nullptr;
};

struct SurfaceDesc {
    Format m_Format = Format::Unknown;
    uint32_t m_nWidth = 0;
    uint32_t m_nHeight = 0;
    Pool m_Pool = Pool::Default;
    uint32_t m_nUsage = 0;
    uint32_t m_nMultisample = 0;
    uint32_t m_nMultisampleQuality = 0;
};

// A rectangle of dirty pixels per level, in that level's pixels.
struct DirtyRect {
    bool m_bDirty = false;
    Rect m_Rect;
    void Add(const Rect& r);
};

class Texture;

// Memory that comes zeroed from calloc and is not written again when a
// vector of it is sized: a large block is fresh pages the kernel zeroes when
// they are first touched, so bytes no one writes cost neither time nor
// memory (the interface's 8 MB page copy is made at start-up and filled
// later, a part at a time). A vector of it is sized once, when it is made:
// grown again within its capacity it would keep old bytes.
template <class T>
struct ZeroedAllocator {
    using value_type = T;
    ZeroedAllocator() = default;
    template <class U>
    ZeroedAllocator(const ZeroedAllocator<U>&) noexcept
    {
    }
    T* allocate(size_t n)
    {
        void* p = std::calloc(n, sizeof(T));
        if (!p)
            throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) noexcept { std::free(p); }
    // Value-initialisation leaves calloc's zeros as they are.
    template <class U>
    void construct(U*) noexcept
    {
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    friend bool operator==(const ZeroedAllocator&, const ZeroedAllocator&) { return true; }
};

// Pixel storage of one level: the memory copy of a texture level or of a
// standalone surface.
struct LevelMemory {
    uint32_t m_nWidth = 0;
    uint32_t m_nHeight = 0;
    uint32_t m_nPitch = 0; // bytes per row of pixels or blocks
    std::vector<uint8_t, ZeroedAllocator<uint8_t>> m_Bytes; // sized by AllocLevel only
    DirtyRect m_Dirty;
    bool m_bLocked = false;
    uint32_t m_nLockFlags = 0;
    Rect m_LockRect;
};

class Texture : public Resource {
public:
    struct Desc {
        TextureType m_Type = TextureType::Tex2D;
        uint32_t m_nWidth = 0;
        uint32_t m_nHeight = 0;
        uint32_t m_nLevels = 0;
        Format m_Format = Format::Unknown;
    };

    const Desc& GetDesc() const { return m_Desc; }
    TextureType Type() const { return m_Desc.m_Type; }
    Format GetFormat() const { return m_Desc.m_Format; }
    uint32_t LevelCount() const { return m_Desc.m_nLevels; }
    uint32_t FaceCount() const { return m_Desc.m_Type == TextureType::Cube ? 6 : 1; }
    Result GetLevelDesc(uint32_t nLevel, SurfaceDesc& out) const;
    // A surface naming one level (and face) of the texture; it holds a
    // reference to the texture. Null for a level or face out of range.
    Ref<class Surface> Level(uint32_t nLevel, uint32_t nFace = 0);

    // pRect null locks the whole level. Flags: ReadOnly, Discard (Dynamic
    // only), NoDirtyUpdate.
    Result Lock(uint32_t nLevel, LockedRect& out, const Rect* pRect, uint32_t nFlags, uint32_t nFace = 0);
    Result Unlock(uint32_t nLevel, uint32_t nFace = 0);
    // Marks a rectangle of level 0 (and the matching parts of the smaller
    // levels) as changed; null marks everything.
    Result MarkDirty(const Rect* pRect, uint32_t nFace = 0);

private:
    friend class Device;
    friend class Surface;
    Texture(ResourceKind kind, Pool pool, uint32_t nUsage, const Desc& desc) : Resource(kind, pool, nUsage), m_Desc(desc)
    {
    }
    ~Texture() override = default;
    bool HasMemory() const { return !m_Levels.empty(); }
    void ReachBackend();
    LevelMemory* Mem(uint32_t nLevel, uint32_t nFace) { return &m_Levels[nFace * m_Desc.m_nLevels + nLevel]; }

    Desc m_Desc;
    // Memory copies of Managed, SystemMem and Dynamic textures; face-major.
    std::vector<LevelMemory> m_Levels;
    // The memory copy holds changes the backend copy lacks (or there is no
    // backend copy yet); read without the mutex by the draw path.
    std::atomic<bool> m_bStale{false};
};

class Surface : public Resource {
public:
    const SurfaceDesc& GetDesc() const { return m_Desc; }
    Format GetFormat() const { return m_Desc.m_Format; }
    uint32_t Width() const { return m_Desc.m_nWidth; }
    uint32_t Height() const { return m_Desc.m_nHeight; }
    // The texture this surface is a level of, or null.
    Texture* Parent() const { return m_pParent.Get(); }
    uint32_t LevelIndex() const { return m_nLevel; }
    uint32_t FaceIndex() const { return m_nFace; }
    bool IsLockable() const { return m_bLockable; }

    // Levels lock through their texture; standalone surfaces lock when they
    // are SystemMem or were made lockable (a lockable render surface is
    // read back at Lock and written back at Unlock unless ReadOnly).
    Result Lock(LockedRect& out, const Rect* pRect, uint32_t nFlags);
    Result Unlock();

private:
    friend class Device;
    friend class Texture;
    Surface(ResourceKind kind, Pool pool, uint32_t nUsage, const SurfaceDesc& desc)
        : Resource(kind, pool, nUsage), m_Desc(desc)
    {
    }
    ~Surface() override = default;

    SurfaceDesc m_Desc;
    Ref<Texture> m_pParent;
    uint32_t m_nLevel = 0;
    uint32_t m_nFace = 0;
    bool m_bLockable = false;
    bool m_bBackBuffer = false;
    // The discard flag of depth surfaces: contents are undefined after
    // Present or after another depth surface was bound.
    bool m_bDiscard = false;
    LevelMemory m_Mem;
};

struct BufferDesc {
    uint32_t m_nSize = 0;
    uint32_t m_nUsage = 0;
    Pool m_Pool = Pool::Default;
    uint32_t m_nFvf = 0;
};

// Shared by vertex and index buffers: a memory copy that locks, and a
// backend buffer updated from its dirty range.
class Buffer : public Resource {
public:
    const BufferDesc& GetDesc() const { return m_Desc; }
    uint32_t Size() const { return m_Desc.m_nSize; }
    bool IsDynamic() const { return (m_Desc.m_nUsage & Usage::Dynamic) != 0; }

    // nBytes 0 locks to the end. Flags: ReadOnly, Discard and NoOverwrite
    // (both for Dynamic buffers; ignored and reported as misuse otherwise).
    Result Lock(uint32_t nOffset, uint32_t nBytes, void** ppData, uint32_t nFlags);
    Result Unlock();

protected:
    Buffer(ResourceKind kind, const BufferDesc& desc) : Resource(kind, desc.m_Pool, desc.m_nUsage), m_Desc(desc) {}
    ~Buffer() override = default;

private:
    friend class Device;
    BufferDesc m_Desc;
    std::vector<uint8_t> m_Bytes;
    uint32_t m_nDirtyBegin = 0;
    uint32_t m_nDirtyEnd = 0;
    bool m_bLocked = false;
    uint32_t m_nLockBegin = 0;
    uint32_t m_nLockEnd = 0;
    uint32_t m_nLockFlags = 0;
    std::atomic<bool> m_bStale{false};
};

class VertexBuf : public Buffer {
private:
    friend class Device;
    explicit VertexBuf(const BufferDesc& d) : Buffer(ResourceKind::VertexBuf, d) {}
};

// 16-bit indices only.
class IndexBuf : public Buffer {
private:
    friend class Device;
    explicit IndexBuf(const BufferDesc& d) : Buffer(ResourceKind::IndexBuf, d) {}
};

// A vertex declaration: the elements up to the end marker.
class Layout : public Resource {
public:
    const std::vector<VertexElement>& Elements() const { return m_Elements; }
    // The flexible vertex format it was made from, 0 for a declaration.
    uint32_t Fvf() const { return m_nFvf; }
    // Bytes of one vertex of the stream (end of its last element).
    uint32_t StreamStride(uint32_t nStream) const;
    // The element of that usage and index, or null.
    const VertexElement* Find(uint8_t nUsage, uint8_t nIndex) const;

private:
    friend class Device;
    Layout() : Resource(ResourceKind::Layout, Pool::Managed, 0) {}
    std::vector<VertexElement> m_Elements;
    uint32_t m_nFvf = 0;
    uint32_t m_nStreamMask = 0;
};

// A linked pair of stage programs in the layer's shading language (GLSL
// 4.50 core). The attribute locations are fixed per declaration usage (see
// AttributeLocation); the layer's per-draw block (kDrawBlockGlsl) is bound
// at binding 0. Uniforms are declared by the caller and set by slot.
enum class UniformType : uint32_t { Float, Vec2, Vec3, Vec4, Int, IVec2, IVec3, IVec4, Mat3, Mat4 };
uint32_t UniformTypeSize(UniformType type);

struct UniformDecl {
    std::string m_Name;
    UniformType m_Type = UniformType::Float;
    uint32_t m_nCount = 1;
};

// A linked program as the driver stores it: its binary format and bytes,
// valid only for the driver identity it was taken from
// (Device::ProgramBinaryIdentity).
struct ProgramBinary {
    uint32_t m_nFormat = 0;
    std::vector<uint8_t> m_Bytes;
};

struct ProgramSource {
    std::string m_Name;
    std::string m_Vertex;
    std::string m_Fragment;
    std::vector<UniformDecl> m_Uniforms;
    // When not empty, the driver's binary of the same program is tried
    // first; a binary the driver refuses falls back to the texts.
    ProgramBinary m_Binary;
};

class Program : public Resource {
public:
    const std::string& Name() const { return m_Name; }
    // The slot of a declared uniform, -1 when not declared.
    int32_t FindUniform(const char* szName) const;
    // Copies values into the uniform's store (any thread that owns the
    // program); the next draw with the program uploads what changed. Counts
    // beyond the declared array are cut.
    void SetUniform(int32_t nSlot, const void* pData, uint32_t nCount = 1);
    const std::vector<UniformDecl>& Uniforms() const { return m_Decls; }
    // For the backend (device thread): the stored values of a slot, and
    // whether they changed since the last upload (clearing the mark).
    const uint8_t* UniformData(int32_t nSlot) const { return m_Store.data() + m_Offsets[size_t(nSlot)]; }
    bool TakeUniformDirty(int32_t nSlot) { return std::exchange(m_Dirty[size_t(nSlot)], uint8_t(0)) != 0; }
    // True when the program was made from the driver binary of its source.
    bool FromBinary() const { return m_bFromBinary; }

private:
    friend class Device;
    Program() : Resource(ResourceKind::Program, Pool::Managed, 0) {}
    bool m_bFromBinary = false;
    std::string m_Name;
    std::vector<UniformDecl> m_Decls;
    std::vector<uint32_t> m_Offsets;
    std::vector<uint8_t> m_Store;
    std::vector<uint8_t> m_Dirty;
};

// The attribute location of a declaration usage, -1 when it has none:
// POSITION0 and POSITIONT 0, BLENDWEIGHT 1, BLENDINDICES 2, NORMAL 3, PSIZE
// 4, COLOR0/1 5/6, TEXCOORD0-7 7-14, POSITION1 15.
int AttributeLocation(uint8_t nUsage, uint8_t nIndex);

// The per-draw block every program may declare; the device fills it from
// its state (alpha test, clip planes in clip space, the pixel-centre
// offset to add times w to the position's xy, and the fixed-function
// values).
extern const char* const kDrawBlockGlsl;
// The vertex-stage tail (zfxFinishVertex(bClip): clip distances of the
// enabled planes and the pixel-centre offset) and the fragment-stage alpha
// test (zfxAlphaDiscard(a)) shared by every program the layer builds; both
// need the per-draw block before them.
extern const char* const kVertexEpilogueGlsl;
extern const char* const kAlphaTestGlsl;

} // namespace gfx
