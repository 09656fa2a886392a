#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../app/appTestLog.h"
#include "../app/appTestWorld.h"
#include "ZOK/world/geSaveGame.h"
#include "ZOK/world/geTerrain.h"
#include "ZUB/core/crBitGrid.h"
#include "ZUB/core/crPersistStream.h"
#include "ZUB/fs/fsBlockStream.h"
#include "ZUB/fs/fsForwardInternal.h"
#include "ZUB/fs/fsMount.h"
#include "ZUB/fs/fsOverlay.h"
#include "ZUB/fs/fsPack.h"
#include "ZUB/fs/fsPool.h"

namespace {

std::string Bytes(const std::vector<uint16_t>& v) { return std::string(reinterpret_cast<const char*>(v.data()), v.size() * 2); }

std::string ReadNative(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::string Le32(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

TEST(TerrainFiles, MapDataIsReadAsDataFromAStateWithoutLibraries)
{
    ZOKTest::TempWorld world;
    struct Case {
        const char* szText; // null: no file
        int w, h;
        bool bXOR;
        const char* szBase;
    } cases[] = {
        {nullptr, 513, 513, false, ""},
        {"game.mapdata = {Width = 65, Height = 33, BaseLayer = 'Rock'}", 65, 33, true, "Rock"},
        {"game.mapdata = {Width = 65}", 513, 513, true, ""},
        {"game.mapdata = {Width = -1, Height = 65}", 513, 513, true, ""},
        {"game.mapdata = {Width = 17, Height = 17, XORed = 0}", 17, 17, false, ""},
        {"os.remove('x') game.mapdata = {Width = 17, Height = 17}", 513, 513, false, ""},
        {"io.open('x', 'w')", 513, 513, false, ""},
        {"dofile('x')", 513, 513, false, ""},
        {"while true do end", 513, 513, false, ""},
        {"local s = 'xx' while true do s = s .. s end", 513, 513, false, ""},
        {"game.mapdata = {", 513, 513, false, ""},
    };
    for (const Case& c : cases) {
        std::filesystem::remove("r/mapdata.lua");
        if (c.szText)
            ZOKTest::TempWorld::Write("r/mapdata.lua", c.szText);
        const ZOK::Terrain::MapData data = ZOK::Terrain::ReadMapData("r/mapdata.lua");
        EXPECT_EQ(data.m_nWidth, c.w) << (c.szText ? c.szText : "none");
        EXPECT_EQ(data.m_nHeight, c.h) << (c.szText ? c.szText : "none");
        EXPECT_EQ(data.m_bXORed, c.bXOR) << (c.szText ? c.szText : "none");
        EXPECT_EQ(data.m_BaseLayer, c.szBase);
    }
}

// A 17 x 17 realm (mapdata.lua) whose files the test writes.
struct SmallRealm {
    static constexpr int kW = 17;
    std::vector<uint16_t> base = std::vector<uint16_t>(kW * kW);
    std::vector<uint16_t> visible = std::vector<uint16_t>(kW * kW);
    ZOK::TerrainFiles files;

    explicit SmallRealm(bool bXOR)
    {
        for (int i = 0; i < kW * kW; ++i) {
            base[i] = static_cast<uint16_t>(1000 + i);
            visible[i] = static_cast<uint16_t>(3000 + 7 * i);
        }
        ZOKTest::TempWorld::Write("r/mapdata.lua", std::string("game.mapdata = {Width = 17, Height = 17, XORed = ") +
                                                     (bXOR ? "1" : "0") + "}");
        std::vector<uint16_t> file = visible;
        if (bXOR)
            for (int i = 0; i < kW * kW; ++i)
                file[i] ^= base[i];
        ZOKTest::TempWorld::Write("r/x.terrain", Bytes(base));
        ZOKTest::TempWorld::Write("r/x.visible.terrain", Bytes(file));
        ZOKTest::TempWorld::Write("r/x.type", std::string(16 * 16, '\2'));
        files.m_Terrain = "r/x.terrain";
        files.m_Visible = "r/x.visible.terrain";
        files.m_Type = "r/x.type";
    }
};

TEST(TerrainFiles, HeightLayersLoadPlainlyOrThroughTheXorLayer)
{
    ZOKTest::TempWorld world;
    for (bool bXOR : {false, true}) {
        SmallRealm realm(bXOR);
        ZOK::Terrain terrain;
        terrain.Load(realm.files);
        ASSERT_EQ(terrain.GetWidth(), 17);
        EXPECT_EQ(std::vector<uint16_t>(terrain.GetBaseHeights(), terrain.GetBaseHeights() + 289), realm.base);
        EXPECT_EQ(std::vector<uint16_t>(terrain.GetVisibleHeights(), terrain.GetVisibleHeights() + 289),
                  realm.visible);
        EXPECT_EQ(terrain.GetTypes()[255], 2);
        EXPECT_FALSE(terrain.IsResampled());
    }
    // The visible path naming the ".terrain" file itself is read plainly,
    // whatever the case of its spelling.
    SmallRealm realm(true);
    realm.files.m_Visible = "r/X.TERRAIN";
    ZOK::Terrain terrain;
    terrain.Load(realm.files);
    EXPECT_EQ(std::vector<uint16_t>(terrain.GetVisibleHeights(), terrain.GetVisibleHeights() + 289), realm.base);
}

TEST(TerrainFiles, LayerFilesOfTheWrongSizeLeaveTheLayerZero)
{
    ZOKTest::TempWorld world;
    SmallRealm realm(false);
    ZOK::Terrain terrain;
    terrain.Load(realm.files);
    ZOKTest::TempWorld::Write("r/short.terrain", std::string(100, '\7'));
    ZOKTest::TempWorld::Write("r/short.type", std::string(100, '\7'));
    terrain.LoadHeightMap("r/short.terrain", false, true);
    terrain.LoadTypeMap("r/short.type");
    for (int i = 0; i < 289; ++i)
        ASSERT_EQ(terrain.GetVisibleHeights()[i], 0) << i;
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(terrain.GetTypes()[i], 0) << i;
    EXPECT_FALSE(terrain.IsResampled());
}

// Damaged height, visible-height and water files: each is refused with a
// line that names the file and says why, and its layer is left empty. The
// forms start from a layer the game wrote (page-compressed) and break its
// header, its page table or its length; others are not layers at all.
TEST(TerrainFiles, DamagedLayerFilesAreRefusedWithALineNamingThem)
{
    ZOKTest::TempWorld world;
    ZUB::Debug::OpenLog("logs/", "", "");
    SmallRealm realm(false);
    ZOK::Terrain terrain;
    terrain.Load(realm.files);
    ASSERT_TRUE(terrain.SaveHeightMap("r/good.terrain", false));
    const std::string good = ReadNative("r/good.terrain");
    ASSERT_EQ(good.substr(0, 4), "LZIS");
    ASSERT_GT(good.size(), 24u);
    auto with = [&](size_t nAt, const std::string& bytes) { return good.substr(0, nAt) + bytes + good.substr(nAt + bytes.size()); };
    std::string random(1 << 20, '\0');
    uint32_t x = 7;
    for (char& c : random) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }
    const struct {
        const char* m_szName;
        std::string m_Bytes;
    } forms[] = {
        {"the size field claims 64 MB", with(4, Le32(64u << 20))},
        {"the page size is 0", with(8, Le32(0))},
        {"the page size is huge", with(8, Le32(0xFFFFFFF0u))},
        {"the codec header names no method", with(12, std::string("\xff\xff", 2))},
        {"the page table points past the end", with(14, Le32(0x7FFFFFFF))},
        {"the page table points into the header", with(14, Le32(2))},
        {"cut after the header", good.substr(0, 12)},
        {"cut in the page data", good.substr(0, good.size() - 5)},
        {"the signature alone", good.substr(0, 4)},
        {"empty", ""},
        {"1 MB of random bytes", random},
        {"random bytes of an odd length", random.substr(0, 1001)},
        {"random bytes two longer than the layer", ""},
    };
    for (const auto& f : forms) {
        for (const char* szLayer : {"height", "visible", "water"}) {
            const std::string path = std::string("r/damaged-") + szLayer + ".terrain";
            const bool bWater = std::string(szLayer) == "water";
            const size_t nLayerBytes = bWater ? size_t(terrain.GetWaterWidth()) * terrain.GetWaterWidth() * 2 : 289 * 2;
            ZOKTest::TempWorld::Write(path, f.m_Bytes.empty() && f.m_szName[0] == 'r' ? random.substr(0, nLayerBytes + 2)
                                                                                        : f.m_Bytes);
            terrain.Load(realm.files);
            const std::string before = ZOKTest::CurrentLogText();
            const uint16_t* pLayer = nullptr;
            size_t nSamples = 0;
            if (bWater) {
                terrain.LoadWaterMap(path.c_str());
                pLayer = terrain.GetWaterHeights();
                nSamples = static_cast<size_t>(terrain.GetWaterWidth()) * terrain.GetWaterWidth();
            } else {
                const bool bVisible = std::string(szLayer) == "visible";
                terrain.LoadHeightMap(path.c_str(), false, bVisible);
                pLayer = bVisible ? terrain.GetVisibleHeights() : terrain.GetBaseHeights();
                nSamples = 289;
            }
            EXPECT_FALSE(terrain.IsResampled()) << f.m_szName << ", " << szLayer;
            EXPECT_EQ(std::count(pLayer, pLayer + nSamples, 0), static_cast<ptrdiff_t>(nSamples))
                << f.m_szName << ", " << szLayer << ": the layer is left empty";
            const std::string line = ZOKTest::CurrentLogText().substr(before.size());
            EXPECT_NE(line.find(path + " is refused: "), std::string::npos)
                << f.m_szName << ", " << szLayer << ": " << line;
        }
    }
}

// A file that is a whole grid of another shape is resampled only as the
// water layer; as a height layer it is refused with its size.
TEST(TerrainFiles, OnlyTheWaterLayerResamplesAGridOfAnotherShape)
{
    ZOKTest::TempWorld world;
    ZUB::Debug::OpenLog("logs/", "", "");
    SmallRealm realm(false);
    ZOK::Terrain terrain;
    ZOKTest::TempWorld::Write("r/coarse.terrain", Bytes(std::vector<uint16_t>(9 * 9, 700)));
    for (const bool bVisible : {false, true}) {
        terrain.Load(realm.files);
        const std::string before = ZOKTest::CurrentLogText();
        terrain.LoadHeightMap("r/coarse.terrain", false, bVisible);
        EXPECT_FALSE(terrain.IsResampled()) << bVisible;
        const uint16_t* pLayer = bVisible ? terrain.GetVisibleHeights() : terrain.GetBaseHeights();
        EXPECT_EQ(std::count(pLayer, pLayer + 289, 700), 0) << bVisible;
        EXPECT_NE(ZOKTest::CurrentLogText().substr(before.size()).find(
                      "r/coarse.terrain is refused: it holds 162 bytes where 578 belong"),
                  std::string::npos)
            << bVisible;
    }
    terrain.Load(realm.files);
    terrain.LoadWaterMap("r/coarse.terrain");
    EXPECT_TRUE(terrain.IsResampled());
}

TEST(TerrainFiles, ACoarseWaterFileIsResampledByItsMaximum)
{
    ZOKTest::TempWorld world;
    // No mapdata.lua: 513 x 513 samples, water 129 x 129.
    std::vector<uint16_t> water(65 * 65);
    water[20 * 65 + 10] = 500;
    ZOKTest::TempWorld::Write("r/x.water", Bytes(water));
    ZOK::TerrainFiles files;
    files.m_Visible = "r/x.visible.terrain";
    files.m_Water = "r/x.water";
    ZOK::Terrain terrain;
    terrain.Load(files);
    ASSERT_EQ(terrain.GetWidth(), 513);
    ASSERT_EQ(terrain.GetWaterWidth(), 129);
    EXPECT_TRUE(terrain.IsResampled());
    int nWet = 0;
    for (int j = 0; j < 129; ++j)
        for (int i = 0; i < 129; ++i) {
            const uint16_t v = terrain.GetWaterHeights()[j * 129 + i];
            const bool bInWindow = i >= 19 && i <= 22 && j >= 39 && j <= 42;
            EXPECT_EQ(v, bInWindow ? 500 : 0) << i << "," << j;
            nWet += v != 0;
        }
    EXPECT_EQ(nWet, 16);
}

TEST(TerrainFiles, BitGridFilesHoldTheStreamBytesAndMustFitTheTerrain)
{
    ZOKTest::TempWorld world;
    ZOK::Terrain terrain;
    ASSERT_TRUE(terrain.Allocate(33, 17)); // 128 x 64 cells: two blocks
    ZUB::HierarchicalBitGrid* pGrid = terrain.GetPassGrid(4);
    pGrid->Set(3, 70, true);
    ASSERT_EQ(terrain.SaveBitGrid(4, "g.grid.gate"), nullptr);
    std::string block(512, '\0');
    block[6 * 4] = 0x40; // row 3, column 70: word 2 x 3 + 1, bit 6
    const std::string expected = Le32(0x74726772) + Le32(128) + Le32(64) + Le32(2) + Le32(1) + Le32(64) + Le32(0) +
                                 Le32(2) + block;
    EXPECT_EQ(ReadNative("g.grid.gate"), expected);
    EXPECT_EQ(expected.substr(0, 4), "rgrt");

    ASSERT_EQ(terrain.LoadBitGrid(2, "g.grid.gate"), nullptr);
    EXPECT_TRUE(terrain.GetPassCell(2, 70, 3));
    EXPECT_FALSE(terrain.GetPassCell(2, 69, 3));

    // A grid of another size, another object or damaged bytes is refused
    // and the grid kept.
    ZOK::Terrain other;
    ASSERT_TRUE(other.Allocate(17, 17));
    ASSERT_EQ(other.SaveBitGrid(0, "small.grid"), nullptr);
    ZOKTest::TempWorld::Write("cut.grid", expected.substr(0, expected.size() - 10));
    ZOKTest::TempWorld::Write("other.grid", Le32(0x696e7661));
    // A path record whose owner is a cut grid record: nothing of it is
    // left behind (LeakSanitizer).
    ZOKTest::TempWorld::Write("path.grid", std::string("htaprgrt\x80r\0g", 12));
    for (const char* szFile : {"small.grid", "cut.grid", "other.grid", "path.grid", "missing.grid"}) {
        EXPECT_NE(terrain.LoadBitGrid(2, szFile), nullptr) << szFile;
        EXPECT_TRUE(terrain.GetPassCell(2, 70, 3)) << szFile;
    }
    ASSERT_EQ(terrain.SaveSailableGrid("sea"), nullptr);
    EXPECT_TRUE(std::filesystem::exists("sea.deepwatr"));
}

TEST(TerrainFiles, LayersWriteCompressedAndReadBack)
{
    ZOKTest::TempWorld world;
    SmallRealm realm(false);
    ZOK::Terrain terrain;
    terrain.Load(realm.files);
    ASSERT_TRUE(terrain.SaveHeightMap("out.terrain", false));
    ASSERT_TRUE(terrain.SaveHeightMap("out.visible.terrain", true));
    ASSERT_TRUE(terrain.SaveTypeMap("out.type"));
    ASSERT_TRUE(terrain.SaveHeightMapRaw("raw.terrain", true));
    EXPECT_EQ(ReadNative("out.terrain").substr(0, 4), "LZIS");
    EXPECT_EQ(ReadNative("raw.terrain"), Bytes(realm.visible));
    ZOKTest::TempWorld::Write("out/mapdata.lua", "game.mapdata = {Width = 17, Height = 17}");
    std::filesystem::rename("out.terrain", "out/out.terrain");
    std::filesystem::rename("out.visible.terrain", "out/out.visible.terrain");
    std::filesystem::rename("out.type", "out/out.type");
    ZOK::TerrainFiles files{"out/out.terrain", "out/out.visible.terrain", "", "out/out.type", "", "", "", ""};
    ZOK::Terrain back;
    back.Load(files);
    EXPECT_EQ(std::vector<uint16_t>(back.GetVisibleHeights(), back.GetVisibleHeights() + 289), realm.visible);
    EXPECT_EQ(std::vector<uint16_t>(back.GetBaseHeights(), back.GetBaseHeights() + 289), realm.base);
}

// The root as the program mounts it: the game's folders an overlay of
// pMember (an overlay makes no files), the machine's files under "write/".
void MountGameOverlay(ZUB::RCPtr<ZUB::IFileSystem> pMember)
{
    ZUB::RCPtr<ZUB::IMultiFS> pGame;
    ASSERT_EQ(ZUB::CreateMultiFS(pGame), nullptr);
    pGame->Register(pMember);
    ZUB::RCPtr<ZUB::IFileSystem> pNative;
    ASSERT_EQ(ZUB::CreateNativeFS(pNative), nullptr);
    ZUB::RCPtr<ZUB::IDispatchFS> pRoot;
    ASSERT_EQ(ZUB::CreateDispatchFS(pRoot), nullptr);
    pRoot->Mount(pGame, "");
    pRoot->Mount(pNative, "write");
    ZUB::FS::SetRoot(pRoot);
}

// The game's folders are an overlay that makes no files; a map layer is
// written beside it, through the native mount, only in a realm folder of a
// world ("missions/<world>/<realm>/"). Any other folder of the game, the
// game's own folder, a world's folder and a folder below a realm's are
// refused and get no file.
TEST(TerrainFiles, MapLayersAreWrittenBesideTheGameOnlyInRealmFolders)
{
    ZOKTest::TempWorld world;
    SmallRealm realm(false);
    ZOK::Terrain terrain;
    terrain.Load(realm.files);
    ZUB::RCPtr<ZUB::IFileSystem> pNative;
    ASSERT_EQ(ZUB::CreateNativeFS(pNative), nullptr);
    MountGameOverlay(pNative);
    const struct {
        const char* m_szPath;
        bool m_bWritten;
    } cases[] = {
        {"missions/w/valley/new.terrain", true},
        {"missions/w/hills/new.water", true},
        {"missions/w/valley/new.type", true},
        {"Data/ZOK/evil.terrain", false},
        {"config.terrain", false},
        {"missions/evil.terrain", false},
        {"missions/w/evil.terrain", false},
        {"missions/w/valley/deeper/evil.terrain", false},
        {"r/evil.terrain", false},
    };
    for (const auto& c : cases) {
        const std::filesystem::path native(c.m_szPath);
        std::filesystem::create_directories(native.parent_path().empty() ? "." : native.parent_path());
        const bool bWritten = std::string(c.m_szPath).ends_with(".type") ? terrain.SaveTypeMap(c.m_szPath)
                              : std::string(c.m_szPath).ends_with(".water") ? terrain.SaveWaterMap(c.m_szPath)
                                                                            : terrain.SaveHeightMap(c.m_szPath, false);
        EXPECT_EQ(bWritten, c.m_bWritten) << c.m_szPath;
        EXPECT_EQ(std::filesystem::exists(native), c.m_bWritten) << c.m_szPath;
        std::error_code ignored;
        EXPECT_FALSE(std::filesystem::exists(native.string() + ".tmp", ignored)) << c.m_szPath;
    }
}

// A realm folder that lies inside a pack, not loose on disk, has no native
// folder to write beside: its map layers are refused and written nowhere.
TEST(TerrainFiles, MapLayersOfARealmInsideAPackAreWrittenNowhere)
{
    ZOKTest::TempWorld world;
    ZOK::Terrain terrain;
    ASSERT_TRUE(terrain.Allocate(17, 17));
    ZUB::RCPtr<ZUB::IBlock> pMem;
    ASSERT_EQ(ZUB::CreateMemBlock(pMem, 4096), nullptr);
    ZUB::RCPtr<ZUB::IPool> pPool;
    ASSERT_EQ(ZUB::CreateBlockPool(pPool, pMem), nullptr);
    ZUB::RCPtr<ZUB::IFileSystem> pPack;
    ASSERT_EQ(ZUB::CreatePackFS(pPack, pPool), nullptr);
    for (const char* szFolder : {"missions", "missions/packed", "missions/packed/dale"})
        ASSERT_EQ(pPack->CreateFolder(szFolder), nullptr) << szFolder;
    MountGameOverlay(pPack);
    uint32_t nAttributes = 0;
    ASSERT_EQ(ZUB::FS::GetAttributes(nAttributes, "missions/packed/dale"), nullptr);
    ASSERT_NE(nAttributes & ZUB::FS::faDirectory, 0u);
    const char* const names[] = {"zok-packed-layer.terrain", "zok-packed-layer.water", "zok-packed-layer.type"};
    for (const char* szName : names) {
        const std::string path = std::string("missions/packed/dale/") + szName;
        const bool bWritten = path.ends_with(".type")    ? terrain.SaveTypeMap(path.c_str())
                              : path.ends_with(".water") ? terrain.SaveWaterMap(path.c_str())
                                                         : terrain.SaveHeightMap(path.c_str(), false);
        EXPECT_FALSE(bWritten) << path;
        for (const std::string& native : {path, std::string(szName), std::string("/") + szName}) {
            std::error_code ignored;
            for (const std::string& file : {native, native + ".tmp"}) {
                EXPECT_FALSE(std::filesystem::exists(file, ignored)) << file;
                std::filesystem::remove(file, ignored);
            }
        }
    }
}

// A terrain of 513 x 513 samples whose heights and types follow the seed,
// so that two seeds make two different maps of some size on disk.
void FillMap(ZOK::Terrain& terrain, uint32_t nSeed)
{
    ASSERT_TRUE(terrain.Allocate(513, 513));
    uint32_t x = nSeed;
    const size_t nSamples = 513u * 513u, nCells = 512u * 512u;
    for (size_t i = 0; i < nSamples; ++i) {
        x = x * 1664525u + 1013904223u;
        terrain.GetBaseHeights()[i] = static_cast<uint16_t>(x >> 16);
    }
    for (size_t i = 0; i < nCells; ++i)
        terrain.GetLoadedTypes()[i] = static_cast<uint8_t>((i + nSeed) % 7);
}

TEST(TerrainFiles, AMapSaveKilledAtAnyPointLeavesTheOldOrTheNewMap)
{
    ZOKTest::TempWorld world;
    ZOK::Terrain maps[2];
    FillMap(maps[0], 1);
    FillMap(maps[1], 2);
    std::string heights[2], types[2];
    for (int m = 0; m < 2; ++m) {
        ASSERT_TRUE(maps[m].SaveHeightMap("map.terrain", false));
        ASSERT_TRUE(maps[m].SaveTypeMap("map.type"));
        heights[m] = ReadNative("map.terrain");
        types[m] = ReadNative("map.type");
    }
    ASSERT_NE(heights[0], heights[1]);
    int nKilledInside = 0;
    for (int i = 0; i < 20; ++i) {
        std::filesystem::remove("started");
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child saves the two maps in turn until it is killed.
            for (int n = 0;; ++n) {
                maps[n % 2].SaveHeightMap("map.terrain", false);
                maps[n % 2].SaveTypeMap("map.type");
                if (n == 0)
                    ZOKTest::TempWorld::Write("started", "x");
            }
        }
        while (!std::filesystem::exists("started"))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Each round kills at another point of the writes.
        std::this_thread::sleep_for(std::chrono::microseconds(1500 * i + 300));
        kill(pid, SIGKILL);
        int nStatus = 0;
        waitpid(pid, &nStatus, 0);
        EXPECT_TRUE(WIFSIGNALED(nStatus));
        const std::string h = ReadNative("map.terrain"), t = ReadNative("map.type");
        EXPECT_TRUE(h == heights[0] || h == heights[1]) << "round " << i << ": " << h.size() << " bytes";
        EXPECT_TRUE(t == types[0] || t == types[1]) << "round " << i << ": " << t.size() << " bytes";
        nKilledInside += std::filesystem::exists("map.terrain.tmp") || std::filesystem::exists("map.type.tmp");
    }
    // Some kills struck a temporary file half-way; the next save replaces it.
    EXPECT_GT(nKilledInside, 0);
    ASSERT_TRUE(maps[0].SaveHeightMap("map.terrain", false));
    ASSERT_TRUE(maps[0].SaveTypeMap("map.type"));
    EXPECT_EQ(ReadNative("map.terrain"), heights[0]);
    EXPECT_FALSE(std::filesystem::exists("map.terrain.tmp"));
    EXPECT_FALSE(std::filesystem::exists("map.type.tmp"));
}

TEST(TerrainFiles, AMapSaveThatCannotReplaceTheFileLeavesItAndNoTemporaryFile)
{
    ZOKTest::TempWorld world;
    ZOK::Terrain terrain;
    FillMap(terrain, 3);
    // A folder stands where the file would go: the rename fails.
    std::filesystem::create_directories("taken.terrain/inside");
    EXPECT_FALSE(terrain.SaveHeightMap("taken.terrain", false));
    EXPECT_FALSE(terrain.SaveHeightMapRaw("taken.terrain", false));
    EXPECT_TRUE(std::filesystem::is_directory("taken.terrain/inside"));
    EXPECT_FALSE(std::filesystem::exists("taken.terrain.tmp"));
    // A folder that does not exist: nothing is made.
    EXPECT_FALSE(terrain.SaveTypeMap("nowhere/x.type"));
    EXPECT_FALSE(std::filesystem::exists("nowhere"));
}

// A block that takes every write but stores its first byte changed, as a
// failing disk or a broken file system may.
class GarblingBlock : public ZUB::CForwardBlock {
public:
    using CForwardBlock::CForwardBlock;
    ZUB::ErrorCategory Write(uint32_t nOffset, const void* pBuffer, uint32_t nLength) override
    {
        std::string bytes(static_cast<const char*>(pBuffer), nLength);
        if (nOffset == 0 && nLength)
            bytes[0] = static_cast<char>(bytes[0] ^ 0x5A);
        return m_pBlock->Write(nOffset, bytes.data(), nLength);
    }
};

// The root file system, except that the temporary files of map saves are
// garbled as they are written.
class GarblingTemporaryFS : public ZUB::TForwardFS<ZUB::IFileSystem> {
public:
    using TForwardFS::TForwardFS;
    ZUB::ErrorCategory Open(ZUB::RCPtr<ZUB::IBlock>& pOut, const char* szPath, uint32_t nFlags) override
    {
        const ZUB::ErrorCategory error = m_pBase->Open(pOut, szPath, nFlags);
        if (!error && std::string_view(szPath).ends_with(".tmp"))
            pOut = ZUB::RCPtr<ZUB::IBlock>(new GarblingBlock(pOut));
        return error;
    }
};

// A map save whose temporary file does not read back as written (raw or
// compressed, any layer) fails and leaves the old file as it was, with no
// temporary file beside it.
TEST(TerrainFiles, AMapSaveThatDoesNotReadBackLeavesTheOldFile)
{
    ZOKTest::TempWorld world;
    ZOK::Terrain maps[2];
    FillMap(maps[0], 4);
    FillMap(maps[1], 5);
    const struct {
        const char* m_szPath;
        bool (*m_pfnSave)(ZOK::Terrain&, const char*);
    } layers[] = {
        {"old.terrain", [](ZOK::Terrain& t, const char* p) { return t.SaveHeightMap(p, false); }},
        {"old.raw.terrain", [](ZOK::Terrain& t, const char* p) { return t.SaveHeightMapRaw(p, false); }},
        {"old.water", [](ZOK::Terrain& t, const char* p) { return t.SaveWaterMap(p); }},
        {"old.type", [](ZOK::Terrain& t, const char* p) { return t.SaveTypeMap(p); }},
    };
    ZUB::RCPtr<ZUB::IFileSystem> pRoot;
    ZUB::FS::GetRoot(pRoot);
    for (const auto& l : layers) {
        ZUB::FS::SetRoot(pRoot);
        ASSERT_TRUE(l.m_pfnSave(maps[0], l.m_szPath)) << l.m_szPath;
        const std::string old = ReadNative(l.m_szPath);
        ZUB::FS::SetRoot(ZUB::RCPtr<ZUB::IFileSystem>(new GarblingTemporaryFS(pRoot)));
        EXPECT_FALSE(l.m_pfnSave(maps[1], l.m_szPath)) << l.m_szPath;
        EXPECT_EQ(ReadNative(l.m_szPath), old) << l.m_szPath;
        EXPECT_FALSE(std::filesystem::exists(std::string(l.m_szPath) + ".tmp")) << l.m_szPath;
    }
    ZUB::FS::SetRoot(pRoot);
}

// The range of an import comes from a script and may be any two integers:
// no overflow, and a height outside 0..65535 is clamped, not wrapped.
TEST(TerrainFiles, ImportedHeightsOfAnyRangeAreClampedToTheHeightRange)
{
    ZOKTest::TempWorld world;
    ZOK::Terrain terrain;
    ASSERT_TRUE(terrain.Allocate(3, 3));
    ZOKTest::TempWorld::Write("h8.raw", std::string("\x00\xff\x80\x01", 4));
    const struct {
        int m_nMinimum;
        int m_nMaximum;
        uint16_t m_aExpected[9];
    } cases[] = {
        {INT_MIN, INT_MAX, {0, 65535, 65535, 65535, 0, 0, 65535, 0, 0}},
        {-100, 100, {0, 100, 100, 0, 0, 0, 0, 0, 0}},
        {70000, 80000, {65535, 65535, 65535, 65535, 65535, 65535, 65535, 65535, 65535}},
        {INT_MAX, INT_MIN, {65535, 0, 0, 0, 65535, 65535, 0, 65535, 65535}},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(terrain.ImportHeightMap("h8.raw", c.m_nMinimum, c.m_nMaximum), nullptr);
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(terrain.GetBaseHeights()[i], c.m_aExpected[i]) << c.m_nMinimum << ".." << c.m_nMaximum << " " << i;
    }
}

TEST(TerrainFiles, ImportedHeightsSpanTheirRangeAndRepeatTheLastRowAndColumn)
{
    ZOKTest::TempWorld world;
    ZOK::Terrain terrain;
    ASSERT_TRUE(terrain.Allocate(3, 3));
    ZOKTest::TempWorld::Write("h8.raw", std::string("\x00\xff\x80\x01", 4));
    ASSERT_EQ(terrain.ImportHeightMap("h8.raw", 100, 355), nullptr);
    const uint16_t expected[9] = {100, 355, 355, 228, 101, 101, 228, 101, 101};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(terrain.GetBaseHeights()[i], expected[i]) << i;
        EXPECT_EQ(terrain.GetVisibleHeights()[i], expected[i]) << i;
    }
    ZOKTest::TempWorld::Write("h16.raw", std::string("\xff\xff\x00\x00\x00\x00\x00\x00", 8));
    ASSERT_EQ(terrain.ImportHeightMap("h16.raw", 0, 1000), nullptr);
    EXPECT_EQ(terrain.GetBaseHeights()[0], 1000);
    ZOKTest::TempWorld::Write("h5.raw", std::string(5, '\1'));
    EXPECT_STREQ(terrain.ImportHeightMap("h5.raw", 0, 1000), ZUB::g_szInvalidFormat);
    EXPECT_EQ(terrain.GetBaseHeights()[0], 1000);
}

