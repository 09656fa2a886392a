// The minimap (see uiMinimap.h).
#include "ZAD/ui/uiMinimap.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "Platform/ptSync.h"
#include "ZAD/device/crLog.h"
#include "ZAD/device/reRenderDevice.h"
#include "ZAD/device/reRenderState.h"
#include "ZAD/scene/reRenderView.h"
#include "ZAD/shaders/reShaderCache.h"
#include "ZAD/terrain/trTerrain.h"
#include "ZAD/terrain/trTerrainBaked.h"
#include "ZAD/textures/reTexture.h"
#include "ZAD/ui/zadUIL.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/objects/geObjectClass.h"
#include "ZOK/world/geMap.h"
#include "ZOK/world/geTerrain.h"

namespace ZAD::Minimap {

namespace {

// Keeps an off-screen layer of object icons current and draws it with the lit terrain and the
// camera's ground outline. All functions share one State. GetChangedBox yields a changed world
// box, Update grows the pending area by it and rebuilds the icon queue, and DrawObjects later uses
// up both to repaint only those texels. SetRect must come before Compose and DrawViewFootprint,
// because both take their viewport from the stored rectangle. Init has to create the layer and the
// vertex layout first; where either is missing, the draws that need it are skipped.
constexpr const char* kEffect = "shaders/ZAD/minimap.fx";
constexpr const char* kIconTexture = "Common/UI/System/minimapbuilding.dds";
constexpr uint32_t kEditorRectColor = 0x80FFFFFFu;
// Passes of the effect.
enum { kPassTerrain, kPassIcons, kPassObjects, kPassView, kPassOutline };

// One vertex for every draw here. Positions are already in clip space, so z stays 0 and the world
// matrix is set to identity.
struct Vertex {
    float x, y, z;
    uint32_t color;
    float u, v;
};
// The draws pass sizeof(Vertex) as stride and Init declares the offsets 0, 12 and 16 by hand, so a
// changed member must be changed in the layout too.
static_assert(sizeof(Vertex) == 24);

// The effect's own parameters, looked up whenever it (re)loads.
class MiShaderData : public IShaderData {
public:
    void Apply(Shader& shader) override
    {
        m_hSkyColor = shader.GetVectorParam("sky_col");
        m_hSunColor = shader.GetVectorParam("sun_col");
        m_hSunDir = shader.GetVectorParam("sun_dir");
        m_hNormalMap = shader.GetTextureParam("NormalMap");
        m_hTerrain = shader.GetTextureParam("Terrain");
        m_hObjects = shader.GetTextureParam("Objects");
        m_hIcons = shader.GetTextureParam("DiffuseMap");
    }
    // LoadShader hands over a bare allocation and keeps no pointer to it, so the shader has to be
    // the one that frees it.
    bool IsOwnedByShader() const override { return true; }

    ParamHandle m_hSkyColor = 0, m_hSunColor = 0, m_hSunDir = 0, m_hNormalMap = 0, m_hTerrain = 0, m_hObjects = 0,
                m_hIcons = 0;
};

// The reset value of the pending area: both corners coincide, so it has no extent and DrawObjects
// finds nothing to do.
ZUB::Box EmptyArea() { return ZUB::Box(ZUB::Point(0, 0, INT_MAX), ZUB::Point(0, 0, INT_MAX)); }

// Terrain, map and view are borrowed pointers, so their owners must clear them here before freeing
// the objects. The Ref and RCPtr members hold references, which Done drops.
struct State {
    bool m_bInit = false;
    int m_nSize = 256;
    int m_nLayer = -1;
    int m_nIconTexture = -1;
    gfx::Ref<gfx::Layout> m_pLayout;
    ZUB::RCPtr<Shader> m_pTerrainShader; // "|TEX2"
    ZUB::RCPtr<Shader> m_pPlainShader;
    ZUB::RCPtr<Shader> m_pViewShader; // "|DIFFUSEMAP"

    Terrain* m_pTerrain = nullptr;
    ZOK::IMap* m_pMap = nullptr;
    RenderView* m_pView = nullptr;
    // Asks GetChangedBox for the whole terrain once; it stays set while there is no world or
    // device to answer for.
    bool m_bRedrawAll = true;
    uint32_t m_nLastReset = 0;

    // World box whose layer texels are stale. It grows over several Update calls until DrawObjects
    // has repainted it.
    ZUB::Box m_Pending = EmptyArea();
    std::vector<Icon> m_Queue;
    // Scratch list for Update, a member so that its storage is reused. It is filled and emptied
    // under the game lock, so no object pointer stays in it after the lock is released.
    ZOK::IMap::ObjectVector m_Objects;
    EditorRectFn m_pfnEditorRect = nullptr;
    ZUB::Point m_EditorRect[4];
    bool m_bShowEditorRect = false;

    ZUB::Box m_Rect;

    // The terrain's normal map and what it was made from.
    gfx::Ref<gfx::Texture> m_pNormalMap;
    // Only compared, never followed. SetWorld clears it, so a new terrain at the same address with
    // the same serial is not taken for the old one.
    const Terrain* m_pPicturesOf = nullptr;
    uint32_t m_nPicturesSerial = 0;

