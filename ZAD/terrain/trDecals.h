// Terrain decals: textured rectangles laid onto the terrain (roads, burnt
// ground, foundations). A game object whose entity state is marked as a
// terrain decal is drawn by a TerrainDecalRenderObj instead of a mesh.
//
// A decal's mesh is built from the terrain's own height samples (200 units
// apart) under the rotated rectangle, enlarged by sqrt(2) so that every
// sample the rectangle touches is covered; texture coordinates outside the
// true rectangle fall outside 0..1 and the effect cuts them off with the
// clip texture. Flat ground gives a 4-vertex quad; otherwise every covered
// sample is one vertex and the rows are joined into one triangle strip.
//
// Vertex (16 bytes): int16 x, y relative to the decal's origin sample
// (units); int16 u, v x 1024; colour 0 = (alpha packed Bx, red and green the
// low and high bytes of the height value (sample + 3), blue packed Az);
// colour 1 = (alpha packed By, red Ax, green Ay, blue Bz), where a component
// c is packed as trunc((1 + c) x 127.5) and A, B are the decal's tangent
// frame at the sample.
//
// All decals share one vertex buffer and one 16-bit index buffer (MANAGED,
// WRITEONLY) that only grow: each decal keeps a processor copy of its
// geometry and a first-fit block of each buffer. A decal that finds no room
// marks the buffers dirty; the next draw rebuilds them to fit every decal
// ("Resizing decal vertex buffer: %d (+%d)" on the verbose channel). A
// device reset drops them and the next draw rebuilds them from the copies.
//
// When terrain heights change the frame passes the changed box to
// UpdateTerrainDecals, which marks every decal object within 1000 units of
// it for a new render object (built from the new heights).
//
// Threads: Build may run off the device thread (its blocks are then written
// by the device thread before the decal is next drawn); the buffers are
// created, written and rebuilt on the device thread.
// One module lock guards the decal list, the range lists, the dirty flags
// and the processor copies the rebuild reads.
#pragma once

#include <cstdint>
#include <vector>

#include "ZAD/scene/reRenderObj.h"
#include "ZUB/core/crBox.h"
#include "ZUB/core/crDebug.h"
#include "ZUB/core/crRefCounted.h"

namespace ZOK {
class GameObject;
class Entity;
class IMap;
class Terrain;
} // namespace ZOK

namespace ZAD {

class Material;
class Terrain;

// The decal lines that only tell how the buffers grow.
extern ZUB::DebugCategory g_dcDecalsVerbose;

struct DecalVertex {
    int16_t x, y;
    int16_t u, v;
    uint32_t m_nColor0;
    uint32_t m_nColor1;
};
static_assert(sizeof(DecalVertex) == 16, "decal vertices are 16 bytes");

// trunc((1 + c) x 127.5), clamped to a byte.
uint8_t PackDecalComponent(float c);

class TerrainDecalRenderObj final : public IRenderObj, public IRenderOp {
public:
    TerrainDecalRenderObj();
    ~TerrainDecalRenderObj() override;

    // Builds the geometry over the decal terrain (SetDecalTerrain): width
    // and height in units, position in units, angle in degrees, scale in
    // percent. Without a terrain the decal has no geometry.
    void Build(int32_t nWidth, int32_t nHeight, int32_t x, int32_t y, int32_t z, float fAngleDegrees,
               int32_t nScale);

    const std::vector<DecalVertex>& GetVertices() const { return m_Vertices; }
    const std::vector<uint16_t>& GetIndices() const { return m_Indices; }
    int32_t GetVertexBlock() const { return m_nVertexBlock; }
    int32_t GetIndexBlock() const { return m_nIndexBlock; }
    int32_t GetOriginColumn() const { return m_nOriginColumn; }
    int32_t GetOriginRow() const { return m_nOriginRow; }
    // The 4-vertex quad of flat ground (drawn without alpha testing).
    bool IsFlatQuad() const { return m_Vertices.size() == 4 && m_Indices.size() == 4; }
    void SetDecalKey(int32_t n) { m_nDecalKey = n; }
    int32_t GetDecalKey() const { return m_nDecalKey; }
    // The world matrix the draw binds: scale 0.01, then the origin sample
    // (2 metres a sample).
    gfx::Mat4 GetDecalWorld() const;