std::string WriteTerrain(ZOK::Terrain& terrain)
{
    ZUB::RCPtr<ZUB::IBlock> pBlock;
    ZUB::CreateMemBlock(pBlock, 4096);
    {
        ZUB::RCPtr<ZUB::IPersistStream> pStream;
        ZUB::CreatePersistStream(ZUB::kPersistWrite, pBlock, pStream);
        EXPECT_EQ(terrain.Persist(pStream.Get()), nullptr);
    }
    std::string bytes(pBlock->GetSize(), '\0');
    pBlock->Read(0, bytes.data(), static_cast<uint32_t>(bytes.size()));
    return bytes;
}

ZUB::ErrorCategory ReadTerrain(ZOK::Terrain& terrain, std::string bytes)
{
    ZUB::RCPtr<ZUB::IBlock> pBlock;
    ZUB::CreateStaticMemBlock(pBlock, bytes.data(), static_cast<uint32_t>(bytes.size()));
    ZUB::RCPtr<ZUB::IPersistStream> pStream;
    ZUB::CreatePersistStream(ZUB::kPersistRead, pBlock, pStream);
    ZOK::LoadClaimScope claims;
    ZUB::ErrorCategory err = terrain.Persist(pStream.Get());
    if (err)
        ZOK::DeleteUnclaimedLoaded(pStream.Get());
    return err;
}

