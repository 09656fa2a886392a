/*
 * Serves the scripts' particle calls and ties the life of the particle manager to them.
 * CreateSystem makes an instance, places it and files it under the frame lock; TakePlaced moves
 * the filed ones out to a caller who must release them. Installing loads the particle files when
 * no manager exists yet, and uninstalling detaches the scripts before it destroys anything.
 */
#include "ZAD/particles/parScriptManager.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>
#include <string>

#include "ZAD/particles/parManager.h"

namespace ZAD::Particles {

namespace {
std::unique_ptr<ScriptParticleManager> s_pScriptManager;
}

ScriptParticleManager::~ScriptParticleManager()
{
    // Released outside the frame lock (a release takes the manager lock).
    for (IRenderObj* p : TakePlaced())
        p->Release();
}

// The swap leaves the list empty, so each filed instance is handed out once and a second call gets
// nothing until CreateSystem files another.
std::vector<IRenderObj*> ScriptParticleManager::TakePlaced()
{
    std::lock_guard<std::mutex> lock(FrameLock());
    std::vector<IRenderObj*> placed;
    placed.swap(m_Placed);
    return placed;
}

bool ScriptParticleManager::CreateSystem(const char* szName, const ZUB::Vec3F& pos)
{
    std::string name(szName ? szName : "");
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    IRenderObj* p = CreateInstance(name.c_str());
    if (!p)
        return false;
    Mat4 t;
    t.m[3][0] = pos.x;
    t.m[3][1] = pos.y;
    t.m[3][2] = pos.z;
    // The drawing may be stepping and building systems right now.
    std::lock_guard<std::mutex> lock(FrameLock());
    p->SetTransform(t, Mat4{});
    p->SetPlacePoint(pos.x, pos.y, pos.z);
    m_Placed.push_back(p);
    return true;
}

void ScriptParticleManager::SetDetail(int nLevel) { Particles::SetDetail(nLevel); }
int ScriptParticleManager::GetDetail() const { return Particles::GetDetail(); }
void ScriptParticleManager::ReloadAll() { Particles::ReloadAll(); }

void InstallScriptParticleManager()
{
    if (s_pScriptManager)
        return;
    if (!g_pManager) {
        std::unique_ptr<ZUB::IProgressiveLoad> pLoader(CreateParticleLoader());
        pLoader->Init();
        while (!pLoader->IsDone())
            pLoader->Step();
        pLoader->Done();
    }
    s_pScriptManager = std::make_unique<ScriptParticleManager>();
    ZOK::SetParticleManager(s_pScriptManager.get());
}

ScriptParticleManager* GetScriptParticleManager() { return s_pScriptManager.get(); }

void UninstallScriptParticleManager()
{
    // The order matters: the scripts let go first, the destructor then releases the systems still
    // placed, and the manager whose lock those releases take goes last.
    if (s_pScriptManager) {
        ZOK::SetParticleManager(nullptr);
        s_pScriptManager.reset();
    }
    DestroyManager();
}

} // namespace ZAD::Particles
