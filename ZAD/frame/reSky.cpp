/*
 * Draws a sky in layers: two flat caps and a cylinder band for the current sky, the same again for
 * a sky fading in over it, then a list of moving sprites. Loading a sky fills up to three slots
 * (current, target, pending), and the fade is a small state machine that advances when a frame is
 * rendered. Slots and sprites are shared between loading and drawing, so both work under one
 * mutex; the helpers that take no lock expect the caller to hold it. CreateSky must run before the
 * free functions and the frame pass have any effect.
 */
#include "ZAD/frame/reSky.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "ZAD/config/reConfigVars.h"
#include "ZAD/device/crLog.h"
#include "ZAD/device/reRenderState.h"
#include "ZAD/device/reTargetHook.h"
#include "ZAD/frame/reEngine.h"
#include "ZAD/scene/reRenderView.h"
#include "ZAD/shaders/reShader.h"
#include "ZAD/shaders/reShaderCache.h"
#include "ZAD/textures/reTexture.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/lua/luaPathArg.h"
#include "ZOK/world/geSession.h"
#include "ZUB/core/crDebug.h"

namespace ZAD {

namespace {

constexpr const char* kSkyEffect = "shaders/ZAD/Skybox.fx";
// The source named in the buffer messages.
constexpr const char* kSource = "ZAD/reSkybox";
constexpr float kPi = 3.14159265358979f;
constexpr float kDegrees = kPi / 180.0f;
// Pass indices of the effect.
constexpr int kPassPinned = 0;
constexpr int kPassFirst = 1;
// An effect with fewer than three passes has no sprite pass; DrawSprites then leaves no pass open.
constexpr int kPassSprites = 2;
// Sprite azimuths: 4096 a turn, one segment per 9 degrees or part of it.
constexpr int64_t kTurnUnits = 4096;
// Kept as ten times the segment width so the arithmetic stays in integers: 9 degrees are 4096 * 9
// / 360 = 102.4 units.
constexpr int64_t kSegmentUnitsTimes10 = 1024;
// Elevations reachable by a sprite edge (the band's tangent stays finite).
constexpr float kMaxElevation = 89.0f * kDegrees;

bool s_bTimeOverride = false;
int32_t s_nTimeOverride = 0;

// The clock behind Load and Render. An override wins over the session, and without a session the
// time stands at 0, so fades started then do not advance.
int32_t GameNow()
{
    if (s_bTimeOverride)
        return s_nTimeOverride;
    return ::g_pGameSession ? ::g_pGameSession->GetGameTime() : 0;
}

// The effect's parameters, looked up when attached and after every reload.
class SkyShaderData final : public IShaderData {
public:
    enum { kMatView, kMatProj, kDiffuseMap, kTexRemap, kSkyboxRemap, kModulation, kCount };
    // Handles belong to one compiled effect, so a reload makes the old ones stale and all of them
    // are fetched again here.
    void Apply(Shader& s) override
    {
        m_h[kMatView] = s.GetMatrixParam("matView");
        m_h[kMatProj] = s.GetMatrixParam("matProj");
        m_h[kDiffuseMap] = s.GetTextureParam("DiffuseMap");
        m_h[kTexRemap] = s.GetVectorParam("TexRemap");
        m_h[kSkyboxRemap] = s.GetVectorParam("SkyboxRemap");
        m_h[kModulation] = s.GetVectorParam("diff_modulation");
    }
    // SkyCylinder creates this object and never deletes it; the shader it is attached to is
    // reported as the owner.
    bool IsOwnedByShader() const override { return true; }
    ParamHandle m_h[kCount] = {};
};

// The result is cleared first, so a failed stand-alone compile leaves it null, and BeginSky then
// draws no sky.
void LoadEffect(ZUB::RCPtr<Shader>& out)
{
    ShaderDefines record;
    ParseShaderKey(kSkyEffect, record);
    out = nullptr;
    if (IShaderCache* pCache = GetShaderCache()) {
        pCache->GetShader(out, kSkyEffect, record, true);
        return;
    }
    // Tools and tests without a cache compile it on their own.
    ZUB::RCPtr<Shader> p(new Shader());
    if (p->CompileFromSource(kSkyEffect, 0x600, record))
        out = p;
}

// A texture without a rectangle of its own gets offset 0 and scale 1, which leaves its coordinates
// as they are.
gfx::Vec4 RemapOf(int32_t nTexture)
{
    const float* r = TextureManager::GetUVRect(nTexture);
    return r ? gfx::Vec4{r[0], r[1], r[2], r[3]} : gfx::Vec4{0.0f, 0.0f, 1.0f, 1.0f};
}

// Mixes two packed ARGB colours channel by channel into 0..1 floats. With f = 0.5, 0x00FF0000 and
// 0xFF0000FF give red 0.5, green 0, blue 0.5 and alpha 0.5. f is not clamped here; EvaluateSprite
// keeps it within 0..1.
gfx::Vec4 ColorOf(uint32_t a, uint32_t b, float f)
{
    float c[4];
    // Red, green, blue, alpha from ARGB.
    const int shifts[4] = {16, 8, 0, 24};
    for (int i = 0; i < 4; ++i) {
        const float ca = float((a >> shifts[i]) & 0xFF), cb = float((b >> shifts[i]) & 0xFF);
        c[i] = (ca + (cb - ca) * f) / 255.0f;
    }
    return gfx::Vec4{c[0], c[1], c[2], c[3]};
}

// The one sky of the engine, owned here. The free functions below test it, since they may be
// called before CreateSky or after DestroySky.
std::unique_ptr<SkyCylinder> s_pSky;

} // namespace

// ---- Sprites ----

ZUB::Point LerpPoint(const ZUB::Point& a, const ZUB::Point& b, int32_t t, int32_t d)
{
    // A zero or negative duration would divide by zero or run backwards, so the start point is
    // returned.
    if (d <= 0)
        return a;
    // The product is formed in 64 bits because a coordinate difference times milliseconds can
    // exceed 32. From 100 to 300 with t = 1 and d = 4 this gives 100 + 200 / 4 = 150; fractions
    // are cut towards zero.
    auto lerp = [t, d](int32_t x, int32_t y) { return int32_t(x + (int64_t(y) - x) * t / d); };
    ZUB::Point p(lerp(a.x, b.x), lerp(a.y, b.y));
    // A height is blended only when both ends have one; mixing the kNoZ marker with a real value
    // would give a meaningless number.
    p.z = a.HasZ() && b.HasZ() ? lerp(a.z, b.z) : ZUB::kNoZ;
    return p;
}

// Works out a sprite's rectangle and colour fraction for one moment without changing the sprite,
// so the same time gives the same picture.
SpriteState EvaluateSprite(const SkySprite& s, int32_t nNow)
{
    SpriteState out;
    // Equal (or reversed) times: the start state, no fraction to form.
    if (s.m_nEndTime <= s.m_nStartTime) {
        out.m_Min = s.m_Start.min;
        out.m_Max = s.m_Start.max;
        return out;
    }
    // Outside its time span a sprite holds its first or last state; it does not vanish and stays
    // in the list until removed. For times 1000 to 3000, now = 1500 gives t = 500, d = 2000 and a
    // colour fraction of 0.25.
    const int32_t o = std::clamp(nNow, s.m_nStartTime, s.m_nEndTime);
    const int32_t t = int32_t(int64_t(o) - s.m_nStartTime), d = int32_t(int64_t(s.m_nEndTime) - s.m_nStartTime);
    out.m_fColor = float(t) / float(d);
    out.m_Min = LerpPoint(s.m_Start.min, s.m_End.min, t, d);
    out.m_Max = LerpPoint(s.m_Start.max, s.m_End.max, t, d);
    return out;
}

// ---- The base ----

bool ISky::Load(const char* szName, int, int)
{
    m_Name = szName ? szName : "";
    return true;
}

// ---- The cylinder ----

// The render states the sky's passes and opacities change, put back after
// it so that later draws find them as they were.
constexpr gfx::RS kKeptStates[] = {gfx::RS::ZEnable,   gfx::RS::ZFunc,     gfx::RS::ZWriteEnable,
                                   gfx::RS::CullMode,  gfx::RS::AlphaBlendEnable, gfx::RS::SrcBlend,
                                   gfx::RS::DestBlend, gfx::RS::BlendFactor};
constexpr int kKeptStateCount = int(sizeof(kKeptStates) / sizeof(kKeptStates[0]));

// What one RenderAt call carries from BeginSky to EndSky. The pointers are borrowed from m_pShader
// and hold only while the lock keeps that shader in place.
struct SkyCylinder::DrawState {
    // Entry i is the saved value of kKeptStates[i], so saving and restoring must walk the same
    // table.
    uint32_t m_Kept[kKeptStateCount] = {};
    Shader* m_pShader = nullptr;
    gfx::fx::Effect* m_pFX = nullptr;
    const ParamHandle* m_h = nullptr;
    bool m_bPinned = false;
    // The pass now open, or -1 for none. Whoever opens or ends a pass must update it, because
    // EndSky ends a pass only when this is not negative.
    int m_nPass = -1;
};

SkyCylinder::SkyCylinder() : DeviceLostRestorer(2) {}

SkyCylinder::~SkyCylinder() { ReleaseGeometry(); }

// Builds a quarter of the band, not the whole circle: 11 columns from 45 to 135 degrees. Even
// vertices lie on the top edge and odd ones on the bottom, giving 22 vertices and 60 indices.
// DrawSide turns this piece to cover the other quarters.
void SkyCylinder::BuildRing(float v[kRingVertices][5], uint16_t idx[kRingIndices])
{
    const float zTop = kRadius * std::tan(kHigh), zBottom = kRadius * std::tan(kLow);
    for (int j = 0; j <= 10; ++j) {
        const float a = (45.0f + 9.0f * float(j)) * kDegrees;
        const float x = kRadius * std::cos(a), y = kRadius * std::sin(a), u = 0.1f * float(j);
        const float top[5] = {x, y, zTop, u, 0.0f}, bottom[5] = {x, y, zBottom, u, 1.0f};
        std::memcpy(v[2 * j], top, sizeof(top));
        std::memcpy(v[2 * j + 1], bottom, sizeof(bottom));
    }
    for (int j = 0; j < 10; ++j) {
        const uint16_t k = uint16_t(2 * j);
        // Two triangles per column pair, both with the same winding: for j = 0 they are 0, 1, 2
        // and 2, 1, 3.
        const uint16_t tri[6] = {k, uint16_t(k + 1), uint16_t(k + 2), uint16_t(k + 2), uint16_t(k + 1),
                                 uint16_t(k + 3)};
        std::memcpy(idx + 6 * j, tri, sizeof(tri));
    }
}

// Makes the shader, the vertex layout and the ring buffers. A step that fails leaves its member
// empty, and the drawing code tests the shader and the ring buffers before it uses them.
void SkyCylinder::CreateGeometry()
{
    m_pDevice = RenderDevice::GetGfxDevice();
    if (!m_pDevice)
        return;
    LoadEffect(m_pShader);
    // A shader from the cache may already carry its data from an earlier attach, so new data is
    // made only when there is none. BeginSky casts this data to SkyShaderData without a check.
    if (m_pShader && !m_pShader->GetShaderData())
        m_pShader->SetShaderData(new SkyShaderData());
    const gfx::VertexElement layout[] = {{0, 0, gfx::kDeclFloat3, 0, gfx::kUsagePosition, 0},
                                         {0, 12, gfx::kDeclFloat2, 0, gfx::kUsageTexCoord, 0},
                                         gfx::kDeclEnd};
    if (m_pDevice->CreateLayout(layout, m_pLayout) != gfx::Result::Ok)
        m_pLayout = nullptr;
    float vertices[kRingVertices][5];
    uint16_t indices[kRingIndices];
    BuildRing(vertices, indices);
    if (CreateVertexBuffer(gfx::Pool::Managed, m_RingVertices, kRingVertices, kVertexBytes, gfx::Usage::WriteOnly,
                           kSource, __LINE__)) {
        if (void* p = m_RingVertices.Lock(0, kRingVertices, 0)) {
            std::memcpy(p, vertices, sizeof(vertices));
            m_RingVertices.Unlock();
        }
    }
    if (CreateIndexBuffer(gfx::Pool::Managed, m_RingIndices, kRingIndices, gfx::Usage::WriteOnly, kSource,
                          __LINE__)) {
        if (void* p = m_RingIndices.Lock(0, kRingIndices, 0)) {
            std::memcpy(p, indices, sizeof(indices));
            m_RingIndices.Unlock();
        }
    }
}

// May run twice: DestroySky calls it and the destructor calls it again, when the members are
// already empty. Afterwards BeginSky finds no shader and refuses to draw.
void SkyCylinder::ReleaseGeometry()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_pLayout = nullptr;
    m_pShader = nullptr;
    m_RingVertices.Release();
    m_RingIndices.Release();
    m_SpriteVertices.Release();
    m_nSpriteCapacity = 0;
}