TEST(TerrainSection, ReadsBackByteForByteAndRefusesDamagedSizes)
{
    ZOK::g_nSaveVersion = 4;
    ZOK::Terrain terrain;
    ASSERT_TRUE(terrain.Allocate(33, 17));
    for (int i = 0; i < 33 * 17; ++i)
        terrain.GetBaseHeights()[i] = static_cast<uint16_t>(i * 3);
    terrain.GetWaterHeights()[2] = 9;
    terrain.GetTypes()[5] = 4;
    terrain.GetPassGrid(6)->Set(10, 100, true);
    const std::string bytes = WriteTerrain(terrain);
    ZOK::Terrain back;
    ASSERT_EQ(ReadTerrain(back, bytes), nullptr);
    EXPECT_EQ(WriteTerrain(back), bytes);
    EXPECT_TRUE(back.GetPassCell(6, 100, 10));

    // Damaged copies: each fails with "Persist Error" before sizing anything.
    struct Damage {
        size_t nOffset;
        uint32_t nValue;
    } damages[] = {
        {0, 9000},       // width beyond 8193
        {4, 9000},       // height
        {0, 1},          // width below 2
        {8, 31},         // cells x not w - 1
        {24, 129},       // pass width not (w - 1) x 4
        {44, 6400},      // world height
    };
    for (const Damage& d : damages) {
        std::string bad = bytes;
        bad.replace(d.nOffset, 4, Le32(d.nValue));
        ZOK::Terrain t;
        EXPECT_STREQ(ReadTerrain(t, bad), ZUB::g_szPersistError) << d.nOffset;
    }
    // Cut short inside the layers or the grass words.
    for (size_t nCut : {size_t(60), bytes.size() / 2, bytes.size() - 3}) {
        ZOK::Terrain t;
        EXPECT_NE(ReadTerrain(t, bytes.substr(0, nCut)), nullptr) << nCut;
    }
    ZOK::g_nSaveVersion = 0;
}