    Corner m_LastFootprint[4] = {};
    bool m_bLastFootprint = false;
};

State& S()
{
    static State s;
    return s;
}

gfx::Device* Device() { return RenderDevice::GetGfxDevice(); }

// Null when no terrain is set, so a caller that has tested the result may also use m_pTerrain.
ZOK::Terrain* EngineTerrain() { return S().m_pTerrain ? &S().m_pTerrain->GetEngineTerrain() : nullptr; }

// Returns the cached shader, or loads it on first use. The flags are appended to the effect's path
// and parsed into defines, so "|TEX2" and "" give separate variants. The serial counts only when
// there is no shader cache and the source is compiled directly. After a failed compile the slot
// stays null, so the next call tries again and callers must test for null.
ZUB::RCPtr<Shader>& LoadShader(ZUB::RCPtr<Shader>& slot, const char* szFlags, int nSerial)
{
    if (slot)
        return slot;
    std::string key = kEffect;
    key += szFlags;
    ShaderDefines defines;
    ParseShaderKey(key.c_str(), defines);
    if (IShaderCache* pCache = GetShaderCache()) {
        pCache->GetShader(slot, kEffect, defines, true);
    } else {
        ZUB::RCPtr<Shader> p(new Shader());
        if (p->CompileFromSource(kEffect, nSerial, defines))
            slot = p;
    }
    // A shader that already carries data keeps it; replacing it would drop handles that others may
    // be using.
    if (slot && !slot->GetShaderData())
        slot->SetShaderData(new MiShaderData());
    return slot;
}

// Null when the shader carries data of another type. Callers then draw without setting parameters.
MiShaderData* DataOf(Shader& shader) { return dynamic_cast<MiShaderData*>(shader.GetShaderData()); }

// Starts a pass of the shader with the layout set; false when it cannot
// draw.
bool BeginPass(Shader& shader, int nPass)
{
    // The pass number is an index, so a shader with 2 passes accepts 0 and 1 and refuses 2.
    if (shader.GetPassCount() <= nPass)
        return false;
    shader.BeginPass(nPass);
    // A failed commit is only logged. The pass is open by now, so the result is true and the
    // caller must still call EndPass.
    if (shader.CommitChanges() != gfx::Result::Ok)
        ZUB_LOG_ERROR(g_dcZAD, "Shader::CommitChanges() failed");
    return true;
}

// The rectangle's viewport, inside the current colour target; false when
// nothing of it is left.
bool RectViewport(gfx::Viewport& vp)
{
    const ZUB::Box& r = S().m_Rect;
    gfx::Device* d = Device();
    gfx::Surface* pTarget = d ? d->GetColorTarget(0) : nullptr;
    if (!pTarget || r.IsEmpty())
        return false;
    // Clips the rectangle to the target. For example x from -20 to 236 on a target 1024 wide gives
    // x 0 and width 236.
    const int x0 = std::max(r.min.x, 0), y0 = std::max(r.min.y, 0);
    const int x1 = std::min(r.max.x, int(pTarget->Width())), y1 = std::min(r.max.y, int(pTarget->Height()));
    vp.m_nX = uint32_t(x0);
    vp.m_nY = uint32_t(y0);
    // The difference is negative when the rectangle lies wholly outside; it is raised to 0 before
    // the cast, which would otherwise turn it into a huge unsigned width.
    vp.m_nWidth = uint32_t(std::max(x1 - x0, 0));
    vp.m_nHeight = uint32_t(std::max(y1 - y0, 0));
    vp.m_fMinZ = 0.0f;
    vp.m_fMaxZ = 1.0f;
    return vp.m_nWidth > 0 && vp.m_nHeight > 0;
}

// The quad covering the viewport, shifted by half a pixel.
void ViewportQuad(const gfx::Viewport& vp, Vertex (&v)[4])
{
    // Clip space is 2 units wide, so one pixel is 2 / width and half a pixel is 1 / width: 0.0039
    // for 256 pixels. The shift goes left and up. The corners run top left, top right, bottom
    // left, bottom right, the order a triangle strip of two triangles needs.
    const float fw = 1.0f / float(vp.m_nWidth), fh = 1.0f / float(vp.m_nHeight);
    v[0] = Vertex{-1.0f - fw, 1.0f + fh, 0.0f, 0xFFFFFFFFu, 0.0f, 0.0f};
    v[1] = Vertex{1.0f - fw, 1.0f + fh, 0.0f, 0xFFFFFFFFu, 1.0f, 0.0f};
    v[2] = Vertex{-1.0f - fw, -1.0f + fh, 0.0f, 0xFFFFFFFFu, 0.0f, 1.0f};
    v[3] = Vertex{1.0f - fw, -1.0f + fh, 0.0f, 0xFFFFFFFFu, 1.0f, 1.0f};
}

// The view's own state goes first, so the terrain is lit like the view shown; without a view the
// current state serves. The result can be null and callers test it.
RenderState* LightingState()
{
    State& s = S();
    return s.m_pView ? &s.m_pView->m_State : GetCurrentRenderState();
}

// Writes every texel of level 0 of a w x h A8R8G8B8 texture.
template <class F>
void FillTexture(gfx::Texture* pTexture, int w, int h, F texel)
{
    gfx::LockedRect lr;
    if (!pTexture || pTexture->Lock(0, lr, nullptr, 0) != gfx::Result::Ok)
        return;
    for (int y = 0; y < h; ++y) {
        // Rows are stepped by the locked pitch in bytes, which may be larger than w * 4.
        uint32_t* pRow = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.m_pBits) + size_t(y) * lr.m_nPitch);
        for (int x = 0; x < w; ++x)
            pRow[x] = texel(x, y);
    }
    pTexture->Unlock(0);
}