void SkyCylinder::OnDeviceLost()
{
    // The sprite buffer is the only Default-pool resource; the next sprite
    // drawn makes it again.
    std::lock_guard<std::mutex> lock(m_Lock);
    m_SpriteVertices.Release();
    m_nSpriteCapacity = 0;
}

bool SkyCylinder::OnDeviceReset(uint32_t) { return true; }

// ---- Selecting a sky ----

bool SkyCylinder::Load(const char* szName, int nFadeMs, int nOpacity)
{
    return LoadAt(szName, nFadeMs, nOpacity, GameNow());
}

// Chooses between four outcomes: swap at once, become the first sky, fade in as the target, or
// wait as pending behind a fade that must end first. The time is a parameter, so a caller can run
// fades on its own clock.
bool SkyCylinder::LoadAt(const char* szName, int nFadeMs, int nOpacity, int32_t nNow)
{
    const std::string name = szName ? szName : "";
    // The textures are loaded before the lock is taken (the texture lock
    // then never waits inside the sky's). No name means no sky: the clear
    // colour shows again (a realm that never chose a sky asks for "").
    SkyTextures t;
    if (!name.empty()) {
        // A sky named "a" uses "a.tga" for the band and the bottom cap, and "a.top.tga" for the
        // top cap if that file exists.
        t.m_nSide = TextureManager::LoadTexture(kLoadAsync, (name + ".tga").c_str());
        t.m_nTop = TextureManager::LoadTextureIfExists((name + ".top.tga").c_str(), kLoadAsync);
    }
    std::lock_guard<std::mutex> lock(m_Lock);
    ISky::Load(name.c_str(), nFadeMs, nOpacity);
    State& s = m_State;
    const int32_t T = std::max(nFadeMs, 0);
    int32_t b = std::clamp(nOpacity, 0, 255);
    // Asking for the sky already shown changes nothing unless another is fading in over it. In
    // that case the request is rewritten as a fade of the target to the opposite opacity: 255 for
    // the current sky becomes 0 for the target.
    if (t == s.m_Current) {
        if (!s.m_Target.IsSet())
            return true;
        // The current sky again: the target's fade turns round.
        t = s.m_Target;
        b = 255 - b;
    }
    // No fade is needed for a full-opacity change in zero time, or when no sky is wanted. The new
    // state is stored before the old handles are released, because ReleaseUnused looks at m_State
    // to see which are still shown.
    if ((T == 0 && b == 255) || !t.IsSet()) {
        const State old = s;
        s = State();
        s.m_Current = t;
        for (const SkyTextures* p : {&old.m_Current, &old.m_Target, &old.m_Pending})
            ReleaseUnused(*p);
        return true;
    }
    // Read before any field changes: it is the opacity on screen now, and a new fade starts from
    // it so that the picture does not jump.
    const int32_t g = TargetOpacityLocked(nNow);
    // With nothing underneath to fade from, the first sky appears at once and fully opaque,
    // whatever fade time and opacity were asked for.
    if (!s.m_Current.IsSet()) {
        s.m_Current = t;
        s.m_bFading = false;
        s.m_nFadeStart = s.m_nFadeEnd = 0;
    } else if (!s.m_Target.IsSet() || s.m_Target == t) {
        // The target is new or is the one already fading, so its fade simply starts again from the
        // present opacity towards the new one.
        s.m_nFromOpacity = g;
        s.m_nToOpacity = b;
        s.m_nFadeStart = nNow;
        s.m_nFadeEnd = int32_t(int64_t(nNow) + T);
        s.m_Target = t;
        s.m_bFading = true;
    } else {
        // Another sky is fading in: finish its fade first, towards the end
        // it is nearer, in the share of T its remaining distance takes.
        s.m_nFromOpacity = g;
        s.m_nFadeStart = nNow;
        int32_t nLeft, nWhole;
        // The time is shared by distance. With T = 1000, b = 255 and g = 200, 55 steps are left of
        // 55 + 255 = 310, so the running fade gets 177 ms and the new one 823. With g = 100 the
        // target fades out instead: 100 of 355 steps, 281 ms and 719.
        if (g > 127) {
            s.m_nToOpacity = 255;
            nLeft = 255 - g;
            nWhole = b - g + 255;
        } else {
            s.m_nToOpacity = 0;
            nLeft = g;
            nWhole = b + g;
        }
        // Nothing left to fade (nWhole 0 only with nLeft 0): the running
        // fade finishes at once and the new one has the whole time.
        const int32_t nShare = nWhole > 0 ? int32_t(int64_t(T) * nLeft / nWhole) : 0;
        // Only one sky can wait, so a later request replaces an earlier one. Its textures are
        // released after the slot is overwritten, otherwise they would still count as in use.
        const SkyTextures oldPending = s.m_Pending;
        s.m_Pending = t;
        s.m_nPendingOpacity = b;
        s.m_nFadeEnd = int32_t(int64_t(nNow) + nShare);
        s.m_nPendingTime = T - nShare;
        s.m_bFading = true;
        ReleaseUnused(oldPending);
    }
    return true;
}

