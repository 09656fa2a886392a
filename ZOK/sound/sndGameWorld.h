// The game's side of the object sounds: the session's clocks, the game's
// camera frame and the current realm.
//
// The realm's map and terrain and the game objects are not part of the
// program yet, and a realm does not hold its scene parameters yet. Until
// they do, this world gathers no objects, the ground is at height 0, and
// the session's current realm gets a scene-parameter record with the
// folder values, held here and made anew when the realm changes, so the
// scripts' reverb functions and the listener's reverb work end to end. The
// object queries answer neutrally. When the world arrives, these answers
// are replaced by calls into the map, the terrain, the realm's scene
// parameters and the objects.
#pragma once

#include <memory>

#include "ZOK/sound/sndObjectSounds.h"
#include "ZOK/world/geSceneParams.h"

namespace ZOK {

class Realm;

class CGameSoundWorld : public ISoundWorld {
public:
    uint32_t GetRealTime() override;
    int GetGameTime() override;
    bool IsPaused() override;
    int GetTimeFactor() override;
    bool GetCamera(float* pPosition, float* pAxis, float* pDirection) override;
    bool GetReverbProperties(int nGameTime, float* pValues) override;
    bool GetReverbParameter(int nIndex, int nGameTime, int& nOut) override;
    bool SetReverbParameter(int nIndex, int nNow, int nTarget, int nDuration) override;
    int GetSurfaceHeight(const ZUB::Point&) override { return 0; }
    void CollectAudible(const ZUB::Point&, int, std::vector<SoundObject>&) override {}
    SoundObject GetParent(SoundObject) override { return 0; }
    void GetAttaches(SoundObject, std::vector<SoundObject>&) override {}
    uint32_t GetMapMask(SoundObject) override { return 1; }
    bool IsSilentClass(SoundObject) override { return true; }
    void GetPlayingSound(SoundObject, PlayingSound& out) override;
    int GetTime(SoundObject) override { return GetGameTime(); }
    bool HasIdleSound(SoundObject) override { return false; }
    void SetIdleSound(SoundObject, bool) override {}
    ZUB::InternedStr GetEntitySound(SoundObject) override { return ZUB::InternedStr(); }
    bool GetStateSoundLoop(SoundObject, int&) override { return false; }
    bool HasParticleFile(SoundObject) override { return false; }
    void PlaySound(SoundObject, const ZUB::InternedStr&, const ZUB::InternedStr&, int) override {}
    void SetSoundStartTime(SoundObject, int) override {}
    void StopSound(SoundObject) override {}
    void FreeSoundState(SoundObject) override {}
    bool IsAtInvalidPos(SoundObject) override { return true; }
    bool GetAttachSpotPos(SoundObject, float*) override { return false; }
    void GetVisualPos(SoundObject, int, ZUB::Point& out) override { out = ZUB::Point(); }
    void ShowMarker(const float*, int) override {}

private:
    SceneParams* CurrentScene();

    Realm* m_pRealm = nullptr;
    std::unique_ptr<SceneParams> m_pScene;
};

} // namespace ZOK
