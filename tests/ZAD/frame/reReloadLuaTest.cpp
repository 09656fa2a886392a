#include "ZAD/frame/reReloadLua.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ZOK/app/appBackend.h"
#include "ZOK/lua/luaChangeMonitor.h"
#include "ZUB/fs/fsChangeNotify.h"
#include "tests/ZAD/mesh/reEntityMeshTestUtil.h"
#include "tests/ZOK/app/appIdleBackend.h"

namespace {

using meshtest::NativeMesh;
using meshtest::Triangle1;
using ZOKTest::Console;

// The sample's way: FileSystemChanged hands every changed file to the
// reload functions; the program's change notifications watch the game
// folder (the test's root, empty prefix) and deliver through the scripts'
// change monitor.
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
        // Watched from here on, as the program watches once it has started.
        ZUB::CChangeNotifications::Init({{m_folder.string(), ""}}, {"AppData/ShaderCache"});
        ASSERT_EQ(ZUB::CChangeNotifications::GetFolderCount(), 1);
        ZUB::CChangeNotifications::RegisterMonitor(&m_Monitor);
        // The monitor points the period at const.FSChangeNotifyTimeMs:
        // every poll dispatches.
        *ZUB::g_pFSChangeNotifyTimeMs = 0;
    }
    ZAD::StateRenderData* Data(const char* szEntity)
    {
        return ZAD::GetStateRenderData(Get(szEntity), ZOK::GetIdleState(), true);
    }
    bool Loaded(const char* szEntity) { return ZAD::IsStateRenderDataLoaded(Get(szEntity), ZOK::GetIdleState()); }
    void TearDown() override
    {
        ZUB::CChangeNotifications::Done();
        *ZUB::g_pFSChangeNotifyTimeMs = 2000;
        meshtest::EntityMeshTest::TearDown();
    }
    // Writes a file below the game folder and lets the main loop's poll
    // report it (a dispatch needs a millisecond since the last one). A new
    // folder is watched from the poll that sees it made.
    void Change(const std::string& path, const std::string& text)
    {
        const std::filesystem::path folder = (m_folder / path).parent_path();
        if (!std::filesystem::exists(folder)) {
            std::filesystem::create_directories(folder);
            Poll();
        }
        WriteFile(path, text);
        Poll();
    }
    void Poll()
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ZUB::CChangeNotifications::Poll();
    }

    ZOK::CLuaChangeNotificationsMonitor m_Monitor;
};

// The per-user copy ("AppData\m\BOX.smsh", another case) and the game
// folder's own file ("M\box.SMSH") both reach the states using it; the
// mesh loads again from the game folder (this root has no per-user overlay).
TEST_F(ReloadLua, ChangedMeshFileSwapsTheRenderDataOfTheStatesUsingIt)
{
    const std::string six = NativeMesh(1, std::vector<float>(48, 0.0f), {0, 1, 2, 3, 4, 5});
    const struct {
        const char* szFile;
        int nVertices;
    } aCases[] = {{"AppData/m/BOX.smsh", 3}, {"M/box.SMSH", 6}};
    for (const auto& c : aCases) {
        Data("Box");
        Data("BoxTall");
        Change(c.szFile, six);
        EXPECT_FALSE(Loaded("Box")) << c.szFile;
        EXPECT_FALSE(Loaded("BoxTall")) << c.szFile;
        EXPECT_TRUE(Loaded("Other")) << c.szFile;
        EXPECT_EQ(Data("Box")->GetVertexCount(), c.nVertices) << c.szFile;
        EXPECT_EQ(Data("Other")->GetVertexCount(), 3) << c.szFile;
    }
}

TEST_F(ReloadLua, EntityMarkersReloadEveryEntityBeginningWithTheStem)
{
    // Not markers, and files no state uses (one as long as a used one).
    for (const char* sz :
         {"AppData/Ents/Box.ent.xml.txt", "Data/Ents/Box.ent.xml.txt", "AppData/M/unused.smsh", "M/bax.SMSH"}) {
        Change(sz, "x");
        EXPECT_TRUE(Loaded("Box")) << sz;
    }
    for (const char* sz : {"AppData/Ents/box.ent.xml.reload", "Data/Ents/BOX.ent.xml.reload"}) {
        Data("Box");
        Data("BoxTall");
        Change(sz, "x");
        EXPECT_FALSE(Loaded("Box")) << sz;
        EXPECT_FALSE(Loaded("BoxTall")) << sz;
        EXPECT_TRUE(Loaded("Other")) << sz;
    }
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
    ZAD::ReloadEntityFiles("Ents/Box.ent.xml");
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