// Moves the waiting sky into the target slot and fades it in from 0. The time counts from now and
// not from the planned end of the last fade, so a late frame does not shorten it. The caller holds
// the lock.
void SkyCylinder::StartPendingFade(int32_t nNow)
{
    State& s = m_State;
    s.m_Target = s.m_Pending;
    s.m_Pending = SkyTextures();
    s.m_nToOpacity = s.m_nPendingOpacity;
    s.m_nFromOpacity = 0;
    s.m_nFadeStart = nNow;
    s.m_nFadeEnd = int32_t(int64_t(nNow) + s.m_nPendingTime);
    s.m_bFading = true;
}

void SkyCylinder::UpdateFade(int32_t nNow)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    UpdateFadeLocked(nNow);
}

// Ends a fade whose time has passed and starts the pending one, if there is one. At most one fade
// ends per call. The caller holds m_Lock, which must not be taken a second time on the same
// thread.
void SkyCylinder::UpdateFadeLocked(int32_t nNow)
{
    State& s = m_State;
    if (!s.m_bFading || nNow <= s.m_nFadeEnd)
        return;
    if (!s.m_Target.IsSet()) {
        s.m_bFading = false;
        return;
    }
    // A fully opaque target hides the current sky, so it takes its place. A target equal to the
    // current sky is merged the same way at any opacity, as both show the same textures.
    if (s.m_nToOpacity == 255 || s.m_Target == s.m_Current) {
        const SkyTextures old = s.m_Current;
        s.m_Current = s.m_Target;
        s.m_Target = SkyTextures();
        ReleaseUnused(old);
        if (s.m_Pending.IsSet())
            StartPendingFade(nNow);
        else {
            s.m_bFading = false;
            // TargetOpacityLocked returns m_nFromOpacity while no fade runs, so it must go back to
            // 0 for the next target to start invisible.
            s.m_nFromOpacity = s.m_nToOpacity = 0;
        }
    } else if (s.m_nToOpacity == 0) {
        // The target has faded out completely. Its slot is emptied before the release, so that
        // only handles shared with another slot or a sprite are kept.
        const SkyTextures old = s.m_Target;
        s.m_Target = SkyTextures();
        ReleaseUnused(old);
        if (s.m_Pending.IsSet())
            StartPendingFade(nNow);
        else {
            s.m_bFading = false;
            s.m_nFromOpacity = 0;
        }
    } else {
        // The target stays drawn at the opacity it reached.
        s.m_bFading = false;
        s.m_nFromOpacity = s.m_nToOpacity;
    }
}

