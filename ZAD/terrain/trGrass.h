// Grass: the decoration the engine terrain keeps as packed 32-bit instance
// words, one list per 3200-unit decoration cell, turned into geometry when
// a cell comes into view.
//
// GrassRenderer::BuildCell thins a cell's words by a fixed hash of each
// word (zad.GrassDensity), decodes the kept ones, transforms every
// instance's class mesh on the processor and quantises it into 24-byte
// GrassVertex records in one of zad.MaxGrassSlots vertex/index buffer
// pairs (GrassSlot). Each run of instances of one material batch becomes a
// GrassRenderObj filed in the patch tree's list of the cell's patch, so
// grass is culled and queued like any other render object. Slots are
// recycled least-recently-used; cells the terrain queues as changed are
// released (UpdateDirtyCells) and built again when next seen.
//
// Quantisation: the cell's geometry lives in a cube of edge E (units)
// centred on c; positions are stored as round(300 x (w - c) x s) with
// s = 119.9 / E metres, so the cube spans +-17,985 of the 16-bit range.
// The cube covers the instance positions grown by the largest mesh radius
// times the largest scale, so no vertex of a big mesh leaves the 16-bit
// range; positions are clamped to it all the same.
//
// Terrain-lit materials (flag "TerrainShaded") carry in the position's w
// the light factor round(300 x max(N.L, 0) / L.z), N the terrain normal
// under the instance and L towards the sun; it is clamped to 32767 (a low
// sun would make it wrap), and 0 when the sun is not above the horizon.
//
// Wind, distance fading and lighting are applied in "shaders/ZAD/Grass.fx"
// from the constants UnpackCoef, ColorModifier, GrassCoef, WindPhase and
// ShadowRangeSq.
//
// Threads: BuildCell and HideCells run where views are prepared (under the
// game lock); ReleaseCell, UpdateDirtyCells and Update take the engine
// terrain lock themselves. Objects released off the device thread go
// through the deferred release list, uploads off it through the upload list.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "ZAD/device/reRenderDevice.h"
#include "ZAD/device/reVertexBuffer.h"
#include "ZAD/mesh/reStaticMesh.h"
#include "ZAD/scene/reRenderObj.h"
#include "ZOK/world/geTerrain.h"
#include "ZUB/core/crRefCounted.h"
#include "ZUB/core/crStats.h"

namespace ZAD {

class Material;
class TerrainPatchTree;
class GrassRenderObj;

struct GrassVertex {
    int16_t x, y, z, w;       // quantised position x 300; w 1 or the light factor
    uint32_t nNormal;         // packed normal (or tangent with handedness)
    uint32_t nBinormal;       // packed binormal, or 0
    int16_t nWindSin, nWindCos;
    int16_t u, v;             // texture coordinates x 5000
};
static_assert(sizeof(GrassVertex) == 24);

// The density test: the hash of a word (12 bits) and whether a density in
// percent keeps it.
uint32_t GrassDensityHash(uint32_t nWord);
bool GrassKeepsInstance(uint32_t nWord, int nDensity);

// The cell transform Q(w) = (w - c) x s, metres.
struct GrassQuantisation {
    float m_Centre[3] = {};
    float m_fScale = 1.0f;
    int32_t m_nExtent = 0; // units
};
// From the box of the instance positions (units) and the largest reach of
// a mesh around its instance (units: radius x scale).
GrassQuantisation ComputeGrassQuantisation(const int32_t boxMin[3], const int32_t boxMax[3], int32_t nReach);

// round(300 x max(N.L, 0) / L.z) clamped to 0..32767; 0 when L.z <= 0.
int16_t GrassLightFactor(const gfx::Vec3& normal, const gfx::Vec3& towardsSun);

// D3DCOLOR of a unit vector: round((c + 1) x 127.5) per byte, x in 16-23.
uint32_t PackGrassNormal(float x, float y, float z, float w = -1.0f);

// One class of the grass-class list as the renderer holds it.
struct GrassClass {
    int32_t m_nBatch = -1; // -1: no mesh data
    GrassMeshData m_Mesh;
    std::vector<uint8_t> m_FlatNormals; // 1 where the normal points straight up
};

// One decoded instance of a cell, units relative to the cell (z absolute).
struct GrassInstanceRecord {
    int32_t x = 0, y = 0, z = 0;
    int32_t nClass = 0;
    int32_t nScale = 100;
    int32_t ax = 0, ay = 0, az = 4096;
    int32_t nAngle = 0;
};

// Writes one instance's vertices and indices (vertex numbers from nBase)
// and grows the box (quantised space); the generation step of BuildCell,
// public for the benchmark.
void WriteGrassInstance(const GrassInstanceRecord& inst, const GrassClass& cls, const GrassQuantisation& q,
                        int16_t nLight, uint32_t nBase, GrassVertex* pVertices, uint16_t* pIndices);

struct GrassSlot {
    bool m_bFree = true;
    int32_t m_nCellX = 0, m_nCellY = 0;
    bool m_bHidden = false;
    IndexBuffer m_Indices;
    VertexBuffer m_Vertices{"GrassSlot"};
    int32_t m_nVertexCount = 0, m_nIndexCount = 0;
    bool m_bBoundsValid = false;
    float m_BoxMin[3] = {}, m_BoxMax[3] = {};
    float m_Centre[3] = {};
    float m_fRadius = 0.0f;
    int32_t m_nVertexCapacity = 0, m_nIndexCapacity = 0;
    bool m_bBuffers = false;
    std::vector<GrassRenderObj*> m_Objects;
    int32_t m_nLastUsed = 0;
};

class GrassRenderer : public ZUB::StatsSender, public DeviceLostRestorer {
public:
    // pTree: where the render objects are filed (none in some tests).
    // bLoadClasses: the class table from the grass-class list's entities.
    GrassRenderer(ZOK::Terrain& terrain, TerrainPatchTree* pTree, bool bLoadClasses = true);
    ~GrassRenderer() override;
    GrassRenderer(const GrassRenderer&) = delete;
    GrassRenderer& operator=(const GrassRenderer&) = delete;

