// The device's resources: the registry, creation, memory copies and their
// locks, uploads to the backend, eviction, and the copies between surfaces.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Platform/Gfx/gfxDeviceInternal.h"
#include "Platform/Gfx/gfxFormat.h"

namespace gfx {

namespace {

// Ids come from one counter shared by all devices, so an id is not handed out twice within a run.
// It is atomic because some resources, CPU surfaces for one, may be made off the device thread.
// Counting starts at 1, so no resource has id 0.
std::atomic<uint64_t> s_nNextId{1};

// Sizes and allocates the memory copy of one level. Lock state and the dirty rectangle are left as
// they were.
void AllocLevel(LevelMemory& mem, Format format, uint32_t nWidth, uint32_t nHeight, bool bPad)
{
    mem.m_nWidth = nWidth;
    mem.m_nHeight = nHeight;
    // With padding on, a row's pitch is 64 bytes more than its pixels need, so rows do not lie
    // back to back. Code that walks this memory has to step by m_nPitch and not by the row's own
    // size.
    mem.m_nPitch = RowPitch(format, nWidth) + (bPad ? 64 : 0);
    // Fresh zeroed memory (see ZeroedAllocator), never a reused block.
    decltype(mem.m_Bytes)(size_t(mem.m_nPitch) * RowCount(format, nHeight)).swap(mem.m_Bytes);
}

// The caller holds the mutex that guards the level, or is still building the resource.
void MarkAllDirty(LevelMemory& mem) { mem.m_Dirty.Add(FullRect(mem.m_nWidth, mem.m_nHeight)); }

// Notes a copy from a backend image into a surface's memory. The record carries only the two ids,
// no rectangle or byte count.
void RecordReadback(Recorder& recorder, const Resource* pSrc, const Resource* pDst)
{
    Record rec;
    rec.m_Kind = Cmd::Readback;
    rec.m_nSource = pSrc->Id();
    rec.m_nTarget = pDst->Id();
    recorder.Add(std::move(rec));
}

} // namespace

// The text is cut at 511 characters plus the terminator, as vsnprintf never writes past the size
// it is given.
std::string FormatText(const char* szFormat, ...)
{
    char szText[512];
    va_list args;
    va_start(args, szFormat);
    std::vsnprintf(szText, sizeof(szText), szFormat, args);
    va_end(args);
    return szText;
}

// Rectangles are half open: right and bottom are one past the last pixel, so a 64 by 32 level
// gives (0,0)-(64,32).
Rect FullRect(uint32_t nWidth, uint32_t nHeight) { return Rect{0, 0, int32_t(nWidth), int32_t(nHeight)}; }

// An empty or inverted rectangle is refused too, so a passing one covers at least one pixel and
// its offset stays inside the level.
bool ValidRect(const Rect& r, uint32_t nWidth, uint32_t nHeight, Format format)
{
    if (r.m_nLeft < 0 || r.m_nTop < 0 || r.IsEmpty() || r.m_nRight > int32_t(nWidth) || r.m_nBottom > int32_t(nHeight))
        return false;
    if (IsBlockFormat(format)) {
        // Right and bottom may stop off the grid only at the level's own edge, where the last
        // block is partly outside. For a 10 pixel wide level a right of 8 or 10 passes and 9 does
        // not.
        auto aligned = [](int32_t v, uint32_t nEdge) { return v % 4 == 0 || v == int32_t(nEdge); };
        return r.m_nLeft % 4 == 0 && r.m_nTop % 4 == 0 && aligned(r.m_nRight, nWidth) && aligned(r.m_nBottom, nHeight);
    }
    return true;
}

// Block formats count in rows and columns of 4x4 blocks, so left and top must be multiples of 4.
// With pitch 64 and 8 bytes a block, left 8 and top 4 give 1 * 64 + 2 * 8 = 80. With pitch 256 and
// 4 bytes a pixel, left 2 and top 3 give 768 + 8 = 776.
size_t RectOffset(Format format, const Rect& r, uint32_t nPitch)
{
    const FormatInfo* p = GetFormatInfo(format);
    if (p->m_bBlock)
        return size_t(r.m_nTop / 4) * nPitch + size_t(r.m_nLeft / 4) * p->m_nBytes;
    return size_t(r.m_nTop) * nPitch + size_t(r.m_nLeft) * p->m_nBytes;
}

// Keeps a single bounding box and not a list. Adding (12,12)-(16,16) to (0,0)-(4,4) gives
// (0,0)-(16,16), which also covers pixels that did not change; sending those again does no harm,
// since the memory copy holds them.
void DirtyRect::Add(const Rect& r)
{
    // While the flag is off the stored rectangle means nothing, so the first one replaces it
    // instead of being merged.
    if (!m_bDirty) {
        m_Rect = r;
        m_bDirty = true;
        return;
    }
    m_Rect = Rect{std::min(m_Rect.m_nLeft, r.m_nLeft), std::min(m_Rect.m_nTop, r.m_nTop),
                  std::max(m_Rect.m_nRight, r.m_nRight), std::max(m_Rect.m_nBottom, r.m_nBottom)};
}

// The image pointer is null when the texture has no backend image yet, as with a Managed texture
// before its first upload or after eviction. Callers make sure of the image first.
ImageRef ImageOfLevel(Texture* p, uint32_t nLevel, uint32_t nFace)
{
    ImageRef r;
    r.m_pImage = p->Native();
    r.m_nLevel = nLevel;
    r.m_nFace = nFace;
    r.m_Format = p->GetFormat();
    r.m_nWidth = LevelDim(p->GetDesc().m_nWidth, nLevel);
    r.m_nHeight = LevelDim(p->GetDesc().m_nHeight, nLevel);
    return r;
}

// A null surface gives an empty reference, so a caller can pass on an unset target without a test
// of its own.
ImageRef ImageOf(Surface* p)
{
    if (!p)
        return ImageRef();
    // A surface standing for a texture level owns no image; it is addressed through its parent's
    // image with level and face.
    if (Texture* pParent = p->Parent())
        return ImageOfLevel(pParent, p->LevelIndex(), p->FaceIndex());
    ImageRef r;
    r.m_pImage = p->Native();
    r.m_Format = p->GetFormat();
    r.m_nWidth = p->Width();
    r.m_nHeight = p->Height();
    r.m_nSamples = p->GetDesc().m_nMultisample;
    return r;
}

// Registry ------------------------------------------------------------------------

void DeviceLink::Link(Resource* p)
{
    // The caller holds m_Mutex. The new entry goes to the front, and the list takes no reference,
    // so a resource must leave it through Retire before it is deleted.
    p->m_pPrev = nullptr;
    p->m_pNext = m_pHead;
    if (m_pHead)
        m_pHead->m_pPrev = p;
    m_pHead = p;
}

// The caller holds m_Mutex. An entry with neither a predecessor nor the head position is not in
// the list, so the head is left alone.
void DeviceLink::Unlink(Resource* p)
{
    if (p->m_pPrev)
        p->m_pPrev->m_pNext = p->m_pNext;
    else if (m_pHead == p)
        m_pHead = p->m_pNext;
    if (p->m_pNext)
        p->m_pNext->m_pPrev = p->m_pPrev;
    // With both pointers cleared, unlinking the same resource again changes nothing.
    p->m_pPrev = p->m_pNext = nullptr;
}

// Called by Release for the last reference, on whichever thread dropped it. It takes m_Mutex
// itself, so the caller must not hold it.
void DeviceLink::Retire(Resource* p)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Once the link is cut there is no registry, memory count or backend left to update.
    if (!m_pDevice)
        return;
    Unlink(p);
    // The video memory is given back at once, even when the backend object itself waits in the
    // graveyard for the device thread.
    m_pDevice->m_nVramUsed -= p->m_nVramBytes;
    p->m_nVramBytes = 0;
    // The pointer is taken out of the resource first, so the backend object has exactly one owner:
    // this call or the graveyard.
    if (BkObject* pNative = std::exchange(p->m_pNative, nullptr)) {
        if (std::this_thread::get_id() == m_DeviceThread)
            m_pDevice->DestroyNative(pNative);
        else
            m_Graveyard.push_back(pNative);
    }
}

// Takes m_Mutex, so it must not be called while that is held. The text is dropped once the device
// is gone.
void DeviceLink::Misuse(const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_pDevice)
        m_pDevice->ReportMisuse(text);
}

// Asking the plan may use up a planned failure, so a lock should ask once. Without a device there
// is no plan and the answer is Ok.
Result DeviceLink::LockFault(ResourceKind kind)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_pDevice ? m_pDevice->m_Faults.ConsumeLock(kind) : Result::Ok;
}

// The device's queue has its own mutex, taken inside this one. Nothing is queued when the device
// is gone.
void DeviceLink::QueueUpload(Resource* p)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_pDevice)
        m_pDevice->QueueUpload(p);
}

Resource::Resource(ResourceKind kind, Pool pool, uint32_t nUsage)
    : m_Kind(kind), m_Pool(pool), m_nUsage(nUsage), m_nId(s_nNextId.fetch_add(1))
{
}

Resource::~Resource() = default;

// Of several threads releasing together, just the one that brings the count to zero goes on to
// destroy the object. The acquire-release order makes the other threads' earlier writes visible to
// it.
int32_t Resource::Release()
{
    const int32_t n = m_nRefs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (n == 0) {
        // Retire comes before delete because the registry holds plain pointers and would otherwise
        // point at freed memory. A resource that was not registered has no link and is simply
        // deleted.
        if (m_pLink)
            m_pLink->Retire(this);
        delete this;
    }
    // The count is returned from the local copy, as the object may be gone by now.
    return n;
}

// Puts a finished object into the registry and charges its video memory. From here on, dropping
// the last reference undoes both through Retire, which is how the creation methods clean up when a
// later step fails.
Result Device::Register(Resource* p, uint64_t nVramBytes)
{
    // Zero bytes skip the budget, so Managed and SystemMem resources, layouts and programs are not
    // refused here. On refusal the object has no link yet, so its Ref only deletes it.
    if (nVramBytes && m_nVramUsed.load() + nVramBytes > m_nVramBudget)
        return Result::OutOfVideoMemory;
    std::lock_guard<std::mutex> lock(m_pLink->m_Mutex);
    m_pLink->Link(p);
    p->m_pLink = m_pLink;
    p->m_nVramBytes = nVramBytes;
    m_nVramUsed += nVramBytes;
    return Result::Ok;
}

