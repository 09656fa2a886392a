// Reads arbitrary bytes as a saved pathfinder family: a realm record that
// keeps paths and wrappers (as its objects would) and holds the
// straight-line, grid and destination-lock pathfinders. Only the
// pathfinding classes and the realm are made from the bytes; any other tag
// is refused, so what is read is what the pathfinders' own checks let
// through. Whatever the bytes, reading ends in success or an error, never
// in a crash, a leak or an allocation sized by a damaged count. A family
// that loads is written again, read back and written a third time: both
// writings must be the same bytes. Then its paths are stepped, its
// pathfinders asked and invalidated, and everything is deleted by its
// owners. Objects that a damaged family points at from elsewhere (a second
// realm, a grid pathfinder no realm holds) live until the end of the input,
// as a loader keeps them until it has checked the whole realm.
//
// VELLORA_FUZZ_WRITE_SEEDS=<folder> writes the seed corpus there and exits.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ZOK/pathfinding/pfAStar.h"
#include "ZOK/pathfinding/pfConfig.h"
#include "ZOK/pathfinding/pfDestlock.h"
#include "ZOK/pathfinding/pfStats.h"
#include "ZOK/pathfinding/pfStraightLine.h"
#include "ZOK/world/geMap.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geTerrain.h"
#include "ZUB/core/crBitGrid.h"
#include "ZUB/core/crPersistStream.h"
#include "ZUB/fs/fsBlockStream.h"
#include "../tests/ZOK/pathfinding/pfTestRealm.h"
#include "fuzzAllowListReader.h"

namespace {

using ZUB::Point;

constexpr uint32_t kRealmTag = ZUB::MakePersistTag("fRlm");

// The test realm (64 x 64 cells, uniform settings, saving the objects it
// keeps and its pathfinders) with a walled square, a road and a budget of
// 5,000 cells.
class FuzzRealm : public ZOKTest::PFSavedRealm {
public:
    FuzzRealm()
    {
        ZOK::Terrain* pTerrain = GetTerrain();
        for (uint32_t i = 20; i < 40; ++i) {
            pTerrain->GetPassGrid(0)->Set(20, i, false);
            pTerrain->GetPassGrid(0)->Set(i, 40, false);
            pTerrain->GetPassGrid(5)->Set(10, i, true);
        }
        for (ZOK::PFClassSettings& c : GetPathfindConfig()->classes) {
            c.depth = 5000;
            c.terrain = 2;
        }
    }
    uint32_t GetClassTag() override { return kRealmTag; }
};

bool IsFamilyTag(uint32_t nTag)
{
    for (const char* sz : {"path", "ptfr", "slpf", "slpt", "dlpf", "dlpt", "pfst"})
        if (nTag == ZUB::MakePersistTag(*reinterpret_cast<const char(*)[5]>(sz)))
            return true;
    return nTag == kRealmTag;
}

// The persistent stream reader with an allow-list of the family's tags:
// plain records only, nested at most 256 deep.
class FamilyReader : public fuzz::AllowListReader {
public:
    explicit FamilyReader(ZUB::IPersistStream* pInner) : AllowListReader(pInner, IsFamilyTag, 256) {}
};

// What a reader made: the realm read and the roots (the realms, and every
// path and pathfinder no field took), kept until the end because others may
// point at them; deleting the roots lets the owners delete the rest.
struct Family {
    FuzzRealm* pRealm = nullptr;
    std::vector<ZUB::IPersistent*> roots;

