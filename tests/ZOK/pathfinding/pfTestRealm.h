// A realm for the pathfinding tests, made the current realm of a game
// session: a terrain of n x n passability cells (n a multiple of 64, every
// cell passable on land and water), an object map over it, settings with
// uniform costs for every class, and the straight-line and grid
// pathfinders. Everything goes at the end of the scope.
//
// The realm saves itself (class tag 'tRlm'): the objects it is given to
// keep (paths and wrappers standing for what objects would hold), then its
// three pathfinders. A realm read back gets a fresh terrain of 64 x 64
// cells and the same settings.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "ZOK/pathfinding/pfAStar.h"
#include "ZOK/pathfinding/pfConfig.h"
#include "ZOK/pathfinding/pfDestlock.h"
#include "ZOK/pathfinding/pfStraightLine.h"
#include "ZOK/world/geMap.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geSession.h"
#include "ZOK/world/geTerrain.h"
#include "ZUB/core/crBitGrid.h"

namespace ZOKTest {

class PFSavedRealm : public ZOK::Realm {
public:
    static constexpr uint32_t kClassTag = ZUB::MakePersistTag("tRlm");

    // With a terrain of n x n cells, its map and the test settings.
    explicit PFSavedRealm(int nCells = 64) : ZOK::Realm("")
    {
        auto* pTerrain = new ZOK::Terrain();
        pTerrain->Allocate(nCells / 4 + 1, nCells / 4 + 1);
        SetTerrain(pTerrain);
        SetMap(ZOK::CreateMap(ZUB::Point(pTerrain->GetWorldWidth(), pTerrain->GetWorldHeight(), INT32_MAX)));
        auto* pConfig = new ZOK::PathfindConfig();
        pConfig->hor = 10;
        pConfig->diag = 14;
        for (ZOK::PFClassSettings& c : pConfig->classes) {
            c.depth = 100000;
            c.road0 = c.road1 = c.terrain = 1;
            c.passMode = 9;
            c.destlock = true;
            c.maxRadius = 200;
        }
        pConfig->classes[2].water = true;
        pConfig->classes[2].passMode = 2;
        SetPathfindConfig(pConfig);
    }
    ~PFSavedRealm() override
    {
        for (ZUB::IPersistent* p : m_Kept)
            delete p;
    }

    uint32_t GetClassTag() override { return kClassTag; }
    ZUB::ErrorCategory Persist(ZUB::IPersistStream* pStream) override
    {
        uint32_t nCount = static_cast<uint32_t>(m_Kept.size());
        if (auto err = pStream->PersistUInt32(nCount))
            return err;
        if (auto err = ZUB::CheckPersistCount(pStream, nCount, 4, "kept objects"))
            return err;
        for (uint32_t i = 0; i < nCount; ++i) {
            ZUB::IPersistent* p = pStream->IsWriting() ? m_Kept[i] : nullptr;
            if (auto err = pStream->PersistPointer(p))
                return err;
            if (!pStream->IsWriting()) {
                if (!Claim(p))
                    return ZUB::SetError(ZUB::g_szPersistError, "kept object %u is owned twice", i);
                m_Kept.push_back(p);
            }
        }
        ZUB::IPersistent* pfs[3] = {GetStraightLinePF(), GetAStarPF(), GetDestlockPF()};
        for (ZUB::IPersistent*& p : pfs)
            if (auto err = pStream->PersistPointer(p))
                return err;
        if (pStream->IsWriting())
            return nullptr;
        auto* pStraight = dynamic_cast<ZOK::IPathfinder*>(pfs[0]);
        auto* pAStar = dynamic_cast<ZOK::IPathfinder*>(pfs[1]);
        auto* pDestlock = dynamic_cast<ZOK::IPathfinder*>(pfs[2]);
        // Everything is checked before the realm claims anything: a claimed
        // pathfinder that no field owns would be lost.
        ZOK::IPathfinder* pOwned = pDestlock ? pDestlock : pAStar;
        if (!pStraight || !pAStar || pStraight == pAStar || pStraight == pDestlock || pAStar == pDestlock ||
            pStraight->IsClaimed() || pOwned->IsClaimed())
            return ZUB::SetError(ZUB::g_szPersistError, "test realm: bad pathfinders");
        if (pDestlock && pDestlock->GetWrapped() != pAStar)
            return ZUB::SetError(ZUB::g_szPersistError, "test realm: the destination lock wraps another pathfinder");
        pStraight->ClaimOnLoad();
        pOwned->ClaimOnLoad();
        SetPathfinders(pStraight, pAStar, pDestlock);
        return nullptr;
    }

    // Kept until the realm goes (and saved with it).
    void Keep(ZUB::IPersistent* p) { m_Kept.push_back(p); }
    const std::vector<ZUB::IPersistent*>& GetKept() const { return m_Kept; }