// The gate at the start of each creation method. It runs before the arguments are looked at, so a
// planned failure is used up even by a call whose arguments are wrong.
Result Device::CheckCreate(ResourceKind kind, bool bNeedsDeviceThread, const char* szOperation)
{
    // The thread test comes first, so a call from the wrong thread does not use up a planned
    // failure.
    if (bNeedsDeviceThread && !OnDeviceThread(szOperation))
        return Result::InvalidCall;
    return m_Faults.ConsumeCreate(kind);
}

void Device::DestroyNative(BkObject* p) { m_pBackend->Destroy(p); }

// The queue holds a reference, so a resource released by its owner stays alive until its upload is
// done. Queuing one twice is harmless: the second upload finds nothing dirty.
void Device::QueueUpload(Resource* p)
{
    std::lock_guard<std::mutex> lock(m_PendingMutex);
    m_Pending.emplace_back(p);
}

// Counts what is in the registry, which includes surfaces made by Texture::Level. It takes the
// link's mutex, so it may be called from any thread.
size_t Device::LiveCount(ResourceKind kind) const
{
    std::lock_guard<std::mutex> lock(m_pLink->m_Mutex);
    size_t n = 0;
    for (Resource* p = m_pLink->m_pHead; p; p = p->m_pNext)
        n += p->Kind() == kind;
    return n;
}

// Does on the device thread what other threads could only leave behind: destroying backend objects
// and sending changed memory. Off that thread it returns without a report.
void Device::SyncUploads()
{
    if (!IsDeviceThread())
        return;
    std::vector<BkObject*> graveyard;
    {
        std::lock_guard<std::mutex> lock(m_pLink->m_Mutex);
        // The lists are swapped out under their mutexes and worked through afterwards, so other
        // threads can go on releasing and queuing while the backend is busy.
        graveyard.swap(m_pLink->m_Graveyard);
    }
    for (BkObject* p : graveyard)
        DestroyNative(p);
    std::vector<Ref<Resource>> pending;
    {
        std::lock_guard<std::mutex> lock(m_PendingMutex);
        pending.swap(m_Pending);
    }
    // The references are dropped when the local list goes out of scope, with no mutex held. That
    // matters because a last reference leads to Retire, which takes the link's mutex.
    for (Ref<Resource>& p : pending) {
        if (p->Kind() == ResourceKind::Texture || p->Kind() == ResourceKind::CubeTexture)
            UploadTexture(static_cast<Texture*>(p.Get()));
        else if (p->Kind() == ResourceKind::VertexBuf || p->Kind() == ResourceKind::IndexBuf)
            UploadBuffer(static_cast<Buffer*>(p.Get()));
    }
}

// Frees the backend objects of Managed resources. Their memory copies stay, so UploadTexture or
// UploadBuffer can rebuild each one the next time it is needed.
Result Device::EvictManaged()
{
    if (!OnDeviceThread("EvictManaged"))
        return Result::InvalidCall;
    // Held for the whole walk, so no resource can leave the list or be deleted under it.
    std::lock_guard<std::mutex> lock(m_pLink->m_Mutex);
    for (Resource* p = m_pLink->m_pHead; p; p = p->m_pNext) {
        if (p->GetPool() != Pool::Managed || !p->m_pNative)
            continue;
        const ResourceKind kind = p->Kind();
        if (kind == ResourceKind::Texture || kind == ResourceKind::CubeTexture) {
            Texture* t = static_cast<Texture*>(p);
            std::lock_guard<std::mutex> tl(t->m_Mutex);
            // The next backend image starts without contents, so every level has to go up again
            // and not just the parts changed since the last upload.
            for (LevelMemory& mem : t->m_Levels)
                MarkAllDirty(mem);
            t->m_bStale = true;
        } else if (kind == ResourceKind::VertexBuf || kind == ResourceKind::IndexBuf) {
            Buffer* b = static_cast<Buffer*>(p);
            std::lock_guard<std::mutex> bl(b->m_Mutex);
            b->m_nDirtyBegin = 0;
            b->m_nDirtyEnd = b->Size();
            b->m_bStale = true;
        } else {
            // Managed level surfaces are in the list as well, but their image belongs to the
            // texture, which is handled on its own.
            continue;
        }
        // The bytes are given back and the resource's own count set to zero, so a later Retire
        // does not subtract them a second time.
        DestroyNative(std::exchange(p->m_pNative, nullptr));
        m_nVramUsed -= p->m_nVramBytes;
        p->m_nVramBytes = 0;
    }
    return Result::Ok;
}

// Uploads ---------------------------------------------------------------------------

void Device::UploadTexture(Texture* t)
{
    // Brings the backend image in line with the memory copy, making the image first if there is
    // none. It runs on the device thread and takes the texture's mutex, so callers such as Unlock
    // must have let go of it.
    std::lock_guard<std::mutex> lock(t->m_Mutex);
    // A Default texture without Dynamic usage has no memory copy to send, and a SystemMem one has
    // no backend image.
    if (!t->HasMemory() || t->GetPool() == Pool::SystemMem)
        return;
    const Texture::Desc& d = t->m_Desc;
    // Reached by a Managed texture on its first upload and after EvictManaged; Default textures
    // get their image when created.
    if (!t->m_pNative) {
        ImageInfo info;
        info.m_Kind = d.m_Type == TextureType::Cube ? ImageInfo::TextureCube : ImageInfo::Texture2D;
        info.m_Format = d.m_Format;
        info.m_nWidth = d.m_nWidth;
        info.m_nHeight = d.m_nHeight;
        info.m_nLevels = d.m_nLevels;
        info.m_nUsage = t->GetUsage();
        t->m_pNative = m_pBackend->CreateImage(info);
        // The texture stays stale and dirty, so the next upload tries again.
        if (!t->m_pNative)
            return;
        uint64_t nBytes = 0;
        // A new image needs every level, whatever was marked before. The bytes are charged now
        // because a Managed texture was registered with zero.
        for (LevelMemory& mem : t->m_Levels) {
            MarkAllDirty(mem);
            nBytes += LevelBytes(d.m_Format, mem.m_nWidth, mem.m_nHeight);
        }
        t->m_nVramBytes += nBytes;
        m_nVramUsed += nBytes;
    }
    // Cleared before the loop, since a locked level below sets it again.
    t->m_bStale = false;
    for (uint32_t nFace = 0; nFace < t->FaceCount(); ++nFace) {
        for (uint32_t nLevel = 0; nLevel < d.m_nLevels; ++nLevel) {
            LevelMemory& mem = *t->Mem(nLevel, nFace);
            if (!mem.m_Dirty.m_bDirty)
                continue;
            // A level being written (a loader thread's lock) goes up later.
            if (mem.m_bLocked) {
                // The level keeps its dirty rectangle, and the flag keeps the texture marked as
                // unfinished so that a later upload comes back for it.
                t->m_bStale = true;
                continue;
            }
            // Dirty areas from MarkDirty need not lie on block boundaries, so they are widened to
            // whole blocks. In a 10 by 16 level, (5,2)-(9,6) becomes (4,0)-(10,8): right rounds up
            // to 12 and is then held to the edge.
            Rect r = mem.m_Dirty.m_Rect;
            if (IsBlockFormat(d.m_Format)) {
                r.m_nLeft &= ~3;
                r.m_nTop &= ~3;
                r.m_nRight = std::min<int32_t>((r.m_nRight + 3) & ~3, int32_t(mem.m_nWidth));
                r.m_nBottom = std::min<int32_t>((r.m_nBottom + 3) & ~3, int32_t(mem.m_nHeight));
            }
            // The source pointer is at the area's first pixel or block, while the pitch is still
            // that of the whole level, so the backend steps over the rest of each row.
            m_pBackend->WriteImage(ImageOfLevel(t, nLevel, nFace), r,
                                   mem.m_Bytes.data() + RectOffset(d.m_Format, r, mem.m_nPitch), mem.m_nPitch);
            mem.m_Dirty = DirtyRect();
            Record rec;
            rec.m_Kind = Cmd::Upload;
            rec.m_nTarget = t->Id();
            // Counts the area's pixels alone; row padding is not included.
            rec.m_nBytes = uint32_t(LevelBytes(d.m_Format, r.Width(), r.Height()));
            m_Recorder.Add(std::move(rec));
        }
    }
}

// The same scheme as UploadTexture with a byte range in place of rectangles. It runs on the device
// thread and takes the buffer's mutex.
void Device::UploadBuffer(Buffer* b)
{
    std::lock_guard<std::mutex> lock(b->m_Mutex);
    if (b->GetPool() == Pool::SystemMem)
        return;
    // A Managed buffer gets its backend object here, on first use or after eviction, and is then
    // sent whole. If that fails, the stale flag and dirty range are left for another try.
    if (!b->m_pNative) {
        b->m_pNative = m_pBackend->CreateBuffer(b->Kind() == ResourceKind::IndexBuf, b->Size(), b->IsDynamic());
        if (!b->m_pNative)
            return;
        b->m_nVramBytes += b->Size();
        m_nVramUsed += b->Size();
        b->m_nDirtyBegin = 0;
        b->m_nDirtyEnd = b->Size();
    }
    b->m_bStale = false;
    // An end at or before the begin means the buffer is clean.
    if (b->m_nDirtyEnd <= b->m_nDirtyBegin)
        return;
    // Someone may be writing through the locked pointer. The range is kept and the buffer stays
    // stale, to be sent after Unlock.
    if (b->m_bLocked) {
        b->m_bStale = true;
        return;
    }
    const uint32_t nBytes = b->m_nDirtyEnd - b->m_nDirtyBegin;
    m_pBackend->WriteBuffer(b->m_pNative, b->m_nDirtyBegin, nBytes, b->m_Bytes.data() + b->m_nDirtyBegin);
    // The contents are hashed only when recording is on, as that means reading every byte of the
    // range.
    if (m_Recorder.IsEnabled()) {
        Record rec;
        rec.m_Kind = Cmd::Upload;
        rec.m_nTarget = b->Id();
        rec.m_nBytes = nBytes;
        rec.m_nHash = HashBytes(b->m_Bytes.data() + b->m_nDirtyBegin, nBytes);
        m_Recorder.Add(std::move(rec));
    }
    // Equal ends mark the range as empty, which Buffer::Unlock relies on when it merges.
    b->m_nDirtyBegin = b->m_nDirtyEnd = 0;
}

