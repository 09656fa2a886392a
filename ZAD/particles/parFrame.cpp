#include "ZAD/particles/parFrame.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "ZAD/config/reConfigVars.h"
#include "ZAD/device/reRenderDevice.h"
#include "ZAD/device/reRenderState.h"
#include "ZAD/objects/reGameRenderObj.h"
#include "ZAD/particles/parManager.h"
#include "ZAD/particles/parRenderer.h"
#include "ZAD/particles/parScriptManager.h"
#include "ZAD/scene/reDeferredLists.h"
#include "ZAD/scene/reEngineServices.h"
#include "ZAD/scene/reFrameHooks.h"
#include "ZAD/scene/reFramePasses.h"
#include "ZAD/scene/reRenderView.h"
#include "ZOK/objects/geObject.h"

namespace ZAD {

namespace {


// The scene's depth for soft particles: unless the view already has a depth
// map from elsewhere (a post-processing chain), the depth of the target the
// scene pass draws into is copied, once its opaque part is drawn, into a
// depth texture of the same size and format, which becomes the view's depth
// map ("LinearDepthMap" of the effects; the particles undo it into view
// distance with the projection). The main view and the reflection each have
// their own copy.
class SceneDepthPass final : public IFramePass {
public:
    explicit SceneDepthPass(ParRenderer& renderer) : m_Renderer(renderer) {}

    void OnFramePass(int, RenderView& view) override { m_Renderer.SetSceneDepthAvailable(ProvideDepth(view)); }

    // Gives the view the scene's depth when soft particles are on; whether
    // it has one.
    bool ProvideDepth(RenderView& view)
    {
        if (!g_SoftParticles.m_nValue || !g_EnablePostprocess.m_nValue)
            return false;
        gfx::Texture* pGiven = view.m_State.GetLinearDepthMap();
        return pGiven && pGiven != m_pDepth.Get() ? true : CopyDepth(view);
    }

private:
    bool CopyDepth(RenderView& view)
    {
        gfx::Device* d = RenderDevice::GetGfxDevice();
        // The depth the scene is being drawn with.
        gfx::Surface* pSource = d ? d->GetDepthTarget() : nullptr;
        if (!pSource)
            return false;
        const uint32_t w = pSource->Width(), h = pSource->Height();
        const gfx::Format format = pSource->GetFormat();
        if (m_pDepth && (m_pDepth->GetDesc().m_nWidth != w || m_pDepth->GetDesc().m_nHeight != h ||
                         m_pDepth->GetDesc().m_Format != format))
            m_pDepth.Reset();
        if (!m_pDepth && gfx::Failed(d->CreateTexture(w, h, 1, gfx::Usage::DepthStencil, format, gfx::Pool::Default,
                                                      m_pDepth))) {
            m_pDepth.Reset();
            return false;
        }
        gfx::Ref<gfx::Surface> pCopy = m_pDepth->Level(0);
        if (!pCopy || gfx::Failed(d->Blit(pSource, nullptr, pCopy.Get(), nullptr, gfx::Filter::Point)))
            return false;
        view.m_State.SetLinearDepthMap(m_pDepth.Get());
        return true;
    }

    ParRenderer& m_Renderer;
    gfx::Ref<gfx::Texture> m_pDepth;
};

class ParticleFrame final : public IFrameHooks, public IRenderHook {
public:
    ParticleFrame(gfx::Device* pDevice, IEngineServices* pEngine)
        : m_pEngine(pEngine), m_Renderer(pDevice), m_Depth(m_Renderer), m_ReflectionDepth(m_Renderer)
    {
        AddRenderHook(this);
        AddFramePass(kFrameSlotPostScene, &m_Depth);
    }
    ~ParticleFrame() override
    {
        RemoveFramePass(kFrameSlotPostScene, &m_Depth);
        for (ParRenderObj* p : m_Placed)
            delete p;
    }