    void BuildCell(int x, int y, float fDistance);
    void HideCells(int x0, int y0, int n);
    void ReleaseCell(int x, int y, bool bDeferred);
    void UpdateDirtyCells();
    void Update();

    void OnDeviceLost() override;
    bool OnDeviceReset(uint32_t nKindBit) override;
    int GetStats(float, void*, int, char*, int) override { return 0; }

    // The class table: a class's mesh and material (tests and the engine's
    // class loading); the material joins or opens a batch.
    void SetClass(int nIndex, const GrassMeshData& mesh, Material* pMaterial);
    int GetBatchCount() const { return int(m_Batches.size()); }
    // The frame counter slots age by (the engine's present count unless set).
    void SetFrameClock(std::function<int32_t()> clock) { m_Clock = std::move(clock); }

    const std::vector<std::unique_ptr<GrassSlot>>& GetSlots() const { return m_Slots; }
    const GrassQuantisation& GetLastQuantisation() const { return m_LastQ; }
    const std::vector<GrassVertex>& GetStagingVertices() const { return m_StageVertices; }
    gfx::Layout* GetLayout() const { return m_pLayout.Get(); }
    // Counts of slot uploads (tests: a refresh uploads nothing).
    int32_t GetUploadCount() const { return m_nUploads; }

private:
    int32_t Now() const;
    void CreateSlots();
    void CreateBuffers(GrassSlot& slot);
    GrassSlot* AcquireSlot();
    void Claim(GrassSlot& slot, int x, int y);
    bool Append(GrassSlot& slot, const GrassInstanceRecord& inst, int16_t nLight);
    void Upload(GrassSlot& slot);
    void MakeObject(GrassSlot& slot, Material* pMaterial, int32_t nFirstVertex, int32_t nFirstIndex, float fDistance);
    void RefreshLights(GrassRenderObj& o, float fDistance);
    int16_t LightFor(const GrassInstanceRecord& inst, int x, int y) const;

    ZOK::Terrain& m_Terrain;
    TerrainPatchTree* m_pTree;
    std::vector<GrassClass> m_Classes;
    std::vector<ZUB::RCPtr<Material>> m_Batches;
    std::vector<std::unique_ptr<GrassSlot>> m_Slots;
    std::vector<std::vector<GrassInstanceRecord>> m_Buckets;
    std::vector<GrassVertex> m_StageVertices;
    std::vector<uint16_t> m_StageIndices;
    int32_t m_nVertexKB = 0, m_nIndexKB = 0;
    gfx::Ref<gfx::Layout> m_pLayout;
    GrassQuantisation m_LastQ;
    gfx::Mat4 m_CellWorld;
    std::function<int32_t()> m_Clock;
    std::vector<uint32_t> m_Words;
    int32_t m_nUploads = 0;
    [[maybe_unused]] bool m_bBuilding = false;
};

class GrassRenderObj : public IRenderObj, public IRenderOp, public IRenderObjCallback {
public:
    GrassRenderObj(Material* pMaterial, GrassSlot& slot, int32_t nFirstVertex, int32_t nVertexEnd,
                   int32_t nFirstIndex, int32_t nIndexEnd, const gfx::Mat4& world, gfx::Layout* pLayout);
    ~GrassRenderObj() override;