// Textures ---------------------------------------------------------------------------

Result Device::CreateTexture(uint32_t nWidth, uint32_t nHeight, uint32_t nLevels, uint32_t nUsage, Format format,
                             Pool pool, Ref<Texture>& out)
{
    // Cleared first, so every failure leaves the caller with an empty reference.
    out.Reset();
    Texture::Desc desc;
    desc.m_Type = TextureType::Tex2D;
    desc.m_nWidth = nWidth;
    desc.m_nHeight = nHeight;
    desc.m_nLevels = nLevels;
    desc.m_Format = format;
    const ResourceKind kind = ResourceKind::Texture;
    // A Default texture gets its backend image inside this call and so needs the device thread.
    // Managed and SystemMem ones only need memory and may be made by a loader thread.
    if (Result r = CheckCreate(kind, pool == Pool::Default, "CreateTexture"); Failed(r))
        return r;
    const Caps& caps = GetCaps();
    const uint32_t nAllowed = Usage::RenderTarget | Usage::DepthStencil | Usage::Dynamic | Usage::WriteOnly;
    // A render or depth target must be in the Default pool and cannot be Dynamic, and one texture
    // cannot be both kinds of target. Dynamic by itself also requires the Default pool.
    const bool bTarget = (nUsage & (Usage::RenderTarget | Usage::DepthStencil)) != 0;
    if (nWidth == 0 || nHeight == 0 || nWidth > caps.m_nMaxTextureWidth || nHeight > caps.m_nMaxTextureHeight ||
        (nUsage & ~nAllowed) || ((nUsage & Usage::RenderTarget) && (nUsage & Usage::DepthStencil)) ||
        (bTarget && (pool != Pool::Default || (nUsage & Usage::Dynamic))) ||
        ((nUsage & Usage::Dynamic) && pool != Pool::Default)) {
        Misuse("CreateTexture %ux%u usage 0x%x pool %u: invalid arguments", nWidth, nHeight, nUsage, unsigned(pool));
        return Result::InvalidCall;
    }
    // The format is checked for the most demanding use asked for. Both target flags together were
    // refused above, so the order of the tests does not matter.
    const FormatUse use = (nUsage & Usage::DepthStencil)   ? FormatUse::DepthTexture
                          : (nUsage & Usage::RenderTarget) ? FormatUse::RenderTargetTexture
                                                           : FormatUse::Texture;
    if (!m_pSystem->SupportsFormat(format, use))
        return Result::NotAvailable;
    const uint32_t nFull = FullMipCount(nWidth, nHeight);
    if (nLevels > nFull)
        return Result::InvalidCall;
    // Zero levels ask for the full chain down to the smallest level; any other count is taken as
    // given.
    desc.m_nLevels = nLevels ? nLevels : nFull;
    return CreateTextureObject(kind, desc, nUsage, pool, out);
}

Result Device::CreateCubeTexture(uint32_t nSize, uint32_t nLevels, uint32_t nUsage, Format format, Pool pool,
                                 Ref<Texture>& out)
{
    // Follows CreateTexture, with one edge length for both dimensions and no depth usage.
    out.Reset();
    const ResourceKind kind = ResourceKind::CubeTexture;
    if (Result r = CheckCreate(kind, pool == Pool::Default, "CreateCubeTexture"); Failed(r))
        return r;
    const uint32_t nAllowed = Usage::RenderTarget | Usage::Dynamic | Usage::WriteOnly;
    if (nSize == 0 || nSize > GetCaps().m_nMaxTextureWidth || (nUsage & ~nAllowed) ||
        ((nUsage & Usage::RenderTarget) && pool != Pool::Default) ||
        ((nUsage & Usage::Dynamic) && pool != Pool::Default)) {
        Misuse("CreateCubeTexture %u usage 0x%x pool %u: invalid arguments", nSize, nUsage, unsigned(pool));
        return Result::InvalidCall;
    }
    // For a render target cube just the render target use is asked about, not the cube use.
    const FormatUse use = (nUsage & Usage::RenderTarget) ? FormatUse::RenderTargetTexture : FormatUse::CubeTexture;
    if (!m_pSystem->SupportsFormat(format, use))
        return Result::NotAvailable;
    const uint32_t nFull = FullMipCount(nSize, nSize);
    if (nLevels > nFull)
        return Result::InvalidCall;
    Texture::Desc desc;
    desc.m_Type = TextureType::Cube;
    desc.m_nWidth = desc.m_nHeight = nSize;
    desc.m_nLevels = nLevels ? nLevels : nFull;
    desc.m_Format = format;
    return CreateTextureObject(kind, desc, nUsage, pool, out);
}

// The common end of both creation methods, which have checked the arguments. The order is memory,
// registration, then the backend image, so a failure at any step is undone by dropping the local
// Ref.
Result Device::CreateTextureObject(ResourceKind kind, const Texture::Desc& desc, uint32_t nUsage, Pool pool,
                                   Ref<Texture>& out)
{
    Ref<Texture> t(new Texture(kind, pool, nUsage, desc));
    const uint32_t nFaces = t->FaceCount();
    uint64_t nBytes = 0;
    for (uint32_t i = 0; i < desc.m_nLevels; ++i)
        nBytes += LevelBytes(desc.m_Format, LevelDim(desc.m_nWidth, i), LevelDim(desc.m_nHeight, i)) * nFaces;
    // Default textures without Dynamic usage live in the backend alone and cannot be locked. All
    // others keep a copy of every level in memory.
    const bool bMemory = pool != Pool::Default || (nUsage & Usage::Dynamic);
    // A Managed texture has no image yet, so it starts stale and its first upload makes one.
    t->m_bStale = pool == Pool::Managed;
    if (bMemory) {
        // One entry for each level of each face: a cube with 3 levels has 6 * 3 = 18. Mem maps a
        // level and face to its entry.
        t->m_Levels.resize(size_t(nFaces) * desc.m_nLevels);
        for (uint32_t f = 0; f < nFaces; ++f)
            for (uint32_t i = 0; i < desc.m_nLevels; ++i)
                AllocLevel(*t->Mem(i, f), desc.m_Format, LevelDim(desc.m_nWidth, i), LevelDim(desc.m_nHeight, i),
                           m_pLink->m_bPadPitch);
    }
    // Managed textures are charged in UploadTexture, when their image is made.
    if (Result r = Register(t.Get(), pool == Pool::Default ? nBytes : 0); Failed(r))
        return r;
    if (pool == Pool::Default) {
        ImageInfo info;
        info.m_Kind = desc.m_Type == TextureType::Cube ? ImageInfo::TextureCube : ImageInfo::Texture2D;
        info.m_Format = desc.m_Format;
        info.m_nWidth = desc.m_nWidth;
        info.m_nHeight = desc.m_nHeight;
        info.m_nLevels = desc.m_nLevels;
        info.m_nUsage = nUsage;
        t->m_pNative = m_pBackend->CreateImage(info);
        // Dropping the Ref goes through Retire, which unlinks the texture and gives back the bytes
        // just charged.
        if (!t->m_pNative)
            return Result::OutOfVideoMemory;
    }
    out = std::move(t);
    return Result::Ok;
}

// Fails for a level past the last one, which Level and ReadTextureLevel use as their range check.
// Texture levels report no multisampling.
Result Texture::GetLevelDesc(uint32_t nLevel, SurfaceDesc& out) const
{
    if (nLevel >= m_Desc.m_nLevels)
        return Result::InvalidCall;
    out.m_Format = m_Desc.m_Format;
    out.m_nWidth = LevelDim(m_Desc.m_nWidth, nLevel);
    out.m_nHeight = LevelDim(m_Desc.m_nHeight, nLevel);
    out.m_Pool = GetPool();
    out.m_nUsage = GetUsage();
    out.m_nMultisample = 0;
    out.m_nMultisampleQuality = 0;
    return Result::Ok;
}

// Makes a new surface object on each call, with its own id but no memory or image. A bad level or
// face gives an empty reference.
Ref<Surface> Texture::Level(uint32_t nLevel, uint32_t nFace)
{
    SurfaceDesc desc;
    if (nFace >= FaceCount() || Failed(GetLevelDesc(nLevel, desc)))
        return Ref<Surface>();
    Ref<Surface> s(new Surface(ResourceKind::TextureLevel, GetPool(), GetUsage(), desc));
    // The surface holds a reference to the texture, so the texture lives at least as long as the
    // surfaces handed out for it.
    s->m_pParent = this;
    s->m_nLevel = nLevel;
    s->m_nFace = nFace;
    if (m_pLink) {
        // Linked by hand and not through Register, as a level costs no video memory of its own.
        // With the device gone the surface is left without a link and works on the texture's
        // memory alone.
        std::lock_guard<std::mutex> lock(m_pLink->m_Mutex);
        if (m_pLink->m_pDevice) {
            m_pLink->Link(s.Get());
            s->m_pLink = m_pLink;
        }
    }
    return s;
}

