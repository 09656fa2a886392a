// The particle manager as the scripts see it ("ParticlePlace",
// "SetParticleDetail"): it takes over from the object core's stand-in once
// the particle files are loaded.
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

    const std::vector<IRenderObj*>& GetPlaced() const { return m_Placed; }

private:
    std::vector<IRenderObj*> m_Placed;
};

// Creates the manager, loads every file below "Particles" and hands the
// scripts to it.
void InstallScriptParticleManager();
// Gives the scripts back to the stand-in and destroys the manager.
void UninstallScriptParticleManager();

} // namespace ZAD::Particles
