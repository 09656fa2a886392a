// Trails: textured ribbons behind the spots of an animated game object (the
// tip of a sword, the wake of a boat).
//
// A trail object is a game object of a class with cfTrail, attached to the
// object it follows at a spot of that object's entity. Its render object,
// TrailRenderObj, samples the followed object's animation at a fixed
// interval (zad.TrailSamplingTime, at least 5 ms), reads the world
// positions of its spots at each sample time and writes one row of
// vertices, one per spot (column), into a ring of rows. A single-spot trail
// has two columns made from one spot, offset sideways across the camera's
// view by half the member "trail_width".
//
// Shared resources (TrailRenderer, made by the engine's second start-up
// stage when zad.MaxTrails > 0): one vertex buffer split into
// zad.MaxTrails fixed slots of 8 L vertices (L = zad.MaxTrailLength, at
// least 2: the ring length in rows), a slot table, the vertex declaration
// (FLOAT3 position, SHORT2 texture coordinates), the effect
// "shaders/ZAD/trail.fx" and one index buffer per column count 2..8. The
// index buffer of a columns joins ring row i mod L to row (i + 1) mod L
// for i = 0 .. 2L - 3 with a - 1 quads each, so the rows used from any
// ring start are one contiguous run of indices.
//
// Row d of a slot starts at vertex d x a of the slot; a vertex holds the
// position in metres and u = trunc(d x 2048 / (L - 1)), v = trunc(column x
// 2048 / (a - 1)). The effect gets "Phase" (the ring row of the newest
// sample / (L - 1); after history, the row the next sample writes) and "LengthScale" ((L - 1) / (rows used - 1)) to place
// the texture along the ribbon.
//
// Threads: a trail is updated where its game object's render object is
// (the thread that builds the frame) and sampled under the animation lock,
// since sampling evaluates the followed object's animation at past times;
// its rows reach the vertex buffer at once on the device thread, else as
// deferred uploads that the device thread runs before it draws the frame.
// What a draw reads (ring start, rows used, phase, length scale) is kept per
// frame parity (reRenderObj.h), so the device thread never reads the copy
// the build thread is writing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/ptSync.h"
#include "ZAD/scene/reRenderObj.h"

namespace ZOK {
class GameObject;
}

namespace ZAD {

class VertexBuffer;
class IndexBuffer;

struct TrailVertex {
    float x, y, z;  // metres
    int16_t u, v;   // units of 1/2048
};
static_assert(sizeof(TrailVertex) == 16);

// The shared trail resources.
namespace TrailRenderer {
constexpr int kMinColumns = 2;
constexpr int kMaxColumns = 8;
// Rows are addressed by 16-bit indices inside a slot: 8 L vertices must fit.
constexpr int kMaxRingLength = 8192;

// Reads zad.MaxTrails and zad.MaxTrailLength and makes the resources;
// nothing when already done or when zad.MaxTrails is 0. False when a
// buffer could not be made (logged; the resource-failure flag is raised).
bool Init();
// Releases everything; trails are then disabled.
void Done();
bool IsInitialised();
int32_t GetRingLength();
int32_t GetSlotCount();
// The first free slot, taken; -1 when none is free.
int32_t TakeSlot();
void FreeSlot(int32_t nSlot);
VertexBuffer* GetVertices();
// The index buffer of a column count (2..8); null for any other.
IndexBuffer* GetIndices(int32_t nColumns);
gfx::Layout* GetLayout();
Shader* GetShader();
} // namespace TrailRenderer

// The engine's start-up name for TrailRenderer::Init.
void InitTrailDrawing();

// The indices of the ribbon of nColumns columns over a ring of nRing rows:
// 12 (nRing - 1) (nColumns - 1) values.
void BuildTrailIndices(int32_t nColumns, int32_t nRing, std::vector<uint16_t>& out);

// The lock under which animations are evaluated at other times than the
// frame's (trail sampling), and whether a trail is sampling now.
Platform::CriticalSection& GetAnimationLock();
bool IsTrailSampling();

// Where a trail's points come from: an animated object with spots.
class ITrailSource {
public:
    virtual ~ITrailSource() = default;
    // The object's animation is stopped (no samples are taken).
    virtual bool IsAnimPaused() = 0;
    // Evaluates the object's animation at the time.
    virtual void SetTime(int32_t nTime) = 0;
    // The world position of a spot at the last SetTime, metres.
    virtual gfx::Vec3 GetSpotPosition(int32_t nSpot) = 0;
    // The object's world sphere (centre, radius) and local box (min, max),
    // metres; false when it has none.
    virtual bool GetBounds(float sphere[4], float box[6]) = 0;
    // The direction the current camera looks in (single-spot trails).
    virtual gfx::Vec3 GetCameraDirection() = 0;
};

// What a trail is set up with.
struct TrailSettings {
    // 2..8 spots; a single-spot trail lists its spot twice.
    std::vector<int32_t> m_Spots;
    bool m_bSingleSpot = false;
    float m_fHalfWidth = 0.0f;  // metres, single-spot trails
    int32_t m_nCapacity = 2;    // rows kept; clamped to [2, L]
    std::string m_Texture;      // the diffuse texture; none when empty
    // Points of earlier rows, row after row (columns of a row together),
    // game units; a partial last row is dropped.
    std::vector<gfx::Vec3> m_History;
};

class TrailRenderObj : public IRenderObj, public IRenderOp {
public:
    // pObject: the trail's game object (null for a trail set up and fed
    // directly, as the tests do).
    explicit TrailRenderObj(ZOK::GameObject* pObject = nullptr);
    ~TrailRenderObj() override;

