/*
 * Exercises the rounding helper and the terrain pack, of which one at a time is open, shared
 * through a count of opens. Each pack test runs on a fresh temporary root holding two empty realm
 * folders. An open hands back the file system through a reference and raises the count, and a
 * close lowers it. The last test drives the same count from Lua, so native and script callers
 * share one state.
 */
#include "ZAD/terrain/trTerrainPack.h"

#include <gtest/gtest.h>

#include <cstring>

#include "ZUB/fs/fsNative.h"
#include "ZUB/fs/fsTranslate.h"
#include "tests/ZAD/frame/reScriptTestUtil.h"
#include "tests/ZUB/fs/fsTestUtil.h"
#include "tests/ZAD/device/reTestDevice.h"

namespace {

// A temporary folder as the file system's root.
class TerrainPackTest : public testing::Test {
protected:
    void SetUp() override
    {
        zadtest::MountRoot(m_Tmp.Path() + "/");
        ZUB::FS::CreateFolder("realmA");
        ZUB::FS::CreateFolder("realmB");
    }
    void TearDown() override
    {
        // The count outlives a test, so opens left over from the body are drained here, before the
        // file system they use shuts down.
        while (ZAD::GetTerrainPackOpenCount() > 0)
            ZAD::CloseTerrainPack();
        ZUB::FS::Shutdown();
    }

    ZUBTest::TempFolder m_Tmp;
};

TEST(NextPowerOfTwoTest, ZeroAndPowersStayOthersRoundUp)
{
    // Zero stays 0, and 0x80000001 also gives 0 because the next power, 2^32, does not fit in 32
    // bits.
    const struct {
        uint32_t a, expected;
    } cases[] = {{0, 0}, {1, 1}, {5, 8}, {8, 8}, {129, 256}, {0x80000000u, 0x80000000u}, {0x80000001u, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(ZAD::NextPowerOfTwo(c.a), c.expected) << c.a;
}

TEST_F(TerrainPackTest, AFolderWithoutAPackGetsAnEmptyOneThatOutlivesItsLastClose)
{
    EXPECT_FALSE(ZAD::TerrainPackExists("realmA/"));
    ZUB::RCPtr<ZUB::IFileSystem> pPack;
    ASSERT_EQ(ZAD::OpenTerrainPack("realmA/", pPack), nullptr);
    ASSERT_TRUE(pPack);
    {
        // Declared before the entry, the lock is destroyed after it, so the entry is released
        // while the lock is still held.
        ZUB::FS::CFSLock lock;
        ZUB::RCPtr<ZUB::IBlock> pEntry;
        ASSERT_EQ(pPack->Open(pEntry, "version", ZUB::FS::ofWrite | ZUB::FS::ofCreate | ZUB::FS::ofTruncate), nullptr);
        const uint32_t v = 3;
        ASSERT_EQ(pEntry->SetSize(4), nullptr);
        ASSERT_EQ(pEntry->Write(0, &v, 4), nullptr);
    }
    // The test drops its own reference first, so it holds nothing of the pack when the count
    // reaches zero.
    pPack = nullptr;
    ZAD::CloseTerrainPack();
    EXPECT_TRUE(ZAD::TerrainPackExists("realmA/"));

    ASSERT_EQ(ZAD::OpenTerrainPack("realmA/", pPack), nullptr) << ZUB::GetLastErrorText();
    ZUB::FS::CFSLock lock;
    ZUB::RCPtr<ZUB::IBlock> pEntry;
    ASSERT_EQ(pPack->Open(pEntry, "version", ZUB::FS::ofRead | ZUB::FS::ofShareRead), nullptr);
    uint32_t v = 0;
    ASSERT_EQ(pEntry->Read(0, &v, 4), nullptr);
    EXPECT_EQ(v, 3u);
}

TEST_F(TerrainPackTest, OpensAreCountedAndCloseNeverGoesBelowZero)
{
    ZUB::RCPtr<ZUB::IFileSystem> a, b;
    ASSERT_EQ(ZAD::OpenTerrainPack("realmA/", a), nullptr);
    ASSERT_EQ(ZAD::OpenTerrainPack("realmA/", b), nullptr);
    EXPECT_EQ(a.Get(), b.Get());
    ZAD::CloseTerrainPack();
    EXPECT_EQ(ZAD::GetTerrainPackOpenCount(), 1);
    ZAD::CloseTerrainPack();
    EXPECT_EQ(ZAD::GetTerrainPackOpenCount(), 0);
    // Were the count to fall to -1 here, the next open would bring it to 0 and not the 1 expected
    // below.
    ZAD::CloseTerrainPack();
    EXPECT_EQ(ZAD::GetTerrainPackOpenCount(), 0);
    // After an extra close one open is again one close from released.
    ASSERT_EQ(ZAD::OpenTerrainPack("realmA/", a), nullptr) << ZUB::GetLastErrorText();
    EXPECT_EQ(ZAD::GetTerrainPackOpenCount(), 1);
}

TEST_F(TerrainPackTest, AnOpenForAnotherFolderFailsWhileAPackIsOpen)
{
    ZUB::RCPtr<ZUB::IFileSystem> a, b;
    ASSERT_EQ(ZAD::OpenTerrainPack("realmA/", a), nullptr);
    // A refused open leaves the output empty and the count at 1, so a single close is enough
    // before realmB can open.
    EXPECT_NE(ZAD::OpenTerrainPack("realmB/", b), nullptr);
    EXPECT_FALSE(b);
    EXPECT_NE(std::strstr(ZUB::GetLastErrorText(), "realmB/"), nullptr);
    EXPECT_EQ(ZAD::GetTerrainPackOpenCount(), 1);
    ZAD::CloseTerrainPack();
    EXPECT_EQ(ZAD::OpenTerrainPack("realmB/", b), nullptr);
    EXPECT_TRUE(ZAD::TerrainPackExists("realmB/"));
}

} // namespace

namespace {

TEST_F(TerrainPackTest, ScriptsOpenAndCloseThePackThroughTheCount)
{
    zadtest::ScriptState s;
    ASSERT_TRUE(s.Ok());
    ZAD::RegisterTerrainPackLua(s.L());
    EXPECT_EQ(s.Eval("OpenTerrainStaticDataPack('realmA/')"), "true");
    EXPECT_EQ(ZAD::GetTerrainPackOpenCount(), 1);
    // select(2, ...) skips the first result, so this checks that a refused open returns a second,
    // non-nil value.
    EXPECT_EQ(s.Eval("select(2, OpenTerrainStaticDataPack('realmB/')) ~= nil"), "true");
    EXPECT_EQ(ZAD::GetTerrainPackOpenCount(), 1);
    ASSERT_TRUE(s.Run("CloseTerrainStaticDataPack() CloseTerrainStaticDataPack()"));
    EXPECT_EQ(ZAD::GetTerrainPackOpenCount(), 0);
    // Only a folder name opens a pack.
    EXPECT_EQ(s.Eval("OpenTerrainStaticDataPack(5)"), "false");
    EXPECT_EQ(ZAD::GetTerrainPackOpenCount(), 0);
    EXPECT_TRUE(ZAD::TerrainPackExists("realmA/"));
}

} // namespace
