#include "ZAD/frame/reGameBackend.h"

#include <time.h>

#include <algorithm>
#include <string>

#include "Platform/ptWindow.h"
#include "ZAD/frame/reConfigVars.h"
#include "ZAD/textures/reTexture.h"
#include "ZAD/shaders/reMaterial.h"
#include "ZAD/device/reScreenshot.h"
#include "ZAD/frame/reScriptTable.h"
#include "ZAD/textures/txSynthTextures.h"
#include "ZAD/shaders/reShaderCache.h"
#include "ZAD/textures/reTextureSource.h"
#include "ZAD/device/reVertexBuffer.h"
#include "ZOK/app/appConfig.h"
#include "ZOK/lua/luaBase.h"
#include "ZUB/core/crDebug.h"
#include "ZUB/core/crSystem.h"
#include "ZUB/core/crTerminal.h"

namespace ZAD {

namespace {

ZUB::DebugCategory g_dcBackend(5, "render");

const char* const kEngineInitLine =
    "[[ZOK_1651][You need a supported DX9-compatible video card with a recent driver to play this game. Check our "
    "web site for a list of supported chipsets.][]]";

// Materials and bindings reach the texture manager through this.
class ManagerTextures : public ITextureSource {
public:
    int LoadTexture(int nKind, const char* szName) override { return TextureManager::LoadTexture(nKind, szName); }
    void ReleaseTexture(int nHandle) override { TextureManager::ReleaseTexture(nHandle); }
    gfx::Texture* GetD3DTexture(int nHandle) override { return TextureManager::GetD3DTexture(nHandle); }
    void GetUVRect(int nHandle, float rect[4]) override
    {
        const float* p = TextureManager::GetUVRect(nHandle);
        static const float s_Whole[4] = {0, 0, 1, 1};
        std::copy(p ? p : s_Whole, (p ? p : s_Whole) + 4, rect);
    }
};
ManagerTextures g_ManagerTextures;

int ConfigOr(const char* szKey, int nDefault)
{
    return ZOK::HasConfigKey("Engine", szKey) ? ZOK::GetConfigInt("Engine", szKey) : nDefault;
}

} // namespace

CRenderBackend::CRenderBackend(ZOK::IGameBackend* pOthers)
    : m_pOthers(pOthers ? pOthers : ZOK::GetGameBackend())
{
    // The renderer's script tables take their places in the registration.
    InstallRendererScripts();
}

CRenderBackend::~CRenderBackend() { Shutdown(); }

bool CRenderBackend::Init(const char* szCaption)
{
    const int nWidth = ConfigOr("Width", 1024), nHeight = ConfigOr("Height", 768);
    const std::string driver = Platform::InitVideo() ? Platform::GetVideoDriverName() : std::string();
    GfxSettings settings;
    settings.m_Kind = gfx::BackendKind::Gl;
    if (driver.empty() || driver == "offscreen" || driver == "dummy") {
        ZUB_LOG_INFO(g_dcBackend, "no display: rendering offscreen");
    } else {
        m_bWindow = ZUB::Terminal::Init(0, szCaption, nWidth, nHeight, 0);
        if (!m_bWindow)
            ZUB_LOG_ERROR(g_dcBackend, "the main window could not be created: rendering offscreen");
        Platform::DisplayMode mode;
        if (Platform::GetDesktopDisplayMode(mode)) {
            settings.m_Config.m_DisplayMode.m_nWidth = uint32_t(mode.m_nWidth);
            settings.m_Config.m_DisplayMode.m_nHeight = uint32_t(mode.m_nHeight);
            settings.m_Config.m_DisplayMode.m_nRefreshRate = uint32_t(mode.m_nRefreshRate);
        }
    }
    SetGfxSettings(settings);
    m_pDevice = std::make_unique<RenderDevice>();
    const uint32_t nFlags = ConfigOr("VSync", 0) ? uint32_t(RenderDevice::kVSync) : 0u;
    if (!m_pDevice->Init(nWidth, nHeight, nFlags, 0)) {
        m_pDevice.reset();
        ZUB::DebugPrint("%s", kEngineInitLine);
        return false;
    }
    RenderDevice::CreateMainRenderTarget();
    InstallDynamicTextureManager();
    TextureManager::Create(g_UseDtm.m_nValue != 0);
    TextureManager::ScanFolders();
    TextureManager::SetDevice(RenderDevice::GetGfxDevice());
    if (!TextureManager::GetD3DTexture(-1))
        ZUB_LOG_ERROR(g_dcBackend, "the error texture %s could not be loaded", kErrorTextureName);
    InitShaders();
    {
        Platform::CSLock lock(ZOK::g_LuaLock);
        CallApplyOptions();
    }
    return true;
}

// The render-state block, the shader and material caches, and the fallback
// effect every broken effect draws with, built once so that its program is
// ready (and stored in the shader pack) before the first frame.
void CRenderBackend::InitShaders()
{
    SetTextureSource(&g_ManagerTextures);
    m_pRenderState = std::make_unique<RenderState>();
    SetCurrentRenderState(m_pRenderState.get());
    m_pShaderCache.reset(CreateShaderCache());
    SetShaderCache(m_pShaderCache.get());
    Shader::InitModule(RenderDevice::GetGfxDevice());
    m_pShaderCache->UpdateGPUClass();
    m_pMaterialCache = std::make_unique<MaterialCache>();
    SetMaterialCache(m_pMaterialCache.get());
    ZUB::InternedStr fallback;
    m_pShaderCache->GetDefaultShader(fallback);
    ZUB::RCPtr<Shader> pShader;
    m_pShaderCache->GetShaderByName(pShader, fallback.c_str());
    if (pShader)
        ZUB_LOG_INFO(g_dcBackend, "fallback effect \"%s\" ready (%d pass)", fallback.c_str(), pShader->GetPassCount());
    else
        ZUB_LOG_ERROR(g_dcBackend, "the fallback effect \"%s\" cannot be built", fallback.c_str());
}

void CRenderBackend::ShutdownShaders()
{
    SetMaterialCache(nullptr);
    m_pMaterialCache.reset();
    SetShaderCache(nullptr);
    m_pShaderCache.reset();
    Shader::InitModule(nullptr);
    SetCurrentRenderState(nullptr);
    m_pRenderState.reset();
    SetTextureSource(nullptr);
}

void CRenderBackend::Shutdown()
{
    ShutdownShaders();
    ClearImageCache();
    TextureManager::Destroy();
    m_pDevice.reset();
    if (m_bWindow)
        ZUB::Terminal::Done();
    m_bWindow = false;
}

bool CRenderBackend::CanRender()
{
    m_bCanRender = m_pDevice && RenderDevice::CheckDevice();
    m_bChecked = true;
    return m_bCanRender;
}

void CRenderBackend::Frame()
{
    const uint32_t nStart = ZUB::GetTickCount();
    const bool bCanRender = m_bChecked ? m_bCanRender : CanRender();
    m_bChecked = false;
    m_bSkipping = !bCanRender;
    if (bCanRender && RenderDevice::HasResourceFailure()) {
        // Frames are skipped while a resource is missing; the option lets
        // rendering resume after 66 of them.
        m_bSkipping = true;
        if (++m_nSkippedFrames > 65 && g_ResumeFailedRender.m_nValue) {
            RenderDevice::ClearResourceFailure();
            m_nSkippedFrames = 0;
        }
    }
    if (!m_bSkipping) {
        if (g_TextureSet.m_bChanged) {
            std::lock_guard<Platform::CriticalSection> lock(TextureManager::Lock());
            TextureManager::ScanFolders();
            if (TextureManager::LowLevel())
                TextureManager::LowLevel()->ReleaseAll();
            ZUB_LOG_INFO(g_dcBackend, "Engine: All textures reloaded!");
        }
        ApplyVideoModeRequest();
        ApplyRendererOptions();
        HonourDtmReallocRequest(RenderDevice::GetGfxDevice());
        RunSynthCommands(RenderDevice::GetGfxDevice());
        TextureManager::Update();
        RenderDevice::CreateMainRenderTarget();
        RunDeferredUploads();
        const int nMain = RenderDevice::GetMainRenderTarget();
        RenderDevice::BeginScene();
        RenderDevice::SetRenderTarget(nMain > 0 ? nMain : 0);
        RenderDevice::Clear(1 | 2);
        if (nMain > 0) {
            RenderDevice::CopyToRenderTarget(0);
            RenderDevice::SetRenderTarget(0);
        }
        RenderDevice::EndScene();
        ServeScreenshotRequest();
        RenderDevice::Present();
        TextureManager::Tick();
        m_bFrameDrawn = true;
        m_bFramePresented.store(true);
    }
    Pace();
    m_fLastFrameTime = float(ZUB::GetTickCount() - nStart) / 1000.0f;
}

// A video mode a script asked for, applied on the device thread.
void CRenderBackend::ApplyVideoModeRequest()
{
    VideoModeRequest r;
    if (!TakeVideoModeRequest(r))
        return;
    m_pDevice->AllowModeChange();
    const bool bDone =
        m_pDevice->ChangeMode(r.m_bVsync, r.m_bFullscreen, r.m_nWidth, r.m_nHeight, r.m_nColorBits, r.m_nRefresh);
    m_pDevice->DisallowModeChange();
    FinishVideoModeChange(bDone);
}

// Frames come at most at a 60 Hz display's pace, so loops that render do
// not spin on a processor (a swap that waits for the display already did).
void CRenderBackend::Pace()
{
    constexpr uint32_t kFrameMs = 16;
    const uint32_t nElapsed = ZUB::GetTickCount() - m_nLastPresent;
    if (nElapsed < kFrameMs) {
        timespec ts{0, static_cast<long>(kFrameMs - nElapsed) * 1000000L};
        nanosleep(&ts, nullptr);
    }
    m_nLastPresent = ZUB::GetTickCount();
}

} // namespace ZAD