    // First-time setup from the game object: its spots, members and class;
    // true when the trail got a slot.
    bool Setup(ZOK::GameObject* pObject);
    // Setup from settings (the game-object form ends here); true when the
    // trail got a slot. The camera direction places single-spot history.
    bool Setup(const TrailSettings& settings, const gfx::Vec3& cameraDirection);
    // Per frame: takes the samples due up to the time nTime.
    void Update(ITrailSource& source, int32_t nTime);
    // The game object's form: Setup when no slot is taken yet, then
    // Update with the object the trail follows.
    void Update(ZOK::GameObject* pObject, int32_t nTime);

    int32_t GetSlot() const { return m_nSlot; }
    int32_t GetColumnCount() const { return m_nColumns; }
    int32_t GetCapacity() const { return m_nCapacity; }
    int32_t GetRowsUsed() const { return m_nRowsUsed; }
    int32_t GetRingStart() const { return m_nRingStart; }
    int32_t GetSampleCount() const { return m_nSamples; }
    int32_t GetLastSampleTime() const { return m_nLastSample; }
    float GetPhase() const { return m_fPhase; }
    float GetLengthScale() const { return m_fLengthScale; }
    float GetHalfWidth() const { return m_fHalfWidth; }
    bool IsSingleSpot() const { return m_bSingleSpot; }
    // The rows as written (a x L vertices), for checks.
    const std::vector<TrailVertex>& GetRows() const { return m_Rows; }

    // IRenderObj. The game object's render object passes its time here.
    void SetTime(int32_t nTimeMs) override;
    void SetMesh(const ZUB::RCPtr<IMesh>&) override {}
    using IRenderOp::SetMaterial; // the operation's three-argument form stays visible
    void SetMaterial(Material*) override {}
    // Adds the operation when zad.RenderTrails is set and two rows exist.
    bool AddToQueue(IRenderQueue* pQueue) override;
    void UpdateBounds() override {}
    bool GetOptionalFlag() override { return true; }
    int HasOptionFlagA() override { return 0; }
    int HasOptionFlagB() override { return 0; }
    // World sphere (trail vertices are in world space).
    const float* GetBoundingSphere() override { return m_Sphere; }
    const float* GetLocalBox() override { return m_Box; }
    uint32_t GetRenderOpCount() override { return 1; }
    IRenderOp* GetRenderOp(uint32_t) override { return this; }
    float GetDrawOpacity() override { return 1.0f; }
    bool IsAlphaBlended() override { return true; }
    int32_t GetTypeId() override { return kRoTrail; }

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
    bool NeedsBlending() override { return true; }

private:
    struct DrawState {
        int32_t m_nRowsUsed = 0, m_nRingStart = 0;
        float m_fPhase = 0.0f, m_fLengthScale = 0.0f;
    };
    // One row at ring row (rows used + ring start) mod L from the points
    // (metres), uploaded, then the ring advances.
    void WriteRow(const gfx::Vec3* pPoints);
    void Advance();
    // A single-spot trail's sideways offset of a point.
    gfx::Vec3 OffsetPoint(const gfx::Vec3& p, bool bFirst);
    void Sample(ITrailSource& source);
    void PublishDrawState();

    ZOK::GameObject* m_pObject;
    int32_t m_nSlot = -1;
    int32_t m_nColumns = 0;
    int32_t m_Spots[TrailRenderer::kMaxColumns] = {};
    int32_t m_nCapacity = 2;
    int32_t m_nRowsUsed = 0, m_nRingStart = 0;
    int32_t m_nLastSample = 0;
    int32_t m_nSamples = 0;
    bool m_bSingleSpot = false;
    float m_fHalfWidth = 0.0f;
    bool m_bHasReference = false;
    gfx::Vec3 m_Reference;
    int32_t m_nReferenceCountdown = 0;
    gfx::Vec3 m_CameraDirection{0.0f, 1.0f, 0.0f};
    float m_fPhase = 0.0f, m_fLengthScale = 0.0f;
    DrawState m_Draw[2];
    float m_fBoundPhase = 0.0f, m_fBoundLengthScale = 0.0f;
    gfx::Vec4 m_Remap{0.0f, 0.0f, 1.0f, 1.0f};
    ZUB::RCPtr<Material> m_pTrailMaterial;
    int32_t m_nTexture = -1;
    float m_Sphere[4] = {0, 0, 0, 0};
    float m_Box[6] = {0, 0, 0, 0, 0, 0};
    std::vector<TrailVertex> m_Rows;
};

// The render object of a trail game object (visual class 2); the game
// render object makes it and passes its time on.
IRenderObj* CreateTrailRenderObj(ZOK::GameObject* pObject);

} // namespace ZAD