int32_t SkyCylinder::TargetOpacity(int32_t nNow) const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return TargetOpacityLocked(nNow);
}

// Interpolates linearly between the two opacities: from 0 to 255 over times 1000 to 2000, the
// value at 1500 is 255 * 500 / 1000 = 127. The caller holds the lock.
int32_t SkyCylinder::TargetOpacityLocked(int32_t nNow) const
{
    const State& s = m_State;
    if (!s.m_bFading || nNow <= s.m_nFadeStart)
        return s.m_nFromOpacity;
    // Together with the test above this also covers a fade of zero length: any time is then at or
    // before the start or at or after the end, so the division below never sees 0.
    if (nNow >= s.m_nFadeEnd)
        return s.m_nToOpacity;
    return int32_t(s.m_nFromOpacity + int64_t(s.m_nToOpacity - s.m_nFromOpacity) * (int64_t(nNow) - s.m_nFadeStart) /
                                          (int64_t(s.m_nFadeEnd) - s.m_nFadeStart));
}

SkyCylinder::State SkyCylinder::GetState() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_State;
}

// Searches the three sky slots and the sprites. It takes no lock itself, so the caller must hold
// it.
bool SkyCylinder::IsInUse(int32_t n) const
{
    const State& s = m_State;
    for (const SkyTextures* p : {&s.m_Current, &s.m_Target, &s.m_Pending})
        if (p->m_nSide == n || p->m_nTop == n)
            return true;
    for (const SkySprite& sprite : m_Sprites)
        if (sprite.m_nTexture == n)
            return true;
    return false;
}

// Handles are shared by name: one leaves the sky only when no slot and no
// sprite still shows it.
void SkyCylinder::ReleaseUnused(const SkyTextures& t)
{
    // A negative handle stands for no texture and is skipped. The caller must already have removed
    // t from its slot or list, or IsInUse finds it there and nothing is released.
    for (int32_t n : {t.m_nSide, t.m_nTop})
        if (n >= 0 && !IsInUse(n))
            TextureManager::ReleaseTexture(n);
}

// ---- Sprite list ----

