/*
 * Brings the renderer up and takes it down in a fixed order, and offers a few small services while
 * it runs. Settings go from the configuration into RenderWindowSettings; Engine::Init builds
 * window, device, textures, shaders, meshes and interface from them, InitFrameObjects adds the
 * frames, and Done ends users before the things they use. Requests for a video mode or a pixel
 * wait in file-level state until the device thread serves them. Scripts take the same path through
 * EngineStarter, which owns the engine it creates and publishes it as g_pEngine.
 */
#include "ZAD/frame/reEngine.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Platform/ptWindow.h"
#include "ZAD/device/crLog.h"
#include "ZAD/device/reIndexBufferList.h"
#include "ZAD/device/reRenderDevice.h"
#include "ZAD/device/reRenderState.h"
#include "ZAD/device/reScreenshot.h"
#include "ZAD/device/reVertexBuffer.h"
#include "ZAD/device/reVertexBufferList.h"
#include "ZAD/camera/reCameraRTS.h"
#include "ZAD/config/reConfigVars.h"
#include "ZAD/frame/reEngineStats.h"
#include "ZAD/scene/reFramePasses.h"
#include "ZAD/frame/reFrameState.h"
#include "ZAD/scene/reLights.h"
#include "ZAD/frame/reObjectViews.h"
#include "ZAD/frame/rePostProcess.h"
#include "ZAD/frame/reScriptTable.h"
#include "ZAD/frame/reSky.h"
#include "ZAD/frame/reBillboardObj.h"
#include "ZAD/objects/reGameRenderObj.h"
#include "ZAD/mesh/reGrannyCore.h"
#include "ZAD/frame/reReloadLua.h"
#include "ZAD/particles/parTrail.h"
#include "ZAD/mesh/reSkinMeshObj.h"
#include "ZAD/mesh/reStateRenderData.h"
#include "ZAD/mesh/reStaticMesh.h"
#include "ZAD/mesh/reVertexMesh.h"
#include "ZAD/shaders/reMaterial.h"
#include "ZAD/shaders/reShader.h"
#include "ZAD/shaders/reShaderCache.h"
#include "ZAD/terrain/trDecals.h"
#include "ZAD/terrain/trPatchTree.h"
#include "ZAD/terrain/trWater.h"
#include "ZAD/textures/reTexture.h"
#include "ZAD/device/reTextureSource.h"
#include "ZAD/textures/txDynamicTextures.h"
#include "ZAD/textures/txSynthTextures.h"
#include "ZAD/camera/rePick.h"
#include "ZAD/frame/uiDebugFrame.h"
#include "ZAD/frame/uiEditorGizmos.h"
#include "ZAD/ui/uiDebugText.h"
#include "ZAD/ui/uiFontFace.h"
#include "ZAD/ui/uiGraphs.h"
#include "ZAD/ui/uiMinimap.h"
#include "ZAD/ui/uiText.h"
#include "ZAD/ui/uiTextDraw.h"
#include "ZAD/ui/zadUIL.h"
#include "ZOK/app/appConfig.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/objects/luaObjectQueries.h"
#include "ZOK/objects/luaWorldUtil.h"
#include "ZUB/core/crDebug.h"
#include "ZUB/core/crSystem.h"
#include "ZUB/core/crTerminal.h"