    static bool Claim(ZUB::IPersistent* p)
    {
        if (auto* pPath = dynamic_cast<ZOK::IPath*>(p))
            return pPath->ClaimOnLoad();
        if (auto* pPathfinder = dynamic_cast<ZOK::IPathfinder*>(p))
            return pPathfinder->ClaimOnLoad();
        return false;
    }

private:
    std::vector<ZUB::IPersistent*> m_Kept;
};

inline const bool g_bPFSavedRealmRegistered = [] {
    ZUB::CPersistFactory::Get()->Register(PFSavedRealm::kClassTag,
                                          []() -> ZUB::IPersistent* { return new PFSavedRealm(); });
    return true;
}();

class PFRealm {
public:
    // With a destination-lock pathfinder around the grid one when asked.
    explicit PFRealm(int nCells = 64, bool bDestlock = false)
    {
        m_pSavedRealm = new PFSavedRealm(nCells);
        m_pRealm = m_pSavedRealm;
        m_pTerrain = m_pRealm->GetTerrain();
        m_pConfig = m_pRealm->GetPathfindConfig();
        m_pAStar = ZOK::CreateAStarPathfinder(m_pRealm);
        m_pStraight = ZOK::CreateStraightLinePF(m_pRealm);
        m_pDestlock = bDestlock ? ZOK::CreateDestlockPF(m_pAStar) : nullptr;
        m_pRealm->SetPathfinders(m_pStraight, m_pAStar, m_pDestlock);
        m_pSession = new ZOK::GameSession();
        m_pSession->Init(m_pRealm);
        m_pOldSession = g_pGameSession;
        g_pGameSession = m_pSession;
    }
    // The realm goes while it is still the current one, as in the game.
    ~PFRealm()
    {
        m_pSession->Done();
        g_pGameSession = m_pOldSession;
        delete m_pSession;
    }
    PFRealm(const PFRealm&) = delete;
    PFRealm& operator=(const PFRealm&) = delete;

    // A picture of cells from (x0, y0), one string per row of y: '#' off
    // the land grid, '~' off the water grid, 'R' a road cell, anything else
    // left as it is.
    void Draw(const std::vector<std::string>& rows, int x0 = 0, int y0 = 0)
    {
        for (size_t y = 0; y < rows.size(); ++y)
            for (size_t x = 0; x < rows[y].size(); ++x) {
                const uint32_t cx = static_cast<uint32_t>(x0 + static_cast<int>(x));
                const uint32_t cy = static_cast<uint32_t>(y0 + static_cast<int>(y));
                switch (rows[y][x]) {
                case '#': m_pTerrain->GetPassGrid(0)->Set(cy, cx, false); break;
                case '~': m_pTerrain->GetPassGrid(2)->Set(cy, cx, false); break;
                case 'R': m_pTerrain->GetPassGrid(5)->Set(cy, cx, true); break;
                default: break;
                }
            }
    }
    // Closes (or opens) one cell of the land grid.
    void Block(int x, int y, bool bBlocked = true)
    {
        m_pTerrain->GetPassGrid(0)->Set(static_cast<uint32_t>(y), static_cast<uint32_t>(x), !bBlocked);
    }

    PFSavedRealm* m_pSavedRealm = nullptr;
    ZOK::Realm* m_pRealm = nullptr;
    ZOK::Terrain* m_pTerrain = nullptr;
    ZOK::PathfindConfig* m_pConfig = nullptr;
    ZOK::AStarPathfinder* m_pAStar = nullptr;
    ZOK::StraightLinePF* m_pStraight = nullptr;
    ZOK::DestlockPF* m_pDestlock = nullptr;

private:
    ZOK::GameSession* m_pSession = nullptr;
    ZOK::GameSession* m_pOldSession = nullptr;
};

// Folds the bytes of v (lowest first) into an FNV-1a digest.
template <class T>
uint64_t FoldFnv(uint64_t h, T v)
{
    const auto u = static_cast<std::make_unsigned_t<T>>(v);
    for (size_t i = 0; i < sizeof(T); ++i)
        h = (h ^ ((static_cast<uint64_t>(u) >> (8 * i)) & 0xFF)) * 0x100000001B3ull;
    return h;
}

// The centre of a cell.
inline ZUB::Point Centre(int x, int y)
{
    return ZUB::Point(x * 50 + 25, y * 50 + 25);
}

inline ZOK::PathQuery Query(int32_t nStepLength = 100, int32_t nStepTime = 1000, int32_t nClass = 0,
                            int32_t nOuter = 0, int32_t nInner = 0)
{
    ZOK::PathQuery q;
    q.m_nStepLength = nStepLength;
    q.m_nStepTime = nStepTime;
    q.m_nRadius = 30;
    q.m_nPFClass = nClass;
    q.m_nOuterRadius = nOuter;
    q.m_nInnerRadius = nInner;
    return q;
}

} // namespace ZOKTest