// Grass words come back as saved from a section of version 1 or 2 (which
// has no class list); from a later version each word's class is found
// again by name, and a word of a class the list does not name is dropped.
TEST(TerrainSection, GrassWordsOfEveryVersionComeBack)
{
    const std::vector<ZUB::InternedStr> saved = ZOK::GetGrassClasses();
    ZOK::ClearGrassClasses();
    ZOK::AddGrassClass(ZUB::InternedStr("Fern"));
    ZOK::AddGrassClass(ZUB::InternedStr("Moss"));
    const uint32_t nMoss = 0x0123u | (1u << 11), nUnknown = 0x0456u | (7u << 11);
    const struct {
        int nVersion;
        std::vector<uint32_t> back;
    } cases[] = {{1, {nMoss, nUnknown}}, {2, {nMoss, nUnknown}}, {3, {nMoss}}, {4, {nMoss}}};
    for (const auto& c : cases) {
        ZOK::g_nSaveVersion = c.nVersion;
        ZOK::Terrain terrain;
        ASSERT_TRUE(terrain.Allocate(33, 17));
        ASSERT_TRUE(terrain.SetChunkGrass(1, 0, {nMoss, nUnknown}));
        ZOK::Terrain back;
        ASSERT_EQ(ReadTerrain(back, WriteTerrain(terrain)), nullptr) << c.nVersion;
        std::vector<uint32_t> words;
        ASSERT_TRUE(back.GetChunkGrass(1, 0, words));
        EXPECT_EQ(words, c.back) << c.nVersion;
    }
    ZOK::g_nSaveVersion = 0;
    ZOK::ClearGrassClasses();
    for (const ZUB::InternedStr& name : saved)
        ZOK::AddGrassClass(name);
}