// Hands out a pointer into the memory copy; the backend is not touched until Unlock. On failure
// the result is empty.
Result Texture::Lock(uint32_t nLevel, LockedRect& out, const Rect* pRect, uint32_t nFlags, uint32_t nFace)
{
    out = LockedRect();
    if (nLevel >= m_Desc.m_nLevels || nFace >= FaceCount())
        return Result::InvalidCall;
    auto misuse = [this](const std::string& text) {
        if (m_pLink)
            m_pLink->Misuse(text);
        return Result::InvalidCall;
    };
    if (!HasMemory())
        return misuse(FormatText("Lock of a Default-pool texture without Dynamic usage (0x%x)", GetUsage()));
    // Unlock sends a Default texture to the backend at once, which only the device thread can do,
    // so the lock is already refused elsewhere.
    if (GetPool() == Pool::Default && m_pLink && !m_pLink->OnDeviceThread())
        return misuse("Lock of a Dynamic texture off the device thread");
    // This refuses the lock, whereas Buffer::Lock reports the same mistake, drops the flag and
    // goes on.
    if ((nFlags & Lock::Discard) && !(GetUsage() & Usage::Dynamic))
        return misuse("Discard lock of a texture without Dynamic usage");
    if (m_pLink)
        if (Result r = m_pLink->LockFault(Kind()); Failed(r))
            return r;
    // The mutex covers the bookkeeping only and is released on return. While the caller writes,
    // m_bLocked is what keeps uploads and a second lock away.
    std::lock_guard<std::mutex> lock(m_Mutex);
    LevelMemory& mem = *Mem(nLevel, nFace);
    if (mem.m_bLocked)
        return misuse(FormatText("texture level %u locked twice", nLevel));
    const Rect r = pRect ? *pRect : FullRect(mem.m_nWidth, mem.m_nHeight);
    if (!ValidRect(r, mem.m_nWidth, mem.m_nHeight, m_Desc.m_Format))
        return misuse(FormatText("texture lock rectangle (%d,%d)-(%d,%d) outside level %u or off the block grid",
                                 r.m_nLeft, r.m_nTop, r.m_nRight, r.m_nBottom, nLevel));
    // With the garbage switch on, a Discard lock really loses the old contents, so a caller that
    // still counts on them sees 0xCD bytes. The whole level is filled, not just the locked
    // rectangle.
    if ((nFlags & Lock::Discard) && m_pLink && m_pLink->m_bGarbage)
        std::fill(mem.m_Bytes.begin(), mem.m_Bytes.end(), uint8_t(0xCD));
    mem.m_bLocked = true;
    // Flags and rectangle are kept because Unlock works out from them what has changed.
    mem.m_nLockFlags = nFlags;
    mem.m_LockRect = r;
    out.m_nPitch = int32_t(mem.m_nPitch);
    // Points at the rectangle's first pixel or block, not at the start of the level.
    out.m_pBits = mem.m_Bytes.data() + RectOffset(m_Desc.m_Format, r, mem.m_nPitch);
    return Result::Ok;
}

// Ends a lock and passes the change on. The pool decides how far it goes: SystemMem stops at the
// dirty mark, Managed also becomes stale, and Dynamic Default textures reach the backend.
Result Texture::Unlock(uint32_t nLevel, uint32_t nFace)
{
    if (nLevel >= m_Desc.m_nLevels || nFace >= FaceCount() || !HasMemory())
        return Result::InvalidCall;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        LevelMemory& mem = *Mem(nLevel, nFace);
        if (!mem.m_bLocked) {
            if (m_pLink)
                m_pLink->Misuse(FormatText("Unlock of texture level %u that is not locked", nLevel));
            return Result::InvalidCall;
        }
        mem.m_bLocked = false;
        // Nothing is marked for these two flags. A writer using NoDirtyUpdate has to call
        // MarkDirty, or the change stays in memory.
        if (mem.m_nLockFlags & (Lock::ReadOnly | Lock::NoDirtyUpdate))
            return Result::Ok;
        // Discard may have replaced the whole level, as the garbage fill does, so all of it is
        // marked even when a smaller rectangle was locked.
        mem.m_Dirty.Add((mem.m_nLockFlags & Lock::Discard) ? FullRect(mem.m_nWidth, mem.m_nHeight) : mem.m_LockRect);
        // A SystemMem texture has no image; its dirty area waits for UpdateTexture.
        if (GetPool() == Pool::SystemMem)
            return Result::Ok;
        m_bStale = true;
    }
    // Called after the mutex is released, because UploadTexture takes it again.
    ReachBackend();
    return Result::Ok;
}

// Default-pool memory copies go to the backend at once on the device
// thread; Managed ones when next bound (or at the next frame when changed
// off the device thread).
void Texture::ReachBackend()
{
    if (!m_pLink)
        return;
    // Null stands for another thread as well as a device that is gone; in the second case
    // QueueUpload does nothing.
    if (Device* pDevice = m_pLink->OnDeviceThread()) {
        if (GetPool() == Pool::Default)
            pDevice->UploadTexture(this);
    } else {
        m_pLink->QueueUpload(this);
    }
}

// Marks memory as changed without a lock, on every level of the face. The rectangle is in level 0
// pixels; none means everything.
Result Texture::MarkDirty(const Rect* pRect, uint32_t nFace)
{
    if (nFace >= FaceCount() || !HasMemory())
        return Result::InvalidCall;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        for (uint32_t i = 0; i < m_Desc.m_nLevels; ++i) {
            LevelMemory& mem = *Mem(i, nFace);
            if (!pRect) {
                MarkAllDirty(mem);
                continue;
            }
            // The level-0 rectangle scaled down, rounded outwards.
            const int32_t nScale = 1 << i;
            // Left and top round down, right and bottom round up. On level 1, (3,0)-(9,4) becomes
            // (1,0)-(5,2), so no pixel that was touched in part is missed.
            Rect r{pRect->m_nLeft / nScale, pRect->m_nTop / nScale, (pRect->m_nRight + nScale - 1) / nScale,
                   (pRect->m_nBottom + nScale - 1) / nScale};
            // The given rectangle is not checked against the texture, so it is cut to the level
            // here. If nothing is left it is not added, as it would only stretch the dirty box.
            r = Intersect(r, FullRect(mem.m_nWidth, mem.m_nHeight));
            if (!r.IsEmpty())
                mem.m_Dirty.Add(r);
        }
        if (GetPool() == Pool::SystemMem)
            return Result::Ok;
        m_bStale = true;
    }
    ReachBackend();
    return Result::Ok;
}

// Surfaces -----------------------------------------------------------------------------

Result Device::CreateRenderSurface(uint32_t nWidth, uint32_t nHeight, Format format, uint32_t nMultisample,
                                   uint32_t nQuality, bool bLockable, Ref<Surface>& out)
{
    // Render surfaces live in the Default pool and get their image at once, so the device thread
    // is always required.
    out.Reset();
    if (Result r = CheckCreate(ResourceKind::RenderSurface, true, "CreateRenderSurface"); Failed(r))
        return r;
    // A lockable surface is copied to and from memory one value per pixel, so it cannot be
    // multisampled.
    if (nWidth == 0 || nHeight == 0 || nWidth > 16384 || nHeight > 16384 || (bLockable && nMultisample)) {
        Misuse("CreateRenderSurface %ux%u: invalid arguments", nWidth, nHeight);
        return Result::InvalidCall;
    }
    // Quality counts from zero, so it must be below the number of levels. With 1 level just
    // quality 0 passes; with 0 levels the sample count is refused altogether.
    if (!m_pSystem->SupportsFormat(format, FormatUse::RenderSurface) ||
        m_pSystem->MultisampleLevels(format, nMultisample) <= nQuality)
        return Result::NotAvailable;
    return CreateSurfaceObject(ResourceKind::RenderSurface, ImageInfo::RenderSurface, nWidth, nHeight, format,
                               nMultisample, nQuality, bLockable, false, out);
}

Result Device::CreateDepthSurface(uint32_t nWidth, uint32_t nHeight, Format format, uint32_t nMultisample,
                                  uint32_t nQuality, bool bDiscard, Ref<Surface>& out)
{
    // Works like CreateRenderSurface, but a depth surface is never lockable and carries the
    // discard choice instead.
    out.Reset();
    if (Result r = CheckCreate(ResourceKind::DepthSurface, true, "CreateDepthSurface"); Failed(r))
        return r;
    if (nWidth == 0 || nHeight == 0 || nWidth > 16384 || nHeight > 16384) {
        Misuse("CreateDepthSurface %ux%u: invalid arguments", nWidth, nHeight);
        return Result::InvalidCall;
    }
    if (!m_pSystem->SupportsFormat(format, FormatUse::DepthSurface) ||
        m_pSystem->MultisampleLevels(format, nMultisample) <= nQuality)
        return Result::NotAvailable;
    return CreateSurfaceObject(ResourceKind::DepthSurface, ImageInfo::DepthSurface, nWidth, nHeight, format,
                               nMultisample, nQuality, false, bDiscard, out);
}

// Expects checked arguments and the device thread. MakeBackBuffer comes straight here, without the
// fault plan or the format checks.
Result Device::CreateSurfaceObject(ResourceKind kind, int nImageKind, uint32_t nWidth, uint32_t nHeight, Format format,
                                   uint32_t nMultisample, uint32_t nQuality, bool bLockable, bool bDiscard,
                                   Ref<Surface>& out)
{
    SurfaceDesc desc;
    desc.m_Format = format;
    desc.m_nWidth = nWidth;
    desc.m_nHeight = nHeight;
    desc.m_Pool = Pool::Default;
    desc.m_nUsage = kind == ResourceKind::DepthSurface ? Usage::DepthStencil : Usage::RenderTarget;
    desc.m_nMultisample = nMultisample;
    desc.m_nMultisampleQuality = nQuality;
    Ref<Surface> s(new Surface(kind, Pool::Default, desc.m_nUsage, desc));
    s->m_bLockable = bLockable;
    s->m_bDiscard = bDiscard;
    // A sample count of 0 means no multisampling and is charged as one; 4 samples cost four times
    // the plain size.
    const uint64_t nBytes = LevelBytes(format, nWidth, nHeight) * std::max<uint32_t>(1, nMultisample);
    if (Result r = Register(s.Get(), nBytes); Failed(r))
        return r;
    ImageInfo info;
    info.m_Kind = static_cast<ImageInfo::Kind>(nImageKind);
    info.m_Format = format;
    info.m_nWidth = nWidth;
    info.m_nHeight = nHeight;
    info.m_nSamples = nMultisample;
    info.m_nUsage = desc.m_nUsage;
    s->m_pNative = m_pBackend->CreateImage(info);
    // Releasing the local Ref also returns the bytes charged by Register.
    if (!s->m_pNative)
        return Result::OutOfVideoMemory;
    // Only a lockable surface pays for a memory copy, which its locks use as a staging area.
    if (bLockable)
        AllocLevel(s->m_Mem, format, nWidth, nHeight, m_pLink->m_bPadPitch);
    out = std::move(s);
    return Result::Ok;
}

