// Deferred command lists: work other threads want done on the device
// thread, and work that must wait until no frame uses an object any more.
//
// Nine lists, each twice: producers append to the half the deferred-list
// index selects; the device thread's frame begin flips the index
// (DrainDeferred) and carries out the other half, in this order:
//   1 object updates (game objects), 2 creations and 3 re-creations
//   (ordered sets of game objects: an object at most once per half),
//   4 materials (render object, material; the list holds a material
//   reference), 5 shader flags (render object, flags), 6 world matrices
//   (render object), 7 uploads (DeferredUpload records), 8 destroy and
//   9 release (render objects).
// A released object goes release list -> destroy list -> deleted, so it is
// destroyed at the second drain after its release, when the device thread
// has finished the frame that may still draw it.
//
// One lock (the deferred lock, a renderer lock taken last in the lock
// order) makes each append (index read and push) and the flip mutually
// exclusive, so producers on any thread (game logic releasing objects, a
// loader queuing uploads) never push into a half being carried out. The
// lock is never held while entries are carried out.
//
// Upload rollback: a loader opens an UploadRollback on its thread; every
// upload queued by that thread while it is open is recorded in it, and
// CancelUploads removes exactly those records, whatever other producers
// appended meanwhile.
//
// Game-object entries (lists 1-3) are carried out through the engine's
// hooks (SetDeferredHooks); without hooks they are dropped.
#pragma once

#include <cstdint>
#include <vector>

#include "ZAD/device/reVertexBuffer.h"

namespace ZOK {
class GameObject;
}

namespace ZAD {

class IRenderObj;
class Material;

// What the drain asks of the engine (Engine::UpdateGameObjectRender with
// no particle reset and no move, EnsureRenderObject, RecreateGameRenderObj).
struct DeferredHooks {
    void (*m_pfnUpdateObject)(ZOK::GameObject* pObject) = nullptr;
    void (*m_pfnEnsureRenderObject)(ZOK::GameObject* pObject) = nullptr;
    void (*m_pfnRecreateRenderObject)(ZOK::GameObject* pObject) = nullptr;
};
void SetDeferredHooks(const DeferredHooks& hooks);

// Producers (any thread) -------------------------------------------------------------------
void DeferObjectUpdate(ZOK::GameObject* pObject);
void DeferCreation(ZOK::GameObject* pObject);
void DeferRecreation(ZOK::GameObject* pObject);
// A game object being destroyed leaves lists 1-3 of both halves; true when
// it was waiting for an object update (whose work its owner then does at
// once).
bool ForgetDeferredObject(ZOK::GameObject* pObject);
// Takes a reference on the material until carried out or cleared.
void DeferMaterial(IRenderObj* pObject, Material* pMaterial);
void DeferShaderFlags(IRenderObj* pObject, uint32_t nFlags);
void DeferWorldMatrix(IRenderObj* pObject);
// The object must already be unlinked from the collector; each object is
// released once (its owner's duty: the lists keep duplicates).
void DeferRelease(IRenderObj* pObject);

// Uploads: with bImmediate the record runs now (mode 2 is then treated as
// 0); otherwise mode 2 copies the data (count x stride, or count x 2 bytes)
// into an owned block first and the record joins the current upload list.
void QueueVertexUpload(VertexBuffer* pBuffer, uint32_t nFirst, uint32_t nCount, const void* pData, int nMode,
                       int nLockMode, bool bImmediate);
void QueueIndexUpload(IndexBuffer* pBuffer, uint32_t nFirst, uint32_t nCount, const void* pData, int nMode,
                      int nLockMode, bool bImmediate);

// Internal: files an upload's serial in the open rollback records.
void RecordUploadSerial(uint64_t nSerial);

// The uploads one load queued on its thread, for a rollback when the load
// fails. Open on the loading thread; nests (the inner record sees only its
// own uploads, the outer one sees both).
class UploadRollback {
public:
    UploadRollback();
    ~UploadRollback();
    UploadRollback(const UploadRollback&) = delete;
    UploadRollback& operator=(const UploadRollback&) = delete;
    // Removes the recorded uploads still queued and frees their owned
    // copies; returns how many were removed.
    int CancelUploads();
    int GetRecordedCount() const { return int(m_Serials.size()); }

private:
    friend void RecordUploadSerial(uint64_t nSerial);
    std::vector<uint64_t> m_Serials;
    UploadRollback* m_pOuter;
};

// Queries -----------------------------------------------------------------------------------
int GetDeferredIndex();
bool IsQueuedForRecreation(ZOK::GameObject* pObject);
// Any of lists 2-9 of the current half has entries (list 1 alone does not
// count: those entries wait for the next drain).
bool HasDeferredWork();
// Entries of the current upload list.
int GetUploadCount();
// Entries of one list of the current half (1-9 as above; inspection).
int GetDeferredCount(int nList);

// Device thread -----------------------------------------------------------------------------
// Flips the index, carries out lists 1-6 of the previous half, then
// FlushDeferred(false).
void DrainDeferred();
// Uploads (up to 10 rounds, then once more and dropped with a log line)
// and destruction; with bAll both halves, and releases are destroyed at
// once.
void FlushDeferred(bool bAll);
// Drops every queued entry: sets and lists are emptied (material
// references released), object updates run at once, then FlushDeferred(true).
void ClearDeferred();

// How an upload is tried during the rounds of FlushDeferred; the default
// fails while the target buffer is missing (device lost) and otherwise
// writes it. Tests replace it; null restores the default.
using UploadAttempt = bool (*)(DeferredUpload& record);
void SetUploadAttempt(UploadAttempt pfn);

} // namespace ZAD