    Family() = default;
    Family(const Family&) = delete;
    Family& operator=(const Family&) = delete;
    ~Family()
    {
        for (ZUB::IPersistent* p : roots)
            delete p;
    }
};

void CollectRoots(const std::vector<ZUB::IPersistent*>& objects, std::vector<ZUB::IPersistent*>& roots)
{
    for (ZUB::IPersistent* p : objects) {
        auto* pPath = dynamic_cast<ZOK::IPath*>(p);
        auto* pPathfinder = dynamic_cast<ZOK::IPathfinder*>(p);
        if (dynamic_cast<FuzzRealm*>(p) || (pPath && !pPath->IsClaimed()) ||
            (pPathfinder && !pPathfinder->IsClaimed()))
            roots.push_back(p);
    }
}

std::vector<uint8_t> Write(ZUB::IPersistent* pTop)
{
    ZUB::RCPtr<ZUB::IBlock> pBlock;
    ZUB::CreateMemBlock(pBlock, 4096);
    {
        ZUB::RCPtr<ZUB::IPersistStream> pStream;
        ZUB::CreatePersistStream(ZUB::kPersistWrite, pBlock, pStream);
        if (pStream->PersistPointer(pTop))
            std::abort();
    }
    std::vector<uint8_t> bytes(pBlock->GetSize());
    if (!bytes.empty())
        pBlock->Read(0, bytes.data(), static_cast<uint32_t>(bytes.size()));
    return bytes;
}

// Reads a family; false on an error.
bool Read(const uint8_t* pData, size_t nSize, Family& family)
{
    ZUB::RCPtr<ZUB::IBlock> pBlock;
    if (ZUB::CreateStaticMemBlock(pBlock, const_cast<uint8_t*>(pData), static_cast<uint32_t>(nSize)))
        return false;
    ZUB::RCPtr<ZUB::IReadStream> pRead;
    if (ZUB::CreateReadBlockStream(pRead, pBlock))
        return false;
    ZUB::RCPtr<ZUB::CStreamPSRead> pInner = new ZUB::CStreamPSRead(pRead);
    FamilyReader reader(pInner.Get());
    ZUB::IPersistent* pTop = nullptr;
    const ZUB::ErrorCategory err = reader.PersistPointer(pTop);
    CollectRoots(reader.GetObjects(), family.roots);
    family.pRealm = dynamic_cast<FuzzRealm*>(pTop);
    return !err && family.pRealm;
}

void Exercise(FuzzRealm& realm)
{
    Point out;
    int32_t nTime = 0;
    ZOK::PathQuery query;
    query.m_nStepLength = 120;
    query.m_nStepTime = 500;
    for (ZUB::IPersistent* p : realm.GetKept()) {
        if (auto* pPath = dynamic_cast<ZOK::IPath*>(p)) {
            for (int i = 0; i < 4 && pPath->GetNextPoint(out, nTime) == ZOK::kPFInProgress; ++i) {
            }
            pPath->GetStatus();
            pPath->GetEndPoint();
            for (int i = -2; i < 3; ++i)
                pPath->GetPoint(i);
            const ZUB::Point* pBegin = nullptr;
            const ZUB::Point* pEnd = nullptr;
            pPath->GetDestinations(pBegin, pEnd);
            pPath->CrossesBox(ZUB::Box(Point(0, 0), Point(1600, 1600)));
        } else if (auto* pPathfinder = dynamic_cast<ZOK::IPathfinder*>(p)) {
            delete pPathfinder->FindPathToPoint(Point(100, 100), Point(2500, 2500), query);
        }
    }
    for (ZOK::IPathfinder* pPathfinder : {realm.GetStraightLinePF(), realm.GetAStarPF(), realm.GetDestlockPF()})
        if (pPathfinder) {
            pPathfinder->InvalidateBox(ZUB::Box(Point(900, 900), Point(1500, 1500)));
            delete pPathfinder->FindPathToPoint(Point(100, 100), Point(3000, 1000), query);
        }
}

void WriteSeeds(const char* szFolder)
{
    ZOK::PathQuery query;
    query.m_nStepLength = 100;
    query.m_nStepTime = 500;
    FuzzRealm realm;
    auto* pAStar = ZOK::CreateAStarPathfinder(&realm);
    auto* pDestlock = ZOK::CreateDestlockPF(pAStar);
    realm.SetPathfinders(ZOK::CreateStraightLinePF(&realm), pAStar, pDestlock);
    std::ofstream(std::string(szFolder) + "/empty", std::ios::binary)
        .write(reinterpret_cast<const char*>(Write(&realm).data()), static_cast<std::streamsize>(Write(&realm).size()));
    Point out;
    int32_t nTime = 0;
    ZOK::IPath* pPath = pAStar->FindPathToPoint(Point(125, 125), Point(2525, 1525), query);
    pPath->GetNextPoint(out, nTime);
    realm.Keep(pPath);
    realm.Keep(pAStar->FindPathToPoint(Point(2025, 225), Point(225, 2025), query));
    realm.Keep(realm.GetStraightLinePF()->FindPathToPoint(Point(100, 100, 5), Point(900, 300), query));
    auto* pStats = new ZOK::StatsPathfinder(ZOK::CreateStraightLinePF(&realm));
    delete pStats->FindPathToPoint(Point(10, 10), Point(700, 10), query);
    realm.Keep(pStats);
    // A destination-lock path under way (no marker: no class of that name
    // here).
    ZOK::IPath* pLocked = pDestlock->FindPathToPoint(Point(1225, 125), Point(1225, 2525), query);
    pLocked->GetNextPoint(out, nTime);
    realm.Keep(pLocked);
    const std::vector<uint8_t> bytes = Write(&realm);
    std::ofstream(std::string(szFolder) + "/family", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

const bool s_bRegistered = [] {
    ZUB::CPersistFactory::Get()->Register(kRealmTag, []() -> ZUB::IPersistent* { return new FuzzRealm(); });
    return true;
}();

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* szFolder = std::getenv("VELLORA_FUZZ_WRITE_SEEDS")) {
        WriteSeeds(szFolder);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize > 0xFFFFFFFFu)
        return 0;
    Family family;
    if (!Read(pData, nSize, family))
        return 0;
    const std::vector<uint8_t> first = Write(family.pRealm);
    {
        Family again;
        if (!Read(first.data(), first.size(), again) || Write(again.pRealm) != first)
            std::abort();
    }
    Exercise(*family.pRealm);
    return 0;
}