// The normal map (one texel per terrain cell, as the renderer-side terrain
// keeps it), made again for a new terrain or after it changed.
void RefreshNormalMap()
{
    State& s = S();
    gfx::Device* d = Device();
    ZOK::Terrain* t = EngineTerrain();
    // The sizes count height samples, and cells lie between them, so fewer than 2 samples in a
    // direction leave no cell.
    if (!d || !t || t->GetWidth() < 2 || t->GetHeight() < 2)
        return;
    // The texture itself is part of the test, so a failed creation is tried again on the next
    // Compose even though terrain and serial already match.
    if (s.m_pPicturesOf == s.m_pTerrain && s.m_nPicturesSerial == s.m_pTerrain->GetNormalMapSerial() &&
        s.m_pNormalMap)
        return;
    s.m_pPicturesOf = s.m_pTerrain;
    s.m_nPicturesSerial = s.m_pTerrain->GetNormalMapSerial();
    const int w = t->GetWidth() - 1, h = t->GetHeight() - 1;
    s.m_pNormalMap = nullptr;
    // A managed texture survives a device reset, which is why the reset count matters for the
    // layer but not here.
    if (d->CreateTexture(uint32_t(w), uint32_t(h), 1, 0, gfx::Format::A8R8G8B8, gfx::Pool::Managed,
                         s.m_pNormalMap) != gfx::Result::Ok)
        s.m_pNormalMap = nullptr;
    const Terrain& terrain = *s.m_pTerrain;
    FillTexture(s.m_pNormalMap.Get(), w, h, [&](int x, int y) { return terrain.GetNormalTexel(x, y); });
}

} // namespace

void SetEditorRectHook(EditorRectFn pfn) { S().m_pfnEditorRect = pfn; }

bool Init(int nSize)
{
    State& s = S();
    gfx::Device* d = Device();
    if (!d)
        return false;
    // GetVisibleCellRect scales by this size, so it must stay equal to the size the layer is
    // created with.
    s.m_nSize = std::clamp(nSize, 16, 4096);
    RenderTargetDesc desc;
    desc.m_nWidth = s.m_nSize;
    desc.m_nHeight = s.m_nSize;
    desc.m_nColorKind = 0;
    // Icons are drawn without a depth test.
    desc.m_nDepthMode = 0;
    desc.m_ColorFormat = gfx::Format::A4R4G4B4;
    desc.m_Name = ZUB::InternedStr("minimap");
    // Failure is logged but does not fail Init: the index stays negative, and DrawObjects and the
    // layer's draw in DrawViewFootprint are then skipped.
    s.m_nLayer = RenderDevice::CreateRenderTarget(desc);
    if (s.m_nLayer < 0)
        ZUB_LOG_ERROR(g_dcZAD, "the minimap layer (%d x %d) cannot be created", s.m_nSize, s.m_nSize);
    s.m_nIconTexture = TextureManager::Exists() ? TextureManager::LoadTextureIfExists(kIconTexture, 0) : -1;
    const gfx::VertexElement elements[] = {{0, 0, gfx::kDeclFloat3, 0, gfx::kUsagePosition, 0},
                                           {0, 12, gfx::kDeclColor, 0, gfx::kUsageColor, 0},
                                           {0, 16, gfx::kDeclFloat2, 0, gfx::kUsageTexCoord, 0},
                                           gfx::kDeclEnd};
    if (d->CreateLayout(elements, s.m_pLayout) != gfx::Result::Ok)
        s.m_pLayout = nullptr;
    s.m_bRedrawAll = true;
    s.m_Pending = EmptyArea();
    s.m_Queue.clear();
    s.m_bInit = true;
    return true;
}

// Brings the state back to where Init can run again. The editor hook is kept, so it need not be
// installed a second time.
void Done()
{
    State& s = S();
    if (s.m_nLayer > 0)
        RenderDevice::ReleaseRenderTarget(s.m_nLayer);
    s.m_nLayer = -1;
    if (s.m_nIconTexture >= 0 && TextureManager::Exists())
        TextureManager::ReleaseTexture(s.m_nIconTexture);
    s.m_nIconTexture = -1;
    s.m_pLayout = nullptr;
    s.m_pTerrainShader = nullptr;
    s.m_pPlainShader = nullptr;
    s.m_pViewShader = nullptr;
    s.m_pNormalMap = nullptr;
    s.m_pPicturesOf = nullptr;
    s.m_pTerrain = nullptr;
    s.m_pMap = nullptr;
    s.m_pView = nullptr;
    s.m_Queue.clear();
    s.m_Queue.shrink_to_fit();
    s.m_Objects.clear();
    s.m_Objects.shrink_to_fit();
    s.m_Pending = EmptyArea();
    s.m_Rect = ZUB::Box();
    s.m_bLastFootprint = false;
    s.m_bShowEditorRect = false;
    s.m_bInit = false;
}

