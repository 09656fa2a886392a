// The particle manager as the scripts see it ("ParticlePlace",
// "SetParticleDetail"): it takes over from the object core's stand-in once
// the particle files are loaded. A placed system has no game object: the
// particle drawing takes it over (TakePlaced), draws it in the main view
// and releases it when it has died out; without particle drawing it stays
// here until the manager ends. The placed list and the systems' transforms
// are guarded by the particle frame lock.
#pragma once

#include <vector>

#include "ZAD/particles/parRenderObj.h"
#include "ZOK/objects/luaWorldUtil.h"

namespace ZAD::Particles {

class ScriptParticleManager final : public ZOK::IParticleManager {
public:
    ~ScriptParticleManager() override;
    // A live instance of the system of that name (lower-cased path without
    // ".par.xml", as the file is filed), placed at the point; false for a
    // name without a file.
    bool CreateSystem(const char* szName, const ZUB::Vec3F& pos) override;
    // Per mille of the emission of dense emitters.
    void SetDetail(int nLevel) override;
    int GetDetail() const override;
    // Under the manager's locks (Particles::ReloadAll).
    void ReloadAll() override;

    // Placed systems not taken by the drawing (tests).
    const std::vector<IRenderObj*>& GetPlaced() const { return m_Placed; }
    // Hands the systems placed since the last call to the caller, who
    // releases them; under the particle frame lock.
    std::vector<IRenderObj*> TakePlaced();

private:
    std::vector<IRenderObj*> m_Placed;
};

// Hands the scripts to the particle manager. The loading screen's particle
// step has made it and read the files; when none ran (no loading screen),
// the manager is made and every file below "Particles" is read here.
void InstallScriptParticleManager();
// Gives the scripts back to the stand-in and destroys the manager (also
// one a loading step made when the start-up ended before the install).
void UninstallScriptParticleManager();
// The installed manager, or null.
ScriptParticleManager* GetScriptParticleManager();

} // namespace ZAD::Particles