    // The local box in units: x 100 + 0.1, truncated.
    bool GetBoundingBox(ZUB::Box& out) const;

    // IRenderObj
    void SetMesh(const ZUB::RCPtr<IMesh>&) override {}
    using IRenderOp::SetMaterial; // the operation's three-argument form stays visible
    void SetMaterial(Material* pMaterial) override;
    // Adds the operation when zad.RenderDecals is on and the decal has
    // indices and a material.
    bool AddToQueue(IRenderQueue* pQueue) override;
    void UpdateBounds() override {}
    bool GetOptionalFlag() override { return true; }
    int HasOptionFlagA() override { return 0; }
    int HasOptionFlagB() override { return 1; }
    const float* GetBoundingSphere() override { return m_Sphere; }
    const float* GetLocalBox() override { return m_Box; }
    uint32_t GetRenderOpCount() override { return 1; }
    IRenderOp* GetRenderOp(uint32_t) override { return this; }
    float GetDrawOpacity() override { return GetOpacity(); }
    bool IsAlphaBlended() override { return false; }
    int32_t GetTypeId() override { return kRoTerrainDecal; }

    // IRenderOp
    void BindShaderConstants(Shader* pShader, int nPass) override;
    void GetDrawParams(uint32_t& nVertices, IndexBuffer*& pIndices, uint32_t& nStartIndex, uint32_t& nIndexCount,
                       gfx::Primitive& kind) override;
    void GetBuffers(VertexBuffer*& pVertices, uint32_t& nFrame) override;
    gfx::Layout* GetVertexDeclaration(int nPass, int nInstanced) override;
    void GetSortKey(uint64_t& nKey) override;
    uint32_t GetInstanceCopyCount() override { return 1; }
    void AddQueueRef() override { ++m_nQueued; }
    void ReleaseQueueRef() override { --m_nQueued; }
    bool NeedsBlending() override { return false; }

private:
    friend struct DecalModule;
    void Place();
    void Upload();

    TerrainDecalRenderObj* m_pPrev = nullptr;
    TerrainDecalRenderObj* m_pNext = nullptr;
    ZUB::RCPtr<Material> m_pMaterialRef;
    std::vector<DecalVertex> m_Vertices;
    std::vector<uint16_t> m_Indices;
    int32_t m_nVertexBlock = -1;
    int32_t m_nIndexBlock = -1;
    float m_Sphere[4] = {};
    float m_Box[6] = {};
    int32_t m_nOriginColumn = 0;
    int32_t m_nOriginRow = 0;
    int32_t m_nDecalKey = 0;
    // Blocks placed off the device thread, not yet written.
    bool m_bVertexPending = false, m_bIndexPending = false;
};

// The engine terrain decals are built over (the running realm's); null
// leaves new decals empty.
void SetDecalTerrain(const ZOK::Terrain* pTerrain);
const ZOK::Terrain* GetDecalTerrain();

// Device thread: the vertex declaration and the device-reset callback
// (engine start); the shared buffers and the declaration (engine end).
void InitTerrainDecals();
void DoneTerrainDecals();
// Device thread: rebuilds the shared buffers when either is marked dirty.
void RebuildDecalBuffers();
// The device reset: drops the shared buffers and marks both dirty.
bool OnDecalDeviceReset();

// Capacities of the shared buffers (0 before the first rebuild), and the
// number of decals alive.
uint32_t GetDecalVertexCapacity();
uint32_t GetDecalIndexCapacity();
bool AreDecalBuffersDirty();
int GetDecalCount();

// Once per frame with the height box the terrain took this frame (units;
// nothing when empty): the decal objects within 1000 units of it are marked
// for a new render object.
void UpdateTerrainDecals(const ZUB::Box& heightBox, ZOK::IMap* pMap);
// The frame's terrain step: Terrain::Update, then the decals over the box
// it took (the engine terrain's own box is already empty by then).
void UpdateTerrainWithDecals(Terrain& terrain);

// The game render object's part: a decal for the object's decal state
// (material of the state's first component, decal key), and its build with
// the object's place at time t.
TerrainDecalRenderObj* CreateTerrainDecal(ZOK::GameObject* pObject, ZOK::Entity& entity, int nState);
void BuildTerrainDecal(TerrainDecalRenderObj& decal, ZOK::GameObject& object, ZOK::Entity& entity, int nState,
                       int32_t t);

} // namespace ZAD