bool IsInitialised() { return S().m_bInit; }

void SetWorld(Terrain* pTerrain, ZOK::IMap* pMap)
{
    // The device thread draws the minimap under the interface lock.
    Platform::CSLock lock(UIL::Lock());
    State& s = S();
    if (s.m_pTerrain == pTerrain && s.m_pMap == pMap)
        return;
    // Everything derived from the old world goes with it: its pending box and icons are in the old
    // terrain's coordinates and would be painted into the new layer. Without a terrain the map is
    // dropped too, since no position can be scaled.
    s.m_pTerrain = pTerrain;
    s.m_pMap = pTerrain ? pMap : nullptr;
    s.m_pPicturesOf = nullptr;
    s.m_bRedrawAll = true;
    s.m_Pending = EmptyArea();
    s.m_Queue.clear();
}

// Only the pointer is kept, and it is read at draw time, so the view must stay alive until another
// one or null is set.
void SetView(RenderView* pView) { S().m_pView = pView; }

bool GetChangedBox(ZUB::Box& out)
{
    State& s = S();
    out = ZUB::Box();
    ZOK::Terrain* t = EngineTerrain();
    if (!s.m_pMap || !t || !Device())
        return false;
    // The map's box is grown by the game thread under the game lock.
    Platform::CSLock game(ZOK::g_LuaLock);
    const uint32_t nReset = RenderDevice::GetResetCount();
    // A changed reset count means the layer's texels are gone, so partial boxes would leave the
    // rest of it blank.
    if (s.m_bRedrawAll || nReset != s.m_nLastReset) {
        ZUB::Box dropped;
        // The whole terrain covers the waiting boxes. They are taken and dropped here, or the next
        // calls would report areas that are already repainted.
        while (s.m_pMap->TakeObjectsDirtyBox(dropped)) {
        }
        out = t->GetBounds();
        s.m_nLastReset = nReset;
        // The full box is handed out once; the caller must pass it to Update, or the redraw is
        // lost.
        s.m_bRedrawAll = false;
        return true;
    }
    return s.m_pMap->TakeObjectsDirtyBox(out);
}

void Update(const ZUB::Box& box)
{
    State& s = S();
    ZOK::Terrain* t = EngineTerrain();
    if (box.IsEmpty() || !s.m_pMap || !t)
        return;
    const ZUB::Box bounds = t->GetBounds();
    ZUB::Box area = box;
    // The margin is there because an icon reaches beyond its object's position; clearing just the
    // reported box could leave the rim of a moved icon behind.
    area.Inflate(2000, 2000, 2000);
    area.IntersectWith(bounds);
    if (area.max.x > area.min.x && area.max.y > area.min.y)
        s.m_Pending.Add(area);
    // The query covers the whole pending area and not just this box. The queue is rebuilt on every
    // call, so icons of earlier boxes not yet drawn must be found again, and none is queued twice.
    ZUB::Box query = s.m_Pending;
    // Objects just outside the pending area can have icons that reach into it. They are queued as
    // well, and the scissor in DrawObjects cuts off the part outside.
    query.Inflate(1500, 1500, 1500);
    query.IntersectWith(bounds);
    {
        // Holds the map's objects still while they are read. The queue receives plain values, so
        // drawing needs neither the objects nor this lock.
        Platform::CSLock game(ZOK::g_LuaLock);
        s.m_Objects.clear();
        if (query.max.x > query.min.x && query.max.y > query.min.y)
            s.m_pMap->CollectBox(query, s.m_Objects, ZOK::efVisibleOnMinimap, 0xFFFFFFFFu);
        s.m_Queue.clear();
        for (ZOK::GameObject* p : s.m_Objects) {
            const ZOK::ObjectClass* pClass = p ? p->GetClass() : nullptr;
            if (!pClass)
                continue;
            const ZUB::Point& pos = p->GetPos();
            // The class gives the full size and the icon keeps half of it, in integers: 700
            // becomes 350 and 5 becomes 2.
            s.m_Queue.push_back(
                Icon{pos.x, pos.y, pos.z, pClass->m_nMinimapSize / 2, uint32_t(pClass->m_nMinimapColor)});
        }
        s.m_Objects.clear();
    }
    // The corners are stored now, so DrawObjects does not have to call the editor while drawing.
    // Without a hook the flag is false.
    s.m_bShowEditorRect = s.m_pfnEditorRect && s.m_pfnEditorRect(s.m_EditorRect);
}

