// The loading step of the scripts' class set-up, over a script state and a
// temporary game folder: the class snapshot it makes, its failure, and the
// game's teardown that drops the snapshot.
#include "ZOK/app/appGame.h"

#include <gtest/gtest.h>

#include "Platform/ptSync.h"
#include "ZOK/app/appGameApp.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/lua/luaClasses.h"
#include "appTestWorld.h"

namespace {

// Holds a script state without a game object; the step under test creates the global class manager
// itself.
class ClassSetUp : public testing::Test {
protected:
    void SetUp() override { ASSERT_NE(ZOK::CreateLuaStateWithHeap(8), nullptr); }
    void TearDown() override
    {
        // Needed when a test stops before its own teardown of the snapshot; after Shutdown the
        // pointer is null and the delete does nothing.
        delete ZOK::g_pStaticClassManager;
        ZOK::g_pStaticClassManager = nullptr;
        ZOK::CloseLuaState();
    }
    ZOKTest::TempWorld m_World;
};

TEST_F(ClassSetUp, MakesTheClassSnapshotWhichTheTeardownDrops)
{
    // Archer names its direct parent in a list and its ancestors as a set of keys, the form from
    // which the snapshot answers InheritsFrom.
    ZOKTest::TempWorld::Write("data/ZOK/autorun.lua",
                              "game = game or {}\n"
                              "game.g_Classes = {\n"
                              "  Unit = { __parents = {}, __ancestors = {} },\n"
                              "  Archer = { __parents = {'Unit'}, __ancestors = { Unit = true } },\n"
                              "}\n");
    ZOK::LuaGameAutorun step;
    step.Init();
    ASSERT_TRUE(step.Step());
    EXPECT_TRUE(step.IsDone());
    ASSERT_NE(ZOK::g_pStaticClassManager, nullptr);
    const ZUB::InternedStr unit("Unit"), archer("Archer"), later("Later");
    EXPECT_TRUE(ZOK::g_pStaticClassManager->IsClass(&archer));
    EXPECT_TRUE(ZOK::g_pStaticClassManager->InheritsFrom(&archer, &unit));
    {
        // The lock guards the shared script state, and its scope ends before the snapshot is
        // asked.
        Platform::CSLock lock(ZOK::g_LuaLock);
        ZOK::RunLuaString(ZOK::g_L, "game.g_Classes.Later = { __parents = {}, __ancestors = {} }");
    }
    // Later was added to the script table after the step had run, so the manager does not know it.
    EXPECT_FALSE(ZOK::g_pStaticClassManager->IsClass(&later)) << "a snapshot, not the live tree";

    ZOK::Game game;
    ZOK::g_pGame = &game;
    game.Shutdown();
    // The game is a local object, so the global must not point to it once the test returns.
    ZOK::g_pGame = nullptr;
    EXPECT_EQ(ZOK::g_pStaticClassManager, nullptr);
}

TEST_F(ClassSetUp, ClassesThatDoNotCompileFailTheLoadingWithoutASnapshot)
{
    ZOKTest::TempWorld::Write("data/ZOK/autorun.lua", "this is not Lua");
    // The failure text is global; clearing it first makes the text checked below this step's own.
    ZOK::ClearRunFailure();
    ZOK::LuaGameAutorun step;
    step.Init();
    EXPECT_FALSE(step.Step());
    EXPECT_FALSE(step.IsDone());
    EXPECT_EQ(ZOK::g_pStaticClassManager, nullptr);
    // Searching backwards from position 0 tests for a prefix, so whatever follows it may vary.
    EXPECT_EQ(ZOK::GetRunFailure().rfind("Problem in classes! Critical error - a base engine Lua class didn't compile: ",
                                          0),
              0u)
        << ZOK::GetRunFailure();
}

} // namespace