namespace ZAD {

// Set by EngineStarter::CreateEngine and cleared by its Release or by the destructor of the engine
// it names, so it can be null both before and after a run.
Engine* g_pEngine = nullptr;

// Gives null while no engine exists, as the pointer is passed on unchecked.
IEngineServices* GetEngineServices() { return g_pEngine; }

const char* const kVideoCardMessage =
    "[[ZOK_1651][You need a supported DX9-compatible video card with a recent driver to play this game. Check our "
    "web site for a list of supported chipsets.][]]";

namespace {

constexpr int32_t kKb = 1024;
constexpr const char* kProbeTargetName = "artifical RT";
// The order is the index GetSystemTexture takes: 0 is green, 3 the disabled diffuse texture.
constexpr const char* kSystemTextureNames[4] = {
    "Common/ui/system/green.dds",
    "Common/ui/system/red.dds",
    "Common/ui/system/black.dds",
    "Common/ui/system/disabled_diffuse.dds",
};

// The video-mode request: written from any thread, carried out on the
// device thread.
struct VideoModeRequest {
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nColorBits = 0;
    int m_nRefresh = 0;
    bool m_bFullscreen = false;
    bool m_bVsync = false;
};
// Guards s_Request. The state beside it is atomic, so asking for the status needs no lock.
std::mutex s_RequestLock;
VideoModeRequest s_Request;
std::atomic<int> s_nRequestState{Engine::kVideoModeNone};

// The pixel read-back request.
std::atomic<bool> s_bPixelPending{false};
// s_bPixelPending guards the coordinates and the colour: the asking side writes the coordinates
// before raising it, and the device side writes the colour before lowering it.
std::atomic<int> s_nPixelX{0};
std::atomic<int> s_nPixelY{0};
std::atomic<uint32_t> s_nPixelColor{0};

// Materials and bindings reach the texture manager through this.
class ManagerTextures : public ITextureSource {
public:
    int LoadTexture(int nKind, const char* szName) override { return TextureManager::LoadTexture(nKind, szName); }
    void ReleaseTexture(int nHandle) override { TextureManager::ReleaseTexture(nHandle); }
    gfx::Texture* GetD3DTexture(int nHandle) override { return TextureManager::GetD3DTexture(nHandle); }
    void GetUVRect(int nHandle, float rect[4]) override
    {
        // A texture without a rectangle of its own counts as whole, 0 to 1 both ways, so the
        // caller gets four usable numbers either way.
        const float* p = TextureManager::GetUVRect(nHandle);
        static const float s_Whole[4] = {0, 0, 1, 1};
        std::copy(p ? p : s_Whole, (p ? p : s_Whole) + 4, rect);
    }
};
ManagerTextures g_ManagerTextures;

// The interface layer over the finished frame.
class InterfacePass final : public IFramePass {
public:
    void OnFramePass(int, RenderView& view) override
    {
        // The minimap has the view only while the interface draws. Taking it back afterwards keeps
        // it from holding a view beyond this pass.
        Minimap::SetView(&view);
        if (UIL::IsInitialised())
            UIL::Render();
        Minimap::SetView(nullptr);
    }
};
InterfacePass g_InterfacePass;

// The interface's commands rebuilt on the building side, once per frame.
class InterfaceUpdatePass final : public IFramePass {
public:
    void OnFramePass(int, RenderView&) override
    {
        if (UIL::IsInitialised())
            UIL::Update();
    }
};
InterfaceUpdatePass g_InterfaceUpdatePass;

class GameConfigReader : public IConfigReader {
public:
    const char* GetString(const char* szSection, const char* szKey) const override
    {
        // Null means that the key is absent, which the readers below must tell apart from an empty
        // or zero value.
        return ZOK::HasConfigKey(szSection, szKey) ? ZOK::GetConfigString(szSection, szKey) : nullptr;
    }
};

// Leaves out untouched and returns false when the key is absent, so the caller's default survives.
// Text that is no number reads as 0, because atoi gives 0 for it.
bool ReadInt(const IConfigReader& reader, const char* szSection, const char* szKey, int& out)
{
    const char* sz = reader.GetString(szSection, szKey);
    if (!sz)
        return false;
    out = std::atoi(sz);
    return true;
}

void LogBadValue(const char* szSection, const char* szKey, int nValue, const char* szUsing)
{
    ZUB_LOG_ERROR(g_dcZAD, "[%s] %s = %d makes no sense: %s", szSection, szKey, nValue, szUsing);
}

// A buffer size in KB: absent or 0 keeps the default, a negative size
// too (with a log line).
void ReadBufferSize(const IConfigReader& reader, const char* szSection, const char* szKey, int32_t& nBytes)
{
    int nKb = 0;
    if (!ReadInt(reader, szSection, szKey, nKb) || nKb == 0)
        return;
    // Keeps the product within 32 bits. INT32_MAX / 1024 is 2097151, and 2097151 KB make
    // 2147482624 bytes, which still fit; one KB more would overflow.
    if (nKb < 0 || nKb > INT32_MAX / kKb) {
        LogBadValue(szSection, szKey, nKb, "the default size is used");
        return;
    }
    nBytes = nKb * kKb;
}

// Used for colour and depth alike. 24 is accepted for both, but only 16 is treated apart, so 24
// and 32 end in the same flags.
bool IsKnownBits(int nBits) { return nBits == 16 || nBits == 24 || nBits == 32; }

} // namespace

// ----------------------------------------------------------------------------------------
// Settings

void RenderWindowSettings::SetDefaultBufferSizes()
{
    // Sizes are in bytes: 26624 KB is 26 MB, or 27262976 bytes. A video-memory cap of 0 means no
    // cap.
    m_nMeshVertexBufferSize = 26624 * kKb;
    m_nMeshIndexBufferSize = 4096 * kKb;
    m_nMeshVertexChunkSize = 1024 * kKb;
    m_nMeshIndexChunkSize = 1024 * kKb;
    m_nMaxVramMb = 0;
}

void RenderWindowSettings::SetCaption(const char* szCaption)
{
    // A caption too long for the buffer is cut and still ends in a zero; null gives an empty
    // caption.
    std::snprintf(m_szCaption, sizeof m_szCaption, "%s", szCaption ? szCaption : "");
}

const IConfigReader& GetGameConfigReader()
{
    static GameConfigReader s_Reader;
    return s_Reader;
}

// Starts from the defaults and lets each usable key replace one, so a missing or senseless value
// does not stop the read. Rejected numbers are logged.
void ReadRenderWindowSettings(const IConfigReader& reader, RenderWindowSettings& s, const char* szSection)
{
    s = RenderWindowSettings();
    std::string appName;
    // The application name wins over the Caption key when the call returns zero and fills in a
    // name. With neither, the default caption stays.
    if (!ZUB::ReadRegistryAppName(appName) && !appName.empty())
        s.SetCaption(appName.c_str());
    else if (const char* szCaption = reader.GetString(szSection, "Caption"))
        s.SetCaption(szCaption);

    int n = 0;
    // The colour flags are set for fullscreen only; a windowed start leaves them clear, and
    // CreateDevice then passes no colour flag on. A missing ColorBits counts as 32.
    if (ReadInt(reader, szSection, "IsFullscreen", n) && n != 0) {
        s.m_nWindowFlags |= RenderWindowSettings::kWndFullscreen;
        s.m_nDeviceFlags |= RenderWindowSettings::kDevFullscreen;
        int nBits = 32;
        if (ReadInt(reader, szSection, "ColorBits", nBits) && !IsKnownBits(nBits)) {
            LogBadValue(szSection, "ColorBits", nBits, "32-bit colour is used");
            nBits = 32;
        }
        if (nBits == 16) {
            s.m_nWindowFlags |= RenderWindowSettings::kWndColor16;
            s.m_nDeviceFlags |= RenderWindowSettings::kDevColor16;
        } else {
            s.m_nWindowFlags |= RenderWindowSettings::kWndColor32;
            s.m_nDeviceFlags |= RenderWindowSettings::kDevColor32;
        }
    }
    if (ReadInt(reader, szSection, "VSync", n) && n != 0)
        s.m_nDeviceFlags |= RenderWindowSettings::kDevVSync;
    if (ReadInt(reader, szSection, "RefRast", n) && n != 0)
        s.m_nDeviceFlags |= RenderWindowSettings::kDevReference;
    int nDepth = 0;
    // bDepth tells a missing key from a 0 in the configuration: both lead to kDevDepthOther, but
    // only the 0 is logged.
    const bool bDepth = ReadInt(reader, szSection, "DepthBits", nDepth);
    if (bDepth && !IsKnownBits(nDepth))
        LogBadValue(szSection, "DepthBits", nDepth, "a 24-bit depth buffer is used");
    // Exactly one depth flag is set: 16 gives kDevDepth16, while 24, 32, an unknown number or no
    // key gives kDevDepthOther.
    s.m_nDeviceFlags |=
        bDepth && nDepth == 16 ? RenderWindowSettings::kDevDepth16 : RenderWindowSettings::kDevDepthOther;

    if (ReadInt(reader, szSection, "Width", n)) {
        if (n > 0)
            s.m_nWidth = n;
        else
            LogBadValue(szSection, "Width", n, "the default width is used");
    }
    if (ReadInt(reader, szSection, "Height", n)) {
        if (n > 0)
            s.m_nHeight = n;
        else
            LogBadValue(szSection, "Height", n, "the default height is used");
    }
    // Unlike Width and Height, 0 is accepted here; only a negative value is turned down.
    if (ReadInt(reader, szSection, "Frequency", n)) {
        if (n >= 0)
            s.m_nRefresh = n;
        else
            LogBadValue(szSection, "Frequency", n, "the display's refresh rate is used");
    }
    ReadBufferSize(reader, szSection, "MeshVertexBufferSizeKb", s.m_nMeshVertexBufferSize);
    ReadBufferSize(reader, szSection, "MeshIndexBufferSizeKb", s.m_nMeshIndexBufferSize);
    ReadBufferSize(reader, szSection, "MeshVertexBufferChunkSizeKb", s.m_nMeshVertexChunkSize);
    ReadBufferSize(reader, szSection, "MeshIndexBufferChunkSizeKb", s.m_nMeshIndexChunkSize);
    if (ReadInt(reader, szSection, "MaxVramMb", n)) {
        if (n >= 0)
            s.m_nMaxVramMb = n;
        else
            LogBadValue(szSection, "MaxVramMb", n, "no video-memory cap");
    }
    if (const char* szAlign = reader.GetString(szSection, "Align")) {
        char szLower[64];
        // Works on a lower-case copy cut to 63 characters, so a word beyond that is not seen.
        std::snprintf(szLower, sizeof szLower, "%s", szAlign);
        // The cast matters: tolower is undefined for a negative char, which bytes above 127 can
        // be.
        for (char* p = szLower; *p; ++p)
            *p = char(std::tolower(static_cast<unsigned char>(*p)));
        static const struct {
            const char* m_szWord;
            uint32_t m_nFlag;
        } s_aWords[] = {{"top", RenderWindowSettings::kWndAlignTop},
                        {"bottom", RenderWindowSettings::kWndAlignBottom},
                        {"left", RenderWindowSettings::kWndAlignLeft},
                        {"right", RenderWindowSettings::kWndAlignRight}};
        // Looks for each word anywhere in the text, so separators and order do not matter.
        // "TopRight" and "right, top" both set kWndAlignTop and kWndAlignRight.
        for (const auto& w : s_aWords)
            if (std::strstr(szLower, w.m_szWord))
                s.m_nWindowFlags |= w.m_nFlag;
    }
    // No key sets the icon; a script start supplies it through RenderStartSettings.
    s.m_nIconId = 0;
}

// ----------------------------------------------------------------------------------------
// Engine

Engine::StatsSender::StatsSender() : ZUB::StatsSender(201) {}

// Has nothing to report. A buffer with room is made an empty string, so a caller that prints it
// anyway shows no old text.
int Engine::StatsSender::GetStats(float, void*, int, char* szBuffer, int nBufferSize)
{
    if (szBuffer && nBufferSize > 0)
        szBuffer[0] = '\0';
    return 0;
}

Engine::Engine()
{
    // Gives the clock a start before any frame exists; InitFrameObjects restarts it once loading
    // is over.
    m_nStartTime = GetFrameClock().NowMs();
    m_pStats = std::make_unique<StatsSender>();
    m_pFrame = std::make_unique<FrameState>();
    ZUB_LOG_INFO(g_dcZAD,
                 "*** Engine info\n\tSizes:\n\t\tGameObject: %d\n\t\tGameObjectEx: %d\n\t\tIRenderObj: %d\n\t\t"
                 "IRenderOp: %d\n\t\tGameRenderObj: %d\n",
                 int(sizeof(ZOK::GameObject)), int(sizeof(ZOK::GameObjectEx)), int(sizeof(IRenderObj)),
                 int(sizeof(IRenderOp)), int(sizeof(GameRenderObj)));
}

Engine::~Engine()
{
    // Done runs while the members are still alive, and copes with an engine whose Init failed or
    // was not called.
    Done();
    m_pStats.reset();
    // Destroying an engine that is not the published one leaves the global alone.
    if (g_pEngine == this)
        g_pEngine = nullptr;
}

// An index outside 0 to 3 gives -1, the handle under which Init looks up the error texture.
int Engine::GetSystemTexture(int nIndex) const
{
    return nIndex >= 0 && nIndex < 4 ? m_aSystemTextures[nIndex] : -1;
}

// Builds each layer on the ones before it, so the steps cannot be reordered freely. Only the
// window and the device can make it fail; a missing error texture, interface or fallback effect is
// logged and the start goes on. After a failure m_bInitialised is not set, and a window already
// opened stays until Done.
bool Engine::Init(const RenderWindowSettings& settings)
{
    m_Settings = settings;
    m_szInitFailure = "";
    // The interface's font files first: reading them needs no device, and
    // the option script below waits for the graphics driver's probe, which
    // may still be loading the driver.
    LoadFontFiles();
    // 1. The game's option script copies the options into the switches.
    {
        // The inner block gives the Lua lock back as soon as the options are copied, so other
        // users of Lua do not wait for the window and the device.
        Platform::CSLock lock(ZOK::g_LuaLock);
        CallApplyOptions();
    }
    // A start that fails gives the fonts back, so that nothing it loaded
    // outlives it and a second start reads each font file once.
    const auto fail = [this](const char* szFailure) {
        // Keeps the pointer, not a copy, so the text passed in must live as long as the engine;
        // literals do.
        m_szInitFailure = szFailure;
        ZUB_LOG_ERROR(g_dcZAD, "%s", m_szInitFailure);
        ReleaseFonts();
        return false;
    };
    // 2. The main window, when a display exists.
    if (!CreateWindow())
        return fail("RenderWindow::Init failed");
    // 3. The render device.
    if (!CreateDevice())
        return fail(kVideoCardMessage);
    // 4. The video-memory cap (developer mode only).
    if (ZOK::g_bDeveloper && m_Settings.m_nMaxVramMb > 0)
        CapVideoMemory();
    // 5. The main render target.
    RenderDevice::CreateMainRenderTarget();
    m_nMainTarget = RenderDevice::GetMainRenderTarget();
    // 6. The window's video mode follows the device's.
    if (m_bWindow)
        ZUB::Terminal::SetVideoMode(m_Settings.m_nWidth, m_Settings.m_nHeight,
                                    (m_Settings.m_nWindowFlags & RenderWindowSettings::kWndFullscreen) != 0, false);
    // 8. The texture manager and its folders.
    InstallDynamicTextureManager();
    // g_UseDtm is read once, after the option script has had its chance to set it. Assigning it
    // later does not reach this call.
    TextureManager::Create(g_UseDtm.m_nValue != 0);
    TextureManager::ScanFolders();
    TextureManager::SetDevice(RenderDevice::GetGfxDevice());
    if (!TextureManager::GetD3DTexture(-1))
        ZUB_LOG_ERROR(g_dcZAD, "the error texture %s could not be loaded", kErrorTextureName);
    // 9. The engine's render-state block, the shader cache and the shaders.
    SetTextureSource(&g_ManagerTextures);
    // The engine owns the state block and the shader cache and only lends them to the render
    // modules as plain pointers. Done withdraws each pointer before it destroys the object.
    m_pRenderState = std::make_unique<RenderState>();
    SetCurrentRenderState(m_pRenderState.get());
    m_pShaderCache.reset(CreateShaderCache());
    SetShaderCache(m_pShaderCache.get());
    Shader::InitModule(RenderDevice::GetGfxDevice());
    // 10. The system textures.
    LoadSystemTextures();
    // 11. The material cache.
    m_pMaterialCache = std::make_unique<MaterialCache>();
    // 12. The shared mesh storage.
    m_pMeshVertices = std::make_unique<VertexBufferChunkedList>(uint32_t(m_Settings.m_nMeshVertexChunkSize));
    // Both lists are lent to the four mesh modules set up next, so they must exist before those
    // modules and, in Done, end after them.
    m_pMeshIndices = std::make_unique<IndexBufferChunkedList>(uint32_t(m_Settings.m_nMeshIndexChunkSize));
    // 13. Static meshes take their ranges from the shared mesh storage.
    VertexMeshFactory::Init(RenderDevice::GetGfxDevice(), m_pMeshVertices.get(), m_pMeshIndices.get());
    StaticMeshFactory::Init(RenderDevice::GetGfxDevice(), m_pMeshVertices.get(), m_pMeshIndices.get());
    SkinMeshFactory::Init(RenderDevice::GetGfxDevice(), m_pMeshVertices.get(), m_pMeshIndices.get());
    // ".gr2" meshes after the other mesh modules.
    Granny::Init(m_pMeshVertices.get(), m_pMeshIndices.get(), 0);
    // 14. The material cache reaches the render modules.
    SetMaterialCache(m_pMaterialCache.get());
    // 15. The GPU class.
    m_pShaderCache->UpdateGPUClass();
    // 17. The render-state defaults.
    SetRenderStateDefaults();
    // The point lights' flicker table; the interface with its text cache
    // (the font files were read first).
    Lights::InitFlickerTable();
    // If the interface cannot start, its passes and the minimap are left out, yet the engine still
    // counts as initialised and draws without them.
    if (UIL::Init()) {
        UIL::InstallTextHooks();
        AddFramePass(kFrameSlotInterfaceUpdate, &g_InterfaceUpdatePass);
        AddFramePass(kFrameSlotInterface, &g_InterfacePass);
        Minimap::Init(g_MiniMapSize.m_nValue);
    } else
        ZUB_LOG_ERROR(g_dcZAD, "the interface renderer cannot start");
    // The water of a realm, drawn with the engine's water targets.
    SetWaterTargets(m_aWaterTargets);
    AddFramePass(kFrameSlotWater, &GetWaterPass());
    // The terrain decals' vertex declaration and device-reset callback.
    InitTerrainDecals();
    // The sky behind every scene.
    CreateSky();
    AddFramePass(kFrameSlotSky, &GetSkyPass());
    // Distant objects as billboards, and the atlas generation they read.
    StartBillboardObjects();
    // Post-processing after the scene and before the interface.
    PostProcess::Start();
    InitDebugOverlays(RenderDevice::GetGfxDevice());
    // This hook, the terrain box hook and the camera function below are plain function pointers.
    // Done sets them back to null, so that they are not called once the engine has ended.
    GetViewCollection().m_pfnDrawDebug = &DrawObjectDebugShape;
    SetPatchTreeBoxHook(&DrawTerrainNodeBox);
    // The drag selection turns with the strategy camera.
    ZOK::SetRtsCameraPointsFn(&ActiveRtsCameraPoints);
    InstallWorldPicker();
    StartEditorGizmos();
    // The fallback effect every broken effect draws with is built now, so
    // its program is ready (and stored in the shader pack) before the first
    // frame.
    ZUB::InternedStr fallback;
    m_pShaderCache->GetDefaultShader(fallback);
    // This reference serves only the check and the log line, and is dropped when Init returns.
    ZUB::RCPtr<Shader> pShader;
    m_pShaderCache->GetShaderByName(pShader, fallback.c_str());
    if (pShader)
        ZUB_LOG_INFO(g_dcZAD, "fallback effect \"%s\" ready (%d pass)", fallback.c_str(), pShader->GetPassCount());
    else
        ZUB_LOG_ERROR(g_dcZAD, "the fallback effect \"%s\" cannot be built", fallback.c_str());
    // Set last, because Done takes it as proof that the passes, hooks and interface were
    // installed, and InitFrameObjects does nothing without it.
    m_bInitialised = true;
    return true;
}

// With no video driver, or one named "offscreen" or "dummy", this succeeds without opening a
// window. m_bWindow is then not set, and the later window calls are skipped.
bool Engine::CreateWindow()
{
    const std::string driver = Platform::InitVideo() ? Platform::GetVideoDriverName() : std::string();
    if (driver.empty() || driver == "offscreen" || driver == "dummy") {
        ZUB_LOG_INFO(g_dcZAD, "no display: rendering offscreen");
        return true;
    }
    // Colour flags are masked out here. The cast keeps eight bits, so the fullscreen and alignment
    // flags must stay within the lowest eight.
    const uint8_t nFlags = uint8_t(m_Settings.m_nWindowFlags &
                                   (RenderWindowSettings::kWndFullscreen | RenderWindowSettings::kWndAlignTop |
                                    RenderWindowSettings::kWndAlignBottom | RenderWindowSettings::kWndAlignLeft |
                                    RenderWindowSettings::kWndAlignRight));
    m_bWindow = ZUB::Terminal::Init(m_Settings.m_nIconId, m_Settings.m_szCaption, m_Settings.m_nWidth,
                                    m_Settings.m_nHeight, nFlags);
    return m_bWindow;
}

bool Engine::CreateDevice()
{
    // The settings and the device have separate flag sets, so these are carried over by name;
    // copying the number would rely on equal values.
    uint32_t nFlags = 0;
    const uint32_t nDev = m_Settings.m_nDeviceFlags;
    if (nDev & RenderWindowSettings::kDevColor16)
        nFlags |= RenderDevice::kColor16;
    if (nDev & RenderWindowSettings::kDevColor32)
        nFlags |= RenderDevice::kColor32;
    if (nDev & RenderWindowSettings::kDevReference)
        nFlags |= RenderDevice::kReference;
    if (nDev & RenderWindowSettings::kDevVSync)
        nFlags |= RenderDevice::kVSync;
    m_pDevice = std::make_unique<RenderDevice>();
    // The device logs its own failure; the engine reports it once, to its
    // caller, so that the program ends through its failure path instead of
    // from inside the device.
    const ZUB::Debug::PrintHook pPrevious = ZUB::Debug::SetPrintHook(nullptr);
    const bool bDone = m_pDevice->Init(m_Settings.m_nWidth, m_Settings.m_nHeight, nFlags, m_Settings.m_nRefresh);
    // The hook has to return on success and failure alike, so the result waits in bDone until this
    // is done.
    ZUB::Debug::SetPrintHook(pPrevious);
    // Done takes a non-null m_pDevice as a sign that there are textures to tear down, so a failed
    // device is dropped at once.
    if (!bDone)
        m_pDevice.reset();
    return bDone;
}

// Fills video memory with 1 MB targets until the device refuses one (the
// device layer's budget ends the loop on every backend), then gives back as
// many as the cap allows, so the game sees only the capped amount.
void Engine::CapVideoMemory()
{
    RenderTargetDesc desc;
    // 512 x 512 pixels of 4 bytes are 1048576 bytes, so one target stands for 1 MB and the number
    // of targets compares directly with m_nMaxVramMb.
    desc.m_nWidth = 512;
    desc.m_nHeight = 512;
    desc.m_ColorFormat = gfx::Format::A8R8G8B8;
    desc.m_Name = ZUB::InternedStr(kProbeTargetName);
    while (int(m_ProbeTargets.size()) < kMaxProbeTargets) {
        const int nTarget = RenderDevice::CreateRenderTarget(desc);
        if (nTarget < 0)
            break;
        m_ProbeTargets.push_back(nTarget);
    }
    // Reaching the bound means that no limit was found. Holding back memory would then prove
    // nothing, so the targets are all released and no cap applies.
    if (int(m_ProbeTargets.size()) >= kMaxProbeTargets) {
        ZUB_LOG_INFO(g_dcZAD, "** Setup of maximal VRAM failed: system can allocate more than 4Gb of VRAM?!\n");
        ReleaseProbeTargets();
    } else {
        int nFreed = 0;
        // With 800 targets made and a cap of 256, 256 are released and 544 stay, leaving the game
        // about 256 MB. If fewer targets were made than the cap allows, they all go back and
        // nothing is held.
        while (nFreed < m_Settings.m_nMaxVramMb && !m_ProbeTargets.empty()) {
            RenderDevice::ReleaseRenderTarget(m_ProbeTargets.back());
            m_ProbeTargets.pop_back();
            ++nFreed;
        }
        ZUB_LOG_INFO(g_dcZAD, "** Maximal VRAM succeded: %d RT-s allocated, %d RT-s freed (1 RT - 1mb)\n",
                     int(m_ProbeTargets.size()), nFreed);
    }
    // The refusal that ended the loop was expected, so any failure it recorded is cleared before
    // the real resources are made.
    RenderDevice::ClearResourceFailure();
}

void Engine::ReleaseProbeTargets()
{
    for (int n : m_ProbeTargets)
        RenderDevice::ReleaseRenderTarget(n);
    m_ProbeTargets.clear();
}

void Engine::LoadSystemTextures()
{
    // A missing file does not stop the start. Done releases only the slots whose handle is 0 or
    // more.
    for (int i = 0; i < 4; ++i)
        m_aSystemTextures[i] = TextureManager::LoadTextureIfExists(kSystemTextureNames[i], 0);
}

// The block's defaults until the scene parameters set them.
void Engine::SetRenderStateDefaults()
{
    RenderState& rs = *m_pRenderState;
    rs.SetVector(kVecSunDirWorld, gfx::Vec4{0.0f, 0.0f, -1.0f, 1.0f});
    rs.SetScalar(kScFogStart, 10.0f);
    rs.SetScalar(kScFogEnd, 430.0f);
    rs.SetVector3(kVecFogCoef, gfx::Vec3{1.0f, 0.0f, 0.0f});
    rs.SetScalar(kScShadowmapRange, 120.0f);
}

// Puts scaled time, real time and both sample marks back together, so the next step is measured
// from now and not across the time spent loading. Time scale returns to 1 and the offset to 0.
void Engine::RestartClock()
{
    m_nStartTime = GetFrameClock().NowMs();
    m_fScaledTime = m_fScaledDelta = m_fRealTime = m_fRealDelta = m_fLastSample = 0.0f;
    m_pFrame->m_nLastSampleMs = 0;
    m_fTimeScale = 1.0f;
    m_fTimeOffset = 0.0f;
}

// The second stage of the start, for what needs a finished Init; without one it returns and
// changes nothing.
void Engine::InitFrameObjects()
{
    if (!m_bInitialised)
        return;
    // The samplers take the configured anisotropy.
    RenderDevice::SetAnisotropy(g_Anisotropy.m_nValue);
    // -1 marks a water target as not made. This overwrites the handles without releasing them, so
    // it must run before targets are made.
    for (int& n : m_aWaterTargets)
        n = -1;
    m_nCullingClipMask = 0x0FFFFFFF;
    RestartClock();
    // Comes before the collectors are set, because GetRenderObjGC hands out the collector of these
    // frames.
    MakeFrames();
    // Reloaded entities hand their old render objects to the frames'
    // collector.
    SetReloadCollector(GetRenderObjGC());
    SetGameRenderObjCollector(GetRenderObjGC());
    InstallObjectRenderer(this);
    InitTrailDrawing();
    // The engine's statistics text, drawn by the interface when shown.
    m_pStatsText.reset(CreateDrawText());
    m_pStatsText->SetPosition(5.0f, 90.0f);
    m_bFrameObjects = true;
}

// Ends things roughly in the reverse of their making: hooks and frames, interface and passes,
// meshes, materials and shaders, textures, device, window. Parts are tested and marked empty on
// the way, so it also serves after a failed Init and may run twice, as when the destructor follows
// an explicit call.
void Engine::Done()
{
    SetReloadCollector(nullptr);
    InstallObjectRenderer(nullptr);
    // Either mark is enough, so frames made without InitFrameObjects reaching its end are
    // destroyed too.
    if (m_bFrameObjects || m_pFrame->m_bFramesMade)
        DestroyFrames();
    SetGameRenderObjCollector(nullptr);
    // The interface (and the renderers registered with it) and the fonts
    // end with the engine that started them.
    if (m_bInitialised) {
        // Only an Init that ran to its end installed what is taken back here. The passes are
        // removed before the sky, water and interface they draw are shut down.
        PostProcess::Stop();
        RemoveFramePass(kFrameSlotInterfaceUpdate, &g_InterfaceUpdatePass);
        RemoveFramePass(kFrameSlotInterface, &g_InterfacePass);
        RemoveFramePass(kFrameSlotWater, &GetWaterPass());
        RemoveFramePass(kFrameSlotSky, &GetSkyPass());
        DestroySky();
        // The interface draws this text, so it goes before UIL::Shutdown.
        m_pStatsText.reset();
        StopBillboardObjects();
        ShutdownWater();
        RemoveWorldPicker();
        StopEditorGizmos();
        GetViewCollection().m_pfnDrawDebug = nullptr;
        SetPatchTreeBoxHook(nullptr);
        ZOK::SetRtsCameraPointsFn(nullptr);
        ShutdownDebugOverlays();
        UIL::Shutdown();
        Minimap::Done();
        TrailRenderer::Done();
        DoneTerrainDecals();
        UIL::ClearTextEntries();
        ReleaseFonts();
        Lights::Reset();
    }
    for (int& n : m_aWaterTargets) {
        if (n > 0)
            RenderDevice::ReleaseRenderTarget(n);
        n = -1;
    }
    m_bFrameObjects = false;
    // Drops the map and terrain pointers and empties the graphs, which are themselves deleted
    // further down.
    SetWorld(nullptr, nullptr);
    // The entities outlive the renderer: their states' meshes, materials
    // and animations go back to the caches before the caches end.
    ReleaseAllStateRenderData();
    // The mesh modules end in the reverse order of Init, and before the two storage lists from
    // which they take their ranges.
    if (Granny::IsInitialised())
        Granny::Done();
    if (SkinMeshFactory::IsInitialised())
        SkinMeshFactory::Done();
    if (StaticMeshFactory::IsInitialised())
        StaticMeshFactory::Done();
    if (VertexMeshFactory::IsInitialised())
        VertexMeshFactory::Done();
    m_pMeshIndices.reset();
    m_pMeshVertices.reset();
    for (int& n : m_aSystemTextures) {
        if (n >= 0)
            TextureManager::ReleaseTexture(n);
        n = -1;
    }
    // The pointer held by the render modules is withdrawn first, so they do not keep the address
    // of a destroyed cache. The shader cache and the render state below follow the same pattern.
    if (m_pMaterialCache) {
        SetMaterialCache(nullptr);
        m_pMaterialCache.reset();
    }
    if (m_pShaderCache) {
        SetShaderCache(nullptr);
        m_pShaderCache.reset();
        Shader::InitModule(nullptr);
    }
    if (m_pRenderState) {
        SetCurrentRenderState(nullptr);
        m_pRenderState.reset();
    }
    SetTextureSource(nullptr);
    // Textures live on the device, so they are given up before m_pDevice is reset.
    if (m_bInitialised || m_pDevice) {
        ClearImageCache();
        TextureManager::Destroy();
        // The dynamic texture manager came with this engine; a later
        // texture manager made without one starts without it.
        SetDynamicTextureFactory(nullptr);
    }
    m_ProbeTargets.clear();
    DeleteAllValueGraphs();
    m_pDevice.reset();
    // The window closes after the device that draws into it.
    if (m_bWindow)
        ZUB::Terminal::Done();
    m_bWindow = false;
    m_nMainTarget = -1;
    m_bInitialised = false;
}

// Stores both pointers as given; null for both means that there is no world, which is how Done
// calls it.
void Engine::SetWorld(void* pMap, void* pTerrain)
{
    m_pWorldMap = pMap;
    m_pWorldTerrain = pTerrain;
    // The samples of the old world mean nothing in the new one.
    ResetAllGraphs();
}

// ----------------------------------------------------------------------------------------
// Video modes

void Engine::RequestVideoModeChange(int nWidth, int nHeight, int nColorBits, int nRefresh, bool bFullscreen,
                                    bool bVsync)
{
    // The request and its state change under one lock, so whoever sees kVideoModePending and takes
    // the lock finds a complete request. There is one slot: a second request made before the first
    // is carried out replaces it.
    std::lock_guard<std::mutex> lock(s_RequestLock);
    s_Request = VideoModeRequest{nWidth, nHeight, nColorBits, nRefresh, bFullscreen, bVsync};
    s_nRequestState = kVideoModePending;
}

// Stays pending until ApplyVideoModeChange has run, then becomes kVideoModeNone on success or
// kVideoModeFailed. kVideoModeNone is also the answer before the first request.
int Engine::GetVideoModeChangeStatus() { return s_nRequestState.load(); }

void Engine::ApplyVideoModeChange()
{
    // This first look needs no lock, so a call with nothing pending costs one atomic read. The
    // state is checked again under the lock, as it may have changed in between.
    if (s_nRequestState.load() != kVideoModePending)
        return;
    // Held until the function returns. A request made during the mode change therefore waits and
    // becomes pending afterwards; without the lock, the result written below could wipe it out.
    std::lock_guard<std::mutex> lock(s_RequestLock);
    if (s_nRequestState.load() != kVideoModePending)
        return;
    const VideoModeRequest r = s_Request;
    // Clears older failures, so that one found after the change belongs to this change and not to
    // an earlier load.
    RenderDevice::ClearResourceFailure();
    ZUB_LOG_INFO(g_dcZAD, "ChangeVideoMode begin: %d x %d (%s) vsync: %s", r.m_nWidth, r.m_nHeight,
                 r.m_bFullscreen ? "fullscreen" : "windowed", r.m_bVsync ? "on" : "off");
    bool bDone = false;
    // Without a device bDone stays false, and the request ends as failed instead of staying
    // pending.
    if (RenderDevice* pDevice = RenderDevice::GetInstance()) {
        pDevice->AllowModeChange();
        bDone = pDevice->ChangeMode(r.m_bVsync, r.m_bFullscreen, r.m_nWidth, r.m_nHeight, r.m_nColorBits,
                                    r.m_nRefresh);
        pDevice->DisallowModeChange();
    }
    // The device may change mode and still fail to remake a resource. The asker is then told of a
    // failure, but m_Settings takes the new size, because that follows bDone alone.
    s_nRequestState = bDone && !RenderDevice::HasResourceFailure() ? kVideoModeNone : kVideoModeFailed;
    if (bDone) {
        m_Settings.m_nWidth = r.m_nWidth;
        m_Settings.m_nHeight = r.m_nHeight;
    }
    if (m_bWindow) {
        ZUB::Terminal::SetVideoMode(r.m_nWidth, r.m_nHeight, r.m_bFullscreen, false);
        ZUB::Terminal::ApplyWindowStyle();
    }
    ZUB_LOG_INFO(g_dcZAD, "ChangeVideoMode end.");
}

// ----------------------------------------------------------------------------------------
// Small services

void Engine::SetWireframe(bool bOn) { RenderDevice::SetWireframe(bOn); }

void Engine::SetClearColor(uint32_t nColor) { RenderDevice::SetClearColor(nColor); }

// Counts how many whole nSize steps fit in the main target's width and multiplies by nFactor.
// Dividing first drops the remainder: a width of 1280 with size 100 and factor 3 gives 12 * 3 =
// 36, not 38. A size below 1 counts as 1, which avoids a division by zero.
int Engine::GetScaledMainWidth(int nSize, int nFactor)
{
    int nWidth = 0, nHeight = 0;
    RenderDevice::GetRenderTargetSize(RenderDevice::GetMainRenderTarget(), nWidth, nHeight);
    return nWidth / std::max(nSize, 1) * nFactor;
}

// There is a single slot, so a new request overwrites the coordinates of one not yet served.
void Engine::RequestPixel(int nX, int nY)
{
    s_nPixelX = nX;
    s_nPixelY = nY;
    s_bPixelPending = true;
}

// Returns false while a request waits. Otherwise it gives the last colour read, the same one on
// repeated calls, or 0 if no request was ever served, so RequestPixel has to come first.
bool Engine::TakePixel(uint32_t& nColor)
{
    if (s_bPixelPending.load())
        return false;
    nColor = s_nPixelColor.load();
    return true;
}

void Engine::ServePixelRequest()
{
    if (!s_bPixelPending.load())
        return;
    s_nPixelColor = RenderDevice::ReadBackBufferPixel(s_nPixelX.load(), s_nPixelY.load());
    s_bPixelPending = false;
}


// ----------------------------------------------------------------------------------------
// The scripts' engine start (InitRenderEngine)

namespace {

// Lets scripts start the renderer in three steps: CreateEngine, ReadSettings, Start. The settings
// handed out by the second may be altered before the third, while m_Settings keeps the full set,
// including what scripts are not shown.
class EngineStarter final : public ZOK::IRenderEngineStarter {
public:
    void CreateEngine() override
    {
        // An engine already published is kept, whoever made it, so a repeated call does not
        // replace a running one.
        if (g_pEngine)
            return;
        m_pEngine = std::make_unique<Engine>();
        g_pEngine = m_pEngine.get();
    }
    void ReadSettings(ZOK::RenderStartSettings& out) override
    {
        ReadRenderWindowSettings(GetGameConfigReader(), m_Settings, "Engine");
        out.m_nWidth = m_Settings.m_nWidth;
        out.m_nHeight = m_Settings.m_nHeight;
        // The order is vertex total, index total, vertex chunk, index chunk. Start reads the array
        // back by the same positions, so change both together.
        out.m_aBufferSizes[0] = m_Settings.m_nMeshVertexBufferSize;
        out.m_aBufferSizes[1] = m_Settings.m_nMeshIndexBufferSize;
        out.m_aBufferSizes[2] = m_Settings.m_nMeshVertexChunkSize;
        out.m_aBufferSizes[3] = m_Settings.m_nMeshIndexChunkSize;
        out.m_nIconId = m_Settings.m_nIconId;
    }
    bool Start(const ZOK::RenderStartSettings& in) override
    {
        if (!g_pEngine)
            return false;
        // An engine that is already running counts as a successful start, and the settings passed
        // in are ignored.
        if (g_pEngine->IsInitialised())
            return true;
        // Begins with the configured settings, so caption, flags, refresh rate and video-memory
        // cap carry over, and replaces only what scripts can set.
        RenderWindowSettings s = m_Settings;
        s.m_nWidth = in.m_nWidth;
        s.m_nHeight = in.m_nHeight;
        s.m_nMeshVertexBufferSize = in.m_aBufferSizes[0];
        s.m_nMeshIndexBufferSize = in.m_aBufferSizes[1];
        // Init turns the chunk size into an unsigned number, where -1 would become 4294967295, so
        // 0 or less falls back to the configured size.
        s.m_nMeshVertexChunkSize = in.m_aBufferSizes[2] > 0 ? in.m_aBufferSizes[2] : m_Settings.m_nMeshVertexChunkSize;
        s.m_nMeshIndexChunkSize = in.m_aBufferSizes[3] > 0 ? in.m_aBufferSizes[3] : m_Settings.m_nMeshIndexChunkSize;
        s.m_nIconId = in.m_nIconId;
        return g_pEngine->Init(s);
    }
    void Release()
    {
        // If CreateEngine kept an engine made elsewhere, m_pEngine is null and that engine stays
        // published. Otherwise the global is cleared before the engine is destroyed, so code that
        // runs during Done finds null there.
        if (g_pEngine == m_pEngine.get())
            g_pEngine = nullptr;
        m_pEngine.reset();
    }

private:
    RenderWindowSettings m_Settings;
    std::unique_ptr<Engine> m_pEngine;
};

EngineStarter& Starter()
{
    // Made on first use and kept until the program exits, so the pointer given to ZOK stays valid
    // meanwhile.
    static EngineStarter s_Starter;
    return s_Starter;
}

} // namespace

void InstallEngineStarter() { ZOK::SetRenderEngineStarter(&Starter()); }

// Ends the engine at a moment the caller chooses; left alone, it would last until static objects
// are destroyed at exit.
void ReleaseScriptStartedEngine() { Starter().Release(); }

} // namespace ZAD