// Memory only, with no backend object, so any thread may call it. Registered with zero bytes, it
// is not subject to the budget.
Result Device::CreateCpuSurface(uint32_t nWidth, uint32_t nHeight, Format format, Ref<Surface>& out)
{
    out.Reset();
    if (Result r = CheckCreate(ResourceKind::CpuSurface, false, "CreateCpuSurface"); Failed(r))
        return r;
    if (nWidth == 0 || nHeight == 0 || nWidth > 16384 || nHeight > 16384)
        return Result::InvalidCall;
    if (!FormatAllowsUse(format, FormatUse::Texture))
        return Result::NotAvailable;
    SurfaceDesc desc;
    desc.m_Format = format;
    desc.m_nWidth = nWidth;
    desc.m_nHeight = nHeight;
    desc.m_Pool = Pool::SystemMem;
    Ref<Surface> s(new Surface(ResourceKind::CpuSurface, Pool::SystemMem, 0, desc));
    s->m_bLockable = true;
    AllocLevel(s->m_Mem, format, nWidth, nHeight, m_pLink->m_bPadPitch);
    if (Result r = Register(s.Get(), 0); Failed(r))
        return r;
    out = std::move(s);
    return Result::Ok;
}

Result Surface::Lock(LockedRect& out, const Rect* pRect, uint32_t nFlags)
{
    out = LockedRect();
    // A level surface hands the lock to its texture, so locking through the surface and through
    // the texture share one state and exclude each other.
    if (m_pParent)
        return m_pParent->Lock(m_nLevel, out, pRect, nFlags, m_nFace);
    auto misuse = [this](const std::string& text) {
        if (m_pLink)
            m_pLink->Misuse(text);
        return Result::InvalidCall;
    };
    if (!m_bLockable)
        return misuse("Lock of a surface that was not made lockable");
    Device* pDevice = m_pLink ? m_pLink->OnDeviceThread() : nullptr;
    // Needed because locking a Default surface reads from the backend and unlocking writes to it.
    // Past this test pDevice is not null for the Default pool.
    if (GetPool() == Pool::Default && !pDevice)
        return misuse("Lock of a Default-pool surface off the device thread");
    if (m_pLink)
        if (Result r = m_pLink->LockFault(Kind()); Failed(r))
            return r;
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_Mem.m_bLocked)
        return misuse("surface locked twice");
    const Rect r = pRect ? *pRect : FullRect(m_Desc.m_nWidth, m_Desc.m_nHeight);
    if (!ValidRect(r, m_Desc.m_nWidth, m_Desc.m_nHeight, m_Desc.m_Format))
        return misuse(FormatText("surface lock rectangle (%d,%d)-(%d,%d) outside the surface", r.m_nLeft, r.m_nTop,
                                 r.m_nRight, r.m_nBottom));
    // The backend may have drawn to the surface since the last lock, so the memory copy is
    // refreshed first, for the locked area alone. Discard says the old pixels are not wanted and
    // saves the read.
    if (GetPool() == Pool::Default && !(nFlags & Lock::Discard))
        pDevice->ReadSurface(this, m_Mem, r);
    m_Mem.m_bLocked = true;
    m_Mem.m_nLockFlags = nFlags;
    m_Mem.m_LockRect = r;
    out.m_nPitch = int32_t(m_Mem.m_nPitch);
    out.m_pBits = m_Mem.m_Bytes.data() + RectOffset(m_Desc.m_Format, r, m_Mem.m_nPitch);
    return Result::Ok;
}

Result Surface::Unlock()
{
    if (m_pParent)
        return m_pParent->Unlock(m_nLevel, m_nFace);
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!m_Mem.m_bLocked) {
        if (m_pLink)
            m_pLink->Misuse("Unlock of a surface that is not locked");
        return Result::InvalidCall;
    }
    m_Mem.m_bLocked = false;
    // Default surfaces are written back straight away and keep no dirty area. ReadOnly is the one
    // flag that stops this; NoDirtyUpdate does not.
    if (GetPool() == Pool::Default && !(m_Mem.m_nLockFlags & Lock::ReadOnly)) {
        if (Device* pDevice = m_pLink ? m_pLink->OnDeviceThread() : nullptr)
            pDevice->WriteSurface(this, m_Mem, m_Mem.m_LockRect);
    } else if (!(m_Mem.m_nLockFlags & (Lock::ReadOnly | Lock::NoDirtyUpdate))) {
        m_Mem.m_Dirty.Add(m_Mem.m_LockRect);
    }
    return Result::Ok;
}

// The memory may belong to another surface than the image, as in ReadTarget, provided format and
// size agree. The caller is on the device thread and holds the mutex guarding the memory.
void Device::ReadSurface(Surface* p, LevelMemory& mem, const Rect& r)
{
    m_pBackend->ReadImage(ImageOf(p), r, mem.m_Bytes.data() + RectOffset(p->GetFormat(), r, mem.m_nPitch),
                          mem.m_nPitch);
}

// The opposite of ReadSurface, with the same demands on thread and mutex.
void Device::WriteSurface(Surface* p, const LevelMemory& mem, const Rect& r)
{
    m_pBackend->WriteImage(ImageOf(p), r, mem.m_Bytes.data() + RectOffset(p->GetFormat(), r, mem.m_nPitch),
                           mem.m_nPitch);
}

Result Device::MakeBackBuffer()
{
    Ref<Surface> s;
    // Built from the device's current parameters and not lockable. The old back buffer is replaced
    // only on success, so a failure leaves it in place.
    if (Result r = CreateSurfaceObject(ResourceKind::RenderSurface, ImageInfo::RenderSurface, m_Params.m_nWidth,
                                       m_Params.m_nHeight, m_Params.m_Format, m_Params.m_nMultisample,
                                       m_Params.m_nMultisampleQuality, false, false, s);
        Failed(r))
        return r;
    s->m_bBackBuffer = true;
    m_pBackBuffer = s;
    return Result::Ok;
}

Result Device::GetBackBuffer(Ref<Surface>& out)
{
    out = m_pBackBuffer;
    // InvalidCall here means that no back buffer exists.
    return out ? Result::Ok : Result::InvalidCall;
}

// Buffers ----------------------------------------------------------------------------------

Result Device::CreateBufferObject(ResourceKind kind, uint32_t nSize, uint32_t nUsage, uint32_t nFvf, Pool pool,
                                  Ref<Buffer>& out)
{
    // Shared by the vertex and index versions. As with textures, the device thread is needed just
    // for the Default pool.
    out.Reset();
    const char* szOp = kind == ResourceKind::IndexBuf ? "CreateIndexBuf" : "CreateVertexBuf";
    if (Result r = CheckCreate(kind, pool == Pool::Default, szOp); Failed(r))
        return r;
    // Dynamic cannot be combined with the Managed pool. Unlike for textures, it is accepted for
    // SystemMem.
    if (nSize == 0 || (nUsage & ~(Usage::WriteOnly | Usage::Dynamic)) ||
        ((nUsage & Usage::Dynamic) && pool == Pool::Managed)) {
        Misuse("%s of %u bytes usage 0x%x pool %u: invalid arguments", szOp, nSize, nUsage, unsigned(pool));
        return Result::InvalidCall;
    }
    BufferDesc desc;
    desc.m_nSize = nSize;
    desc.m_nUsage = nUsage;
    desc.m_Pool = pool;
    desc.m_nFvf = nFvf;
    Ref<Buffer> b;
    if (kind == ResourceKind::IndexBuf)
        b = new IndexBuf(desc);
    else
        b = new VertexBuf(desc);
    // Every buffer keeps a full memory copy whatever its pool, so Buffer::Lock has no need to ask
    // whether there is memory.
    b->m_Bytes.assign(nSize, 0);
    b->m_bStale = pool == Pool::Managed;
    // Managed buffers are charged later, by UploadBuffer.
    if (Result r = Register(b.Get(), pool == Pool::Default ? nSize : 0); Failed(r))
        return r;
    if (pool == Pool::Default) {
        b->m_pNative = m_pBackend->CreateBuffer(kind == ResourceKind::IndexBuf, nSize, b->IsDynamic());
        if (!b->m_pNative)
            return Result::OutOfVideoMemory;
    }
    out = std::move(b);
    return Result::Ok;
}

Result Device::CreateVertexBuf(uint32_t nSize, uint32_t nUsage, uint32_t nFvf, Pool pool, Ref<VertexBuf>& out)
{
    Ref<Buffer> b;
    const Result r = CreateBufferObject(ResourceKind::VertexBuf, nSize, nUsage, nFvf, pool, b);
    // The kind passed in decides which class was made, so the downcast matches. After a failure
    // the reference is empty and so is the result.
    out = static_cast<VertexBuf*>(b.Get());
    return r;
}

Result Device::CreateIndexBuf(uint32_t nSize, uint32_t nUsage, Pool pool, Ref<IndexBuf>& out)
{
    Ref<Buffer> b;
    const Result r = CreateBufferObject(ResourceKind::IndexBuf, nSize, nUsage, 0, pool, b);
    out = static_cast<IndexBuf*>(b.Get());
    return r;
}

