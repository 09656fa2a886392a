// The interface layer's state, start and stop, the renderer registry, the
// per-frame update and render, the adding operations and the colour
// conversions. The page, batches and transitions live in the files named
// in zadUIL.h.
#include "ZAD/ui/zadUIL.h"

#include <cmath>
#include <cstring>

#include "ZAD/config/reConfigVars.h"
#include "ZAD/device/crLog.h"
#include "ZAD/device/reRenderDevice.h"
#include "ZAD/scene/reEngineServices.h"
#include "ZAD/shaders/reShaderCache.h"
#include "ZAD/textures/reTexture.h"
#include "ZAD/ui/uiMinimap.h"
#include "ZAD/ui/uiUILInternal.h"
#include "ZAD/ui/uiVideo.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/lua/luaVars.h"
#include "ZUB/core/crSystem.h"
#include "ZUB/core/crTerminal.h"

namespace ZAD {

namespace UIL {

namespace {

// Far beyond a back buffer's size, so a clip edge placed here cuts nothing off, yet small enough
// that adding pixel offsets to it stays well inside a 32-bit int.
constexpr int kUnclipped = 10000000;
constexpr const char* kEffect = "shaders/ZAD/UIL.fx";

// Kept outside State and not read by the Draw functions here: each takes its colour as a
// parameter, so a caller that wants the current colour passes GetColor() itself.
uint32_t s_nColor = 0xFFFFFFFF;

// Fallback clock when no hook is set: calls the Lua global function "now". The result stays 0 if
// the call leaves n untouched.
uint32_t DefaultScriptNow()
{
    int n = 0;
    ZOK::CallLuaIntFunction("_G", "now", n);
    return static_cast<uint32_t>(n);
}

uint32_t DefaultTicks() { return ZUB::GetTickCount(); }

// The interface's own shader data: the handles of the page texture and the
// three video planes, looked up whenever the effect (re)loads.
class UILShaderData : public IShaderData {
public:
    void Apply(Shader& shader) override
    {
        m_hTex = shader.GetTextureParam("tex");
        m_hY = shader.GetTextureParam("tex_Y");
        m_hCr = shader.GetTextureParam("tex_Cr");
        m_hCb = shader.GetTextureParam("tex_Cb");
        // The page texture's handle is also copied into the shared state, so code without access
        // to this class can bind the page. The video plane handles stay in this object.
        S().m_hTex = m_hTex;
    }
    // The shader owns its data object, which is why Init hands over a plain new and Shutdown
    // merely drops the shader reference.
    bool IsOwnedByShader() const override { return true; }