    void BeforeFrame() override
    {
        m_Renderer.Update(GetParticleClock());
        // The view whose objects are being collected (the engine keeps it
        // while it calls the frame hooks).
        if (RenderView* pView = m_pEngine ? m_pEngine->GetViewCollection().m_pView : nullptr) {
            m_Renderer.SetView(pView->m_State.GetMatrix(kMatView));
            CollectPlaced();
        }
    }
    void AfterFrame() override
    {
        {
            std::lock_guard<std::mutex> lock(Particles::FrameLock());
            m_Renderer.Prepare();
        }
        m_bPrepared = true;
    }
    void OnRender(int nPhase) override
    {
        // Cleared frames are not drawn: what was built for them ends now,
        // so the frame list holds no object the caller may destroy next.
        if (nPhase == kHookFramesCleared) {
            m_bPrepared = false;
            m_Renderer.EndFrame();
            return;
        }
        // The reflection's particles are drawn over the reflection's scene:
        // soft ones need its depth, not the main view's (a copy of its own,
        // taken once its opaque part is drawn).
        if (nPhase == kHookSceneOpaque && m_pEngine) {
            RenderView* pView = m_pEngine->GetRenderingView();
            if (pView && pView->m_Flags[kRvReflection])
                (void)m_ReflectionDepth.ProvideDepth(*pView);
            return;
        }
        const bool bThreaded = m_pEngine && m_pEngine->IsThreaded();
        const bool bCommit = bThreaded ? nPhase == kHookFrameBegin : nPhase == kHookSceneCleared;
        // Without threading the reflection's scene pass comes before the
        // main view is collected: nothing was built for this frame yet.
        if (!bCommit || !m_bPrepared.exchange(false))
            return;
        m_Renderer.EndFrame();
    }

    // The scripts' placed systems ("ParticlePlace"): drawn in every view
    // from where they were placed; one that has died out goes through the
    // deferred release, so no frame still drawing it loses it.
    void CollectPlaced()
    {
        if (Particles::ScriptParticleManager* pScripts = Particles::GetScriptParticleManager())
            for (Particles::IRenderObj* pInstance : pScripts->TakePlaced()) {
                const Particles::Mat4& t = pInstance->GetTransform();
                auto* p = new ParRenderObj(pInstance);
                p->m_Transform.SetPosition(gfx::Vec3{t.m[3][0], t.m[3][1], t.m[3][2]});
                p->RebuildWorldMatrix();
                m_Placed.push_back(p);
            }
        for (size_t i = 0; i < m_Placed.size();) {
            ParRenderObj* p = m_Placed[i];
            if (p->GetInstance() && p->GetInstance()->GetLiveness() != 0) {
                AddRenderObjectToView(m_pEngine->GetViewCollection(), p, 0, kPassNoCulling);
                ++i;
                continue;
            }
            DeferRelease(p);
            m_Placed[i] = m_Placed.back();
            m_Placed.pop_back();
        }
    }

    IEngineServices* m_pEngine;
    std::vector<ParRenderObj*> m_Placed;
    ParRenderer m_Renderer;
    SceneDepthPass m_Depth;
    SceneDepthPass m_ReflectionDepth;
    std::atomic<bool> m_bPrepared{false};
};

std::unique_ptr<ParticleFrame> s_pFrame;

} // namespace

void StartParticleDrawing(gfx::Device* pDevice, IEngineServices* pEngine)
{
    if (s_pFrame)
        return;
    s_pFrame = std::make_unique<ParticleFrame>(pDevice, pEngine);
    SetParticleRenderObjMaker(CreateParticleRenderObj);
}

void StopParticleDrawing()
{
    if (!s_pFrame)
        return;
    SetParticleRenderObjMaker(nullptr);
    s_pFrame.reset();
}

bool IsParticleDrawingStarted() { return s_pFrame != nullptr; }

int ParticleRenderKind(ZOK::GameObject* pObject)
{
    if (!pObject || !pObject->HasExtension())
        return 0;
    const int n = pObject->GetVisualClass();
    return n == 1 || n == 2 ? n : 0;
}

IRenderObj* CreateParticleRenderObj(ZOK::GameObject* pObject)
{
    if (!pObject || !ParRenderer::Get() || ParticleRenderKind(pObject) != 1)
        return nullptr;
    const ZUB::InternedStr file = pObject->GetParticles();
    if (!*file.c_str() || !Particles::HasParticleSystem(file.c_str()))
        return nullptr;
    Particles::IRenderObj* pInstance = Particles::CreateInstance(file.c_str());
    if (!pInstance)
        return nullptr;
    pInstance->SetCreationTime(pObject->GetBornTime());
    {
        std::lock_guard<std::mutex> lock(Particles::FrameLock());
        pInstance->SetSourceObject(pObject);
    }
    return new ParRenderObj(pInstance);
}

int32_t GetParticleClock()
{
    int32_t nGame = 0, nReal = 0;
    GetCameraClocks(nGame, nReal);
    return g_ParticlesGameTime.m_nValue ? nGame : nReal;
}

} // namespace ZAD
