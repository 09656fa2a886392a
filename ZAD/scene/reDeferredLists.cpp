/*
 * Keeps the two halves of deferred work in one module object and carries them out. Producers push
 * through Append; DrainDeferred flips the index, swaps the other half's lists into locals and runs
 * them with the lock dropped, then leaves uploads and deletions to FlushDeferred. Queued uploads
 * carry a serial number that is also noted in the rollback records open on the queuing thread,
 * which is how CancelUploads recognises them later. ClearDeferred empties both halves without
 * flipping.
 */
#include "ZAD/scene/reDeferredLists.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "Platform/ptSync.h"
#include "ZAD/device/crLog.h"
#include "ZAD/scene/reRenderObj.h"
#include "ZAD/shaders/reMaterial.h"

namespace ZAD {

namespace {

// A record that keeps failing is tried 11 times in one flush: once in each of these rounds and
// once more before it is dropped.
constexpr int kUploadRounds = 10;

struct PendingUpload {
    DeferredUpload m_Record;
    uint64_t m_nSerial = 0;
};

struct MaterialEntry {
    IRenderObj* m_pObject = nullptr;
    Material* m_pMaterial = nullptr; // referenced
};

struct Half {
    // May hold duplicates, unlike the two sets below: an object queued twice is updated twice.
    std::vector<ZOK::GameObject*> m_Updates;
    std::vector<ZOK::GameObject*> m_Creations;   // ordered set (insertion order, no duplicates)
    std::vector<ZOK::GameObject*> m_Recreations; // ordered set
    std::vector<MaterialEntry> m_Materials;
    std::vector<std::pair<IRenderObj*, uint32_t>> m_ShaderFlags;
    std::vector<IRenderObj*> m_Matrices;
    std::vector<PendingUpload> m_Uploads;
    std::vector<IRenderObj*> m_Destroy;
    std::vector<IRenderObj*> m_Release;