    ParamHandle m_hTex = 0, m_hY = 0, m_hCr = 0, m_hCb = 0;
};

// Clearing keeps the vectors' capacity, so the reserves matter just until the lists have grown
// once; later rebuilds refill the same memory.
void ClearCommands()
{
    S().m_Commands.clear();
    S().m_Commands.reserve(1024);
    S().m_Batches.clear();
    S().m_Batches.reserve(256);
}

Command NewCommand(int32_t nKind, uint32_t nColor)
{
    Command c;
    c.m_nKind = nKind;
    c.m_nColor = nColor;
    return c;
}

// Stamps the clip rectangle and transition that are current at this moment, so a later SetClipRect
// affects later commands and leaves this one alone. The caller must hold the interface lock, as
// the list and both stamped values are shared.
void Append(Command&& c)
{
    c.m_Clip = S().m_Clip;
    c.m_pTransition = S().m_pCurrentTransition;
    S().m_Commands.push_back(std::move(c));
    S().m_bChanged = true;
}

// True for a box whose corners are swapped on an axis or coincide. Depth counts just when both
// corners have one. A box with no width but some height, such as (5,0)-(5,10), passes as valid.
bool IsInvalidOrEmpty(const ZUB::Box& b)
{
    return b.min.x > b.max.x || b.min.y > b.max.y ||
           (b.min.z != ZUB::kNoZ && b.max.z != ZUB::kNoZ && b.max.z < b.min.z) || b.min == b.max;
}

} // namespace

// Built on first use, so it exists whatever the start-up order of other statics. Shutdown empties
// this object but does not destroy it, and Init can fill it again.
State& S()
{
    static State s_State;
    return s_State;
}

Platform::CriticalSection& InterfaceLock()
{
    static Platform::CriticalSection s_Lock;
    return s_Lock;
}

Platform::CriticalSection& Lock() { return InterfaceLock(); }

gfx::Device* Device() { return RenderDevice::GetGfxDevice(); }

// Falls back to 1024 x 768 when there is no device or its back buffer can't be fetched, so callers
// get a usable size even before rendering works.
void ScreenSize(int& nWidth, int& nHeight)
{
    nWidth = 1024;
    nHeight = 768;
    gfx::Device* d = Device();
    gfx::Ref<gfx::Surface> bb;
    if (d && d->GetBackBuffer(bb) == gfx::Result::Ok && bb) {
        nWidth = static_cast<int>(bb->Width());
        nHeight = static_cast<int>(bb->Height());
    }
}

void SetClocks(const Clocks& clocks) { S().m_Clocks = clocks; }
uint32_t ScriptNow() { return S().m_Clocks.m_pfnScriptNow ? S().m_Clocks.m_pfnScriptNow() : DefaultScriptNow(); }
// Shares the Lua fallback with ScriptNow: without hooks, transitions are created and advanced on
// the same clock.
uint32_t SessionClock()
{
    return S().m_Clocks.m_pfnSessionClock ? S().m_Clocks.m_pfnSessionClock() : DefaultScriptNow();
}
uint32_t RealTime() { return S().m_Clocks.m_pfnRealTime ? S().m_Clocks.m_pfnRealTime() : DefaultTicks(); }

void SetTextHooks(const TextHooks& hooks) { S().m_Text = hooks; }

// Start and stop ------------------------------------------------------------------

bool Init()
{
    Platform::CSLock lock(InterfaceLock());
    State& s = S();
    const int w = g_uiTextureWidth.m_nValue, h = g_uiTextureHeight.m_nValue;
    int t = g_uiTextCacheWidth.m_nValue;
    // Text and images each keep at least an eighth of the page width. With a page 1024 wide the
    // split must lie in 128..896, so a configured 100 becomes 128. The corrected value goes back
    // into the config variable, marked as changed.
    if (t < w / 8 || t > 7 * w / 8) {
        t = t < w / 8 ? w / 8 : 7 * w / 8;
        g_uiTextCacheWidth.m_nValue = t;
        g_uiTextCacheWidth.m_bChanged = true;
    }
    s.m_nPageWidth = w;
    s.m_nPageHeight = h;
    s.m_nTextWidth = t;

    gfx::Device* d = Device();
    // A missing device or failed texture leaves the page copy null and Init carries on; Render
    // tests the pointer before it uploads.
    if (d) {
        if (d->CreateTexture(uint32_t(w), uint32_t(h), 1, 0, gfx::Format::A8R8G8B8, gfx::Pool::SystemMem,
                             s.m_pPageCopy) != gfx::Result::Ok)
            s.m_pPageCopy = nullptr;
    }
    // The two packers divide the page at x = t: images get t..w, text gets 0..t. Both work in page
    // coordinates, so a packed position needs no offset.
    s.m_pImagePacker = std::make_unique<RectPacker>(ZUB::Box(ZUB::Point(t, 0), ZUB::Point(w, h)));
    s.m_pTextPacker = std::make_unique<RectPacker>(ZUB::Box(ZUB::Point(0, 0), ZUB::Point(t, h)));

    s_nColor = 0xFFFFFFFF;
    GetScreenRect(&s.m_Clip);
    s.m_pCurrentTransition = nullptr;
    // No real frame has this number, so the first Update is not taken for a repeat.
    s.m_nLastFrame = -1;

    if (d) {
        const gfx::VertexElement elements[] = {{0, 0, gfx::kDeclFloat4, 0, gfx::kUsagePosition, 0},
                                               {0, 16, gfx::kDeclColor, 0, gfx::kUsageColor, 0},
                                               gfx::kDeclEnd};
        if (d->CreateLayout(elements, s.m_pLayout) != gfx::Result::Ok)
            s.m_pLayout = nullptr;
    }
    if (IShaderCache* pCache = GetShaderCache()) {
        s.m_pShader = nullptr;
        pCache->GetShaderByName(s.m_pShader, kEffect);
        // The cache may return a shader that already carries its data from an earlier Init, so new
        // data is attached just when there is none.
        if (s.m_pShader && !s.m_pShader->GetShaderData())
            s.m_pShader->SetShaderData(new UILShaderData());
    }
    s.m_bChanged = true;
    ResetTransitionTable();
    // Each render device keeps its own lists of callbacks.
    if (d) {
        RenderDevice::AddLostCallback(&OnDeviceLost);
        RenderDevice::AddResetCallback(&OnDeviceReset);
    }
    // Videos: the codec's decoding threads, and their sound on the sound
    // device when one is open.
    BinkWrapper::StartThreads();
    if (BinkWrapper::HasSoundDevice())
        ZUB_LOG_INFO(g_dcZAD, "Bink: will use OpenAL sound driver\n");
    else
        ZUB_LOG_INFO(g_dcZAD, "Bink: FAILED to find an OpenAL context - will use NULL sound driver\n");
    s.m_bInit = true;
    return true;
}

bool IsInitialised() { return S().m_bInit; }

void Shutdown()
{
    Platform::CSLock lock(InterfaceLock());
    State& s = S();
    // Videos go first, while the interface still stands. Commands and batches hold plain pointers
    // to them, but the interface lock held here keeps Render from following one before the lists
    // are cleared below.
    BinkWrapper::CloseAll();
    BinkWrapper::StopThreads();
    BinkWrapper::ReleasePending();
    s.m_Renderers.clear();
    s.m_Commands.clear();
    s.m_Batches.clear();
    s.m_Images.clear();
    s.m_ImageMap.clear();
    s.m_nPlaced = 0;
    s.m_CentreCache.clear();
    s.m_pImagePacker.reset();
    s.m_pTextPacker.reset();
    s.m_pGpuPage = nullptr;
    s.m_pPageCopy = nullptr;
    s.m_pVertices.reset();
    s.m_nVertexCapacity = 0;
    s.m_nBuiltVertices = 0;
    s.m_pLayout = nullptr;
    s.m_pShader = nullptr;
    s.m_hTex = 0;
    // After the commands are cleared, because each command may point into the transition table.
    ResetTransitionTable();
    s.m_pCurrentTransition = nullptr;
    s.m_bRebuild = false;
    s.m_bChanged = true;
    s.m_bInit = false;
}

void OnDeviceLost()
{
    // The device resets only without live Default-pool resources: the GPU
    // page goes before the reset, not after it.
    Platform::CSLock lock(InterfaceLock());
    S().m_pGpuPage = nullptr;
    BinkWrapper::ReleasePending();
}

bool OnDeviceReset()
{
    Platform::CSLock lock(InterfaceLock());
    State& s = S();
    // Dropping the buffer and setting the capacity to 0 go together: the capacity must not claim
    // room that no longer exists.
    s.m_pVertices.reset();
    s.m_nVertexCapacity = 0;
    s.m_pGpuPage = nullptr;
    // Counts as "no image placed yet", so the next PlaceImages starts again from the first image.
    s.m_nPlaced = 0;
    // Text has its own cache on the page, so resetting the image count does not cover it; the hook
    // tells the text module to start over.
    if (s.m_Text.m_pfnDeviceReset)
        s.m_Text.m_pfnDeviceReset();
    s.m_bChanged = true;
    return true;
}

// Per frame ----------------------------------------------------------------------

void Update()
{
    State& s = S();
    const int64_t nFrame = GetFrameNumber();
    // Further calls within the same engine frame do nothing, so transitions don't advance twice.
    if (nFrame == s.m_nLastFrame)
        return;
    s.m_nLastFrame = nFrame;
    // The part of the world whose minimap icons changed.
    ZUB::Box changed;
    const bool bChanged = Minimap::IsInitialised() && Minimap::GetChangedBox(changed);
    {
        // This lock is released again before the game lock is taken below. Holding it across that
        // step would reverse the lock order and could deadlock with a thread that already has the
        // game lock.
        Platform::CSLock lock(InterfaceLock());
        // Zero means the table has no live transition, so the pass is skipped.
        if (s.m_nHighestLive != 0)
            UpdateTransitions();
    }
    if (!s.m_bRebuild && !bChanged)
        return;
    Platform::CSLock game(ZOK::g_LuaLock);
    Platform::CSLock lock(InterfaceLock());
    if (bChanged)
        Minimap::Update(changed);
    if (s.m_bRebuild) {
        ClearCommands();
        // Cleared before the renderers run: an Invalidate made inside a Render then survives and
        // triggers another rebuild at the next Update.
        s.m_bRebuild = false;
        // Starts false on each rebuild; DrawVideoFrame sets it again if a renderer still shows a
        // video.
        s.m_bVideoFrame = false;
        // Renderers may register others while they run: index, not iterate.
        for (size_t i = 0; i < s.m_Renderers.size(); ++i)
            for (size_t j = 0; j < s.m_Renderers[i].size(); ++j)
                s.m_Renderers[i][j]->Render();
    }
}

void Render()
{
    // Held for the whole frame, so a rebuild on the update side can't change the command list
    // between building the batches and drawing them.
    Platform::CSLock lock(InterfaceLock());
    BinkWrapper::ReleasePending();
    bool bRemade = false;
    // Reports whether the page copy was cleared. The text hook needs that answer, since clearing
    // wipes its glyphs too, and both run before the upload so that one copy carries new images and
    // new text.
    PlaceImages(&bRemade);
    if (S().m_Text.m_pfnUpdateCache)
        S().m_Text.m_pfnUpdateCache(bRemade);
    // The GPU page takes what changed in the page copy.
    State& s = S();
    // The dirty flag falls just after a successful upload. If the GPU page is missing or the copy
    // fails, the change stays pending and is tried again next frame.
    if (s.m_bPageDirty && s.m_pPageCopy && s.m_pGpuPage && Device()) {
        if (Device()->UpdateTexture(s.m_pPageCopy.Get(), s.m_pGpuPage.Get()) == gfx::Result::Ok)
            s.m_bPageDirty = false;
    }
    // Frames must be advanced before the batches are built, otherwise the vertices would show the
    // previous animation frame.
    AdvanceAnimations();
    BuildBatches();
    DrawBatches();
}

// Registry -----------------------------------------------------------------------

void RegisterRenderer(int nLayer, IUILRenderer* pRenderer)
{
    State& s = S();
    // Layers start at -1 and are stored one place up. Layer 2 needs four lists and goes into index
    // 3; anything below -1 joins layer -1 at index 0. Lower layers add their commands first, and
    // within a layer the order is that of registration.
    if (nLayer < -1)
        nLayer = -1;
    if (s.m_Renderers.size() < size_t(nLayer + 2))
        s.m_Renderers.resize(size_t(nLayer + 2));
    s.m_Renderers[size_t(nLayer + 1)].emplace_back(pRenderer);
}

// Just raises a flag; the rebuild happens in the next Update, so several calls in one frame cost a
// single rebuild.
void Invalidate() { S().m_bRebuild = true; }

// Drawing state ---------------------------------------------------------------------

uint32_t GetColor() { return s_nColor; }
void SetColor(uint32_t nArgb) { s_nColor = nArgb; }

void GetClipRect(ZUB::Box* pOut)
{
    Platform::CSLock lock(InterfaceLock());
    *pOut = S().m_Clip;
}

void SetClipRect(const ZUB::Box& box)
{
    Platform::CSLock lock(InterfaceLock());
    ZUB::Box b = box;
    // Only max.x is tested. The minimum corner is kept, so an "unclipped" box still cuts at its
    // left and top edges.
    if (b.max.x == -1) {
        b.max.x = kUnclipped;
        b.max.y = kUnclipped;
        b.max.z = ZUB::kNoZ;
    }
    S().m_Clip = b;
}

void GetScreenRect(ZUB::Box* pOut)
{
    int w = 0, h = 0;
    ScreenSize(w, h);
    *pOut = ZUB::Box(ZUB::Point(0, 0), ZUB::Point(w, h));
}

void GetSafeArea(ZUB::Box* pOut)
{
    // From the terminal's view origin to 100 percent of the render window's
    // size (the size of its current mode).
    int x = 0, y = 0;
    ZUB::Terminal::GetViewOrigin(x, y);
    int w = 0, h = 0;
    ScreenSize(w, h);
    *pOut = ZUB::Box(ZUB::Point(x, y), ZUB::Point(w * 100 / 100, h * 100 / 100));
}

bool HasVideoFrame() { return S().m_bVideoFrame; }

void ResetImagePlacement()
{
    Platform::CSLock lock(InterfaceLock());
    S().m_nPlaced = 0;
    S().m_bChanged = true;
}

// Adding commands ----------------------------------------------------------------------

void DrawImage(const ZUB::Box& source, const ZUB::Box& dest, int nImage, uint32_t nColor, int nRotation,
               ImageAnimation* pAnimation)
{
    Platform::CSLock lock(InterfaceLock());
    Command c = NewCommand(kCmdImage, nColor);
    c.m_nIndex = nImage;
    c.m_nRotation = nRotation;
    c.m_Dest = dest;
    c.m_pAnimation.reset(pAnimation);
    if (IsInvalidOrEmpty(source) && nImage >= 0 && nImage < int(S().m_Images.size()))
        c.m_Source = ZUB::Box(ZUB::Point(0, 0), ZUB::Point(S().m_Images[size_t(nImage)].m_nWidth,
                                                           S().m_Images[size_t(nImage)].m_nHeight));
    else
        c.m_Source = source;
    Append(std::move(c));
}

void DrawNamedImage(const char* szName, const ZUB::Box& dest, const ZUB::Box& source, uint32_t nColor,
                    int nRotation, ImageAnimation* pAnimation)
{
    // Owns the animation from the first line, so the early returns delete it. Only the final
    // DrawImage call takes it over through release().
    std::unique_ptr<ImageAnimation> anim(pAnimation);
    Platform::CSLock lock(InterfaceLock());
    if (!szName)
        return;
    if (TextureManager::Exists()) {
        int32_t nTexture = -1;
        {
            // Find and load share one hold of the texture lock, so the manager can't change
            // between the failed search and the load.
            Platform::CSLock texLock(TextureManager::Lock());
            nTexture = TextureManager::FindTexture(szName);
            if (nTexture < 0)
                nTexture = TextureManager::LoadTextureIfExists(szName, 0);
        }
        // Drawn once: as the managed texture it is, or else as an image of
        // the page (an image file that the texture manager can also load
        // would otherwise be drawn twice over itself).
        if (nTexture >= 0 && source.IsEmpty()) {
            DrawTexture(nTexture, dest, nColor);
            return;
        }
    }
    const int nImage = GetImageID(szName);
    if (nImage >= 0)
        DrawImage(source, dest, nImage, nColor, nRotation, anim.release());
}

void DrawTexture(int32_t nTextureId, const ZUB::Box& dest, uint32_t nColor)
{
    Platform::CSLock lock(InterfaceLock());
    Command c = NewCommand(kCmdTexture, nColor);
    c.m_nTextureId = nTextureId;
    c.m_Dest = dest;
    Append(std::move(c));
}

void DrawSolidRect(const ZUB::Box& box, uint32_t nColor)
{
    Platform::CSLock lock(InterfaceLock());
    Command c = NewCommand(kCmdSolidRect, nColor);
    c.m_Dest = box;
    Append(std::move(c));
}

// A command has no field for three points, so the corners are spread over its boxes: a in
// m_Source.min, b in m_Dest.max, the third in m_Dest.min. Whoever reads a triangle command must
// unpack them the same way.
void DrawSolidTriangle(const ZUB::Point& a, const ZUB::Point& b, const ZUB::Point& c3, uint32_t nColor)
{
    Platform::CSLock lock(InterfaceLock());
    Command c = NewCommand(kCmdSolidTriangle, nColor);
    c.m_Dest.min = c3;
    c.m_Dest.max = b;
    c.m_Source.min = a;
    Append(std::move(c));
}

void DrawLine(const ZUB::Point& a, const ZUB::Point& b, uint32_t nColor)
{
    Platform::CSLock lock(InterfaceLock());
    Command c = NewCommand(kCmdLine, nColor);
    // The box merely carries the two end points, b in min and a in max. They are not sorted, so it
    // must not be treated as a proper rectangle.
    c.m_Dest.min = b;
    c.m_Dest.max = a;
    Append(std::move(c));
}

void DrawMinimap(const ZUB::Box& box)
{
    Platform::CSLock lock(InterfaceLock());
    Command c = NewCommand(kCmdMinimap, 0);
    c.m_Dest = box;
    Append(std::move(c));
}

void DrawVideoFrame(const ZUB::Box& box, BinkWrapper* pVideo, uint32_t nColor)
{
    Platform::CSLock lock(InterfaceLock());
    Command c = NewCommand(kCmdVideoFrame, nColor);
    // A plain pointer without ownership: ForgetVideo must run before the video is destroyed.
    c.m_pVideo = pVideo;
    c.m_Dest = box;
    int u = 0, v = 0;
    if (pVideo)
        pVideo->GetTextureExtent(&u, &v);
    // Source is the video's texture extent, or a zero box when there is no video.
    c.m_Source = ZUB::Box(ZUB::Point(0, 0), ZUB::Point(u, v));
    Append(std::move(c));
    S().m_bVideoFrame = true;
}

// Batches are purged as well as commands, because those of the last build keep their own copy of
// the pointer until the next one.
void ForgetVideo(const BinkWrapper* pVideo)
{
    Platform::CSLock lock(InterfaceLock());
    State& s = S();
    std::erase_if(s.m_Commands, [&](const Command& c) { return c.m_nKind == kCmdVideoFrame && c.m_pVideo == pVideo; });
    std::erase_if(s.m_Batches, [&](const Batch& b) { return b.m_nType == kBatchVideo && b.m_pVideo == pVideo; });
}

void AddCommand(Command&& c)
{
    Platform::CSLock lock(InterfaceLock());
    Append(std::move(c));
}

// Colour conversions -----------------------------------------------------------------

void RGBtoHSV(int r, int g, int b, int* h, int* s, int* v)
{
    const float k = 0.003921569f;
    const float R = float(r) * k, G = float(g) * k, B = float(b) * k;
    const float fMax = std::max(R, std::max(G, B));
    const float fMin = std::min(R, std::min(G, B));
    *v = int(fMax * 255.0f);
    *s = fMax == 0.0f ? 0 : int((fMax - fMin) / fMax * 255.0f);
    float fHue = 0.0f;
    // Greys have no hue and would divide by zero here, so theirs stays 0.
    if (fMax != fMin) {
        const float d = fMax - fMin;
        if (R == fMax) {
            fHue = 60.0f * (G - B) / d;
            // Reds leaning to blue give a negative angle; adding a turn moves it to just below
            // 360.
            if (G < B)
                fHue += 360.0f;
        } else if (G == fMax) {
            fHue = 60.0f * (B - R) / d + 120.0f;
        } else {
            fHue = 60.0f * (R - G) / d + 240.0f;
        }
    }
    *h = int(fHue * 0.7083333f);
}

void HSVtoRGB(int h, int s, int v, int* r, int* g, int* b)
{
    // Turns h into a position on six 60-degree sectors: h = 100 gives 2.35, sector 2 with f =
    // 0.35. With s = 128 and v = 200, p is 99 and t is 135, so the result is (99,200,135).
    const float fPos = float(h) * 360.0f * 0.003921569f * 0.016666668f;
    int nSector = int(std::floor(fPos));
    const float f = fPos - float(nSector);
    // h = 255 is a full turn and lands on 6, the same red as h = 0.
    if (nSector == 6)
        nSector = 0;
    const float S_ = float(s) * 0.003921569f, V = float(v) * 0.003921569f;
    const int p = int((1.0f - S_) * V * 255.0f);
    const int q = int((1.0f - f * S_) * V * 255.0f);
    const int t = int((1.0f - (1.0f - f) * S_) * V * 255.0f);
    int rgb[3] = {0, 0, 0};
    switch (nSector) {
    case 0: rgb[0] = v, rgb[1] = t, rgb[2] = p; break;
    case 1: rgb[0] = q, rgb[1] = v, rgb[2] = p; break;
    case 2: rgb[0] = p, rgb[1] = v, rgb[2] = t; break;
    case 3: rgb[0] = p, rgb[1] = q, rgb[2] = v; break;
    case 4: rgb[0] = t, rgb[1] = p, rgb[2] = v; break;
    case 5: rgb[0] = v, rgb[1] = p, rgb[2] = q; break;
    default: break; // negative hues and hues past one turn
    }
    *r = rgb[0];
    *g = rgb[1];
    *b = rgb[2];
}

namespace {
int Usage(const RectPacker* p)
{
    // The product is formed in 64 bits: a full 8192 x 8192 area times 100 exceeds a 32-bit int. A
    // missing packer or one without area counts as 0.
    return p && p->TotalArea() > 0 ? int(int64_t(p->UsedArea()) * 100 / p->TotalArea()) : 0;
}
} // namespace

int ImageCacheUsage() { return Usage(S().m_pImagePacker.get()); }
int TextCacheUsage() { return Usage(S().m_pTextPacker.get()); }

// Inspection ----------------------------------------------------------------------------

const std::vector<Command>& Commands() { return S().m_Commands; }
const std::vector<Batch>& Batches() { return S().m_Batches; }
RectPacker* ImagePacker() { return S().m_pImagePacker.get(); }
RectPacker* TextPacker() { return S().m_pTextPacker.get(); }
gfx::Texture* PageCopy() { return S().m_pPageCopy.Get(); }
gfx::Texture* GpuPage() { return S().m_pGpuPage.Get(); }
int ImageCount() { return int(S().m_Images.size()); }
int PlacedImageCount() { return S().m_nPlaced; }
// An index out of range gives -1, the same answer as an image without a page slot.
int ImageSlot(int n) { return n >= 0 && n < ImageCount() ? S().m_Images[size_t(n)].m_nSlot : -1; }
gfx::Texture* ImageTexture(int n)
{
    return n >= 0 && n < ImageCount() ? S().m_Images[size_t(n)].m_pOwnTexture.Get() : nullptr;
}
int PageWidth() { return S().m_nPageWidth; }
int PageHeight() { return S().m_nPageHeight; }
// Half of the image part of the page, not of the whole: a page 2048 wide with 512 for text gives
// 768.
int StageWidth() { return (S().m_nPageWidth - S().m_nTextWidth) / 2; }
int StageHeight() { return S().m_nPageHeight / 2; }
bool IsChanged() { return S().m_bChanged; }
void MarkChanged() { S().m_bChanged = true; }
int VertexBufferSize() { return S().m_nVertexCapacity; }
int BuiltVertexCount() { return S().m_nBuiltVertices; }
const VertexArray& BuiltVertices() { return S().m_Build; }

} // namespace UIL
} // namespace ZAD
