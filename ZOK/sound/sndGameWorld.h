// The game's side of the object sounds: the session's clocks, the game's
// camera frame, the current realm's map and terrain, and the game objects
// (named by their handles; a handle that no longer resolves is answered
// neutrally).
//
// The reverb is that of the session's current realm, kept in its scene
// parameters (saved with the realm); a realm without them has none. The entity
// model has no sound-loop mark on its states, so no state repeats its sound
// with its animation; the listener marker (a particle object) is not shown.
#pragma once

#include <memory>

#include "ZOK/sound/sndObjectSounds.h"
#include "ZOK/world/geSceneParams.h"

namespace ZOK {

class GameObject;
class Realm;

class CGameSoundWorld : public ISoundWorld {
public:
    uint32_t GetRealTime() override;
    int GetGameTime() override;
    bool IsPaused() override;
    int GetTimeFactor() override;
    bool GetCamera(float* pPosition, float* pAxis, float* pDirection) override;
    bool GetReverbProperties(int nGameTime, float* pValues) override;
    bool GetReverbParameters(int nGameTime, int (&out)[ZUB::kReverbPropertyCount]) override;
    bool SetReverbParameters(int nNow, const std::optional<int> (&targets)[ZUB::kReverbPropertyCount],
                             int nDuration) override;
    int GetSurfaceHeight(const ZUB::Point& point) override;
    void CollectAudible(const ZUB::Point& center, int nRadius, std::vector<SoundObject>& out) override;
    SoundObject GetParent(SoundObject obj) override;
    void GetAttaches(SoundObject obj, std::vector<SoundObject>& out) override;
    uint32_t GetMapMask(SoundObject obj) override;
    bool IsSilentClass(SoundObject obj) override;
    void GetPlayingSound(SoundObject obj, PlayingSound& out) override;
    int GetTime(SoundObject obj) override;
    bool HasIdleSound(SoundObject obj) override;
    void SetIdleSound(SoundObject obj, bool bOn) override;
    ZUB::InternedStr GetEntitySound(SoundObject obj) override;
    bool GetStateSoundLoop(SoundObject, int&) override { return false; }
    bool HasParticleFile(SoundObject obj) override;
    void PlaySound(SoundObject obj, const ZUB::InternedStr& name, const ZUB::InternedStr& type, int nStart) override;
    void SetSoundStartTime(SoundObject obj, int nTime) override;
    void StopSound(SoundObject obj) override;
    void FreeSoundState(SoundObject obj) override;
    bool IsAtInvalidPos(SoundObject obj) override;
    bool GetAttachSpotPos(SoundObject obj, float* pPosition) override;
    void GetVisualPos(SoundObject obj, int nTime, ZUB::Point& out) override;
    void ShowMarker(const float*, int) override {}

private:
    static SceneParams* CurrentScene();
    std::vector<GameObject*> m_Collected;
};

} // namespace ZOK
