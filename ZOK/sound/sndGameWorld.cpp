#include "ZOK/sound/sndGameWorld.h"

#include <algorithm>

#include "ZOK/app/appGame.h"
#include "ZOK/world/geSession.h"
#include "ZUB/snd/sndSystem.h"

namespace ZOK {

uint32_t CGameSoundWorld::GetRealTime() { return g_pGameSession ? g_pGameSession->GetRealTime() : 0; }

int CGameSoundWorld::GetGameTime() { return g_pGameSession ? g_pGameSession->GetGameTime() : 0; }

bool CGameSoundWorld::IsPaused() { return g_pGameSession && g_pGameSession->IsPaused(); }

int CGameSoundWorld::GetTimeFactor() { return g_pGameSession ? g_pGameSession->GetTimeFactor() : 1000; }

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
    std::copy(frame.m_Rotation, frame.m_Rotation + 3, pAxis);
    std::copy(frame.m_Rotation + 6, frame.m_Rotation + 9, pDirection);
    return true;
}

SceneParams* CGameSoundWorld::CurrentScene()
{
    Realm* pRealm = g_pGameSession ? g_pGameSession->GetRealm() : nullptr;
    if (!pRealm)
        return nullptr;
    if (pRealm != m_pRealm || !m_pScene) {
        m_pRealm = pRealm;
        m_pScene = std::make_unique<SceneParams>();
    }
    return m_pScene.get();
}

bool CGameSoundWorld::GetReverbProperties(int nGameTime, float* pValues)
{
    SceneParams* pScene = CurrentScene();
    if (!pScene)
        return false;
    float aValues[kReverbParameterCount];
    pScene->GetReverbProperties(nGameTime, aValues);
    std::copy(aValues, aValues + kReverbParameterCount, pValues);
    return true;
}

bool CGameSoundWorld::GetReverbParameter(int nIndex, int nGameTime, int& nOut)
{
    SceneParams* pScene = CurrentScene();
    if (!pScene || nIndex < 0 || nIndex >= kReverbParameterCount)
        return false;
    Platform::CSLock lock(pScene->GetLock());
    nOut = pScene->m_Reverb[nIndex].Get(nGameTime);
    return true;
}

bool CGameSoundWorld::SetReverbParameter(int nIndex, int nNow, int nTarget, int nDuration)
{
    SceneParams* pScene = CurrentScene();
    if (!pScene || nIndex < 0 || nIndex >= kReverbParameterCount)
        return false;
    Platform::CSLock lock(pScene->GetLock());
    pScene->m_Reverb[nIndex].Set(nNow, nTarget, nDuration);
    return true;
}

void CGameSoundWorld::GetPlayingSound(SoundObject, PlayingSound& out)
{
    out = PlayingSound();
    out.m_Name = out.m_MomentSound = ZUB::Sound::Silence();
    out.m_nStart = out.m_nMomentStart = GetGameTime();
}

} // namespace ZOK
