// Meshes from ".gr2" files: one model with 1-64 meshes, each a sub-mesh
// converted into a packed vertex format (reGrannyVF.h) and held in ranges
// of the engine's shared mesh vertex and index lists.
//
// Loading reads the container (reGrannyReader.h) and hands the records to
// LoadFromInfo, which checks them before anything is allocated: exactly one
// model, 1-64 meshes, at most one material binding per mesh and extended
// data on every bound material, 16-bit indices on every mesh (a mesh
// without them would draw nothing, so the load fails and the entity state
// gets its error mesh), indices inside their mesh, and skinned sub-meshes
// with at most 85 bone bindings whose vertices name only bound bones (bone
// indices times three must fit a byte). Meshes stored pre-processed carry
// their format name and box in extended data and are copied as they are;
// the others are converted with one quantisation cube around the box of
// all sub-meshes.
//
// Load flags: bit 0 keeps a float copy of the vertices and the indices in
// memory (the grass renderer's processor copy), bit 1 builds the GPU
// ranges. Copies: under instancing method 0 the buffers hold the geometry
// that many times (vertex copies tagged with their index, indices shifted
// by k x vertex count), unless some sub-mesh has 512 vertices or more.
//
// Uploads run at once on the device thread, elsewhere they join the
// deferred upload list; a load that fails takes back every upload it
// queued. A skinned mesh keeps its file records for the render object
// (models are instantiated from them); a rigid one drops them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ZAD/device/reVertexBuffer.h"
#include "ZAD/mesh/reGrannyFile.h"
#include "ZAD/mesh/reGrannyVF.h"
#include "ZAD/mesh/reMesh.h"

namespace ZAD {

class Material;
struct GrassMeshData;

constexpr int32_t kGrannyMaxMeshes = 64;
// Sub-meshes this large hold one copy whatever the instancing asks.
constexpr int32_t kGrannyCopyVertexLimit = 512;

enum GrannyLoadFlags : int32_t {
    kGrannyKeepInMemory = 0x1,
    kGrannyBuildBuffers = 0x2,
};

class GrannyMesh : public IMesh {
public:
    struct SubMesh {
        VertexBuffer m_VertexRange{"GrannyMesh::SubMesh"};
        IndexBuffer m_IndexRange;
        std::vector<uint8_t> m_FloatVertices; // load flags bit 0
        std::vector<uint16_t> m_Indices;      // load flags bit 0
        std::vector<const char*> m_BoneBindingNames; // lower-cased, interned
        int32_t m_nVertexCount = 0;
        int32_t m_nIndexCount = 0;
        int32_t m_nBoneBindingCount = 0;
        int32_t m_nVertexFormat = -1;
        gfx::Layout* m_pDeclaration = nullptr;
        int32_t m_nMaxBonesPerVertex = 0; // 0: rigid
        int32_t m_nMaterialIndex = 0;     // 0 the object's material, k > 0 its sub-material k - 1
        int32_t m_nWind = 0;
    };

    GrannyMesh();
    ~GrannyMesh() override;

    int32_t GetType() override { return kMeshGranny; }
    // A GrannyRenderObj (reGrannyRenderObj.h).
    IRenderObj* CreateRenderObj() override;
    int32_t GetSubsetCount() override { return m_nCopies; }
    int32_t GetVertexCount() override { return m_nVertexTotal; }
    int32_t GetTriangleCount() override { return m_nTriangleTotal; }
    bool GetMeshFlag() override { return false; }
    // Gives every sub-mesh's material (the object's, or the sub-material
    // its material index names) without a shader the mesh shader with the
    // sub-mesh's vertex format, bone count and instance count in its key.
    bool ApplyMaterials(Material* pMaterial) override;
    bool IsRigid() override { return m_BoneNames.empty(); }

    // Reads the file from the block and loads it (LoadFromInfo).
    bool Load(ZUB::IBlock* pBlock, const char* szPath, int32_t nLoadFlags, int32_t nCopies);
    // Everything after the read: checks, converts and uploads; false with
    // the reason logged on "GrMesh" and nothing left behind.
    bool LoadFromInfo(std::unique_ptr<GrannyFileInfo> pFile, const char* szPath, int32_t nLoadFlags,
                      int32_t nCopies);
    // Releases everything loaded; counts back to 0.
    void Free();
    // The grass renderer's processor copy of a mesh of exactly one "NUV",
    // "NUVS" or "TSUVS" sub-mesh loaded with its float copy; false (the
    // record untouched) for any other.
    bool FillGeometryCopy(GrassMeshData& copy) const;

    int32_t GetSubMeshCount() const { return m_nSubMeshCount; }
    SubMesh& GetSubMesh(int32_t i) { return m_pSubMeshes[size_t(i)]; }
    const SubMesh& GetSubMesh(int32_t i) const { return m_pSubMeshes[size_t(i)]; }
    const GrannyFileInfo* GetFile() const { return m_pFile.get(); }
    const GrannyModel* GetModel() const { return m_pModel; }

    int32_t m_nVertexTotal = 0;
    int32_t m_nTriangleTotal = 0;
    int32_t m_nBoneCount = 0;
    float m_SphereCentre[3] = {};
    float m_fSphereRadius = 0.0f;
    float m_Box[6] = {};
    float m_Dequant[16] = {};
    float m_DequantVector[4] = {};
    std::vector<const char*> m_BoneNames; // lower-cased, interned, by bone index
    bool m_bRootBone = false;
    int32_t m_nCopies = 1;

private:
    bool Fail();

    std::unique_ptr<SubMesh[]> m_pSubMeshes;
    int32_t m_nSubMeshCount = 0;
    std::unique_ptr<GrannyFileInfo> m_pFile; // kept while some sub-mesh is skinned
    const GrannyModel* m_pModel = nullptr;
};

// A missing file is reported once, as by the other mesh caches.
class GrannyMeshCache : public MeshCache {
public:
    bool CreateObject(const char* const& szName, ZUB::RCPtr<IMesh>& value, NoCreateArg) override;
    // Loads the file as CreateObject does and fills the copy from a mesh of
    // exactly one "NUV", "NUVS" or "TSUVS" sub-mesh kept in memory; the
    // mesh itself is not cached. False when the record was not filled.
    bool LoadResource(const char* szName, GrassMeshData& copy);

    int32_t m_nLoadFlags = -1;
    int32_t m_nCopies = 1;
};

} // namespace ZAD
