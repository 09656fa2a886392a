/*
 * Answers the object-sound manager's questions from the live game: clocks from the session, the
 * listener from the camera frame, reverb and terrain from the current realm, the rest from game
 * objects. Sessions, realms and objects are looked up again on each call, so none of them is held
 * across a realm change. Objects cross this interface as handle numbers, converted by ObjectOf and
 * SoundObjectOf, and a number that no longer resolves gets a fallback answer or is ignored.
 */
#include "ZOK/sound/sndGameWorld.h"

#include <algorithm>

#include "ZOK/app/appGame.h"
#include "ZOK/objects/geEntity.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/objects/geObjectClass.h"
#include "ZOK/objects/geRenderObj.h"
#include "ZOK/world/geMap.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geSession.h"
#include "ZOK/world/geTerrain.h"
#include "ZUB/snd/sndSystem.h"

namespace ZOK {

uint32_t CGameSoundWorld::GetRealTime() { return g_pGameSession ? g_pGameSession->GetRealTime() : 0; }

int CGameSoundWorld::GetGameTime() { return g_pGameSession ? g_pGameSession->GetGameTime() : 0; }

bool CGameSoundWorld::IsPaused() { return g_pGameSession && g_pGameSession->IsPaused(); }

int CGameSoundWorld::GetTimeFactor() { return g_pGameSession ? g_pGameSession->GetTimeFactor() : 1000; }

// False, with the three arrays untouched, only when there is no game. Each array must have room
// for three floats.
bool CGameSoundWorld::GetCamera(float* pPosition, float* pAxis, float* pDirection)
{
    if (!g_pGame)
        return false;
    const CameraFrame& frame = g_pGame->m_Frame;
    if (!frame.IsPlaced()) {
        // Until a camera is placed the listener stands at the origin,
        // looking along +x, so the scripts' sounds are heard.
        const float aOrigin[3] = {0, 0, 0}, aAxis[3] = {0, -1, 0}, aForward[3] = {1, 0, 0};
        std::copy(aOrigin, aOrigin + 3, pPosition);
        std::copy(aAxis, aAxis + 3, pAxis);
        std::copy(aForward, aForward + 3, pDirection);
        return true;
    }
    std::copy(frame.m_Position, frame.m_Position + 3, pPosition);
    // The rotation is nine floats in threes: elements 0 to 2 are the axis and 6 to 8 the viewing
    // direction; 3 to 5 are not passed on.
    std::copy(frame.m_Rotation, frame.m_Rotation + 3, pAxis);
    std::copy(frame.m_Rotation + 6, frame.m_Rotation + 9, pDirection);
    return true;
}

// Null when the session, its realm or the realm's scene parameters are absent; the reverb methods
// turn that into false.
SceneParams* CGameSoundWorld::CurrentScene()
{
    Realm* pRealm = g_pGameSession ? g_pGameSession->GetRealm() : nullptr;
    return pRealm ? pRealm->GetSceneParams() : nullptr;
}

bool CGameSoundWorld::GetReverbProperties(int nGameTime, float* pValues)
{
    SceneParams* pScene = CurrentScene();
    if (!pScene)
        return false;
    // Filled locally first, then copied out; pValues needs room for kReverbParameterCount floats
    // and is not written when there is no scene.
    float aValues[kReverbParameterCount];
    pScene->GetReverbProperties(nGameTime, aValues);
    std::copy(aValues, aValues + kReverbParameterCount, pValues);
    return true;
}

bool CGameSoundWorld::GetReverbParameters(int nGameTime, int (&out)[ZUB::kReverbPropertyCount])
{
    SceneParams* pScene = CurrentScene();
    if (!pScene)
        return false;
    // Held over the whole loop, so that the values belong together and no change made under the
    // same lock falls between two of them.
    Platform::CSLock lock(pScene->GetLock());
    for (int i = 0; i < kReverbParameterCount; ++i)
        out[i] = pScene->m_Reverb[i].Get(nGameTime);
    return true;
}

bool CGameSoundWorld::SetReverbParameters(int nNow, const std::optional<int> (&targets)[ZUB::kReverbPropertyCount],
                                          int nDuration)
{
    SceneParams* pScene = CurrentScene();
    if (!pScene)
        return false;
    Platform::CSLock lock(pScene->GetLock());
    // An empty target leaves its parameter alone. With only targets[2] set to 40 and a duration of
    // 2000, the single call is m_Reverb[2].Set(nNow, 40, 2000).
    for (int i = 0; i < kReverbParameterCount; ++i)
        if (targets[i])
            pScene->m_Reverb[i].Set(nNow, *targets[i], nDuration);
    return true;
}

namespace {

// The sound code keeps numbers, not pointers, so an object deleted in the meantime shows up here
// as null. Callers must test for that before use.
GameObject* ObjectOf(SoundObject obj)
{
    Handle handle(static_cast<int32_t>(obj));
    return ResolveHandle(handle);
}

// The reverse of ObjectOf; 0 stands for no object.
SoundObject SoundObjectOf(const GameObject* pObject)
{
    return pObject ? static_cast<SoundObject>(pObject->GetHandle().m_nValue) : 0;
}

} // namespace

// The height is 0 when no terrain exists, which a caller cannot tell from ground at height 0.
int CGameSoundWorld::GetSurfaceHeight(const ZUB::Point& point)
{
    Realm* pRealm = g_pGameSession ? g_pGameSession->GetRealm() : nullptr;
    const Terrain* pTerrain = pRealm ? pRealm->GetTerrain() : nullptr;
    return pTerrain ? pTerrain->GetSurfaceHeightAt(point) : 0;
}

// Appends to out without clearing it, and adds nothing when there is no map.
void CGameSoundWorld::CollectAudible(const ZUB::Point& center, int nRadius, std::vector<SoundObject>& out)
{
    CMap* pMap = GameObject::GetMap();
    if (!pMap)
        return;
    // The member serves as a scratch list whose storage is reused between calls. Its pointers are
    // meant for this call alone, as the objects may be deleted later, and two calls must not
    // overlap.
    m_Collected.clear();
    pMap->CollectCircle(center, nRadius, m_Collected, 0, efESO | efVisible);
    for (const GameObject* pObject : m_Collected)
        out.push_back(SoundObjectOf(pObject));
}

SoundObject CGameSoundWorld::GetParent(SoundObject obj)
{
    const GameObject* pObject = ObjectOf(obj);
    return pObject ? SoundObjectOf(pObject->GetParent()) : 0;
}

// Appends the direct attaches only; an unresolved object adds nothing.
void CGameSoundWorld::GetAttaches(SoundObject obj, std::vector<SoundObject>& out)
{
    if (const GameObject* pObject = ObjectOf(obj))
        for (int i = 0; i < pObject->GetNumAttaches(); ++i)
            out.push_back(SoundObjectOf(pObject->GetAttach(i)));
}

uint32_t CGameSoundWorld::GetMapMask(SoundObject obj)
{
    const GameObject* pObject = ObjectOf(obj);
    return pObject ? pObject->GetEnumFlags() : 0;
}

// An unresolved object counts as silent, so the answer is true where HasIdleSound and
// HasParticleFile would give false.
bool CGameSoundWorld::IsSilentClass(SoundObject obj)
{
    const GameObject* pObject = ObjectOf(obj);
    return !pObject || (pObject->GetClassFlags() & cfSilent);
}

void CGameSoundWorld::GetPlayingSound(SoundObject obj, PlayingSound& out)
{
    // Reset first, so nothing from an earlier use of the structure survives in fields that are not
    // set below.
    out = PlayingSound();
    GameObject* pObject = ObjectOf(obj);
    if (!pObject) {
        // A vanished object reports silence for both its sound and its moment sound, each starting
        // now, and not an unset name with an old start time.
        out.m_Name = out.m_MomentSound = ZUB::Sound::Silence();
        out.m_nStart = out.m_nMomentStart = GetGameTime();
        return;
    }
    PlayingObjectSound sound;
    pObject->GetPlayingSound(sound);
    out.m_Name = sound.m_Name;
    out.m_Type = sound.m_Type;
    out.m_nStart = sound.m_nStart;
    pObject->GetSoundLoopPoints(out.m_nLoopStart, out.m_nLoopEnd);
    out.m_MomentSound = sound.m_MomentName;
    out.m_MomentType = sound.m_MomentType;
    out.m_nMomentStart = sound.m_nMomentTime;
    out.m_nMomentIndex = sound.m_nMomentIndex;
}

// An object has its own clock; the game clock is used only when the object is gone.
int CGameSoundWorld::GetTime(SoundObject obj)
{
    const GameObject* pObject = ObjectOf(obj);
    return pObject ? pObject->GetTime() : GetGameTime();
}

bool CGameSoundWorld::HasIdleSound(SoundObject obj)
{
    const GameObject* pObject = ObjectOf(obj);
    return pObject && (pObject->GetFlags() & kGofSoundSet);
}

// The mark is a flag on the object itself, which HasIdleSound reads back, so it needs no
// bookkeeping here and disappears with the object.
void CGameSoundWorld::SetIdleSound(SoundObject obj, bool bOn)
{
    if (GameObject* pObject = ObjectOf(obj)) {
        if (bOn)
            pObject->SetFlags(kGofSoundSet);
        else
            pObject->ClearFlags(kGofSoundSet);
    }
}

// An unset name is returned both for a vanished object and for one without an entity.
ZUB::InternedStr CGameSoundWorld::GetEntitySound(SoundObject obj)
{
    const GameObject* pObject = ObjectOf(obj);
    const Entity* pEntity = pObject ? pObject->GetEntity() : nullptr;
    return pEntity ? pEntity->GetSoundName() : ZUB::InternedStr();
}

bool CGameSoundWorld::HasParticleFile(SoundObject obj)
{
    const GameObject* pObject = ObjectOf(obj);
    return pObject && pObject->GetParticles() != ZUB::InternedStr();
}

void CGameSoundWorld::PlaySound(SoundObject obj, const ZUB::InternedStr& name, const ZUB::InternedStr& type, int nStart)
{
    if (GameObject* pObject = ObjectOf(obj))
        pObject->PlaySound(name, type, nStart);
}

void CGameSoundWorld::SetSoundStartTime(SoundObject obj, int nTime)
{
    if (GameObject* pObject = ObjectOf(obj))
        pObject->SetSoundStartTime(nTime);
}

void CGameSoundWorld::StopSound(SoundObject obj)
{
    if (GameObject* pObject = ObjectOf(obj))
        pObject->StopSound();
}

void CGameSoundWorld::FreeSoundState(SoundObject obj)
{
    if (GameObject* pObject = ObjectOf(obj))
        pObject->FreeSoundState();
}

// A vanished object counts as being at the invalid position, so a caller needs no separate test
// for it.
bool CGameSoundWorld::IsAtInvalidPos(SoundObject obj)
{
    const GameObject* pObject = ObjectOf(obj);
    return !pObject || pObject->GetPos() == g_InvalidPos;
}

// Works only for an attached object whose parent has a render object; otherwise it returns false
// and leaves pPosition unwritten.
bool CGameSoundWorld::GetAttachSpotPos(SoundObject obj, float* pPosition)
{
    GameObject* pObject = ObjectOf(obj);
    GameObject* pParent = pObject ? pObject->GetParent() : nullptr;
    IRenderObj* pRenderObj = pParent ? pParent->GetRenderObj() : nullptr;
    if (!pRenderObj)
        return false;
    ZUB::Point p;
    // The spot index comes from the attached object but is looked up on the parent's render
    // object, at the attached object's own time.
    pRenderObj->GetSpotTransform(pObject->GetAttachSpot(), p, pObject->GetTime());
    // Scaled to a hundredth for the float position: a coordinate of 250 becomes 2.5.
    pPosition[0] = p.x * 0.01f;
    pPosition[1] = p.y * 0.01f;
    pPosition[2] = p.z * 0.01f;
    return true;
}

void CGameSoundWorld::GetVisualPos(SoundObject obj, int nTime, ZUB::Point& out)
{
    GameObject* pObject = ObjectOf(obj);
    // Out is written in either case; a vanished object gives a default point.
    out = pObject ? pObject->GetVisualPos(nTime) : ZUB::Point();
}

} // namespace ZOK
