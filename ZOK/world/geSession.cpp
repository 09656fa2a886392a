#include "ZOK/world/geSession.h"

#include "ZOK/world/geRealm.h"
#include "Platform/ptSystem.h"

ZOK::GameSession* g_pGameSession = nullptr;

namespace ZOK {

namespace {

// Thousandths of a game millisecond not yet turned into game time; used only
// by the advance, on the game update thread.
int s_nScaleCarry = 0;

} // namespace

// A realm still held (a session deleted on a failure path) goes with it.
GameSession::~GameSession() { delete m_pRealm; }

bool GameSession::Init(Realm* pRealm)
{
    ResetGameTime();
    ResetAuxTime();
    ResetVisualTime();
    const int nClock = CallNow();
    m_nRealTime.store(static_cast<uint32_t>(Platform::GetTickCountMs()), std::memory_order_relaxed);
    m_nLuaClock.store(nClock, std::memory_order_relaxed);
    m_nTimeFactor.store(1000, std::memory_order_relaxed);
    m_nAnimTimeFactor.store(10000, std::memory_order_relaxed);
    m_bPaused.store(false, std::memory_order_relaxed);
    m_nOverrideStep.store(0, std::memory_order_relaxed);
    m_pRealm = pRealm;
    RunMissionScript("data/ZOK/mission_autorun.lua");
    return true;
}

bool GameSession::Done()
{
    if (!m_pRealm)
        return true;
    RunMissionScript("data/ZOK/mission_autodone.lua");
    m_pRealm->SetTearingDown(true);
    delete m_pRealm;
    m_pRealm = nullptr;
    return true;
}

void GameSession::Advance(uint32_t nNow)
{
    int nDelta = static_cast<int>(nNow - GetRealTime());
    if (nDelta > GetMaxGameTimeDelta())
        nDelta = GetMaxGameTimeDelta();
    if (const int nOverride = GetOverrideTimeStep())
        nDelta = nOverride;
    if (!IsPaused()) {
        const int64_t nScaled = static_cast<int64_t>(GetTimeFactor()) * nDelta + s_nScaleCarry;
        const int64_t nWhole = nScaled / 1000;
        s_nScaleCarry = static_cast<int>(nScaled - nWhole * 1000);
        CallGameAdvance(this, GetGameTime() + static_cast<int>(nWhole));
    }
    if (!IsPausedLocal())
        m_nAuxTime.fetch_add(nDelta, std::memory_order_relaxed);
    if (!IsAnimPaused())
        m_nVisualTime.fetch_add(nDelta, std::memory_order_relaxed);
    CallGlobalAdvance(GetLuaClock() + nDelta);
    m_nRealTime.fetch_add(static_cast<uint32_t>(nDelta), std::memory_order_relaxed);
    m_nLuaClock.fetch_add(nDelta, std::memory_order_relaxed);
}

bool GameSession::SaveToFile() { return false; }

bool GameSession::LoadFromFile(const char*) { return false; }

int GameSession::GetVisualTime() const
{
    const int nRaw = m_nVisualTime.load(std::memory_order_relaxed);
    const int nFactor = GetAnimTimeFactor();
    if (nFactor == 10000)
        return nRaw;
    const int nBase = m_nVisualBase.load(std::memory_order_relaxed);
    return nBase + static_cast<int>(static_cast<int64_t>(nFactor) * (nRaw - nBase) / 10000);
}

void GameSession::SetTimeFactor(int nFactor)
{
    m_nTimeFactor.store(nFactor < 100 ? 100 : (nFactor > 100000 ? 100000 : nFactor), std::memory_order_relaxed);
}

void GameSession::SetAnimTimeFactor(int nFactor)
{
    if (nFactor != 10000)
        m_nVisualBase.store(m_nVisualTime.load(std::memory_order_relaxed), std::memory_order_relaxed);
    m_nAnimTimeFactor.store(nFactor <= 0 ? 1 : (nFactor > 1000000000 ? 1000000000 : nFactor),
                            std::memory_order_relaxed);
}

int GameSession::SpeedUp()
{
    SetTimeFactor(static_cast<int>(static_cast<int64_t>(GetTimeFactor()) * 1200 / 1000));
    return GetTimeFactor();
}

int GameSession::SlowDown()
{
    SetTimeFactor(static_cast<int>(static_cast<int64_t>(GetTimeFactor()) * 800 / 1000));
    return GetTimeFactor();
}

void GameSession::ToggleHighSpeed() { m_nTimeFactor.store(GetTimeFactor() <= 1000 ? 10000 : 1000); }

void GameSession::ToggleSpeed() { m_nTimeFactor.store(GetTimeFactor() == 1000 ? 3000 : 1000); }

std::string GetCurrentRealmPath()
{
    if (!g_pGameSession || !g_pGameSession->GetRealm())
        return std::string();
    return g_pGameSession->GetRealm()->GetFolder();
}

} // namespace ZOK
