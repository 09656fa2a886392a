/*
 * Draws ribbons behind moving objects by sampling spots on the followed object at fixed time
 * steps. Each trail owns one slot of a shared vertex buffer and uses it as a ring of rows, one
 * vertex per column, while index buffers shared by column count join neighbouring rows. Init must
 * succeed before a trail can be set up; after that, Update samples the spots, writes and uploads
 * rows, and publishes the ring's state into a per-frame copy. Queueing and drawing read that copy,
 * not the state being updated.
 */
#include "ZAD/particles/parTrail.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "ZAD/config/reConfigVars.h"
#include "ZAD/device/crLog.h"
#include "ZAD/device/reRenderDevice.h"
#include "ZAD/device/reRenderState.h"
#include "ZAD/device/reVertexBuffer.h"
#include "ZAD/objects/reGameRenderObj.h"
#include "ZAD/scene/reDeferredLists.h"
#include "ZAD/scene/reEngineServices.h"
#include "ZAD/scene/reRenderQueue.h"
#include "ZAD/scene/reRenderView.h"
#include "ZAD/shaders/reMaterial.h"
#include "ZAD/shaders/reShaderCache.h"
#include "ZAD/textures/reTexture.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/objects/geEntity.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/objects/geObjectClass.h"
#include "ZUB/fs/fsEnginePath.h"


namespace ZAD {

namespace {

// The file and line the buffer-failure lines name.
constexpr const char* kTrailLogFile = "..\\ZAD\\reTrail.cpp";
// Also keeps the catch-up loop in Update finite: with a step of 0 its clock would never advance.
constexpr int32_t kMinSamplingMs = 5;
// A single-spot trail moves its reference point every this many samples.
constexpr int32_t kReferenceSamples = 10;
// The half width of a single-spot trail without a usable "trail_width".
constexpr float kDefaultHalfWidth = 4.0f;

// The buffers every trail shares. A slot spans m_nRing * kMaxColumns vertices whatever the trail's
// own column count, so a slot's first vertex follows from its number alone.
struct Resources {
    bool m_bInitialised = false;
    int32_t m_nRing = 0;
    // One byte per slot, nonzero while a trail holds it; the index is the slot number.
    std::vector<uint8_t> m_Slots;
    std::unique_ptr<VertexBuffer> m_pVertices;
    // Indexed directly by column count; the entries below kMinColumns stay null.
    std::unique_ptr<IndexBuffer> m_pIndices[TrailRenderer::kMaxColumns + 1];
    gfx::Ref<gfx::Layout> m_pLayout;
    ZUB::RCPtr<Shader> m_pShader;
    Platform::CriticalSection m_SlotLock;
};

Resources& Res()
{
    static Resources s;
    return s;
}

Platform::CriticalSection s_AnimationLock;
// Raised and lowered while s_AnimationLock is held, but atomic so that IsTrailSampling can read it
// without the lock.
std::atomic<int> s_nSampling{0};

// The index buffer of a column count, filled.
bool MakeIndices(int32_t nColumns, int32_t nRing, std::unique_ptr<IndexBuffer>& out)
{
    std::vector<uint16_t> indices;
    BuildTrailIndices(nColumns, nRing, indices);
    auto p = std::make_unique<IndexBuffer>();
    if (!CreateIndexBuffer(gfx::Pool::Managed, *p, uint32_t(indices.size()), gfx::Usage::WriteOnly, kTrailLogFile,
                           __LINE__))
        return false;
    void* pDest = p->Lock(0, uint32_t(indices.size()), 0);
    if (!pDest) {
        ZUB_LOG_ERROR(g_dcZAD, "IndexBuffer lock failed");
        return false;
    }
    std::memcpy(pDest, indices.data(), indices.size() * sizeof(uint16_t));
    p->Unlock();
    // The caller's pointer is replaced only here, so a failed creation or lock leaves it as it
    // was.
    out = std::move(p);
    return true;
}

// Metres from game units.
gfx::Vec3 Metres(const ZUB::Point& p)
{
    // 250 units become 2.5 metres; a point without a height gets 0.
    return {float(p.x) * 0.01f, float(p.y) * 0.01f, p.HasZ() ? float(p.z) * 0.01f : 0.0f};
}

// The direction the camera of the view being collected looks in; +y
// without one.
gfx::Vec3 CollectingCameraDirection()
{
    if (IEngineServices* pEngine = GetEngineServices())
        if (RenderView* pView = pEngine->GetViewCollection().m_pView) {
            // With row vectors the third column of the view matrix is the world direction that
            // maps to view-space z, which is the way the camera looks.
            const gfx::Mat4& v = pView->m_State.GetMatrix(kMatView);
            return gfx::Normalize(gfx::Vec3{v.m[0][2], v.m[1][2], v.m[2][2]});
        }
    return {0.0f, 1.0f, 0.0f};
}

// The followed object of a trail object: the object it is attached to, seen
// through that object's render object.
class AttachedSource final : public ITrailSource {
public:
    // Holds plain references, so it must not outlive the parent or its render object; Update makes
    // one on the stack for each call.
    AttachedSource(ZOK::GameObject& parent, IRenderObj& renderObj) : m_Parent(parent), m_RenderObj(renderObj) {}