// A section cut short anywhere in its layers is refused before the terrain
// is resized for it: the terrain read into keeps its size and heights.
TEST(TerrainSection, ASectionCutShortInItsLayersLeavesTheTerrainAsItWas)
{
    ZOK::Terrain terrain;
    ASSERT_TRUE(terrain.Allocate(33, 17));
    const std::string bytes = WriteTerrain(terrain);
    // 12 sizes, then the layers: heights 4 x 33 x 17, water 2 x 9 x 5,
    // types 2 x 32 x 16 bytes.
    const size_t nLayers = 4 * 33 * 17 + 2 * 9 * 5 + 2 * 32 * 16;
    for (size_t nCut : {size_t(48 + 100), size_t(48 + 4 * 33 * 17 + 50), 48 + nLayers - 1}) {
        ZOK::Terrain t;
        ASSERT_TRUE(t.Allocate(9, 9));
        std::fill_n(t.GetBaseHeights(), 81, uint16_t{7});
        EXPECT_STREQ(ReadTerrain(t, bytes.substr(0, nCut)), ZUB::g_szPersistError) << nCut;
        EXPECT_EQ(t.GetWidth(), 9) << nCut;
        EXPECT_EQ(t.GetHeight(), 9) << nCut;
        EXPECT_EQ(std::count(t.GetBaseHeights(), t.GetBaseHeights() + 81, 7), 81) << nCut;
    }
}