    bool HasWork() const
    {
        return !m_Creations.empty() || !m_Recreations.empty() || !m_Materials.empty() || !m_ShaderFlags.empty() ||
               !m_Matrices.empty() || !m_Uploads.empty() || !m_Destroy.empty() || !m_Release.empty();
    }
};

struct DeferredModule {
    Platform::CriticalSection m_Lock;
    // 0 or 1, the half that producers append to. Flips with ^= 1 and is read and changed under
    // m_Lock.
    int m_nIndex = 0;
    Half m_Halves[2];
    // Starts at 1, so 0 is never the serial of a queued upload. Serials are not reused, so an old
    // one left in a rollback record matches nothing.
    uint64_t m_nNextSerial = 1;
    DeferredHooks m_Hooks;
    UploadAttempt m_pfnAttempt = nullptr;
};

DeferredModule& Module()
{
    // Built on first use; the language makes that first call safe when several threads race for
    // it.
    static DeferredModule s_Module;
    return s_Module;
}

// The innermost rollback open on this thread, the head of a chain linked through m_pOuter; null
// when none is open.
thread_local UploadRollback* t_pRollback = nullptr;

bool DefaultAttempt(DeferredUpload& record)
{
    // The vertex pointer decides the kind of upload. A record whose target has no buffer yet, or
    // that has no target at all, fails without being executed, so the flush can try it again.
    if (record.m_pVertices ? !record.m_pVertices->GetBuffer()
                           : !(record.m_pIndices && record.m_pIndices->GetBuffer()))
        return false;
    return record.Execute();
}

bool Attempt(DeferredUpload& record)
{
    UploadAttempt pfn = Module().m_pfnAttempt;
    return pfn ? pfn(record) : DefaultAttempt(record);
}

// Frees only a block copied by QueueUpload, as the uint8_t array it was allocated as; a caller's
// own data is merely forgotten. Clearing both fields makes a second call harmless.
void FreeOwned(DeferredUpload& record)
{
    if (record.m_bOwnsSource)
        delete[] static_cast<const uint8_t*>(record.m_pSource);
    record.m_pSource = nullptr;
    record.m_bOwnsSource = false;
}

void AddToSet(std::vector<ZOK::GameObject*>& set, ZOK::GameObject* p)
{
    if (std::find(set.begin(), set.end(), p) == set.end())
        set.push_back(p);
}

// Appends under the lock to the current half.
template <class F>
void Append(F push)
{
    DeferredModule& m = Module();
    std::lock_guard<Platform::CriticalSection> lock(m.m_Lock);
    push(m.m_Halves[m.m_nIndex]);
}

// Common path of vertex and index uploads. An immediate record is executed before the call
// returns, so it needs no copy, gets no serial and is out of reach of CancelUploads.
void QueueUpload(DeferredUpload record, uint32_t nBytes, int nMode, bool bImmediate)
{
    if (bImmediate) {
        record.m_bOwnsSource = false;
        record.Execute();
        return;
    }
    // The copy lets the caller free or change its data as soon as the call returns. In the other
    // modes the source must stay valid until the record has been carried out or cancelled.
    if (nMode == 2 && record.m_pSource) {
        uint8_t* pCopy = new uint8_t[nBytes];
        std::memcpy(pCopy, record.m_pSource, nBytes);
        record.m_pSource = pCopy;
        record.m_bOwnsSource = true;
    }
    uint64_t nSerial = 0;
    Append([&](Half& h) {
        nSerial = Module().m_nNextSerial++;
        h.m_Uploads.push_back(PendingUpload{record, nSerial});
    });
    // Noted after the lock is dropped. Should a drain take the record first, the serial simply
    // finds nothing when CancelUploads looks for it.
    RecordUploadSerial(nSerial);
}

void FlushUploads(std::vector<PendingUpload>& list)
{
    for (int nRound = 0; nRound < kUploadRounds && !list.empty(); ++nRound) {
        bool bFailed = false;
        // A finished record is replaced by the last one, and i stays put so that the moved record
        // is tried too: when A of [A, B, C] succeeds, the list becomes [C, B] and C is next.
        // Uploads therefore do not keep their queue order, and overlapping writes must not rely on
        // it.
        for (size_t i = 0; i < list.size();) {
            if (Attempt(list[i].m_Record)) {
                // Must come before the slot is overwritten, or the pointer to the owned copy would
                // be lost.
                FreeOwned(list[i].m_Record);
                list[i] = list.back();
                list.pop_back();
            } else {
                bFailed = true;
                ++i;
            }
        }
        // A round without failures has emptied the list.
        if (!bFailed)
            break;
    }
    for (PendingUpload& p : list) {
        // The last try; a record that still cannot write its buffer is lost,
        // which the log must show (the mesh will lack its data).
        if (!Attempt(p.m_Record))
            ZUB_LOG_ERROR(g_dcZAD, "Deferred upload of %u elements dropped after %d failed rounds",
                          p.m_Record.m_nCount, kUploadRounds);
        FreeOwned(p.m_Record);
    }
    list.clear();
}

void Destroy(IRenderObj* p) { delete p; }

} // namespace

// Needs no lock, because the chain of open records belongs to the calling thread.
void RecordUploadSerial(uint64_t nSerial)
{
    for (UploadRollback* p = t_pRollback; p; p = p->m_pOuter)
        p->m_Serials.push_back(nSerial);
}

void SetDeferredHooks(const DeferredHooks& hooks)
{
    DeferredModule& m = Module();
    std::lock_guard<Platform::CriticalSection> lock(m.m_Lock);
    // A drain works on the copy it took at its flip, so new hooks take effect from the next drain
    // or clear.
    m.m_Hooks = hooks;
}

void DeferObjectUpdate(ZOK::GameObject* p)
{
    Append([&](Half& h) { h.m_Updates.push_back(p); });
}
void DeferCreation(ZOK::GameObject* p)
{
    Append([&](Half& h) { AddToSet(h.m_Creations, p); });
}
void DeferRecreation(ZOK::GameObject* p)
{
    Append([&](Half& h) { AddToSet(h.m_Recreations, p); });
}
bool ForgetDeferredObject(ZOK::GameObject* p)
{
    DeferredModule& m = Module();
    std::lock_guard<Platform::CriticalSection> lock(m.m_Lock);
    bool bUpdate = false;
    for (Half& h : m.m_Halves) {
        const size_t n = h.m_Updates.size();
        h.m_Updates.erase(std::remove(h.m_Updates.begin(), h.m_Updates.end(), p), h.m_Updates.end());
        // Only a removed update entry shows up in the result; leaving the creation or re-creation
        // set does not.
        bUpdate = bUpdate || h.m_Updates.size() != n;
        h.m_Creations.erase(std::remove(h.m_Creations.begin(), h.m_Creations.end(), p), h.m_Creations.end());
        h.m_Recreations.erase(std::remove(h.m_Recreations.begin(), h.m_Recreations.end(), p), h.m_Recreations.end());
    }
    return bUpdate;
}
void DeferMaterial(IRenderObj* pObject, Material* pMaterial)
{
    // The reference is taken before the entry becomes visible. Otherwise a drain could carry it
    // out and release a reference not yet added. A null material is queued as well and reaches
    // SetMaterial as null.
    if (pMaterial)
        pMaterial->AddRef();
    Append([&](Half& h) { h.m_Materials.push_back(MaterialEntry{pObject, pMaterial}); });
}
void DeferShaderFlags(IRenderObj* pObject, uint32_t nFlags)
{
    Append([&](Half& h) { h.m_ShaderFlags.emplace_back(pObject, nFlags); });
}
void DeferWorldMatrix(IRenderObj* pObject)
{
    Append([&](Half& h) { h.m_Matrices.push_back(pObject); });
}
void DeferRelease(IRenderObj* pObject)
{
    Append([&](Half& h) { h.m_Release.push_back(pObject); });
}

void QueueVertexUpload(VertexBuffer* pBuffer, uint32_t nFirst, uint32_t nCount, const void* pData, int nMode,
                       int nLockMode, bool bImmediate)
{
    DeferredUpload r;
    r.m_pVertices = pBuffer;
    r.m_nLockMode = nLockMode;
    r.m_pSource = pData;
    r.m_nFirst = nFirst;
    r.m_nCount = nCount;
    // The byte size matters only for a mode 2 copy: 100 vertices of stride 32 copy 3200 bytes. The
    // product must fit 32 bits.
    QueueUpload(r, nCount * (pBuffer ? pBuffer->GetStride() : 0), nMode, bImmediate);
}

void QueueIndexUpload(IndexBuffer* pBuffer, uint32_t nFirst, uint32_t nCount, const void* pData, int nMode,
                      int nLockMode, bool bImmediate)
{
    DeferredUpload r;
    r.m_pIndices = pBuffer;
    r.m_nLockMode = nLockMode;
    r.m_pSource = pData;
    r.m_nFirst = nFirst;
    r.m_nCount = nCount;
    QueueUpload(r, nCount * 2, nMode, bImmediate);
}

// Pushes this record onto the thread's chain and the destructor pops it, so records must be closed
// on the thread that opened them, in reverse order, as scoped locals are.
UploadRollback::UploadRollback() : m_pOuter(t_pRollback) { t_pRollback = this; }

// Closing a record cancels nothing: uploads stay queued unless CancelUploads was called.
UploadRollback::~UploadRollback() { t_pRollback = m_pOuter; }

int UploadRollback::CancelUploads()
{
    DeferredModule& m = Module();
    std::lock_guard<Platform::CriticalSection> lock(m.m_Lock);
    int nRemoved = 0;
    // Both halves: a drain may have flipped since the load queued them; what
    // a drain already wrote cannot be taken back.
    for (Half& h : m.m_Halves) {
        // The owned copy is freed inside the predicate, which runs once per element, because the
        // elements left behind the new end have unspecified contents.
        auto it = std::remove_if(h.m_Uploads.begin(), h.m_Uploads.end(), [&](PendingUpload& p) {
            if (std::find(m_Serials.begin(), m_Serials.end(), p.m_nSerial) == m_Serials.end())
                return false;
            FreeOwned(p.m_Record);
            ++nRemoved;
            return true;
        });
        h.m_Uploads.erase(it, h.m_Uploads.end());
    }
    // A second call returns 0. An enclosing record still holds these serials, but they no longer
    // match a queued upload.
    m_Serials.clear();
    return nRemoved;
}

int GetDeferredIndex()
{
    DeferredModule& m = Module();
    std::lock_guard<Platform::CriticalSection> lock(m.m_Lock);
    return m.m_nIndex;
}

// Looks at the current half only, so an object whose entry is in the half being drained counts as
// not queued.
bool IsQueuedForRecreation(ZOK::GameObject* p)
{
    DeferredModule& m = Module();
    std::lock_guard<Platform::CriticalSection> lock(m.m_Lock);
    const std::vector<ZOK::GameObject*>& set = m.m_Halves[m.m_nIndex].m_Recreations;
    return std::find(set.begin(), set.end(), p) != set.end();
}

bool HasDeferredWork()
{
    DeferredModule& m = Module();
    std::lock_guard<Platform::CriticalSection> lock(m.m_Lock);
    return m.m_Halves[m.m_nIndex].HasWork();
}

int GetUploadCount()
{
    DeferredModule& m = Module();
    std::lock_guard<Platform::CriticalSection> lock(m.m_Lock);
    return int(m.m_Halves[m.m_nIndex].m_Uploads.size());
}

int GetDeferredCount(int nList)
{
    DeferredModule& m = Module();
    std::lock_guard<Platform::CriticalSection> lock(m.m_Lock);
    const Half& h = m.m_Halves[m.m_nIndex];
    switch (nList) {
    case 1: return int(h.m_Updates.size());
    case 2: return int(h.m_Creations.size());
    case 3: return int(h.m_Recreations.size());
    case 4: return int(h.m_Materials.size());
    case 5: return int(h.m_ShaderFlags.size());
    case 6: return int(h.m_Matrices.size());
    case 7: return int(h.m_Uploads.size());
    case 8: return int(h.m_Destroy.size());
    case 9: return int(h.m_Release.size());
    default: return 0;
    }
}

void DrainDeferred()
{
    DeferredModule& m = Module();
    DeferredHooks hooks;
    Half work;
    {
        std::lock_guard<Platform::CriticalSection> lock(m.m_Lock);
        const int nPrevious = m.m_nIndex;
        m.m_nIndex ^= 1;
        // Copied under the lock, so the whole drain uses one consistent set of hooks.
        hooks = m.m_Hooks;
        // Uploads, destroy and release entries stay in this half; FlushDeferred at the end finds
        // it again as the one the index does not select.
        Half& prev = m.m_Halves[nPrevious];
        // Lists 1-6 are taken out whole; carrying them out may append to the
        // current half (a shader still missing defers again).
        std::swap(work.m_Updates, prev.m_Updates);
        std::swap(work.m_Creations, prev.m_Creations);
        std::swap(work.m_Recreations, prev.m_Recreations);
        std::swap(work.m_Materials, prev.m_Materials);
        std::swap(work.m_ShaderFlags, prev.m_ShaderFlags);
        std::swap(work.m_Matrices, prev.m_Matrices);
    }
    for (ZOK::GameObject* p : work.m_Updates)
        if (hooks.m_pfnUpdateObject)
            hooks.m_pfnUpdateObject(p);
    for (ZOK::GameObject* p : work.m_Creations)
        if (hooks.m_pfnEnsureRenderObject)
            hooks.m_pfnEnsureRenderObject(p);
    for (ZOK::GameObject* p : work.m_Recreations)
        if (hooks.m_pfnRecreateRenderObject)
            hooks.m_pfnRecreateRenderObject(p);
    for (MaterialEntry& e : work.m_Materials) {
        // The list's reference is given up only after the call, so the material is alive while it
        // is being set.
        e.m_pObject->SetMaterial(e.m_pMaterial);
        if (e.m_pMaterial)
            e.m_pMaterial->Release();
    }
    for (auto& e : work.m_ShaderFlags)
        e.first->SetShaderFlags(e.second);
    const bool bDevice = RenderDevice::IsDeviceThread();
    for (IRenderObj* p : work.m_Matrices) {
        // Off the device thread, an object whose m_nQueued is not zero goes back into the current
        // half and waits for the next drain; on the device thread the matrix is rebuilt at once.
        if (!bDevice && p->m_nQueued.load() != 0)
            DeferWorldMatrix(p);
        else
            p->RebuildWorldMatrix();
    }
    // Deletion comes last because the lists above hold plain pointers and may name an object in
    // the same half's destroy list.
    FlushDeferred(false);
}

void FlushDeferred(bool bAll)
{
    DeferredModule& m = Module();
    std::vector<PendingUpload> uploads[2];
    std::vector<IRenderObj*> destroy[2], release[2];
    {
        std::lock_guard<Platform::CriticalSection> lock(m.m_Lock);
        const int nPrevious = m.m_nIndex ^ 1;
        for (int i = 0; i < 2; ++i) {
            if (!bAll && i != nPrevious)
                continue;
            std::swap(uploads[i], m.m_Halves[i].m_Uploads);
            std::swap(destroy[i], m.m_Halves[i].m_Destroy);
            std::swap(release[i], m.m_Halves[i].m_Release);
        }
        if (!bAll) {
            // Released objects wait one more drain in the current destroy list.
            std::vector<IRenderObj*>& current = m.m_Halves[m.m_nIndex].m_Destroy;
            // With an object released into half 0, the first drain flips to 1 and moves it to half
            // 1's destroy list; the second flips to 0 and deletes it.
            current.insert(current.end(), release[nPrevious].begin(), release[nPrevious].end());
            // Without this the loop at the end would delete the objects now, and the next drain
            // would delete them again.
            release[nPrevious].clear();
        }
    }
    // The lock is no longer held, so destructors may defer more work; what they add stays queued
    // for a later drain.
    for (auto& list : uploads)
        FlushUploads(list);
    for (int i = 0; i < 2; ++i) {
        for (IRenderObj* p : destroy[i])
            Destroy(p);
        for (IRenderObj* p : release[i])
            Destroy(p);
    }
}

void ClearDeferred()
{
    DeferredModule& m = Module();
    std::vector<ZOK::GameObject*> updates;
    std::vector<MaterialEntry> materials;
    DeferredHooks hooks;
    {
        std::lock_guard<Platform::CriticalSection> lock(m.m_Lock);
        hooks = m.m_Hooks;
        for (Half& h : m.m_Halves) {
            h.m_Creations.clear();
            h.m_Recreations.clear();
            h.m_ShaderFlags.clear();
            h.m_Matrices.clear();
            // The references move along with the copied pointers. Clearing the list under the same
            // lock means each is released once, by the loop below.
            materials.insert(materials.end(), h.m_Materials.begin(), h.m_Materials.end());
            h.m_Materials.clear();
            updates.insert(updates.end(), h.m_Updates.begin(), h.m_Updates.end());
            h.m_Updates.clear();
        }
    }
    for (MaterialEntry& e : materials)
        if (e.m_pMaterial)
            e.m_pMaterial->Release();
    for (ZOK::GameObject* p : updates)
        if (hooks.m_pfnUpdateObject)
            hooks.m_pfnUpdateObject(p);
    // Queued uploads are not thrown away here: both halves still get their normal attempts before
    // the objects are deleted.
    FlushDeferred(true);
}

void SetUploadAttempt(UploadAttempt pfn) { Module().m_pfnAttempt = pfn; }

} // namespace ZAD