void SetRect(const ZUB::Box& rect)
{
    State& s = S();
    s.m_Rect = rect;
    int nTargetW = 0, nTargetH = 0;
    RenderDevice::GetRenderTargetSize(RenderDevice::GetMainRenderTarget(), nTargetW, nTargetH);
    int nBackW = 0, nBackH = 0;
    RenderDevice::GetRenderTargetSize(0, nBackW, nBackH);
    // The rectangle comes in pixels of the main render target and is scaled to target 0 when their
    // sizes differ. With a main target 960 wide and target 0 1920 wide, x 100 becomes 200. The
    // products are 64-bit so that they cannot overflow.
    if (nTargetW > 0 && nTargetH > 0 && nBackW > 0 && nBackH > 0 && (nTargetW != nBackW || nTargetH != nBackH)) {
        s.m_Rect.min.x = int(int64_t(rect.min.x) * nBackW / nTargetW);
        s.m_Rect.max.x = int(int64_t(rect.max.x) * nBackW / nTargetW);
        s.m_Rect.min.y = int(int64_t(rect.min.y) * nBackH / nTargetH);
        s.m_Rect.max.y = int(int64_t(rect.max.y) * nBackH / nTargetH);
    }
}

ZUB::Box GetVisibleCellRect(const ZUB::Box& box)
{
    State& s = S();
    ZOK::Terrain* t = EngineTerrain();
    if (!t || t->GetWorldWidth() <= 0 || t->GetWorldHeight() <= 0)
        return ZUB::Box();
    const int64_t n = s.m_nSize, w = t->GetWorldWidth(), h = t->GetWorldHeight();
    // Division rounding towards minus infinity for a positive b, since the built-in one rounds
    // towards zero: -1 over 100 gives -1, not 0.
    auto down = [](int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
    auto up = [&](int64_t a, int64_t b) { return -down(-a, b); };
    ZUB::Box r;
    // With a layer of 256 and a terrain 100000 wide, x from 1000 to 1500 scales to 2.56 and 3.84
    // and gives pixels 2 to 4. Rounding outwards keeps texels that are only partly covered, and
    // the clamp keeps the result inside the layer.
    r.min.x = int32_t(std::clamp<int64_t>(down(box.min.x * n, w), 0, n));
    r.min.y = int32_t(std::clamp<int64_t>(down(box.min.y * n, h), 0, n));
    r.max.x = int32_t(std::clamp<int64_t>(up(box.max.x * n, w), 0, n));
    r.max.y = int32_t(std::clamp<int64_t>(up(box.max.y * n, h), 0, n));
    return r;
}

void ClearQueue() { S().m_Queue.clear(); }

// Repaints the pending area of the layer. When it returns early the area and the queue are kept,
// so the work waits for a later draw.
void DrawObjects()
{
    State& s = S();
    gfx::Device* d = Device();
    ZOK::Terrain* t = EngineTerrain();
    if (s.m_Pending.IsEmpty() || !t || !d || s.m_nLayer < 0 || t->GetWorldWidth() <= 0 || t->GetWorldHeight() <= 0)
        return;
    // Clip-space units per world unit. World x = 0 lands on the layer's left edge and y = 0 on its
    // top, the reverse on both axes of the mapping in ComputeFootprint.
    const float fx = 2.0f / float(t->GetWorldWidth()), fy = 2.0f / float(t->GetWorldHeight());
    const int nPrevious = RenderDevice::GetCurrentRenderTarget();
    RenderDevice::SetRenderTarget(s.m_nLayer);
    const ZUB::Box cells = GetVisibleCellRect(s.m_Pending);
    gfx::Rect scissor{cells.min.x, cells.min.y, cells.max.x, cells.max.y};
    if (!scissor.IsEmpty()) {
        // Limits the icons to the texels being cleared. Without it an icon on the border would be
        // drawn again over its old copy outside the area.
        d->SetScissor(scissor);
        d->SetState(gfx::RS::ScissorTestEnable, 1);
        d->Clear(gfx::Clear::Target, gfx::Color(0), 1.0f, 0, &scissor, 1);
        Shader* pShader = LoadShader(s.m_pPlainShader, "", 0x501).Get();
        MiShaderData* pData = pShader ? DataOf(*pShader) : nullptr;
        gfx::Texture* pIcon = s.m_nIconTexture >= 0 ? TextureManager::GetD3DTexture(s.m_nIconTexture) : nullptr;
        std::vector<Vertex> v;
        v.reserve(s.m_Queue.size() * 6 + 6);
        // Without the icon texture icons are plain squares.
        const float uvOff = pIcon ? 0.0f : -2.0f;
        for (const Icon& i : s.m_Queue) {
            // On a terrain 100000 wide, an icon at x 25000 with half size 500 spans -0.51 to
            // -0.49. The icon's z is not used; those later in the queue are drawn over earlier
            // ones.
            const float x0 = float(i.x - i.nHalfSize) * fx - 1.0f, x1 = float(i.x + i.nHalfSize) * fx - 1.0f;
            const float y0 = 1.0f - float(i.y - i.nHalfSize) * fy, y1 = 1.0f - float(i.y + i.nHalfSize) * fy;
            v.push_back(Vertex{x0, y0, 0.0f, i.nColor, 0.0f + uvOff, 0.0f});
            v.push_back(Vertex{x1, y0, 0.0f, i.nColor, 1.0f + uvOff, 0.0f});
            v.push_back(Vertex{x1, y1, 0.0f, i.nColor, 1.0f + uvOff, 1.0f});
            v.push_back(Vertex{x1, y1, 0.0f, i.nColor, 1.0f + uvOff, 1.0f});
            v.push_back(Vertex{x0, y1, 0.0f, i.nColor, 0.0f + uvOff, 1.0f});
            v.push_back(Vertex{x0, y0, 0.0f, i.nColor, 0.0f + uvOff, 0.0f});
        }
        s.m_Queue.clear();
        if (s.m_bShowEditorRect) {
            auto at = [&](int k) {
                const ZUB::Point& p = s.m_EditorRect[k];
                return Vertex{float(p.x) * fx - 1.0f, 1.0f - float(p.y) * fy, 0.0f, kEditorRectColor, -1.0f, -1.0f};
            };
            // Two triangles sharing the diagonal 0 to 2, so the corners must be given in order
            // around the rectangle.
            for (int k : {0, 1, 2, 2, 3, 0})
                v.push_back(at(k));
        }
        if (pShader && s.m_pLayout && !v.empty()) {
            d->SetLayout(s.m_pLayout.Get());
            pShader->BeginShader();
            // Set before BeginPass, which commits the parameters to the device.
            if (pData)
                pShader->SetTexture(pIcon, pData->m_hIcons);
            if (BeginPass(*pShader, kPassIcons)) {
                d->DrawFromMemory(gfx::Primitive::TriangleList, uint32_t(v.size() / 3), v.data(), sizeof(Vertex));
                pShader->EndPass();
            }
            pShader->EndShader();
            if (pData)
                pShader->SetTexture(nullptr, pData->m_hIcons);
        }
    }
    s.m_Queue.clear();
    s.m_Pending = EmptyArea();
    // Must be done before DrawViewFootprint reads the layer through its texture.
    RenderDevice::ResolveRenderTarget(s.m_nLayer);
    RenderDevice::MarkRenderTargetContent(s.m_nLayer);
    // A negative index means no target was recorded, so the main one is set. The render states
    // below are put to fixed values, not to what they were before.
    RenderDevice::SetRenderTarget(nPrevious >= 0 ? nPrevious : RenderDevice::GetMainRenderTarget());
    d->SetState(gfx::RS::ZEnable, 1);
    d->SetState(gfx::RS::ScissorTestEnable, 0);
    d->SetState(gfx::RS::AlphaBlendEnable, 0);
}

void Compose()
{
    State& s = S();
    gfx::Device* d = Device();
    gfx::Viewport vp;
    if (!d || !s.m_pLayout || !RectViewport(vp))
        return;
    // Called on each draw, but it returns at once while terrain and serial are unchanged.
    RefreshNormalMap();
    Shader* pShader = LoadShader(s.m_pTerrainShader, "|TEX2", 0x500).Get();
    if (!pShader)
        return;
    const gfx::Viewport saved = d->GetViewport();
    d->SetViewport(vp);
    if (RenderState* pState = GetCurrentRenderState())
        pState->SetMatrix(kMatWorld, gfx::Mat4::Identity());
    Vertex v[4];
    ViewportQuad(vp, v);
    d->SetLayout(s.m_pLayout.Get());
    pShader->BeginShader();
    MiShaderData* pData = DataOf(*pShader);
    if (pData) {
        if (RenderState* pState = LightingState()) {
            const gfx::Vec3 sun = pState->GetSunDir();
            pShader->GetEffect()->SetVector(pData->m_hSkyColor, pState->GetVector(kVecSkyColor));
            pShader->GetEffect()->SetVector(pData->m_hSunColor, pState->GetVector(kVecSunColor));
            // The effect takes the reverse of the state's sun vector, with w = 0 because it is a
            // direction and not a point.
            pShader->GetEffect()->SetVector(pData->m_hSunDir, gfx::Vec4{-sun.x, -sun.y, -sun.z, 0.0f});
        }
        pShader->SetTexture(s.m_pNormalMap.Get(), pData->m_hNormalMap);
        // The terrain's colours: its patches baked into the terrain minimap.
        pShader->SetTexture(TerrainBaked::GetMinimapTexture(), pData->m_hTerrain);
    }
    if (BeginPass(*pShader, kPassTerrain)) {
        d->DrawFromMemory(gfx::Primitive::TriangleStrip, 2, v, sizeof(Vertex));
        pShader->EndPass();
    }
    pShader->EndShader();
    if (pData) {
        pShader->SetTexture(nullptr, pData->m_hNormalMap);
        pShader->SetTexture(nullptr, pData->m_hTerrain);
    }
    d->SetViewport(saved);
}

// Intersects pairs of side planes with the ground, then pulls the far corners in when the result
// is folded or too long. Corners 0 and 1 are far left and far right, 2 and 3 near right and near
// left.
bool ComputeFootprint(const gfx::Plane (&planes)[6], float fGround, float fWidth, float fHeight, float fDepthLimit,
                      Corner (&c)[4])
{
    // Written as a negated test so that a NaN extent is refused along with zero and negative ones.
    if (!(fWidth > 0.0f) || !(fHeight > 0.0f))
        return false;
    static const int kPairs[4][2] = {{4, 2}, {4, 3}, {5, 3}, {5, 2}};
    for (int k = 0; k < 4; ++k) {
        const gfx::Plane& p = planes[kPairs[k][0]];
        const gfx::Plane& q = planes[kPairs[k][1]];
        // At the ground's height each plane is a line a X + b Y + e = 0, and the two lines are
        // solved by determinants. Planes Y = 300 and X = 200 (b = 1, d = -300 and a = 1, d = -200)
        // give det = -1, X = 200, Y = 300. On a terrain of 1000 x 1000 that is the corner (0.6,
        // -0.4).
        const float det = p.a * q.b - p.b * q.a;
        if (det == 0.0f)
            return false;
        const float e1 = p.c * fGround + p.d, e2 = q.c * fGround + q.d;
        const float X = (-e1 * q.b + e2 * p.b) / det;
        const float Y = (-p.a * e2 + q.a * e1) / det;
        // Each axis by its own extent: y by the terrain's height.
        c[k] = Corner{1.0f - 2.0f * X / fWidth, 2.0f * Y / fHeight - 1.0f};
    }
    // Folded: the far corners do not lie ahead of the near ones along the
    // camera's forward direction on the ground (the near plane's normal;
    // the minimap's x runs against the world's). The upper planes then
    // meet the ground behind the camera.
    const float fx = -planes[0].a / fWidth, fy = planes[0].b / fHeight;
    // Zero when the camera looks straight down; there is no forward direction then, and the
    // footprint is never taken as folded.
    const float fForward = std::sqrt(fx * fx + fy * fy);
    // The vector from the middle of the near side to the middle of the far side. A negative
    // product with the forward direction means that it points backwards.
    const float ax = (c[0].x + c[1].x - c[2].x - c[3].x) * 0.5f, ay = (c[0].y + c[1].y - c[2].y - c[3].y) * 0.5f;
    const bool bFolded = fForward > 0.0f && ax * fx + ay * fy < 0.0f;
    const float dx = c[0].x - c[3].x, dy = c[0].y - c[3].y;
    const float fSide = std::sqrt(dx * dx + dy * dy);
    // Only the left side is measured, but both far corners are then moved, so both sides get
    // exactly the limit as their length.
    if (bFolded || fSide > fDepthLimit) {
        for (int k = 0; k < 2; ++k) {
            // Pairs each far corner with the near one on its own side: 0 with 3, 1 with 2. The
            // near corners do not move.
            const Corner& n = c[3 - k];
            float ex = c[k].x - n.x, ey = c[k].y - n.y;
            if (bFolded) {
                // A folded corner's own direction points the wrong way, so both sides run along
                // the camera's forward direction and become parallel.
                ex = fx;
                ey = fy;
            }
            const float l = std::sqrt(ex * ex + ey * ey);
            // The far corner lies on the near one, so there is no direction to stretch along and
            // the division would be by zero.
            if (l <= 0.0f)
                continue;
            // Keeps the direction and sets the length: an offset of (3, 4) has length 5 and
            // becomes (0.48, 0.64) for a limit of 0.8.
            c[k] = Corner{n.x + ex * fDepthLimit / l, n.y + ey * fDepthLimit / l};
        }
    }
    return true;
}

void DrawViewFootprint()
{
    State& s = S();
    gfx::Device* d = Device();
    gfx::Viewport vp;
    // Cleared first, so that each early return below leaves LastFootprint reporting that nothing
    // was drawn.
    s.m_bLastFootprint = false;
    if (!d || !s.m_pLayout || !RectViewport(vp))
        return;
    const gfx::Viewport saved = d->GetViewport();
    d->SetViewport(vp);
    if (RenderState* pState = GetCurrentRenderState())
        pState->SetMatrix(kMatWorld, gfx::Mat4::Identity());
    d->SetLayout(s.m_pLayout.Get());
    // The objects layer over the terrain.
    if (Shader* pShader = LoadShader(s.m_pPlainShader, "", 0x501).Get(); pShader && s.m_nLayer >= 0) {
        Vertex v[4];
        ViewportQuad(vp, v);
        MiShaderData* pData = DataOf(*pShader);
        pShader->BeginShader();
        if (pData)
            pShader->SetTexture(RenderDevice::GetRenderTargetTexture(s.m_nLayer), pData->m_hObjects);
        if (BeginPass(*pShader, kPassObjects)) {
            d->DrawFromMemory(gfx::Primitive::TriangleStrip, 2, v, sizeof(Vertex));
            pShader->EndPass();
        }
        pShader->EndShader();
        // DrawObjects uses the same shader to render into this layer, so the layer must not stay
        // set as one of its textures.
        if (pData)
            pShader->SetTexture(nullptr, pData->m_hObjects);
    }
    ZOK::Terrain* t = EngineTerrain();
    RenderView* pView = s.m_pView;
    // The layer is already drawn at this point; only the footprint needs a placed camera and all
    // six planes.
    if (!t || !pView || !pView->m_Camera.IsPlaced() || pView->m_Frustum.m_nPlanes < 6) {
        d->SetViewport(saved);
        return;
    }
    // The ground under the camera (heights every 200 units).
    const gfx::Vec3& eye = pView->m_Eye;
    // Metres to world units. The cast cuts off the fraction, so the small addition turns a product
    // like 1233.9999 into 1234 and not 1233.
    const ZUB::Point under(int32_t(eye.x * 100.0f + 0.1f), int32_t(eye.y * 100.0f + 0.1f));
    const float fGround =
        float(ZOK::SampleHeightGrid(under, 200, t->GetVisibleHeights(), t->GetWidth(), t->GetHeight())) * 0.01f;
    float fFogEnd = 0.0f;
    if (RenderState* pState = LightingState())
        fFogEnd = pState->GetScalar(kScFogEnd);
    // Without a fog distance the footprint keeps the largest depth.
    const float fLimit = fFogEnd > 0.0f ? std::min(fFogEnd / 512.0f, 0.8f) : 0.8f;
    gfx::Plane planes[6];
    for (int i = 0; i < 6; ++i)
        planes[i] = pView->m_Frustum.m_Planes[i];
    Corner c[4];
    if (!ComputeFootprint(planes, fGround, float(t->GetWorldWidth()) * 0.01f, float(t->GetWorldHeight()) * 0.01f,
                          fLimit, c)) {
        d->SetViewport(saved);
        return;
    }
    std::copy(c, c + 4, s.m_LastFootprint);
    s.m_bLastFootprint = true;
    // Vertices 0 to 3 are the footprint's corners. Side k owns 4 + 2k and 5 + 2k, the outer points
    // at its start and its end.
    Vertex v[12];
    // Alpha is 0x0F at the far corners and 0x1F at the near ones, so it rises towards the camera;
    // the outer vertices have alpha 0.
    static const uint32_t kColors[4] = {0x0FA3A3A3u, 0x0FA3A3A3u, 0x1FA3A3A3u, 0x1FA3A3A3u};
    static const float kUV[4][2] = {{0.05f, 0.95f}, {0.95f, 0.95f}, {0.95f, 0.05f}, {0.05f, 0.05f}};
    for (int k = 0; k < 4; ++k)
        v[k] = Vertex{c[k].x, c[k].y, 0.0f, kColors[k], kUV[k][0], kUV[k][1]};
    // The band: two outer vertices per side, pushed out across the side.
    for (int k = 0; k < 4; ++k) {
        const Corner& a = c[k];
        const Corner& b = c[(k + 1) & 3];
        float ex = b.x - a.x, ey = b.y - a.y;
        const float l = std::sqrt(ex * ex + ey * ey);
        // Scales the side to the band's width of 0.04. A side of no length keeps a zero offset, so
        // its outer vertices fall on the corner and its triangles have no area.
        if (l > 0.0f) {
            ex *= 0.04f / l;
            ey *= 0.04f / l;
        }
        // Outwards of a side of a clockwise outline.
        const float nx = -ey, ny = ex;
        // Texture coordinates run on to the square's border.
        auto outer = [&](int nCorner) {
            float u = kUV[nCorner][0] < 0.5f ? 0.0f : 1.0f, w = kUV[nCorner][1] < 0.5f ? 0.0f : 1.0f;
            return Vertex{c[nCorner].x + nx, c[nCorner].y + ny, 0.0f, 0x007F7F7Fu, u, w};
        };
        v[4 + 2 * k] = outer(k);
        v[5 + 2 * k] = outer((k + 1) & 3);
    }
    // Two triangles fill the inside, two cover the band along each side, and one closes the gap at
    // each corner between the bands of neighbouring sides: 2 + 8 + 4 = 14 triangles, 42 indices.
    static const uint16_t kIndices[42] = {0, 1, 2, 0, 2, 3, 4, 5, 1, 4,  1, 0, 5,  6,  1, 1, 6, 7,  1, 7,  2,
                                          2, 7, 8, 3, 2, 8, 3, 8, 9, 10, 3, 9, 11, 0, 3, 11, 3, 10, 4, 0, 11};
    if (Shader* pShader = LoadShader(s.m_pViewShader, "|DIFFUSEMAP", 0x502).Get()) {
        pShader->BeginShader();
        // The same geometry is drawn twice, so the order of the passes decides which lies on top.
        for (int nPass : {kPassView, kPassOutline}) {
            if (BeginPass(*pShader, nPass)) {
                d->DrawIndexedFromMemory(gfx::Primitive::TriangleList, 0, 12, 14, kIndices, v, sizeof(Vertex));
                pShader->EndPass();
            }
        }
        pShader->EndShader();
    }
    d->SetViewport(saved);
}

// Refers to the live queue, which the next Update rebuilds and the next draw empties; copy it to
// keep it.
const std::vector<Icon>& Icons() { return S().m_Queue; }
ZUB::Box PendingArea() { return S().m_Pending; }
const ZUB::Box& Rect() { return S().m_Rect; }
int LayerTarget() { return S().m_nLayer; }

bool LastFootprint(Corner (&corners)[4])
{
    // The corners are copied even when the result is false; they are then left over from an
    // earlier draw or still zero.
    std::copy(S().m_LastFootprint, S().m_LastFootprint + 4, corners);
    return S().m_bLastFootprint;
}

} // namespace ZAD::Minimap