int32_t SkyCylinder::AddSprite(const char* szTexture, const ZUB::Box& start, const ZUB::Box& end, uint32_t nColorA,
                               uint32_t nColorB, int32_t nStartTime, int32_t nEndTime, int32_t nBlend)
{
    SkySprite s;
    // Loaded before the lock is taken, for the same reason as in LoadAt.
    s.m_nTexture = TextureManager::LoadTexture(kLoadStatic, szTexture ? szTexture : "");
    s.m_Start = start;
    s.m_End = end;
    s.m_nColorA = nColorA;
    s.m_nColorB = nColorB;
    s.m_nStartTime = nStartTime;
    s.m_nEndTime = nEndTime;
    s.m_nBlend = nBlend;
    std::lock_guard<std::mutex> lock(m_Lock);
    // Ids count upwards and are not handed out again after a removal, so an old id cannot reach a
    // newer sprite. The list keeps the order of adding, which is also the drawing order.
    s.m_nId = m_nNextSpriteId++;
    m_Sprites.push_back(s);
    return s.m_nId;
}

void SkyCylinder::RemoveSprite(int32_t nId)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    const auto it = std::find_if(m_Sprites.begin(), m_Sprites.end(), [nId](const SkySprite& s) { return s.m_nId == nId; });
    if (it == m_Sprites.end())
        return;
    // Copied first, because erase invalidates the iterator. An unknown id has already returned
    // above.
    const int32_t nTexture = it->m_nTexture;
    m_Sprites.erase(it);
    ReleaseUnused(SkyTextures{nTexture, -1});
}

void SkyCylinder::ClearSprites()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    std::vector<SkySprite> old;
    // The list is emptied before the releases, so that IsInUse sees only the sky slots and not the
    // sprites being dropped.
    old.swap(m_Sprites);
    for (const SkySprite& s : old)
        ReleaseUnused(SkyTextures{s.m_nTexture, -1});
}

// Copies the sprite out, so the caller keeps no reference into the list once the lock is gone. out
// stays untouched when the id is not found.
bool SkyCylinder::FindSprite(int32_t nId, SkySprite& out) const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    for (const SkySprite& s : m_Sprites)
        if (s.m_nId == nId) {
            out = s;
            return true;
        }
    return false;
}

std::vector<SkySprite> SkyCylinder::GetSprites() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Sprites;
}

// ---- Drawing ----

bool SkyCylinder::EnsureSpriteBuffer(uint32_t nVertices)
{
    // One buffer serves all sprites and only grows: after a sprite of 240 vertices, one of 18 uses
    // the same buffer.
    if (m_SpriteVertices.GetBuffer() && m_nSpriteCapacity >= nVertices)
        return true;
    m_SpriteVertices.Release();
    // Zeroed before the new buffer is made, so a failed creation leaves no false capacity and the
    // next sprite tries again.
    m_nSpriteCapacity = 0;
    // Logs the creation (zad.ReportDefaultPool) and a failure, evicts with
    // zad.EvictManagedAtCreate and sets the resource-failure flag.
    if (!CreateVertexBuffer(gfx::Pool::Default, m_SpriteVertices, nVertices, kVertexBytes,
                            gfx::Usage::Dynamic | gfx::Usage::WriteOnly, kSource, __LINE__))
        return false;
    m_nSpriteCapacity = nVertices;
    return true;
}

// Writes one sprite as a curved strip on the cylinder and returns its triangle count, or 0 when
// there is nothing to draw. x is an azimuth of 4096 units a turn; y is an elevation, where 0 is
// kLow and 512 is kHigh.
int SkyCylinder::BuildSpriteGeometry(const ZUB::Point& c1, const ZUB::Point& c2)
{
    // A script's rectangle may be anything: at most one turn is drawn, and
    // the edges stay short of straight up and down.
    const int64_t nSpan = std::min<int64_t>(std::max<int64_t>(int64_t(c2.x) - c1.x, 0), kTurnUnits);
    // Also reached by a rectangle whose right edge lies left of its left edge, since the span is
    // raised to 0.
    if (nSpan == 0)
        return 0;
    // Rounds up: a span of 300 gives (3000 + 1023) / 1024 = 3 segments, and a full turn of 4096
    // gives 40, which needs 240 vertices.
    const int n = int((nSpan * 10 + kSegmentUnitsTimes10 - 1) / kSegmentUnitsTimes10);
    if (!EnsureSpriteBuffer(uint32_t(6 * n)))
        return 0;
    // The step from y to elevation is linear in the angle, and the tangent then turns the angle
    // into a height at the cylinder's radius.
    auto z = [](int32_t y) {
        const float e = std::clamp(kLow + float(y) * (kHigh - kLow) / 512.0f, -kMaxElevation, kMaxElevation);
        return kRadius * std::tan(e);
    };
    const float zBottom = z(c1.y), zTop = z(c2.y);
    const float a0 = float(c1.x) * 360.0f / float(kTurnUnits), aStep = float(nSpan) * 360.0f / float(kTurnUnits) / float(n);
    auto* p = static_cast<float*>(m_SpriteVertices.Lock(0, uint32_t(6 * n), 1));
    if (!p)
        return 0;
    for (int k = 0; k < n; ++k) {
        const float a1 = (a0 + aStep * float(k)) * kDegrees, a2 = (a0 + aStep * float(k + 1)) * kDegrees;
        // The texture is stretched once over the whole sprite, however many segments it has.
        const float u1 = float(k) / float(n), u2 = float(k + 1) / float(n);
        const float x1 = kRadius * std::cos(a1), y1 = kRadius * std::sin(a1);
        const float x2 = kRadius * std::cos(a2), y2 = kRadius * std::sin(a2);
        const float v[6][5] = {{x1, y1, zBottom, u1, 1.0f}, {x1, y1, zTop, u1, 0.0f}, {x2, y2, zBottom, u2, 1.0f},
                               {x2, y2, zBottom, u2, 1.0f}, {x1, y1, zTop, u1, 0.0f}, {x2, y2, zTop, u2, 0.0f}};
        std::memcpy(p, v, sizeof(v));
        // Six vertices of five floats each.
        p += 30;
    }
    m_SpriteVertices.Unlock();
    return 2 * n;
}

