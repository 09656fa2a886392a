// Saving and loading a game with a 513 x 513 realm: the stages of the save
// (serialising the session into memory; the whole save: pack, LZIS pages,
// flush to disk, rename over the old save and mount for reading) and the
// load (read, decode and parse), beside the reference doing the same work
// with zlib: serialising the session, zlib at level 1, a plain write and
// fsync of the result; reading that file, inflating it and parsing the
// session from the bytes. Throughput counts the serialised bytes. The
// working folder is deleted when the program ends.
//
// The realm's map holds 100,000 game objects of one class spread over the
// terrain, every other one with its own extension (a sound, user data, a
// player), so the save carries their records and the handle table.
#include "ZOK/objects/geHandle.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/objects/geObjectClass.h"
#include "ZOK/objects/geObjectPersist.h"
#include "ZOK/pathfinding/pfAStar.h"
#include "ZOK/pathfinding/pfConfig.h"
#include "ZOK/pathfinding/pfDestlock.h"
#include "ZOK/pathfinding/pfStraightLine.h"
#include "ZOK/world/geMap.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geSaveGame.h"
#include "ZOK/world/geSceneParams.h"
#include "ZOK/world/geSession.h"
#include "ZOK/world/geTerrain.h"
#include "ZUB/core/crPersistStream.h"
#include "ZUB/fs/fsBlockStream.h"
#include "ZUB/fs/fsMount.h"
#include "ZUB/fs/fsNative.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// A working folder with a mount table over it, and a session on a 513 x 513
// realm of hills, a lake, types and rebuilt passability.
struct World {
    std::string m_Folder;
    ZOK::GameSession* m_pSession = nullptr;

    World()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vellora-savebench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        m_Folder = pattern;
        std::filesystem::current_path(m_Folder);
        std::filesystem::create_directories("AppData");
        ZUB::RCPtr<ZUB::IFileSystem> pNative;
        ZUB::RCPtr<ZUB::IDispatchFS> pDispatch;
        ZUB::CreateNativeFS(pNative);
        ZUB::CreateDispatchFS(pDispatch);
        pDispatch->Mount(pNative, "");
        ZUB::FS::SetRoot(ZUB::RCPtr<ZUB::IFileSystem>(pDispatch.Get()));

