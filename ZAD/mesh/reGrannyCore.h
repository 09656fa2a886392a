// The ".gr2" module: the mesh and animation caches, the shared mesh lists
// their meshes take ranges from, the vertex-format declarations and the
// lock the animated render objects share. It exists from Granny::Init
// (engine start, after the other mesh modules) to Granny::Done (engine
// shut-down).
//
// Log categories: "GrMesh" (mesh loading), "GrAnim" (animation loading),
// "GrRObj" (render objects), "GrVF" (vertex formats, reGrannyVF.h) and
// "SkMeshDbg".
//
// Threads: the caches take no lock (callers serialise their use, as for the
// other mesh caches); files are opened under the file-system lock.
#pragma once

#include <cstdint>

#include "Platform/ptSync.h"
#include "ZAD/mesh/reGrannyAnim.h"
#include "ZAD/mesh/reGrannyMesh.h"
#include "ZUB/core/crDebug.h"

namespace ZAD {

class VertexBufferList;
class IndexBufferList;
struct GrassMeshData;

extern ZUB::DebugCategory g_dcGrMesh; // reGrannyReader.cpp
extern ZUB::DebugCategory g_dcGrAnim; // reGrannyReader.cpp
extern ZUB::DebugCategory g_dcGrRObj;
extern ZUB::DebugCategory g_dcSkMeshDbg;

namespace Granny {

// Stores the lists, creates both caches (mesh cache: load flags -1, copies
// 1) and the vertex-format declarations. The third argument is kept and not
// used.
void Init(VertexBufferList* pVertices, IndexBufferList* pIndices, int32_t nUnused);
// Releases the declarations and both caches and forgets the lists.
void Done();
bool IsInitialised();
GrannyMeshCache* GetMeshCache();
GrannyAnimCache* GetAnimCache();
VertexBufferList* GetVertexList();
IndexBufferList* GetIndexList();
// The lock of the animated render objects (bone updates, poses).
Platform::CriticalSection& GetLock();

// A mesh for an entity state: GPU buffers only, with that many copies;
// null when the file is missing or fails to load.
ZUB::RCPtr<IMesh> LoadMesh(const char* szName, int32_t nCopies);
ZUB::RCPtr<IRenderAnim> GetAnim(const char* szName);
// The grass renderer's processor copy (load flags 1, one copy).
bool LoadGeometryCopy(const char* szName, GrassMeshData& copy);
// Drops the caller's references; entries only the caches still hold go.
void ReleaseIfUnused(ZUB::RCPtr<IMesh>& pMesh, ZUB::RCPtr<IRenderAnim>& pAnim);

// Opens a file of the virtual file system for shared reading under the
// file-system lock; false when it is missing or does not open.
bool OpenFile(const char* szName, ZUB::RCPtr<ZUB::IBlock>& pOut);

} // namespace Granny
} // namespace ZAD