// Sets up blending by a constant factor, which needs no alpha in the texture. Full opacity
// switches blending off, so the layer replaces what lies below it.
void SkyCylinder::SetOpacity(int32_t nOpacity)
{
    if (nOpacity >= 255) {
        m_pDevice->SetState(gfx::RS::AlphaBlendEnable, 0);
        return;
    }
    m_pDevice->SetState(gfx::RS::AlphaBlendEnable, 1);
    m_pDevice->SetState(gfx::RS::SrcBlend, gfx::kBlendFactor);
    m_pDevice->SetState(gfx::RS::DestBlend, gfx::kBlendInvFactor);
    // The multiplication copies the opacity into the three colour bytes: 128 becomes 0x808080.
    m_pDevice->SetState(gfx::RS::BlendFactor, uint32_t(std::clamp(nOpacity, 0, 255)) * 0x10101u);
}

// Prepares the shader, viewport and saved states for one sky. On false the caller must still put
// the viewport back if m_bPinned was set, because the shader may fail to begin after the viewport
// was changed.
bool SkyCylinder::BeginSky(RenderView& view, DrawState& d)
{
    if (!m_pDevice || !m_pShader || !m_pShader->GetEffect() || !m_pShader->GetShaderData())
        return false;
    d.m_pShader = m_pShader.Get();
    d.m_pFX = m_pShader->GetEffect();
    d.m_h = static_cast<SkyShaderData*>(m_pShader->GetShaderData())->m_h;
    m_Turn = gfx::RotationZ(kPi / 2.0f);
    m_FirstTurn = gfx::RotationZ(-kPi / 2.0f);
    d.m_bPinned = g_SkyboxZRange.m_nValue != 0;
    if (d.m_bPinned) {
        m_SavedViewport = m_pDevice->GetViewport();
        gfx::Viewport vp = m_SavedViewport;
        // With equal depth limits every sky pixel lands at depth 1.0, whatever its real distance.
        vp.m_fMinZ = vp.m_fMaxZ = 1.0f;
        RenderDevice::SetViewport(vp);
        CallTargetHook();
    }
    const int nPass = d.m_bPinned ? kPassPinned : kPassFirst;
    m_View = view.m_State.GetMatrix(kMatView);
    m_Projection = view.m_State.GetMatrix(kMatProjection);
    // Saved before SetOpacity or the sprites change any of them.
    for (int i = 0; i < kKeptStateCount; ++i)
        d.m_Kept[i] = m_pDevice->GetState(kKeptStates[i]);
    m_pDevice->SetStateFloat(gfx::RS::DepthBias, 0.0f);
    m_pDevice->SetStateFloat(gfx::RS::SlopeScaleDepthBias, 0.0f);
    if (d.m_pShader->BeginShader() != gfx::Result::Ok)
        return false;
    if (nPass < d.m_pShader->GetPassCount()) {
        d.m_pShader->BeginPass(nPass);
        d.m_nPass = nPass;
    }
    d.m_pShader->SetSceneParams();
    d.m_pFX->SetVector(d.m_h[SkyShaderData::kTexRemap], gfx::Vec4{0.0f, 1.0f, 0.0f, 0.0f});
    d.m_pFX->SetVector(d.m_h[SkyShaderData::kModulation], gfx::Vec4{1.0f, 1.0f, 1.0f, 1.0f});
    return true;
}

// Finishes the draw in a fixed order: sprites while the shader is still active, then the open
// pass, the shader, the states and last the viewport.
void SkyCylinder::EndSky(DrawState& d, int32_t nNow)
{
    if (!g_DisableSkySprites.m_nValue)
        DrawSprites(d, nNow);
    if (d.m_nPass >= 0)
        d.m_pShader->EndPass();
    d.m_pShader->EndShader();
    for (int i = 0; i < kKeptStateCount; ++i)
        m_pDevice->SetState(kKeptStates[i], d.m_Kept[i]);
    if (d.m_bPinned) {
        RenderDevice::SetViewport(m_SavedViewport);
        CallTargetHook();
    }
}

// Draws the two flat squares that close the band above and below. The vertices come straight from
// memory, so the caps do not depend on the ring buffers.
void SkyCylinder::DrawCaps(DrawState& d, const SkyTextures& t, int32_t nOpacity)
{
    SetOpacity(nOpacity);
    // The factor 0.99 moves each cap slightly inside the band's edge, so the two overlap and leave
    // no gap at the seam.
    const float aHeights[2] = {kRadius * std::tan(0.99f * kHigh), kRadius * std::tan(0.99f * kLow)};
    // The bottom cap has no texture of its own and takes the side texture.
    const int32_t aTextures[2] = {t.m_nTop, t.m_nSide};
    for (int i = 0; i < 2; ++i) {
        d.m_pShader->SetTexture(TextureManager::GetD3DTexture(aTextures[i]), d.m_h[SkyShaderData::kDiffuseMap]);
        d.m_pFX->SetVector(d.m_h[SkyShaderData::kSkyboxRemap], RemapOf(aTextures[i]));
        m_pDevice->SetLayout(m_pLayout.Get());
        d.m_pFX->SetMatrix(d.m_h[SkyShaderData::kMatView], m_View);
        d.m_pFX->SetMatrix(d.m_h[SkyShaderData::kMatProj], m_Projection);
        if (gfx::Failed(d.m_pShader->CommitChanges()))
            ZUB_LOG_ERROR(g_dcZAD, "Shader::CommitChanges() failed");
        const float h = aHeights[i];
        const float v[6][5] = {{20.0f, 20.0f, h, 0.0f, 0.0f},  {-20.0f, 20.0f, h, 1.0f, 0.0f},
                               {20.0f, -20.0f, h, 0.0f, 1.0f}, {20.0f, -20.0f, h, 0.0f, 1.0f},
                               {-20.0f, -20.0f, h, 1.0f, 1.0f}, {-20.0f, 20.0f, h, 1.0f, 0.0f}};
        m_pDevice->DrawFromMemory(gfx::Primitive::TriangleList, 2, v, kVertexBytes);
    }
}