// A size of 0 means from the offset to the end. The pointer leads into the memory copy, and the
// caller's pointer is set to null first so that a failure leaves nothing to write through.
Result Buffer::Lock(uint32_t nOffset, uint32_t nBytes, void** ppData, uint32_t nFlags)
{
    if (ppData)
        *ppData = nullptr;
    auto misuse = [this](const std::string& text) {
        if (m_pLink)
            m_pLink->Misuse(text);
        return Result::InvalidCall;
    };
    if (!ppData)
        return Result::InvalidCall;
    const uint32_t nSize = Size();
    // Written as a subtraction because the sum could wrap: offset 100 with 0xFFFFFFF0 bytes would
    // add up to 84 and seem to fit. The first test keeps nSize - nOffset from going below zero.
    if (nOffset > nSize || (nBytes && nBytes > nSize - nOffset))
        return misuse(FormatText("buffer lock of %u bytes at %u past the end of %u", nBytes, nOffset, nSize));
    if (GetPool() == Pool::Default && m_pLink && !m_pLink->OnDeviceThread())
        return misuse("Lock of a Default-pool buffer off the device thread");
    if ((nFlags & (Lock::Discard | Lock::NoOverwrite)) && !IsDynamic()) {
        if (m_pLink)
            m_pLink->Misuse("Discard or NoOverwrite lock of a buffer without Dynamic usage");
        // The flags are only hints about old contents, so the lock is still good without them and
        // the caller goes on with a plain one.
        nFlags &= ~(Lock::Discard | Lock::NoOverwrite);
    }
    if (m_pLink)
        if (Result r = m_pLink->LockFault(Kind()); Failed(r))
            return r;
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_bLocked)
        return misuse("buffer locked twice");
    // The fill covers the whole buffer, as Discard gives up all of it; Unlock then has to send all
    // of it too.
    if ((nFlags & Lock::Discard) && m_pLink && m_pLink->m_bGarbage)
        std::fill(m_Bytes.begin(), m_Bytes.end(), uint8_t(0xCD));
    m_bLocked = true;
    m_nLockFlags = nFlags;
    m_nLockBegin = nOffset;
    m_nLockEnd = nBytes ? nOffset + nBytes : nSize;
    *ppData = m_Bytes.data() + nOffset;
    return Result::Ok;
}

Result Buffer::Unlock()
{
    {
        // The mutex is held for this block only, since UploadBuffer below takes it again.
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (!m_bLocked) {
            if (m_pLink)
                m_pLink->Misuse("Unlock of a buffer that is not locked");
            return Result::InvalidCall;
        }
        m_bLocked = false;
        if (m_nLockFlags & Lock::ReadOnly)
            return Result::Ok;
        uint32_t nBegin = m_nLockBegin, nEnd = m_nLockEnd;
        // The fill changed bytes outside the locked range too. Sending the whole buffer keeps the
        // backend equal to the memory copy.
        if ((m_nLockFlags & Lock::Discard) && m_pLink && m_pLink->m_bGarbage) {
            nBegin = 0;
            nEnd = Size();
        }
        // Merged only if something was already dirty. A clean 0 to 0 range would otherwise pull
        // the begin down to 0: locking 64 to 96 on a clean buffer stays 64 to 96, while an older
        // 16 to 32 makes it 16 to 96.
        if (m_nDirtyEnd > m_nDirtyBegin) {
            nBegin = std::min(nBegin, m_nDirtyBegin);
            nEnd = std::max(nEnd, m_nDirtyEnd);
        }
        m_nDirtyBegin = nBegin;
        m_nDirtyEnd = nEnd;
        if (GetPool() == Pool::SystemMem)
            return Result::Ok;
        m_bStale = true;
    }
    if (!m_pLink)
        return Result::Ok;
    // As for textures: Default at once, Managed when next bound.
    if (Device* pDevice = m_pLink->OnDeviceThread()) {
        if (GetPool() == Pool::Default)
            pDevice->UploadBuffer(this);
    } else {
        m_pLink->QueueUpload(this);
    }
    return Result::Ok;
}

// Layouts and programs -------------------------------------------------------------------------

uint32_t Layout::StreamStride(uint32_t nStream) const
{
    // The end of the furthest element, so order and gaps do not matter. A three-float position at
    // 0 and a colour at 12 give 16. A stream without elements gives 0.
    uint32_t n = 0;
    for (const VertexElement& e : m_Elements)
        if (e.m_nStream == nStream)
            n = std::max(n, uint32_t(e.m_nOffset) + DeclTypeSize(e.m_nType));
    return n;
}

// Null when the layout has no such element. CreateLayout also uses this on the half-built layout
// to catch duplicates.
const VertexElement* Layout::Find(uint8_t nUsage, uint8_t nIndex) const
{
    for (const VertexElement& e : m_Elements)
        if (e.m_nUsage == nUsage && e.m_nUsageIndex == nIndex)
            return &e;
    return nullptr;
}

Result Device::CreateLayout(const VertexElement* pElements, Ref<Layout>& out)
{
    // No backend object is made here; EnsureLayout does that later. This is what lets a layout be
    // created on any thread.
    out.Reset();
    if (Result r = CheckCreate(ResourceKind::Layout, false, "CreateLayout"); Failed(r))
        return r;
    if (!pElements)
        return Result::InvalidCall;
    Ref<Layout> l(new Layout());
    for (uint32_t i = 0;; ++i) {
        const VertexElement& e = pElements[i];
        // The array carries no length, so it must end with an entry whose stream is 0xFF.
        if (e.m_nStream == 0xFF)
            break;
        // The first test stops a list that runs past the limit without its end entry. A usage with
        // the same index may appear once only, since Find could not tell two apart.
        if (i == kMaxDeclElements || e.m_nStream >= kMaxStreams || DeclTypeSize(e.m_nType) == 0 ||
            l->Find(e.m_nUsage, e.m_nUsageIndex)) {
            Misuse("CreateLayout: element %u (stream %u, type %u, usage %u/%u) is invalid", i, e.m_nStream, e.m_nType,
                   e.m_nUsage, e.m_nUsageIndex);
            return Result::InvalidCall;
        }
        l->m_Elements.push_back(e);
        // One bit for each stream in use: streams 0 and 2 give 5. The stream was checked against
        // kMaxStreams above.
        l->m_nStreamMask |= 1u << e.m_nStream;
    }
    if (Result r = Register(l.Get(), 0); Failed(r))
        return r;
    out = std::move(l);
    return Result::Ok;
}

// Turns a packed vertex format into an element list and keeps the result, so asking again for the
// same format returns the same layout.
Result Device::LayoutFromFvf(uint32_t nFvf, Ref<Layout>& out)
{
    out.Reset();
    {
        std::lock_guard<std::mutex> lock(m_PendingMutex);
        for (const Ref<Layout>& l : m_FvfLayouts)
            if (l->m_nFvf == nFvf) {
                out = l;
                return Result::Ok;
            }
    }
    // The upper 16 bits are all accepted, as they hold the two-bit sizes of up to 8 texture
    // coordinate sets.
    const uint32_t nKnown = Fvf::XYZ | Fvf::XYZRHW | Fvf::Normal | Fvf::PSize | Fvf::Diffuse | Fvf::Specular |
                            Fvf::TexCountMask | 0xFFFF0000u;
    // The position field is compared as a whole, so exactly one of the two supported kinds passes;
    // none, both or another value fails.
    const uint32_t nPosition = nFvf & 0x00E;
    const uint32_t nTex = (nFvf & Fvf::TexCountMask) >> Fvf::TexCountShift;
    if ((nFvf & ~nKnown) || (nPosition != Fvf::XYZ && nPosition != Fvf::XYZRHW) || nTex > 8) {
        Misuse("LayoutFromFvf: format 0x%x is not supported", nFvf);
        return Result::InvalidCall;
    }
    std::vector<VertexElement> elements;
    uint16_t nOffset = 0;
    // Each element starts where the one before it ended. The order of the calls below is therefore
    // the order of the fields in the caller's vertices and must not change: XYZ, normal, diffuse
    // and one two-float set lie at 0, 12, 24 and 28.
    auto add = [&](uint8_t nType, uint8_t nUsage, uint8_t nIndex) {
        elements.push_back({0, nOffset, nType, 0, nUsage, nIndex});
        nOffset = uint16_t(nOffset + DeclTypeSize(nType));
    };
    if (nPosition == Fvf::XYZ)
        add(kDeclFloat3, kUsagePosition, 0);
    else
        add(kDeclFloat4, kUsagePositionT, 0);
    if (nFvf & Fvf::Normal)
        add(kDeclFloat3, kUsageNormal, 0);
    if (nFvf & Fvf::PSize)
        add(kDeclFloat1, kUsagePSize, 0);
    if (nFvf & Fvf::Diffuse)
        add(kDeclColor, kUsageColor, 0);
    if (nFvf & Fvf::Specular)
        add(kDeclColor, kUsageColor, 1);
    for (uint32_t i = 0; i < nTex; ++i) {
        // Two bits per set: 0 two floats, 1 three, 2 four, 3 one.
        static const uint8_t s_Types[4] = {kDeclFloat2, kDeclFloat3, kDeclFloat4, kDeclFloat1};
        // Set i uses bits 16 + 2i and 17 + 2i. With 0x000C0000, set 0 reads 0 and gets two floats,
        // and set 1 reads 3 and gets one.
        add(s_Types[(nFvf >> (16 + 2 * i)) & 3], kUsageTexCoord, uint8_t(i));
    }
    // CreateLayout reads up to this entry and would run past the vector without it.
    elements.push_back(kDeclEnd);
    Ref<Layout> l;
    if (Result r = CreateLayout(elements.data(), l); Failed(r))
        return r;
    // Set before the layout enters the list, as the search compares this value.
    l->m_nFvf = nFvf;
    // The mutex is not held while the layout is built. Two threads asking for a new format at once
    // may each add one; later calls find the first.
    std::lock_guard<std::mutex> lock(m_PendingMutex);
    m_FvfLayouts.push_back(l);
    out = std::move(l);
    return Result::Ok;
}

// Must run on the device thread before the layout is used for drawing. Repeated calls cost one
// test.
void Device::EnsureLayout(Layout* p)
{
    if (!p->m_pNative)
        p->m_pNative = m_pBackend->CreateLayout(*p);
}

