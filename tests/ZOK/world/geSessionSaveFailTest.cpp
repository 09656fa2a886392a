// Saving the session to "AppData/Save/savegame.rlm" reports a disk that
// takes no bytes as a failure.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../objects/luaObjectScriptTestUtil.h"
#include "ZOK/lua/luaPersist.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geSession.h"

namespace {

using ZUB::Point;

// Puts the session on a small realm loaded from files, so that SaveToFile has a map and a script
// state to write.
class SessionSaveFailure : public ZOKTest::ObjectScriptTest {
protected:
    void SetUp() override
    {
        ObjectScriptTest::SetUp();
        const std::string folder = "missions/w/valley/";
        WriteFile(folder + "mapdata.lua", "game.mapdata = {Width = 17, Height = 17}");
        // Heights take two bytes for each of 17 x 17 points, 578 in all; types take one for each
        // of 16 x 16 cells.
        WriteFile(folder + "valley.terrain", std::string(17 * 17 * 2, '\0'));
        WriteFile(folder + "valley.type", std::string(16 * 16, '\0'));
        std::filesystem::create_directories(m_folder / "AppData/Save");
        auto* pRealm = new ZOK::Realm(folder.c_str(), ZOK::Realm::kLoad);
        // A realm that did not load stops the set-up here, before the session is switched to it.
        ASSERT_NE(pRealm->GetTerrain(), nullptr) << pRealm->GetLoadError();
        g_pGameSession->Done();
        g_pGameSession->Init(pRealm);
        ZOK::InitPlutoPermanents(L);
    }
};

TEST_F(SessionSaveFailure, AFullDiskFailsTheSave)
{
    Make("Tree", Point(1000, 1000));
    const std::filesystem::path save = m_folder / "AppData/Save/savegame.rlm";
    // An ordinary save has to work first, so that the later failure can be put down to the device.
    ASSERT_TRUE(g_pGameSession->SaveToFile()) << ZUB::GetLastErrorText();
    ASSERT_GT(std::filesystem::file_size(save), 0u);
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    // The save file leads to a device on which every write fails.
    std::filesystem::remove(save);
    // create_symlink throws if the path exists, hence the removal before it.
    std::filesystem::create_symlink("/dev/full", save);
    EXPECT_FALSE(g_pGameSession->SaveToFile());
}

} // namespace