// Each terrain's passability grids are its own: a section whose grid is a
// reference to another of its grids, or to a grid of a terrain read before
// it from the same stream, is refused and takes none of them.
TEST(TerrainSection, APassabilityGridSharedWithAnotherIsRefused)
{
    // Two sections of 33 x 17 samples (seven grid records each) in one
    // stream.
    ZOK::Terrain first, second;
    ASSERT_TRUE(first.Allocate(33, 17));
    ASSERT_TRUE(second.Allocate(33, 17));
    ZUB::RCPtr<ZUB::IBlock> pBlock;
    ZUB::CreateMemBlock(pBlock, 4096);
    {
        ZUB::RCPtr<ZUB::IPersistStream> pStream;
        ZUB::CreatePersistStream(ZUB::kPersistWrite, pBlock, pStream);
        ASSERT_EQ(first.Persist(pStream.Get()), nullptr);
        ASSERT_EQ(second.Persist(pStream.Get()), nullptr);
    }
    std::string bytes(pBlock->GetSize(), '\0');
    pBlock->Read(0, bytes.data(), static_cast<uint32_t>(bytes.size()));
    std::vector<size_t> records;
    const std::string tag = Le32(0x74726772); // "rgrt"
    for (size_t i = bytes.find(tag); i != std::string::npos; i = bytes.find(tag, i + 1))
        records.push_back(i);
    ASSERT_EQ(records.size(), 14u);
    const size_t nRecord = records[13] - records[12];
    const struct {
        bool bTwoSections; // else the second section alone
        uint32_t nIndex;   // the object its last grid refers to
    } cases[] = {{false, 5}, {false, 0}, {true, 6}, {true, 2}, {true, 12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bTwoSections) + " " + std::to_string(c.nIndex));
        std::string damaged = bytes;
        damaged.replace(records[13], nRecord, Le32(ZUB::kPersistTagRefPlain) + Le32(c.nIndex));
        if (!c.bTwoSections)
            damaged.erase(0, bytes.size() / 2); // the sections are alike: the second begins halfway
        ZUB::RCPtr<ZUB::IBlock> pRead;
        ZUB::CreateStaticMemBlock(pRead, damaged.data(), static_cast<uint32_t>(damaged.size()));
        ZUB::RCPtr<ZUB::IPersistStream> pStream;
        ZUB::CreatePersistStream(ZUB::kPersistRead, pRead, pStream);
        ZOK::LoadClaimScope claims;
        ZOK::Terrain a, b;
        if (c.bTwoSections) {
            ASSERT_EQ(a.Persist(pStream.Get()), nullptr);
        }
        EXPECT_STREQ(b.Persist(pStream.Get()), ZUB::g_szPersistError);
        ZOK::DeleteUnclaimedLoaded(pStream.Get());
        for (int i = 0; i < ZOK::Terrain::kPassGridCount; ++i)
            for (int j = 0; j < ZOK::Terrain::kPassGridCount; ++j) {
                EXPECT_NE(b.GetPassGrid(i), a.GetPassGrid(j)) << i << " " << j;
                EXPECT_TRUE(i == j || b.GetPassGrid(i) != b.GetPassGrid(j)) << i << " " << j;
            }
    }
}

} // namespace