// Sizes are tightly packed, as SetUniform expects its data: a Mat3 is nine floats in a row, 36
// bytes, with no padding after each column.
uint32_t UniformTypeSize(UniformType type)
{
    switch (type) {
    case UniformType::Float:
    case UniformType::Int: return 4;
    case UniformType::Vec2:
    case UniformType::IVec2: return 8;
    case UniformType::Vec3:
    case UniformType::IVec3: return 12;
    case UniformType::Vec4:
    case UniformType::IVec4: return 16;
    case UniformType::Mat3: return 36;
    case UniformType::Mat4: return 64;
    }
    return 4;
}

// The result is an index into the declarations. The -1 for an unknown name can go straight to
// SetUniform, which ignores it.
int32_t Program::FindUniform(const char* szName) const
{
    for (size_t i = 0; i < m_Decls.size(); ++i)
        if (m_Decls[i].m_Name == szName)
            return int32_t(i);
    return -1;
}

// Changes only the program's own store and marks the slot; the backend is not called here.
void Program::SetUniform(int32_t nSlot, const void* pData, uint32_t nCount)
{
    if (nSlot < 0 || size_t(nSlot) >= m_Decls.size() || !pData)
        return;
    const UniformDecl& d = m_Decls[size_t(nSlot)];
    // Elements beyond the declared count are ignored: 6 values for a Vec4 array of 4 copy 64
    // bytes. A shorter array leaves the rest of the slot as it was.
    const size_t nBytes = size_t(UniformTypeSize(d.m_Type)) * std::min(nCount, d.m_nCount);
    uint8_t* pStore = m_Store.data() + m_Offsets[size_t(nSlot)];
    // A slot is marked only if its bytes differ, so setting the same value again does not count as
    // a change.
    if (std::memcmp(pStore, pData, nBytes) != 0) {
        std::memcpy(pStore, pData, nBytes);
        m_Dirty[size_t(nSlot)] = 1;
    }
}

Result Device::CreateProgram(const ProgramSource& source, Ref<Program>& out, std::string* pLog)
{
    out.Reset();
    if (Result r = CheckCreate(ResourceKind::Program, true, "CreateProgram"); Failed(r))
        return r;
    Ref<Program> p(new Program());
    p->m_Name = source.m_Name;
    p->m_Decls = source.m_Uniforms;
    uint32_t nOffset = 0;
    // Lays the uniforms end to end in one store. A Float, a Vec3 array of 2 and a Mat4 start at 0,
    // 4 and 28, and the store takes 92 bytes.
    for (const UniformDecl& d : source.m_Uniforms) {
        p->m_Offsets.push_back(nOffset);
        nOffset += UniformTypeSize(d.m_Type) * std::max<uint32_t>(1, d.m_nCount);
    }
    p->m_Store.assign(nOffset, 0);
    // Every slot starts out as changed, so the zeros in the store count as values still to be
    // sent.
    p->m_Dirty.assign(source.m_Uniforms.size(), 1);
    std::string log;
    p->m_pNative = m_pBackend->CreateProgram(source, log);
    // Handed over before the result is tested, because the log matters most when the program
    // failed to build.
    if (pLog)
        *pLog = log;
    if (!p->m_pNative)
        return Result::NotAvailable;
    p->m_bFromBinary = m_pBackend->ProgramFromBinary(p->m_pNative);
    if (Result r = Register(p.Get(), 0); Failed(r))
        return r;
    out = std::move(p);
    return Result::Ok;
}

std::string Device::ProgramBinaryIdentity() const { return m_pBackend->ProgramBinaryIdentity(); }

Result Device::GetProgramBinary(Program* pProgram, ProgramBinary& out)
{
    // Emptied first, so a caller does not go on with an older binary when none is available.
    out = ProgramBinary();
    if (!pProgram || !pProgram->m_pNative || !m_pBackend->GetProgramBinary(pProgram->m_pNative, out))
        return Result::NotAvailable;
    return Result::Ok;
}

// Fixes which attribute location each usage gets, so layouts and vertex programs agree without
// asking each other. The result is -1 for a usage or index that has none.
int AttributeLocation(uint8_t nUsage, uint8_t nIndex)
{
    switch (nUsage) {
    // Locations 0 to 14 are taken by the cases below, with texture coordinates on 7 to 14, so a
    // second position gets 15. The transformed position shares 0 with the plain one.
    case kUsagePosition: return nIndex == 0 ? 0 : (nIndex == 1 ? 15 : -1);
    case kUsagePositionT: return nIndex == 0 ? 0 : -1;
    case kUsageBlendWeight: return nIndex == 0 ? 1 : -1;
    case kUsageBlendIndices: return nIndex == 0 ? 2 : -1;
    case kUsageNormal: return nIndex == 0 ? 3 : -1;
    case kUsagePSize: return nIndex == 0 ? 4 : -1;
    case kUsageColor: return nIndex < 2 ? 5 + nIndex : -1;
    case kUsageTexCoord: return nIndex < 8 ? 7 + nIndex : -1;
    default: return -1;
    }
}

// Under std140 these members lie at 0, 16, 32, 128, 144, 160 and 224, 240 bytes in all. The data
// filled in on the C++ side has to keep this order and these sizes.
const char* const kDrawBlockGlsl =
    "layout(std140, binding = 0) uniform ZfxDraw {\n"
    "    ivec4 zfxAlphaTest;    // x on, y compare function, z reference 0-255\n"
    "    ivec4 zfxClipEnable;   // x: bit i enables plane i\n"
    "    vec4 zfxClipPlane[6];  // clip space\n"
    "    vec4 zfxPixelOffset;   // xy: added times w to the position\n"
    "    vec4 zfxViewport;      // x, y, width, height in pixels\n"
    "    mat4 zfxWorldViewProj; // fixed function\n"
    "    vec4 zfxTextureFactor; // fixed function\n"
    "};\n";

// To be called once gl_Position is set, in a shader that also contains the draw block. Distances
// are taken before the pixel offset, so the shift does not move the clip planes. A plane that is
// off gets 1.0, which cuts nothing; enable bits of 5 turn on planes 0 and 2. The offset is
// multiplied by w so that it is constant after the division.
const char* const kVertexEpilogueGlsl =
    "out float gl_ClipDistance[6];\n"
    "void zfxFinishVertex(bool bClip) {\n"
    "    for (int i = 0; i < 6; ++i)\n"
    "        gl_ClipDistance[i] = bClip && ((zfxClipEnable.x >> i) & 1) != 0 ? dot(zfxClipPlane[i], gl_Position) : 1.0;\n"
    "    gl_Position.xy += zfxPixelOffset.xy * gl_Position.w;\n"
    "}\n";

const char* const kAlphaTestGlsl =
    "void zfxAlphaDiscard(float a) {\n"
    "    if (zfxAlphaTest.x == 0) return;\n"
    "    int v = int(floor(clamp(a, 0.0, 1.0) * 255.0 + 0.5));\n"
    "    int r = zfxAlphaTest.z;\n"
    "    bool pass;\n"
    "    switch (zfxAlphaTest.y) {\n"
    "    case 1: pass = false; break;\n"
    "    case 2: pass = v < r; break;\n"
    "    case 3: pass = v == r; break;\n"
    "    case 4: pass = v <= r; break;\n"
    "    case 5: pass = v > r; break;\n"
    "    case 6: pass = v != r; break;\n"
    "    case 7: pass = v >= r; break;\n"
    "    default: pass = true; break;\n"
    "    }\n"
    "    if (!pass) discard;\n"
    "}\n";

// Copies -------------------------------------------------------------------------------------------

Result Device::Blit(Surface* pSrc, const Rect* pSrcRect, Surface* pDst, const Rect* pDstRect, Filter filter)
{
    // Copies on the GPU, with scaling if the rectangles differ in size. All argument checks come
    // before the status test, so mistakes are reported on a lost device too.
    if (!OnDeviceThread("Blit"))
        return Result::InvalidCall;
    if (!pSrc || !pDst || pSrc->GetPool() != Pool::Default || !(pDst->GetUsage() & (Usage::RenderTarget | Usage::DepthStencil))) {
        Misuse("Blit needs a Default-pool source and a target destination");
        return Result::InvalidCall;
    }
    const Rect src = pSrcRect ? *pSrcRect : FullRect(pSrc->Width(), pSrc->Height());
    const Rect dst = pDstRect ? *pDstRect : FullRect(pDst->Width(), pDst->Height());
    // Checked as plain pixel rectangles by passing no format; block formats are turned away
    // further down.
    if (!ValidRect(src, pSrc->Width(), pSrc->Height(), Format::Unknown) ||
        !ValidRect(dst, pDst->Width(), pDst->Height(), Format::Unknown)) {
        Misuse("Blit rectangle outside its surface");
        return Result::InvalidCall;
    }
    const bool bDepth = IsDepthFormat(pSrc->GetFormat()) || IsDepthFormat(pDst->GetFormat());
    // Giving a rectangle at all is refused for depth, even one that covers the whole surface.
    if (bDepth && (pSrc->GetFormat() != pDst->GetFormat() || pSrcRect || pDstRect ||
                   pSrc->Width() != pDst->Width() || pSrc->Height() != pDst->Height())) {
        Misuse("Blit of depth needs whole surfaces of one format");
        return Result::InvalidCall;
    }
    if (IsBlockFormat(pSrc->GetFormat()) || IsBlockFormat(pDst->GetFormat()))
        return Result::InvalidCall;
    // Only the destination is tested; a multisampled source is let through.
    if (pDst->GetDesc().m_nMultisample) {
        Misuse("Blit into a multisampled surface");
        return Result::InvalidCall;
    }
    // Rectangles are half open, so (0,0)-(64,64) and (64,0)-(128,64) merely touch and are allowed.
    if (pSrc == pDst && !Intersect(src, dst).IsEmpty()) {
        Misuse("Blit within one surface with overlapping rectangles");
        return Result::InvalidCall;
    }
    // With the device not usable the copy is skipped and still counts as done, so drawing code
    // need not treat it as an error.
    if (m_Status != Status::Ok)
        return Result::Ok;
    m_pBackend->Blit(ImageOf(pSrc), src, ImageOf(pDst), dst, filter);
    Record rec;
    rec.m_Kind = Cmd::Blit;
    rec.m_nSource = pSrc->Id();
    rec.m_nTarget = pDst->Id();
    rec.m_Rect = dst;
    m_Recorder.Add(std::move(rec));
    return Result::Ok;
}