    // From the slot's box and sphere (quantised space).
    void SetBounds(const GrassSlot& slot);
    bool IsVisible() const { return m_bVisible; }
    void SetVisible(bool b) { m_bVisible = b; }
    int32_t GetFirstVertex() const { return m_nFirstVertex; }
    int32_t GetVertexEnd() const { return m_nVertexEnd; }
    int32_t GetFirstIndex() const { return m_nFirstIndex; }
    int32_t GetIndexEnd() const { return m_nIndexEnd; }
    const int32_t* GetWorldBox() const { return m_WorldBox; }
    Material* GetOwnMaterial() const { return m_pOwn.Get(); }
    // Point lights: collected for the world box when the update frame has
    // passed (again 1 frame later when any was found, else 10), published
    // in the calling thread's frame copy; the pre-draw hook uploads them.
    void RefreshLights(int32_t nFrame);
    int GetLightCount() const { return m_Lights[GetThreadParityIndex()].m_nCount; }
    // The texture streaming priority of the object's material seen at this
    // distance, raised when it beats the streaming's boosted minimum size;
    // the priority asked for, 0 when none was.
    float RaiseTexturePriority(float fDistance);

    // IRenderObj
    void SetMesh(const ZUB::RCPtr<IMesh>&) override {}
    using IRenderOp::SetMaterial; // the operation's three-argument form stays visible
    void SetMaterial(Material* pMaterial) override { IRenderOp::SetMaterial(pMaterial, this, pMaterial); }
    bool AddToQueue(IRenderQueue* pQueue) override;
    bool GetOptionalFlag() override;
    int HasOptionFlagA() override;
    int HasOptionFlagB() override;
    const float* GetBoundingSphere() override { return m_LocalSphere; }
    const float* GetLocalBox() override { return m_LocalBox; }
    uint32_t GetRenderOpCount() override { return 1; }
    IRenderOp* GetRenderOp(uint32_t) override { return this; }
    float GetDrawOpacity() override;
    bool IsAlphaBlended() override;
    int32_t GetTypeId() override { return kRoGrass; }

    // IRenderOp
    void BindShaderConstants(Shader* pShader, int nPass) override;
    void GetDrawParams(uint32_t& nVertices, IndexBuffer*& pIndices, uint32_t& nStartIndex, uint32_t& nIndexCount,
                       gfx::Primitive& kind) override;
    void GetBuffers(VertexBuffer*& pVertices, uint32_t& nFrame) override;
    gfx::Layout* GetVertexDeclaration(int, int) override { return m_pLayout; }
    void GetSortKey(uint64_t& nKey) override { nKey = m_nSortKey; }
    uint32_t GetInstanceCopyCount() override { return 1; }
    void AddQueueRef() override { ++m_nQueued; }
    void ReleaseQueueRef() override { --m_nQueued; }
    bool NeedsBlending() override;

    // IRenderObjCallback
    void OnPreDraw(Shader* pShader, Material* pMaterial) override;

    // Shader-key flag of a grass material drawn in one pass (with
    // zad.SinglePassGrass, or without blending).
    static constexpr uint32_t kSinglePassKey = 0x200000;

    // The wind constant of a clock value (milliseconds x period).
    static gfx::Vec4 WindPhase(double fClock);
    // GrassCoef of the fade range (metres) and deviation for a world
    // matrix's first element.
    static gfx::Vec4 GrassCoef(int nMin, int nMax, int nDeviation, float fWorld00);

private:
    int32_t m_nFirstVertex, m_nVertexEnd, m_nFirstIndex, m_nIndexEnd;
    GrassSlot& m_Slot;
    ZUB::RCPtr<Material> m_pOwn;
    gfx::Layout* m_pLayout;
    float m_LocalBox[6] = {};
    float m_LocalSphere[4] = {};
    int32_t m_WorldBox[6] = {};
    gfx::Vec4 m_UnpackCoef{0, 0, 0, 1};
    gfx::Vec4 m_ColorModifier{1, 1, 1, 1};
    gfx::Vec4 m_GrassCoef{0, 0, 0, 0};
    struct LightSet {
        int m_nCount = 0;
        gfx::Vec4 m_Pos[3], m_Params[3];
    };
    LightSet m_Lights[2];
    LightSet m_Collected;
    int32_t m_nNextLightFrame = 0;
    float m_fShadowRangeSq = 0.0f;
    bool m_bVisible = true;
};

} // namespace ZAD

namespace ZAD {

class Terrain;

// The grass of the running realm: with a renderer-side terrain set here
// (under the game lock; null detaches and destroys the grass), the grass
// renderer is made on the device thread at the next frame begin and updated
// at every one, the view preparation builds and hides its cells, and the
// main view's collection releases the cells the terrain queued as changed.
// Render objects filed in the terrain's patch tree reach the views through
// the engine's AddRenderObjectToView.
void AttachGrass(Terrain* pTerrain);
GrassRenderer* GetGrassRenderer();

} // namespace ZAD