void SkyCylinder::DrawRing(DrawState& d, const gfx::Mat4& view)
{
    d.m_pFX->SetMatrix(d.m_h[SkyShaderData::kMatView], view);
    d.m_pFX->SetMatrix(d.m_h[SkyShaderData::kMatProj], m_Projection);
    if (gfx::Failed(d.m_pShader->CommitChanges()))
        ZUB_LOG_ERROR(g_dcZAD, "Shader::CommitChanges() failed");
    RenderDevice::DrawIndexedPrimitive(20, kRingVertices, gfx::Primitive::TriangleList, 0);
}

// Draws the band as four turned copies of the quarter ring. The texture offset moves on with each
// copy, so the picture continues across the joints.
void SkyCylinder::DrawSide(DrawState& d, int32_t nSide, int32_t nOpacity)
{
    if (!m_RingVertices.GetBuffer() || !m_RingIndices.GetBuffer())
        return;
    SetOpacity(nOpacity);
    d.m_pShader->SetTexture(TextureManager::GetD3DTexture(nSide), d.m_h[SkyShaderData::kDiffuseMap]);
    m_pDevice->SetLayout(m_pLayout.Get());
    m_RingVertices.Activate(0, 0, false, 0);
    m_RingIndices.Activate();
    // A quarter of the band takes 2 h / w of the texture's width, so a
    // texture eight times as wide as high goes round once. A texture whose
    // size is not known yet (still loading) is taken as such.
    const ZUB::Point size = TextureManager::GetTextureSize(nSide);
    // For a texture of 2048 x 256 this is 2 * 256 / 2048 = 0.25, and four quarters make exactly
    // one round. One of 1024 x 256 gives 0.5 and repeats twice.
    const float fScale = size.x > 0 && size.y > 0 ? 2.0f * float(size.y) / float(size.x) : 0.25f;
    gfx::Vec4 remap{0.0f, fScale, 0.0f, 0.0f};
    d.m_pFX->SetVector(d.m_h[SkyShaderData::kTexRemap], remap);
    d.m_pFX->SetVector(d.m_h[SkyShaderData::kSkyboxRemap], RemapOf(nSide));
    // Starts a quarter turn back; each loop step then adds a quarter turn to the previous view
    // matrix, so the turns accumulate.
    gfx::Mat4 view = gfx::Multiply(m_FirstTurn, m_View);
    DrawRing(d, view);
    for (int i = 0; i < 3; ++i) {
        remap.x += fScale;
        d.m_pFX->SetVector(d.m_h[SkyShaderData::kTexRemap], remap);
        view = gfx::Multiply(m_Turn, view);
        DrawRing(d, view);
    }
}

// Draws the sprites in list order, later ones over earlier ones. They share one buffer that is
// rewritten for each, so building, binding and drawing must stay together within one step of the
// loop.
void SkyCylinder::DrawSprites(DrawState& d, int32_t nNow)
{
    if (m_Sprites.empty())
        return;
    // The sky's pass has to end before the sprite pass can begin.
    if (d.m_nPass >= 0)
        d.m_pShader->EndPass();
    d.m_nPass = -1;
    if (d.m_pShader->GetPassCount() >= 3) {
        d.m_pShader->BeginPass(kPassSprites);
        d.m_nPass = kPassSprites;
    }
    m_pDevice->SetLayout(m_pLayout.Get());
    d.m_pFX->SetMatrix(d.m_h[SkyShaderData::kMatView], m_View);
    d.m_pFX->SetMatrix(d.m_h[SkyShaderData::kMatProj], m_Projection);
    // Needed because drawing an opaque sky layer leaves blending switched off.
    m_pDevice->SetState(gfx::RS::AlphaBlendEnable, 1);
    for (const SkySprite& s : m_Sprites) {
        const SpriteState st = EvaluateSprite(s, nNow);
        d.m_pFX->SetVector(d.m_h[SkyShaderData::kModulation], ColorOf(s.m_nColorA, s.m_nColorB, st.m_fColor));
        d.m_pFX->SetVector(d.m_h[SkyShaderData::kTexRemap], gfx::Vec4{0.0f, 0.0f, 1.0f, 1.0f});
        d.m_pFX->SetVector(d.m_h[SkyShaderData::kSkyboxRemap], gfx::Vec4{0.0f, 0.0f, 1.0f, 1.0f});
        d.m_pShader->SetTexture(TextureManager::GetD3DTexture(s.m_nTexture), d.m_h[SkyShaderData::kDiffuseMap]);
        const int nTriangles = BuildSpriteGeometry(st.m_Min, st.m_Max);
        if (nTriangles == 0)
            continue;
        if (gfx::Failed(d.m_pShader->CommitChanges()))
            ZUB_LOG_ERROR(g_dcZAD, "Shader::CommitChanges() failed");
        m_SpriteVertices.Activate(0, 0, false, kVertexBytes);
        // Sprites leave the depth buffer unchanged; EndSky restores the state.
        m_pDevice->SetState(gfx::RS::ZWriteEnable, 0);
        // 0 is ordinary alpha blending, 1 adds the sprite to the sky weighted by its alpha, and 2
        // expects colours already multiplied by alpha. Another value keeps the factors set last,
        // by an earlier sprite or a sky layer.
        switch (s.m_nBlend) {
        case 0:
            m_pDevice->SetState(gfx::RS::SrcBlend, gfx::kBlendSrcAlpha);
            m_pDevice->SetState(gfx::RS::DestBlend, gfx::kBlendInvSrcAlpha);
            break;
        case 1:
            m_pDevice->SetState(gfx::RS::SrcBlend, gfx::kBlendSrcAlpha);
            m_pDevice->SetState(gfx::RS::DestBlend, gfx::kBlendOne);
            break;
        case 2:
            m_pDevice->SetState(gfx::RS::SrcBlend, gfx::kBlendOne);
            m_pDevice->SetState(gfx::RS::DestBlend, gfx::kBlendInvSrcAlpha);
            break;
        default: break;
        }
        if (RenderDevice::HasResourceFailure())
            continue;
        m_pDevice->Draw(gfx::Primitive::TriangleList, 0, uint32_t(nTriangles));
    }
}