Result Device::ReadTarget(Surface* pSrc, Surface* pDst)
{
    if (!OnDeviceThread("ReadTarget"))
        return Result::InvalidCall;
    // Size and format must be equal because the pixels are copied as they are, without scaling or
    // conversion.
    if (!pSrc || !pDst || !(pSrc->GetUsage() & Usage::RenderTarget) || pDst->Kind() != ResourceKind::CpuSurface ||
        pSrc->GetFormat() != pDst->GetFormat() || pSrc->Width() != pDst->Width() ||
        pSrc->Height() != pDst->Height()) {
        Misuse("ReadTarget needs a render target and a SystemMem surface of its size and format");
        return Result::InvalidCall;
    }
    // Held until the read is done, so no other thread can lock the surface while it is being
    // filled.
    std::lock_guard<std::mutex> lock(pDst->m_Mutex);
    if (pDst->m_Mem.m_bLocked) {
        Misuse("ReadTarget into a locked surface");
        return Result::InvalidCall;
    }
    // Unlike Blit this reports the loss, since the caller is waiting for pixels that will not
    // come. The destination is left unchanged.
    if (m_Status != Status::Ok)
        return Result::DeviceLost;
    ReadSurface(pSrc, pDst->m_Mem, FullRect(pSrc->Width(), pSrc->Height()));
    RecordReadback(m_Recorder, pSrc, pDst);
    return Result::Ok;
}

Result Device::ReadTextureLevel(Texture* pSrc, uint32_t nLevel, uint32_t nFace, Surface* pDst)
{
    if (!OnDeviceThread("ReadTextureLevel"))
        return Result::InvalidCall;
    SurfaceDesc level;
    // GetLevelDesc both checks the level and fills in the size and format that the destination is
    // compared with.
    if (!pSrc || !pDst || pSrc->GetPool() == Pool::SystemMem || nFace >= pSrc->FaceCount() ||
        Failed(pSrc->GetLevelDesc(nLevel, level)) || pDst->Kind() != ResourceKind::CpuSurface ||
        pDst->GetFormat() != level.m_Format || pDst->Width() != level.m_nWidth ||
        pDst->Height() != level.m_nHeight) {
        Misuse("ReadTextureLevel needs a Default or Managed texture level and a SystemMem surface of its size and "
               "format");
        return Result::InvalidCall;
    }
    if (m_Status != Status::Ok)
        return Result::DeviceLost;
    // Changes still waiting in the memory copy are sent first, so the result matches them. This
    // also makes the image if the texture was evicted or not used yet.
    if (pSrc->GetPool() == Pool::Managed)
        UploadTexture(pSrc);
    // Making the image may have failed just above.
    if (!pSrc->Native())
        return Result::NotAvailable;
    std::lock_guard<std::mutex> lock(pDst->m_Mutex);
    if (pDst->m_Mem.m_bLocked) {
        Misuse("ReadTextureLevel into a locked surface");
        return Result::InvalidCall;
    }
    // The whole level is read, so the data starts at the first byte of the destination and needs
    // no offset.
    m_pBackend->ReadImage(ImageOfLevel(pSrc, nLevel, nFace), FullRect(level.m_nWidth, level.m_nHeight),
                          pDst->m_Mem.m_Bytes.data(), pDst->m_Mem.m_nPitch);
    RecordReadback(m_Recorder, pSrc, pDst);
    return Result::Ok;
}

Result Device::CopyToGpu(Surface* pSrc, const Rect* pSrcRect, Surface* pDst, const Point2* pDstPoint)
{
    if (!OnDeviceThread("CopyToGpu"))
        return Result::InvalidCall;
    if (!pSrc || !pDst || pSrc->GetPool() != Pool::SystemMem || pDst->GetPool() != Pool::Default ||
        pSrc->GetFormat() != pDst->GetFormat() || IsDepthFormat(pDst->GetFormat()) || pDst->GetDesc().m_nMultisample) {
        Misuse("CopyToGpu needs a SystemMem source and a Default destination of one colour format");
        return Result::InvalidCall;
    }
    const Rect src = pSrcRect ? *pSrcRect : FullRect(pSrc->Width(), pSrc->Height());
    const Point2 at = pDstPoint ? *pDstPoint : Point2{};
    // The destination takes its size from the source rectangle, so this copy never scales. Both
    // rectangles must fit their surface and, for block formats, its grid.
    const Rect dst{at.m_nX, at.m_nY, at.m_nX + src.Width(), at.m_nY + src.Height()};
    const Format f = pSrc->GetFormat();
    if (!ValidRect(src, pSrc->Width(), pSrc->Height(), f) || !ValidRect(dst, pDst->Width(), pDst->Height(), f)) {
        Misuse("CopyToGpu rectangle outside a surface or off the block grid");
        return Result::InvalidCall;
    }
    // The source may be a level of a SystemMem texture. Its bytes and the mutex guarding them are
    // then the texture's, as a level surface has no memory of its own.
    LevelMemory* pMem = pSrc->m_pParent ? pSrc->m_pParent->Mem(pSrc->m_nLevel, pSrc->m_nFace) : &pSrc->m_Mem;
    Texture* pSrcTex = pSrc->m_pParent.Get();
    std::unique_lock<std::mutex> lock(pSrcTex ? pSrcTex->m_Mutex : pSrc->m_Mutex);
    m_pBackend->WriteImage(ImageOf(pDst), dst, pMem->m_Bytes.data() + RectOffset(f, src, pMem->m_nPitch),
                           pMem->m_nPitch);
    Record rec;
    rec.m_Kind = Cmd::Upload;
    rec.m_nSource = pSrc->Id();
    rec.m_nTarget = pDst->Id();
    rec.m_Rect = dst;
    m_Recorder.Add(std::move(rec));
    return Result::Ok;
}

// Sends the parts of a SystemMem texture that changed since the last update to a Default one.
// Levels that are clean are skipped.
Result Device::UpdateTexture(Texture* pSrc, Texture* pDst)
{
    if (!OnDeviceThread("UpdateTexture"))
        return Result::InvalidCall;
    if (!pSrc || !pDst || pSrc->GetPool() != Pool::SystemMem || pDst->GetPool() != Pool::Default ||
        pSrc->Type() != pDst->Type() || pSrc->GetFormat() != pDst->GetFormat()) {
        Misuse("UpdateTexture needs a SystemMem source and a Default destination of one type and format");
        return Result::InvalidCall;
    }
    // The source level whose size is the destination's top level.
    uint32_t nSkip = 0;
    const Texture::Desc& s = pSrc->GetDesc();
    const Texture::Desc& d = pDst->GetDesc();
    // The source may have larger levels than the destination. For 256x256 into 64x64, two levels
    // are skipped.
    while (nSkip < s.m_nLevels &&
           (LevelDim(s.m_nWidth, nSkip) != d.m_nWidth || LevelDim(s.m_nHeight, nSkip) != d.m_nHeight))
        ++nSkip;
    // Either no level has the right size, or too few follow it: with 9 source levels and 2
    // skipped, the destination may have at most 7.
    if (nSkip == s.m_nLevels || s.m_nLevels - nSkip < d.m_nLevels) {
        Misuse("UpdateTexture: the source has no levels matching the destination");
        return Result::InvalidCall;
    }
    std::lock_guard<std::mutex> srcLock(pSrc->m_Mutex);
    for (uint32_t nFace = 0; nFace < pSrc->FaceCount(); ++nFace) {
        for (uint32_t i = 0; i < d.m_nLevels; ++i) {
            LevelMemory& mem = *pSrc->Mem(nSkip + i, nFace);
            if (!mem.m_Dirty.m_bDirty)
                continue;
            // Widened to whole blocks as in UploadTexture, because MarkDirty can leave edges off
            // the grid.
            Rect r = mem.m_Dirty.m_Rect;
            if (IsBlockFormat(s.m_Format)) {
                r.m_nLeft &= ~3;
                r.m_nTop &= ~3;
                r.m_nRight = std::min<int32_t>((r.m_nRight + 3) & ~3, int32_t(mem.m_nWidth));
                r.m_nBottom = std::min<int32_t>((r.m_nBottom + 3) & ~3, int32_t(mem.m_nHeight));
            }
            const uint8_t* pBytes = mem.m_Bytes.data() + RectOffset(s.m_Format, r, mem.m_nPitch);
            if (m_Status == Status::Ok)
                m_pBackend->WriteImage(ImageOfLevel(pDst, i, nFace), r, pBytes, mem.m_nPitch);
            // A Dynamic destination has its own memory copy, which has to follow. Otherwise a
            // later lock would show old pixels, and its upload could put them back over the new
            // ones.
            if (pDst->HasMemory()) {
                std::lock_guard<std::mutex> dstLock(pDst->m_Mutex);
                LevelMemory& out = *pDst->Mem(i, nFace);
                const size_t nRowBytes = RowPitch(s.m_Format, uint32_t(r.Width()));
                uint8_t* pOut = out.m_Bytes.data() + RectOffset(s.m_Format, r, out.m_nPitch);
                // Copied row by row since the two pitches may differ. For block formats a row is a
                // row of blocks, so an area 8 pixels high has 2.
                for (uint32_t row = 0; row < RowCount(s.m_Format, uint32_t(r.Height())); ++row)
                    std::memcpy(pOut + row * out.m_nPitch, pBytes + row * mem.m_nPitch, nRowBytes);
            }
            // Cleared so that the next call sends only newer changes. Source levels larger than
            // the destination are not visited and keep their marks.
            mem.m_Dirty = DirtyRect();
        }
    }
    // One record stands for the whole update, whatever the number of levels sent, and it is
    // written even when nothing was dirty.
    Record rec;
    rec.m_Kind = Cmd::Upload;
    rec.m_nSource = pSrc->Id();
    rec.m_nTarget = pDst->Id();
    m_Recorder.Add(std::move(rec));
    return Result::Ok;
}

} // namespace gfx