        auto* pRealm = new ZOK::Realm("missions/bench/realm/");
        auto* pTerrain = new ZOK::Terrain();
        pTerrain->Allocate(513, 513);
        for (int y = 0; y < 513; ++y)
            for (int x = 0; x < 513; ++x) {
                const int h = static_cast<int>(1000 + 600 * std::sin(x / 23.0) * std::cos(y / 31.0) + (x * 7 + y * 3) % 11);
                pTerrain->GetBaseHeights()[y * 513 + x] = static_cast<uint16_t>(h);
                pTerrain->GetVisibleHeights()[y * 513 + x] = static_cast<uint16_t>(h);
            }
        for (int i = 0; i < 129 * 40; ++i)
            pTerrain->GetWaterHeights()[i] = 1300;
        for (int i = 0; i < 512 * 512; ++i)
            pTerrain->GetTypes()[i] = pTerrain->GetLoadedTypes()[i] = static_cast<uint8_t>((i / 512 + i % 512) / 97 % 3);
        pTerrain->ResetPassGrids();
        pTerrain->RebuildPassability(pTerrain->GetBounds(), false);
        pRealm->SetTerrain(pTerrain);
        pRealm->SetMap(ZOK::CreateMap(ZUB::Point(pTerrain->GetWorldWidth(), pTerrain->GetWorldHeight())));
        pRealm->SetSceneParams(new ZOK::SceneParams());
        auto* pConfig = new ZOK::PathfindConfig();
        pConfig->terrain = pTerrain;
        pRealm->SetPathfindConfig(pConfig);
        ZOK::AStarPathfinder* pAStar = ZOK::CreateAStarPathfinder(pRealm);
        pRealm->SetPathfinders(ZOK::CreateStraightLinePF(pRealm), pAStar, ZOK::CreateDestlockPF(pAStar));
        m_pSession = new ZOK::GameSession();
        m_pSession->Init(pRealm);
        g_pGameSession = m_pSession;
        ZOK::g_nSaveVersion = 4;
        PlaceObjects(pTerrain->GetWorldWidth(), pTerrain->GetWorldHeight());
    }

    // The world itself is left to the process's end; its files are not.
    ~World()
    {
        std::error_code ec;
        std::filesystem::current_path(std::filesystem::temp_directory_path(), ec);
        std::filesystem::remove_all(m_Folder, ec);
    }

    // The objects of the realm's map: a grid of places over the terrain.
    static void PlaceObjects(int nWidth, int nHeight)
    {
        constexpr int kObjects = 100000;
        ZOK::HandleManager::Create(2 * kObjects, 4 * kObjects);
        ZOK::ObjectClass* pClass = ZOK::GetOrCreateClass(ZUB::InternedStr("Rock"));
        pClass->m_nDefaultEnumFlags = 1;
        pClass->m_nFadeDistanceMin = pClass->m_nFadeDistanceMax = pClass->m_nFadeDistanceRange = -1;
        ZOK::g_ObjectClasses[pClass->m_Name] = pClass;
        const ZUB::InternedStr rock("Rock");
        constexpr int kPerRow = 320;
        for (int i = 0; i < kObjects; ++i) {
            const ZUB::Point p(100 + (i % kPerRow) * (nWidth - 200) / kPerRow, 100 + (i / kPerRow) * (nHeight - 200) / kPerRow);
            ZOK::GameObject* pObject = ZOK::GameObject::Create(rock, p);
            if (!pObject)
                std::abort();
            pObject->SetUserData(i);
            if (i & 1) {
                pObject->PlaySound(ZUB::InternedStr("bell"), ZUB::InternedStr(), i);
                pObject->SetUserDataEx(3, i);
                pObject->SetPlayer(i & 7);
            }
        }
    }
};

World& GetWorld()
{
    static World s_World;
    return s_World;
}

std::vector<uint8_t> Serialise()
{
    ZUB::RCPtr<ZUB::IBlock> pBlock;
    ZUB::CreateMemBlock(pBlock, 65536);
    {
        ZUB::RCPtr<ZUB::IPersistStream> pWriter;
        ZUB::CreatePersistStream(ZUB::kPersistWrite, pBlock, pWriter);
        if (GetWorld().m_pSession->Persist(pWriter.Get()))
            std::abort();
    }
    std::vector<uint8_t> bytes(pBlock->GetSize());
    pBlock->Read(0, bytes.data(), static_cast<uint32_t>(bytes.size()));
    return bytes;
}

void BM_SaveSerialiseToMemory(benchmark::State& state)
{
    GetWorld();
    size_t nBytes = 0;
    for (auto _ : state)
        nBytes = Serialise().size();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * nBytes));
    state.counters["MB"] = static_cast<double>(nBytes) / 1e6;
}

// The engine's whole save of the session's part: serialise, build the pack
// in its LZIS block in a temporary file, flush to disk, replace the save and
// mount it again for reading.
void BM_SaveWhole(benchmark::State& state)
{
    GetWorld();
    const size_t nBytes = Serialise().size();
    for (auto _ : state) {
        if (ZOK::OpenAndMountSaveFile("AppData/bench.sav", 1) || !GetWorld().m_pSession->SaveToFile() ||
            ZOK::CommitSaveFile())
            std::abort();
    }
    ZOK::UnmountSaveFile();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * nBytes));
    state.counters["file MB"] = static_cast<double>(std::filesystem::file_size(GetWorld().m_Folder + "/AppData/bench.sav")) / 1e6;
}