void SkyCylinder::Render(RenderView& view, const void*) { RenderAt(view, GameNow()); }

// Draws one frame at the given time, holding the lock throughout so that no load or sprite change
// can alter the lists midway. Without a current sky the sprites are not drawn either.
void SkyCylinder::RenderAt(RenderView& view, int32_t nNow)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    // Comes first, so that a fade which has just ended is drawn with its slots already exchanged.
    UpdateFadeLocked(nNow);
    const State& s = m_State;
    // No sky chosen: the clear colour stays.
    if (!s.m_Current.IsSet())
        return;
    DrawState d;
    if (!BeginSky(view, d)) {
        if (d.m_bPinned) {
            RenderDevice::SetViewport(m_SavedViewport);
            CallTargetHook();
        }
        return;
    }
    const int32_t nTarget = s.m_Target.IsSet() ? TargetOpacityLocked(nNow) : 0;
    // The current sky is drawn opaque and the target blended over it, so the order of the two
    // matters for the caps and for the sides.
    DrawCaps(d, s.m_Current, 255);
    if (nTarget != 0)
        DrawCaps(d, s.m_Target, nTarget);
    DrawSide(d, s.m_Current.m_nSide, 255);
    if (nTarget != 0)
        DrawSide(d, s.m_Target.m_nSide, nTarget);
    EndSky(d, nNow);
}

// ---- The engine's sky ----

namespace {

// Connects the frame's pass list to the sky. The object is static and looks up s_pSky on each
// call, so it can stay registered while the sky is created or destroyed.
class SkyPass final : public IFramePass {
public:
    void OnFramePass(int, RenderView& view) override
    {
        if (s_pSky)
            s_pSky->Render(view, nullptr);
    }
};

SkyPass g_SkyPass;

} // namespace

// A second call keeps the existing sky with its fades and sprites.
void CreateSky()
{
    if (s_pSky)
        return;
    s_pSky = std::make_unique<SkyCylinder>();
    s_pSky->CreateGeometry();
}

void DestroySky()
{
    if (s_pSky)
        s_pSky->ReleaseGeometry();
    s_pSky.reset();
}

SkyCylinder* GetSky() { return s_pSky.get(); }

IFramePass& GetSkyPass() { return g_SkyPass; }

// Without a sky the request is dropped and not remembered for a later CreateSky.
void LoadSky(const char* szName, int nFadeMs, int nOpacity)
{
    if (s_pSky)
        s_pSky->Load(szName, nFadeMs, nOpacity);
}

int32_t AddSkySprite(const char* szTexture, const ZUB::Box& start, const ZUB::Box& end, uint32_t nColorA,
                     uint32_t nColorB, int32_t nStartTime, int32_t nEndTime, int32_t nBlend)
{
    return s_pSky ? s_pSky->AddSprite(szTexture, start, end, nColorA, nColorB, nStartTime, nEndTime, nBlend) : -1;
}

void RemoveSkySprite(int32_t nId)
{
    if (s_pSky)
        s_pSky->RemoveSprite(nId);
}

void ClearSkySprites()
{
    if (s_pSky)
        s_pSky->ClearSprites();
}

// Replaces the clock for Load and Render alike. RenderAt and LoadAt called directly still use the
// time they are given.
void OverrideSkyTime(bool bOn, int32_t nTime)
{
    s_bTimeOverride = bOn;
    s_nTimeOverride = nTime;
}

// ---- Scripts ----

namespace {

int l_AddSkySprite(lua_State* L)
{
    const char* szTexture = nullptr;
    ZUB::Box* pStart = nullptr;
    ZUB::Box* pEnd = nullptr;
    int nColorA = 0, nColorB = 0, nStartTime = 0, nEndTime = 0, nBlend = 0;
    const ZOK::LuaArgs args = ZOK::GetArgs(L, szTexture, pStart, pEnd, nColorA, nColorB, nStartTime, nEndTime, nBlend);
    // Tested before the boxes are dereferenced, since both pointers start as null.
    if (args.error) {
        ZOK::LuaReportError(L, args.error);
        return 0;
    }
    // A refused texture path gives the script -1, the same answer as when there is no sky.
    if (ZOK::CheckScriptPath(L, 1))
        return ZOK::PushNumber(L, -1);
    return ZOK::PushNumber(L, AddSkySprite(szTexture, *pStart, *pEnd, uint32_t(nColorA), uint32_t(nColorB), nStartTime,
                                           nEndTime, nBlend));
}

int l_RemoveSkySprite(lua_State* L)
{
    int nId = 0;
    const ZOK::LuaArgs args = ZOK::GetArgs(L, nId);
    if (args.error) {
        ZOK::LuaReportError(L, args.error);
        return 0;
    }
    RemoveSkySprite(nId);
    return 0;
}

int l_ClearSkySprites(lua_State*)
{
    ClearSkySprites();
    return 0;
}

const luaL_Reg s_aSkyFunctions[] = {
    {"AddSkySprite", l_AddSkySprite},
    {"RemoveSkySprite", l_RemoveSkySprite},
    {"ClearSkySprites", l_ClearSkySprites},
    {nullptr, nullptr},
};

} // namespace

void RegisterSkyLua(lua_State* L) { ZOK::RegisterLuaFunctions(L, nullptr, s_aSkyFunctions); }

} // namespace ZAD