    bool IsAnimPaused() override { return (m_Parent.GetFlags() & ZOK::gofPauseAnim) != 0; }
    void SetTime(int32_t nTime) override
    {
        // Must come before GetSpotPosition, which asks for the spot at the time remembered here.
        m_RenderObj.SetTime(nTime);
        m_nTime = nTime;
    }
    gfx::Vec3 GetSpotPosition(int32_t nSpot) override
    {
        ZUB::Point p(0, 0, 0);
        m_RenderObj.GetSpotTransform(nSpot, p, m_nTime);
        return Metres(p);
    }
    bool GetBounds(float sphere[4], float box[6]) override
    {
        std::memcpy(sphere, m_RenderObj.m_Sphere, 4 * sizeof(float));
        std::memcpy(box, m_RenderObj.GetLocalBox(), 6 * sizeof(float));
        return true;
    }
    gfx::Vec3 GetCameraDirection() override { return CollectingCameraDirection(); }

private:
    ZOK::GameObject& m_Parent;
    IRenderObj& m_RenderObj;
    int32_t m_nTime = 0;
};

// The spot name without its trailing digits.
std::string BaseSpotName(const char* szName)
{
    std::string s = szName ? szName : "";
    while (!s.empty() && s.back() >= '0' && s.back() <= '9')
        s.pop_back();
    return s;
}

// The points of the member "history_points" up to the first element that
// is not a point (the member is script data: nothing in it may raise).
void ReadHistory(ZOK::GameObject& o, std::vector<gfx::Vec3>& out)
{
    lua_State* L = ZOK::g_L;
    out.clear();
    if (!L)
        return;
    // The stack height to return to; the lua_settop at the end drops whatever the reads left, on
    // the early break too.
    const int nTop = o.GetLuaMember("history_points");
    if (lua_istable(L, -1)) {
        const int nTable = lua_gettop(L);
        const int n = int(lua_objlen(L, nTable));
        for (int i = 1; i <= n; ++i) {
            // A raw read runs no metamethod, so script code cannot raise an error from here.
            lua_rawgeti(L, nTable, i);
            // The pointer stays valid after the pop because the table, still on the stack, keeps
            // the element alive.
            const auto* p = static_cast<const ZUB::Point*>(ZOK::ToUserdataOfType(L, -1, ZOK::kLuaPointMetatableKey));
            lua_pop(L, 1);
            if (!p)
                break;
            // Kept in game units; Setup scales the rows it uses to metres.
            out.push_back(gfx::Vec3{float(p->x), float(p->y), p->HasZ() ? float(p->z) : 0.0f});
        }
    }
    lua_settop(L, nTop);
}

} // namespace

// Shared resources -------------------------------------------------------------------------

namespace TrailRenderer {

bool Init()
{
    Resources& r = Res();
    // With trails switched off this reports success but leaves m_bInitialised false, so each later
    // Setup refuses and no trail is drawn.
    if (r.m_bInitialised || g_MaxTrails.m_nValue <= 0)
        return true;
    gfx::Device* pDevice = RenderDevice::GetGfxDevice();
    if (!pDevice)
        return false;
    const int32_t nSlots = g_MaxTrails.m_nValue;
    // At least two rows, because the row coordinates, the phase and the length scale all divide by
    // the ring length minus one.
    const int32_t nRing = std::clamp<int32_t>(g_MaxTrailLength.m_nValue, 2, kMaxRingLength);
    // Everything is built in locals and moved into the shared resources at the end, so a failure
    // on the way leaves them untouched and Init can be called again.
    auto pVertices = std::make_unique<VertexBuffer>("Trails");
    if (!CreateVertexBuffer(gfx::Pool::Managed, *pVertices, uint32_t(nSlots) * uint32_t(nRing) * kMaxColumns,
                            sizeof(TrailVertex), gfx::Usage::WriteOnly, kTrailLogFile, __LINE__))
        return false;
    // Three floats of position, then two shorts at byte 12 for the u and v that WriteRow fills in:
    // 16 bytes a vertex.
    const gfx::VertexElement layout[] = {{0, 0, gfx::kDeclFloat3, 0, gfx::kUsagePosition, 0},
                                         {0, 12, gfx::kDeclShort2, 0, gfx::kUsageTexCoord, 0},
                                         gfx::kDeclEnd};
    gfx::Ref<gfx::Layout> pLayout;
    if (gfx::Failed(pDevice->CreateLayout(layout, pLayout)))
        return false;
    // Every column count a spot search can give has its index buffer.
    std::unique_ptr<IndexBuffer> indices[kMaxColumns + 1];
    for (int32_t a = kMinColumns; a <= kMaxColumns; ++a)
        if (!MakeIndices(a, nRing, indices[a]))
            return false;
    // Without a shader cache the pointer stays null and Init still succeeds.
    ZUB::RCPtr<Shader> pShader;
    if (IShaderCache* pCache = GetShaderCache())
        pCache->GetShader(pShader, "shaders/ZAD/trail.fx", ShaderDefines(), true);
    r.m_nRing = nRing;
    r.m_Slots.assign(size_t(nSlots), 0);
    r.m_pVertices = std::move(pVertices);
    for (int32_t a = 0; a <= kMaxColumns; ++a)
        r.m_pIndices[a] = std::move(indices[a]);
    r.m_pLayout = pLayout;
    r.m_pShader = pShader;
    r.m_bInitialised = true;
    // Installed last, so that trail objects are made through it only once the buffers exist.
    SetTrailRenderObjMaker(CreateTrailRenderObj);
    return true;
}

void Done()
{
    Resources& r = Res();
    // The maker goes before the resources its objects would need. Trails that outlive this call
    // see IsInitialised return false and leave their texture alone.
    if (r.m_bInitialised)
        SetTrailRenderObjMaker(nullptr);
    r.m_pShader = nullptr;
    r.m_pVertices.reset();
    for (auto& p : r.m_pIndices)
        p.reset();
    r.m_pLayout = nullptr;
    r.m_Slots.clear();
    r.m_nRing = 0;
    r.m_bInitialised = false;
}

bool IsInitialised() { return Res().m_bInitialised; }
int32_t GetRingLength() { return Res().m_nRing; }
int32_t GetSlotCount() { return int32_t(Res().m_Slots.size()); }

// Gives the lowest free slot, or -1 when all are taken, which makes Setup fail and Update try
// again on its next call.
int32_t TakeSlot()
{
    Resources& r = Res();
    std::lock_guard<Platform::CriticalSection> lock(r.m_SlotLock);
    for (size_t i = 0; i < r.m_Slots.size(); ++i)
        if (!r.m_Slots[i]) {
            r.m_Slots[i] = 1;
            return int32_t(i);
        }
    return -1;
}

void FreeSlot(int32_t nSlot)
{
    Resources& r = Res();
    std::lock_guard<Platform::CriticalSection> lock(r.m_SlotLock);
    // The range check lets a trail that never got a slot (-1) pass through, as well as one
    // destroyed after Done has emptied the list.
    if (nSlot >= 0 && size_t(nSlot) < r.m_Slots.size())
        r.m_Slots[size_t(nSlot)] = 0;
}

VertexBuffer* GetVertices() { return Res().m_pVertices.get(); }

IndexBuffer* GetIndices(int32_t nColumns)
{
    return nColumns >= kMinColumns && nColumns <= kMaxColumns ? Res().m_pIndices[nColumns].get() : nullptr;
}

gfx::Layout* GetLayout() { return Res().m_pLayout.Get(); }
Shader* GetShader() { return Res().m_pShader.Get(); }

} // namespace TrailRenderer

void InitTrailDrawing() { (void)TrailRenderer::Init(); }

// Lists the quads between neighbouring rows for almost two turns of the ring, so that a trail
// starting at any row is one unbroken index range. With 2 columns and 4 rows there are 6 steps and
// 36 indices; a full trail starting at row 3 uses steps 3, 4 and 5, which join rows 3-0, 0-1 and
// 1-2. Indices count from the slot's first vertex and are 16 bits wide, so nColumns * nRing must
// not exceed 65536.
void BuildTrailIndices(int32_t nColumns, int32_t nRing, std::vector<uint16_t>& out)
{
    out.clear();
    if (nColumns < 2 || nRing < 2)
        return;
    out.reserve(size_t(12) * size_t(nRing - 1) * size_t(nColumns - 1));
    for (int32_t i = 0; i < 2 * nRing - 2; ++i) {
        // The remainders wrap the second turn, and the step from the last row to the first, back
        // onto the same vertices.
        const int32_t cur = nColumns * (i % nRing), next = nColumns * ((i + 1) % nRing);
        for (int32_t k = 0; k < nColumns - 1; ++k) {
            const uint16_t quad[6] = {uint16_t(cur + k),      uint16_t(cur + k + 1), uint16_t(next + k + 1),
                                      uint16_t(cur + k),      uint16_t(next + k + 1), uint16_t(next + k)};
            out.insert(out.end(), quad, quad + 6);
        }
    }
}

Platform::CriticalSection& GetAnimationLock() { return s_AnimationLock; }
bool IsTrailSampling() { return s_nSampling.load() > 0; }

// The render object ----------------------------------------------------------------------

TrailRenderObj::TrailRenderObj(ZOK::GameObject* pObject) : m_pObject(pObject) {}

TrailRenderObj::~TrailRenderObj()
{
    TrailRenderer::FreeSlot(m_nSlot);
    // After the engine's shutdown the textures went with it.
    if (m_nTexture >= 0 && TrailRenderer::IsInitialised())
        TextureManager::ReleaseTexture(m_nTexture);
}

// Picks the columns in three steps: the attach spot with a valid "endpoint" spot, else the
// numbered spots that share the attach spot's base name, else the attach spot alone, widened to a
// ribbon. A false return leaves the trail without a slot, so Update calls this again the next
// time.
bool TrailRenderObj::Setup(ZOK::GameObject* pObject)
{
    if (!pObject || !TrailRenderer::IsInitialised())
        return false;
    ZOK::GameObject* pParent = pObject->GetParent();
    ZOK::Entity* pEntity = pParent ? pParent->GetEntity() : nullptr;
    if (!pEntity)
        return false;
    TrailSettings settings;
    const int32_t s = pObject->GetAttachSpot();
    const int32_t nState = pParent->GetState();
    int nBegin = 0, nEnd = 0;
    pEntity->GetAllSpotsRange(nState, nBegin, nEnd);
    // The members are script data: read under the game lock, which the
    // thread building the frame may hold later locks than; when another
    // thread has it, the setup waits for the next frame.
    std::unique_lock<Platform::CriticalSection> game(ZOK::g_LuaLock, std::try_to_lock);
    if (!game.owns_lock())
        return false;
    const int32_t nEndpoint = pObject->GetLuaMemberInt("endpoint");
    // The endpoint must lie in the parent's spot range for its current state; the numbered spots
    // below are looked up in the idle state instead.
    if (nEndpoint >= nBegin && nEndpoint < nEnd && nEndpoint >= 0) {
        settings.m_Spots = {s, nEndpoint};
    } else {
        const std::string base = BaseSpotName(pEntity->GetSpotName(s).c_str());
        // An attach spot "Trail3" tries "Trail1", "Trail2" and so on, and stops at the first
        // number with no spot, so a gap hides the spots after it.
        for (int i = 1; i <= TrailRenderer::kMaxColumns && !base.empty(); ++i) {
            char szName[128];
            std::snprintf(szName, sizeof szName, "%s%i", base.c_str(), i);
            const int nType = ZOK::GetSpotType(ZUB::InternedStr(szName));
            const int nSpot = nType < 0 ? -1 : pParent->GetRandomSpot(ZOK::GetIdleState(), nType);
            if (nSpot < 0)
                break;
            settings.m_Spots.push_back(nSpot);
        }
    }
    if (settings.m_Spots.empty()) {
        // The same spot fills both columns; WriteRow then moves the two points apart sideways.
        settings.m_Spots = {s, s};
        settings.m_bSingleSpot = true;
        const int32_t nWidth = pObject->GetLuaMemberInt("trail_width");
        if (nWidth == int32_t(0x80000001u) || nWidth == 0) {
            ZUB_LOG_ERROR(g_dcZAD,
                          "Trail '%s' has single spot specified, but no trail_width member int - forcing trail "
                          "width to 4 meters!",
                          pObject->GetClassName().c_str());
            settings.m_fHalfWidth = kDefaultHalfWidth;
        } else {
            // Converts units to metres and halves in one step: a member of 200 is a 2 metre
            // ribbon, 1 metre to each side.
            settings.m_fHalfWidth = float(nWidth) * 0.005f;
        }
    }
    settings.m_nCapacity = pObject->GetClass() ? pObject->GetClass()->m_nTrailLength : 2;
    // A texture outside the game's folders is refused (logged): the trail
    // draws without one.
    if (const char* szTexture = pObject->GetLuaMemberString("texture"); szTexture && !ZUB::CheckEnginePath(szTexture))
        settings.m_Texture = szTexture;
    if (pObject->GetLuaMemberBool("has_history"))
        ReadHistory(*pObject, settings.m_History);
    return Setup(settings, CollectingCameraDirection());
}

// Does all its checks before taking a slot and cannot fail afterwards, so no slot is lost on a
// false return. A slot number of 0 or more is what marks the trail as set up, and a further call
// then returns true and changes nothing.
bool TrailRenderObj::Setup(const TrailSettings& settings, const gfx::Vec3& cameraDirection)
{
    if (!TrailRenderer::IsInitialised() || m_nSlot >= 0)
        return m_nSlot >= 0;
    const int32_t a = int32_t(settings.m_Spots.size());
    if (a < TrailRenderer::kMinColumns || a > TrailRenderer::kMaxColumns)
        return false;
    // Equal first two spots would give a strip without width; only a single-spot trail may have
    // them, since its points are offset.
    if (!settings.m_bSingleSpot && settings.m_Spots[0] == settings.m_Spots[1])
        return false;
    m_nSlot = TrailRenderer::TakeSlot();
    if (m_nSlot < 0)
        return false;
    const int32_t L = TrailRenderer::GetRingLength();
    m_nColumns = a;
    std::copy(settings.m_Spots.begin(), settings.m_Spots.end(), m_Spots);
    m_bSingleSpot = settings.m_bSingleSpot;
    m_fHalfWidth = settings.m_fHalfWidth;
    // A trail never keeps more rows than the ring has, and never fewer than the two it takes to
    // draw.
    m_nCapacity = std::clamp(settings.m_nCapacity, 2, L);
    // The trail's own copy of its slot, with rows packed at its actual column count rather than at
    // kMaxColumns.
    m_Rows.assign(size_t(a) * size_t(L), TrailVertex{});

    // The parameters point at members that BindShaderConstants fills before each draw; the count
    // test keeps them from being added twice.
    if (GetRenderOpCount() && m_nParams == 0) {
        AddOpsParam("Phase", 0, &m_fBoundPhase);
        AddOpsParam("LengthScale", 0, &m_fBoundLengthScale);
        AddOpsParam("DiffuseRemap", 1, &m_Remap);
    }
    // Both the scene and the reflection draw with the trail effect.
    m_pShaders[0] = m_pShaders[1] = TrailRenderer::GetShader();
    ResolvePassParams(0);
    ResolvePassParams(1);
    m_pTrailMaterial = new Material();
    if (!settings.m_Texture.empty()) {
        m_nTexture = TextureManager::LoadTexture(0, settings.m_Texture.c_str());
        m_pTrailMaterial->SetDiffuseTexture(m_nTexture);
    }
    m_nRowsUsed = m_nRingStart = 0;
    m_fPhase = 0.0f;

    // History: only the newest rows the trail keeps are written, so a long
    // history never reaches past the slot.
    const size_t nRows = settings.m_History.size() / size_t(a);
    // Points left over from an incomplete row are dropped. With 2 columns, 9 points make 4 rows,
    // and a capacity of 3 skips row 0, the oldest.
    const size_t nFirst = nRows > size_t(m_nCapacity) ? nRows - size_t(m_nCapacity) : 0;
    // Set before the rows are written, because a single-spot trail takes its sideways direction
    // from it.
    m_CameraDirection = cameraDirection;
    for (size_t row = nFirst; row < nRows; ++row) {
        gfx::Vec3 points[TrailRenderer::kMaxColumns];
        for (int32_t k = 0; k < a; ++k)
            points[k] = settings.m_History[row * size_t(a) + size_t(k)] * 0.01f;
        WriteRow(points);
    }
    if (nRows > nFirst) {
        m_fPhase = float((m_nRowsUsed + m_nRingStart) % L) / float(L - 1);
        m_fLengthScale = m_nRowsUsed > 1 ? float(L - 1) / float(m_nRowsUsed - 1) : 0.0f;
    }
    PublishDrawState();
    return true;
}

// Turns the one sampled point into a ribbon edge, offset at right angles to both the camera
// direction and the travel since the reference point. The first row has no travel yet: both its
// edges return the bare point, and the second edge stores it as the reference. The edges must be
// asked for in order, bFirst first.
gfx::Vec3 TrailRenderObj::OffsetPoint(const gfx::Vec3& p, bool bFirst)
{
    if (!m_bHasReference) {
        if (!bFirst) {
            m_Reference = p;
            m_bHasReference = true;
            m_nReferenceCountdown = kReferenceSamples;
        }
        return p;
    }
    const gfx::Vec3 dir = gfx::Normalize(p - m_Reference);
    const gfx::Vec3 side = gfx::Normalize(gfx::Cross(m_CameraDirection, dir));
    // Every call counts, and a two-column row makes two calls, so ten calls are five rows. The
    // tenth call is a second edge, so both edges of a row are measured from the same reference.
    if (--m_nReferenceCountdown <= 0) {
        m_Reference = p;
        m_nReferenceCountdown = kReferenceSamples;
    }
    return bFirst ? p - side * m_fHalfWidth : p + side * m_fHalfWidth;
}

void TrailRenderObj::WriteRow(const gfx::Vec3* pPoints)
{
    const int32_t L = TrailRenderer::GetRingLength(), a = m_nColumns;
    // The row after the newest one, wrapped. With a ring of 8, a start of 6 and 4 rows used, the
    // trail occupies 6, 7, 0 and 1, and this gives 2. When the trail fills the whole ring it is
    // the oldest row, which gets overwritten.
    const int32_t d = (m_nRowsUsed + m_nRingStart) % L;
    // Depends on the place in the ring and not on age, so a written row never needs changing: in a
    // ring of 11, row 5 gets 1024 and row 10 gets 2048.
    const int16_t u = int16_t(std::trunc(float(d) * 2048.0f / float(L - 1)));
    TrailVertex* pRow = &m_Rows[size_t(d) * size_t(a)];
    for (int32_t k = 0; k < a; ++k) {
        const gfx::Vec3 p = m_bSingleSpot ? OffsetPoint(pPoints[k], k == 0) : pPoints[k];
        // Three columns get 0, 1024 and 2048 across the ribbon; the division needs at least two
        // columns.
        pRow[k] = TrailVertex{p.x, p.y, p.z, u, int16_t(k * 2048 / (a - 1))};
    }
    // The slot's start uses kMaxColumns, the row's place inside it the trail's own column count,
    // matching GetBuffers and the index buffers.
    if (VertexBuffer* pVertices = TrailRenderer::GetVertices())
        QueueVertexUpload(pVertices, uint32_t(m_nSlot) * uint32_t(L) * TrailRenderer::kMaxColumns + uint32_t(d * a),
                          uint32_t(a), pRow, 2, 0, RenderDevice::IsDeviceThread());
    Advance();
}

// Runs after the row is written. The trail first grows to its capacity; from then on the start
// moves, which drops the oldest row for each new one.
void TrailRenderObj::Advance()
{
    if (m_nRowsUsed < m_nCapacity)
        ++m_nRowsUsed;
    else
        m_nRingStart = (m_nRingStart + 1) % TrailRenderer::GetRingLength();
}

// Takes one row at the time the source was last set to, so the caller must call SetTime first.
void TrailRenderObj::Sample(ITrailSource& source)
{
    const int32_t L = TrailRenderer::GetRingLength();
    const int32_t d = (m_nRowsUsed + m_nRingStart) % L;
    // Read before WriteRow, whose Advance would move the row this refers to.
    m_fPhase = float(d) / float(L - 1);
    if (m_bSingleSpot)
        m_CameraDirection = source.GetCameraDirection();
    gfx::Vec3 points[TrailRenderer::kMaxColumns];
    for (int32_t k = 0; k < m_nColumns; ++k)
        points[k] = source.GetSpotPosition(m_Spots[k]);
    WriteRow(points);
    // One row spans no length: nothing is scaled until a second exists.
    m_fLengthScale = m_nRowsUsed > 1 ? float(L - 1) / float(m_nRowsUsed - 1) : 0.0f;
    ++m_nSamples;
}

// Works in whole sampling steps, so the spacing of the rows in time does not depend on the frame
// rate. Does nothing until Setup has given the trail a slot.
void TrailRenderObj::Update(ITrailSource& source, int32_t nTime)
{
    if (m_nSlot < 0)
        return;
    float sphere[4], box[6];
    if (source.GetBounds(sphere, box)) {
        m_Sphere[0] = sphere[0];
        m_Sphere[1] = sphere[1];
        m_Sphere[2] = sphere[2];
        m_Sphere[3] = sphere[3] * 2.0f;
        // Each bound twice as far from the box's centre.
        for (int i = 0; i < 3; ++i) {
            // An extent of 2 to 6 has its centre at 4 and becomes 0 to 8.
            const float c = (box[i] + box[i + 3]) * 0.5f;
            m_Box[i] = c + (box[i] - c) * 2.0f;
            m_Box[i + 3] = c + (box[i + 3] - c) * 2.0f;
        }
    }
    // Each frame's build writes the draw state of its own frame copy.
    PublishDrawState();
    // Zero means the clock has not started. While the animation is paused the clock follows the
    // time without sampling, so resuming does not set off a burst of rows for the pause.
    if (m_nLastSample == 0 || source.IsAnimPaused()) {
        m_nLastSample = nTime;
        return;
    }
    const int32_t nStep = std::max<int32_t>(g_TrailSamplingTime.m_nValue, kMinSamplingMs);
    if (nTime - m_nLastSample < nStep)
        return;
    {
        // Sampling puts the followed object at past times. The lock is held until the object is
        // back at the frame's time, so another holder of it does not meet an intermediate pose.
        std::lock_guard<Platform::CriticalSection> lock(GetAnimationLock());
        ++s_nSampling;
        // From a last sample at 100 with a step of 40, a call at 190 samples at 140 and 180; the
        // remaining 10 carry over to the next call.
        while (nTime - m_nLastSample >= nStep) {
            m_nLastSample += nStep;
            source.SetTime(m_nLastSample);
            Sample(source);
        }
        // The object is drawn at the frame's time.
        source.SetTime(nTime);
        --s_nSampling;
    }
    // Published again because the new rows moved the ring's start, length and phase.
    PublishDrawState();
}

// Retries Setup on each call until it succeeds, then samples through the parent's render object;
// without one, nothing is updated.
void TrailRenderObj::Update(ZOK::GameObject* pObject, int32_t nTime)
{
    if (m_nSlot < 0 && !Setup(pObject))
        return;
    ZOK::GameObject* pParent = pObject ? pObject->GetParent() : nullptr;
    auto* pRenderObj = pParent ? static_cast<IRenderObj*>(pParent->GetRenderObj()) : nullptr;
    if (!pRenderObj)
        return;
    AttachedSource source(*pParent, *pRenderObj);
    Update(source, nTime);
}

// Writes only the copy chosen by the calling thread's parity. Update calls this even when no
// sample is due, since the other copy would otherwise keep older values.
void TrailRenderObj::PublishDrawState()
{
    DrawState& s = m_Draw[GetThreadParityIndex()];
    s.m_nRowsUsed = m_nRowsUsed;
    s.m_nRingStart = m_nRingStart;
    s.m_fPhase = m_fPhase;
    s.m_fLengthScale = m_fLengthScale;
}

void TrailRenderObj::SetTime(int32_t nTimeMs)
{
    if (m_pObject)
        Update(m_pObject, nTimeMs);
}

bool TrailRenderObj::AddToQueue(IRenderQueue* pQueue)
{
    // A single row spans no quad, so a trail is queued only once this frame's copy has two.
    if (!g_RenderTrails.m_nValue || m_nSlot < 0 || m_Draw[GetThreadParityIndex()].m_nRowsUsed < 2 || !pQueue)
        return false;
    pQueue->Add(this, true);
    return true;
}

void TrailRenderObj::BindShaderConstants(Shader* pShader, int nPass)
{
    if (!pShader)
        return;
    // The named parameters point at the bound pair, which only the drawing
    // thread writes.
    const DrawState& s = m_Draw[GetThreadParityIndex()];
    m_fBoundPhase = s.m_fPhase;
    m_fBoundLengthScale = s.m_fLengthScale;
    // The material's texture is bound as the particles bind theirs, straight
    // from the texture manager with its place in an atlas (u0, v0, u1, v1).
    if (m_nTexture >= 0)
        if (const float* rc = TextureManager::GetUVRect(m_nTexture))
            m_Remap = gfx::Vec4{rc[0], rc[1], rc[2], rc[3]};
    // Collected after the bound members and the texture remap above are set, so that the values of
    // this draw go out.
    NamedShaderParam params[kMaxOpParams];
    const int n = GetNamedParams(params, false);
    // The rows already hold final positions, so the matrix is the identity and the ribbon stays
    // where it was sampled while the object moves on.
    pShader->SetObjectParams(gfx::Mat4::Identity(), nullptr, params, n, 0, nPass & 3);
    pShader->SetTexture(m_nTexture >= 0 ? TextureManager::GetD3DTexture(m_nTexture) : nullptr,
                        pShader->GetTextureParam("DiffuseMap"));
}

void TrailRenderObj::GetDrawParams(uint32_t& nVertices, IndexBuffer*& pIndices, uint32_t& nStartIndex,
                                   uint32_t& nIndexCount, gfx::Primitive& kind)
{
    const DrawState& s = m_Draw[GetThreadParityIndex()];
    const uint32_t a = uint32_t(m_nColumns);
    // The rows run round the ring: any row of the slot may be drawn.
    nVertices = a * uint32_t(TrailRenderer::GetRingLength());
    pIndices = TrailRenderer::GetIndices(m_nColumns);
    // Skips the quads before the oldest row, 6 indices each: 3 columns and a start of 5 give 60.
    nStartIndex = (a - 1) * uint32_t(s.m_nRingStart) * 6;
    // Four rows of 3 columns make 3 steps of 2 quads, 36 indices. Without the test, zero rows
    // would wrap to a huge unsigned count.
    nIndexCount = s.m_nRowsUsed > 1 ? (a - 1) * uint32_t(s.m_nRowsUsed - 1) * 6 : 0;
    kind = gfx::Primitive::TriangleList;
}

void TrailRenderObj::GetBuffers(VertexBuffer*& pVertices, uint32_t& nFrame)
{
    pVertices = TrailRenderer::GetVertices();
    // The slot's first vertex, from which the indices count. The maximum keeps a trail without a
    // slot from turning -1 into a huge offset.
    nFrame = uint32_t(std::max(m_nSlot, 0)) * uint32_t(TrailRenderer::GetRingLength()) * TrailRenderer::kMaxColumns;
}

gfx::Layout* TrailRenderObj::GetVertexDeclaration(int, int) { return TrailRenderer::GetLayout(); }

void TrailRenderObj::GetSortKey(uint64_t& nKey)
{
    const DrawState& s = m_Draw[GetThreadParityIndex()];
    const uint32_t nFirst =
        uint32_t(std::max(m_nSlot, 0)) * uint32_t(TrailRenderer::GetRingLength()) * TrailRenderer::kMaxColumns;
    // Built from the same first vertex as GetBuffers and the same start index as GetDrawParams; a
    // change to either layout must be made here too.
    ComputeSortKey(TrailRenderer::GetVertices(), TrailRenderer::GetIndices(m_nColumns), nFirst,
                   uint32_t(m_nColumns - 1) * uint32_t(s.m_nRingStart) * 6);
    nKey = m_nSortKey;
}

// The new object holds no slot yet; its first SetTime tries to set it up.
IRenderObj* CreateTrailRenderObj(ZOK::GameObject* pObject) { return new TrailRenderObj(pObject); }

} // namespace ZAD