// The reference: the session serialised, zlib level 1 over its bytes, a
// plain write and fsync.
void BM_ReferenceZlib1WriteFsync(benchmark::State& state)
{
    GetWorld();
    size_t nBytes = 0;
    std::vector<uint8_t> out;
    for (auto _ : state) {
        const std::vector<uint8_t> bytes = Serialise();
        nBytes = bytes.size();
        out.resize(compressBound(static_cast<uLong>(bytes.size())));
        uLongf nOut = static_cast<uLongf>(out.size());
        if (compress2(out.data(), &nOut, bytes.data(), static_cast<uLong>(bytes.size()), 1) != Z_OK)
            std::abort();
        const int fd = ::open("AppData/reference.bin", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, out.data(), nOut) != static_cast<ssize_t>(nOut) || ::fsync(fd) != 0)
            std::abort();
        ::close(fd);
        state.counters["file MB"] = static_cast<double>(nOut) / 1e6;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * nBytes));
}

// Loading the session's part from the mounted save: read and decode the
// file, parse the realm and its objects (each load's world is deleted
// untimed).
void BM_LoadWhole(benchmark::State& state)
{
    GetWorld();
    const size_t nBytes = Serialise().size();
    if (ZOK::OpenAndMountSaveFile("AppData/bench.sav", 1) || !GetWorld().m_pSession->SaveToFile() || ZOK::CommitSaveFile())
        std::abort();
    for (auto _ : state) {
        auto pSession = std::make_unique<ZOK::GameSession>();
        g_pGameSession = pSession.get();
        if (!pSession->LoadFromFile("AppData/Save/savegame.rlm"))
            std::abort();
        // Deleting the loaded world is not part of the load.
        state.PauseTiming();
        pSession->Done();
        pSession.reset();
        g_pGameSession = GetWorld().m_pSession;
        state.ResumeTiming();
    }
    ZOK::UnmountSaveFile();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * nBytes));
}

// The reference's reading side: the file read and inflated, and the
// session parsed from the bytes as a load does (each world deleted untimed).
void BM_ReferenceReadZlibInflateParse(benchmark::State& state)
{
    GetWorld();
    const std::vector<uint8_t> bytes = Serialise();
    std::vector<uint8_t> packed(compressBound(static_cast<uLong>(bytes.size())));
    uLongf nPacked = static_cast<uLongf>(packed.size());
    compress2(packed.data(), &nPacked, bytes.data(), static_cast<uLong>(bytes.size()), 1);
    const int fdw = ::open("AppData/reference.bin", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fdw < 0 || ::write(fdw, packed.data(), nPacked) != static_cast<ssize_t>(nPacked))
        std::abort();
    ::close(fdw);
    std::vector<uint8_t> in(nPacked), out(bytes.size());
    for (auto _ : state) {
        const int fd = ::open("AppData/reference.bin", O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::read(fd, in.data(), nPacked) != static_cast<ssize_t>(nPacked))
            std::abort();
        ::close(fd);
        uLongf nOut = static_cast<uLongf>(out.size());
        if (uncompress(out.data(), &nOut, in.data(), nPacked) != Z_OK)
            std::abort();
        // The parse, as the session's load makes it from its memory copy.
        auto pSession = std::make_unique<ZOK::GameSession>();
        g_pGameSession = pSession.get();
        if (ZOK::g_pHandleManager)
            ZOK::g_pHandleManager->Reset();
        ZUB::RCPtr<ZUB::IBlock> pMemory;
        ZUB::CreateMemBlock(pMemory, 65536);
        pMemory->SetSize(static_cast<uint32_t>(nOut));
        pMemory->Write(0, out.data(), static_cast<uint32_t>(nOut));
        {
            ZUB::RCPtr<ZUB::IPersistStream> pReader;
            ZUB::CreatePersistStream(ZUB::kPersistRead, pMemory, pReader);
            auto* pStream = dynamic_cast<ZUB::CStreamPSRead*>(pReader.Get());
            ZOK::LoadClaimScope claims;
            if (!pStream || pSession->Persist(pReader.Get()) || ZOK::CheckReadObjects(pStream->GetPlainObjects()))
                std::abort();
        }
        state.PauseTiming();
        pSession->Done();
        pSession.reset();
        g_pGameSession = GetWorld().m_pSession;
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

BENCHMARK(BM_SaveSerialiseToMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveWhole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceZlib1WriteFsync)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadWhole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceReadZlibInflateParse)->Unit(benchmark::kMillisecond);

} // namespace
