#include "ZAD/frame/reReloadLua.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ZOK/app/appBackend.h"
#include "ZOK/lua/luaChangeMonitor.h"
#include "tests/ZAD/mesh/reEntityMeshTestUtil.h"
#include "tests/ZOK/app/appIdleBackend.h"

namespace {

using meshtest::NativeMesh;
using meshtest::Triangle1;
using ZOKTest::Console;

// The sample's way: FileSystemChanged hands every changed file to the
// reload functions; the change monitor delivers the notifications.
class ReloadLua : public meshtest::EntityMeshTest {
protected:
    void SetUp() override
    {
        meshtest::EntityMeshTest::SetUp();
        ZAD::RegisterMeshReloadLua(L);
        RunScript("function FileSystemChanged(t) for _, c in ipairs(t) do "
                  "ReloadEntity(c.filename, c.change) ReloadEntityComponent(c.filename, c.change) end end");
        WriteMeshEntity("Box", "box.SMSH");
        WriteMeshEntity("BoxTall", "box.SMSH");
        WriteMeshEntity("Other", "other.smsh");
        WriteMeshEntity("Broken", "gone.smsh", "a.mtl.xml", R"(<anim file="walk.anm" duration="10"/>)");
        WriteFile("M/other.smsh", NativeMesh(1, Triangle1(), {0, 1, 2}));
        LoadFolders();
        for (const char* sz : {"Box", "BoxTall", "Other"})
            EXPECT_EQ(Data(sz)->GetVertexCount(), 3) << sz;
    }
    ZAD::StateRenderData* Data(const char* szEntity)
    {
        return ZAD::GetStateRenderData(Get(szEntity), ZOK::GetIdleState(), true);
    }
    bool Loaded(const char* szEntity) { return ZAD::IsStateRenderDataLoaded(Get(szEntity), ZOK::GetIdleState()); }
    void Notify(const std::string& path)
    {
        ZOK::CLuaChangeNotificationsMonitor monitor;
        monitor.OnChange({{path, 1}});
    }
};

TEST_F(ReloadLua, ChangedMeshFileSwapsTheRenderDataOfTheStatesUsingIt)
{
    WriteFile("M/box.SMSH", NativeMesh(1, std::vector<float>(48, 0.0f), {0, 1, 2, 3, 4, 5}));
    Notify("appdata/m/BOX.smsh");
    EXPECT_FALSE(Loaded("Box"));
    EXPECT_FALSE(Loaded("BoxTall"));
    EXPECT_TRUE(Loaded("Other"));
    EXPECT_EQ(Data("Box")->GetVertexCount(), 6);
    EXPECT_EQ(Data("Other")->GetVertexCount(), 3);
}

TEST_F(ReloadLua, EntityMarkersReloadEveryEntityBeginningWithTheStem)
{
    for (const char* sz : {"Ents/Box.ent.xml.reload", "appdata/Ents/Box.ent.xml.txt", "appdata/M/unused.smsh"}) {
        Notify(sz);
        EXPECT_TRUE(Loaded("Box")) << sz;
    }
    Notify("appdata/Ents/box.ent.xml.reload");
    EXPECT_FALSE(Loaded("Box"));
    EXPECT_FALSE(Loaded("BoxTall"));
    EXPECT_TRUE(Loaded("Other"));
}

// What the reload asks of the renderer: the state of Box when it asked.
struct FrameRecorder : public ZOKTest::IdleBackend {
    void WaitForRenderView() override { m_Calls.push_back(std::string("wait ") + (m_pfnLoaded() ? "1" : "0")); }
    void DropQueuedFrames() override { m_Calls.push_back(std::string("drop ") + (m_pfnLoaded() ? "1" : "0")); }
    std::function<bool()> m_pfnLoaded;
    std::vector<std::string> m_Calls;
};

// An entity reload first waits for the view being built and drops the
// queued frames, while the data is still there; other files ask nothing.
TEST_F(ReloadLua, EntityReloadLetsTheFramesGoFirst)
{
    FrameRecorder recorder;
    recorder.m_pfnLoaded = [this] { return Loaded("Box"); };
    ZOK::IGameBackend* pOld = ZOK::GetGameBackend();
    ZOK::SetGameBackend(&recorder);
    ZAD::ReloadEntityFiles("appdata/Ents/Box.ent.xml.txt");
    ZAD::ReloadEntityFiles("Ents/Box.ent.xml.reload");
    EXPECT_TRUE(recorder.m_Calls.empty());
    ZAD::ReloadEntityFiles("appdata/Ents/Box.ent.xml.reload");
    EXPECT_EQ(recorder.m_Calls, (std::vector<std::string>{"wait 1", "drop 1"}));
    EXPECT_FALSE(Loaded("Box"));
    ZOK::SetGameBackend(pOld);
}

TEST_F(ReloadLua, ErrorStatesAndArgumentCounts)
{
    RunScript("assert(EntityIsErrorState('Box', 0) == false)");
    const std::string log = zadtest::LogOf([&] { RunScript("assert(EntityIsErrorState('Broken', 0) == true)"); });
    EXPECT_NE(log.find(ZAD::kErrorAnimatedMesh), std::string::npos) << "the animated error mesh: " << log;
    Console().clear();
    EXPECT_TRUE(ZOK::RunLuaString(L, "ReloadEntity('appdata/Ents/box.ent.xml.reload')"));
    ASSERT_FALSE(Console().empty());
    EXPECT_NE(Console()[0].find("Invalid number of arguments - 2 expected, got 1"), std::string::npos) << Console()[0];
    EXPECT_TRUE(Loaded("Box"));
}

} // namespace
