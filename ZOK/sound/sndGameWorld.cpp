#include "ZOK/sound/sndGameWorld.h"

#include <algorithm>

#include "ZOK/app/appGame.h"
#include "ZOK/world/geSession.h"
#include "ZUB/snd/sndSystem.h"

namespace ZOK {

namespace {

// The reverb ramps of a realm loaded from its folder.
constexpr int kFolderReverb[15] = {0, -10000, -10000, 0, 100, 10, -10000, 0, -10000, 0, 0, 0, 5000, -10000, 250};

// Scale and range of each reverb value as the sound library takes it: the
// stored integers are thousandths of seconds for the decay time and the two
// delays, tenths for the decay ratio and hundredths for the rolloff factor.
const struct {
    float m_fScale, m_fMin, m_fMax;
} s_aReverbUnits[15] = {
    {1, -10000, 0},        {1, -10000, 0},    {1, -10000, 0},  {0.01f, 0, 10},   {0.001f, 0.1f, 20},
    {0.1f, 0.1f, 2},       {1, -10000, 1000}, {0.001f, 0, 0.3f}, {1, -10000, 2000}, {0.001f, 0, 0.1f},
    {1, 0, 100},           {1, 0, 100},       {1, 20, 20000},  {1, -10000, 0},   {1, 20, 20000},
};

} // namespace

int SoundRamp::Get(int nTime) const
{
    if (nTime >= m_nEnd || m_nEnd <= m_nStart)
        return m_nTo;
    if (nTime <= m_nStart)
        return m_nFrom;
    return m_nFrom + static_cast<int>(int64_t(m_nTo - m_nFrom) * (nTime - m_nStart) / (m_nEnd - m_nStart));
}

void SoundRamp::Set(int nNow, int nTarget, int nDuration)
{
    m_nFrom = Get(nNow);
    m_nTo = nTarget;
    m_nStart = nNow;
    m_nEnd = nNow + std::max(nDuration, 0);
}

SceneReverb::SceneReverb()
{
    for (int i = 0; i < 15; ++i)
        m_Ramps[i].m_nFrom = m_Ramps[i].m_nTo = kFolderReverb[i];
}

void SceneReverb::GetProperties(int nTime, float* pValues) const
{
    for (int i = 0; i < 15; ++i) {
        const float f = static_cast<float>(m_Ramps[i].Get(nTime)) * s_aReverbUnits[i].m_fScale;
        pValues[i] = f < s_aReverbUnits[i].m_fMin ? s_aReverbUnits[i].m_fMin
                                                   : f > s_aReverbUnits[i].m_fMax ? s_aReverbUnits[i].m_fMax : f;
    }
}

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

SceneReverb* CGameSoundWorld::CurrentScene()
{
    Realm* pRealm = g_pGameSession ? g_pGameSession->GetRealm() : nullptr;
    if (!pRealm)
        return nullptr;
    if (pRealm != m_pRealm) {
        m_pRealm = pRealm;
        m_Scene = SceneReverb();
    }
    return &m_Scene;
}

bool CGameSoundWorld::GetReverbProperties(int nGameTime, float* pValues)
{
    SceneReverb* pScene = CurrentScene();
    if (!pScene)
        return false;
    pScene->GetProperties(nGameTime, pValues);
    return true;
}

bool CGameSoundWorld::GetReverbParameter(int nIndex, int nGameTime, int& nOut)
{
    SceneReverb* pScene = CurrentScene();
    if (!pScene || nIndex < 0 || nIndex >= 15)
        return false;
    nOut = pScene->m_Ramps[nIndex].Get(nGameTime);
    return true;
}

bool CGameSoundWorld::SetReverbParameter(int nIndex, int nNow, int nTarget, int nDuration)
{
    SceneReverb* pScene = CurrentScene();
    if (!pScene || nIndex < 0 || nIndex >= 15)
        return false;
    pScene->m_Ramps[nIndex].Set(nNow, nTarget, nDuration);
    return true;
}

void CGameSoundWorld::GetPlayingSound(SoundObject, PlayingSound& out)
{
    out = PlayingSound();
    out.m_Name = out.m_MomentSound = ZUB::Sound::Silence();
    out.m_nStart = out.m_nMomentStart = GetGameTime();
}

} // namespace ZOK
