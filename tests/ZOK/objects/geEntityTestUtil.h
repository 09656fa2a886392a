// Entity fixtures: the script host over a temporary folder (luaTestUtil.h)
// with a log in it, and helpers that write entity files and load them the
// way the loading screen does. Every test ends with the entity manager
// emptied.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../lua/luaTestUtil.h"
#include "ZOK/objects/geEntity.h"

namespace ZOKTest {

// Scans the folders of the mounted file system for entity files and runs
// the entities' loading task to its end.
inline void LoadEntityFolders(const std::vector<std::string>& folders = {"Ents"})
{
    ZOK::EntityList list;
    for (const std::string& folder : folders)
        ZOK::EntityManager::ScanFolder(list, folder.c_str());
    ZUB::IProgressiveLoad* pLoad = ZOK::EntityManager::Init(list);
    pLoad->Init();
    while (!pLoad->IsDone())
        pLoad->Step();
    pLoad->Done();
}

class EntityTest : public LuaHostTest {
protected:
    void SetUp() override
    {
        LuaHostTest::SetUp();
        ZUB::Debug::OpenLog((m_folder / "logs/").c_str(), "", "");
    }
    void TearDown() override
    {
        ZOK::EntityManager::Done();
        ZUB::Debug::Done();
        LuaHostTest::TearDown();
    }

    // The log written so far.
    std::string Log()
    {
        ZUB::Debug::FlushLog();
        std::ifstream in(ZUB::Debug::GetLogFileName());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // How often a text occurs in the log.
    int LogCount(const std::string& text)
    {
        const std::string log = Log();
        int n = 0;
        for (size_t nPos = log.find(text); nPos != std::string::npos; nPos = log.find(text, nPos + 1))
            ++n;
        return n;
    }

    // Runs a chunk; its errors and failed asserts (which the engine's assert
    // prints on the console) fail the test.
    void RunScript(const char* szChunk)
    {
        Console().clear();
        EXPECT_TRUE(ZOK::RunLuaString(L, szChunk)) << szChunk;
        for (const std::string& line : Console())
            EXPECT_EQ(line.rfind("Assert failed", 0), std::string::npos) << line;
    }

    // Writes a file below the folder, making its folders.
    void WriteFile(const std::string& path, const std::string& text)
    {
        const std::filesystem::path full = m_folder / path;
        std::filesystem::create_directories(full.parent_path());
        std::ofstream(full, std::ios::binary) << text;
    }

    // Writes "Ents/<name>.ent.xml".
    void WriteEntity(const std::string& name, const std::string& xml) { WriteFile("Ents/" + name + ".ent.xml", xml); }

    // Scans the folders and runs the loading task to its end.
    void LoadFolders(const std::vector<std::string>& folders = {"Ents"}) { LoadEntityFolders(folders); }

    ZOK::Entity& Get(const char* szName)
    {
        ZOK::Entity* pEntity = ZOK::FindEntity(szName);
        EXPECT_NE(pEntity, nullptr) << szName;
        static ZOK::Entity s_Empty;
        return pEntity ? *pEntity : s_Empty;
    }

    int State(const char* szName) { return ZOK::GetStateIndex(szName); }
};

} // namespace ZOKTest
