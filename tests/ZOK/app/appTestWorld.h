// A temporary working folder with a native file system over it as the root,
// holding a small world "missions/w" with two small realms; restored and removed
// at the end.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "ZUB/fs/fsFileSystem.h"
#include "ZUB/fs/fsNative.h"

namespace ZOKTest {

class TempWorld {
public:
    TempWorld()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "zokapp-XXXXXX").string();
        m_Path = mkdtemp(pattern.data());
        m_Old = std::filesystem::current_path().string();
        std::filesystem::current_path(m_Path);
        ZUB::RCPtr<ZUB::IFileSystem> pNative;
        EXPECT_EQ(ZUB::CreateNativeFS(pNative), nullptr);
        ZUB::FS::SetRoot(pNative);
        Write("missions/w/realms.xml",
              "<realms><realm name=\"Valley\" dir=\"valley\" desc=\"Green\"/>"
              "<realm name=\"Hills\" dir=\"hills/\" desc=\"Brown\"/><default realm=\"Hills\"/></realms>");
        // Each realm a flat 17 x 17 terrain: heights and types (the grid
        // files are left out; a realm loads without them).
        for (const char* szRealm : {"valley", "hills"}) {
            const std::string folder = std::string("missions/w/") + szRealm + "/";
            Write(folder + "mapdata.lua", "game.mapdata = {Width = 17, Height = 17}");
            Write(folder + szRealm + ".terrain", std::string(17 * 17 * 2, '\0'));
            Write(folder + szRealm + ".type", std::string(16 * 16, '\0'));
        }
    }
    ~TempWorld()
    {
        ZUB::FS::Shutdown();
        std::filesystem::current_path(m_Old);
        std::error_code ec;
        std::filesystem::remove_all(m_Path, ec);
    }
    static void Write(const std::string& rel, const std::string& text)
    {
        std::filesystem::path p(rel);
        if (p.has_parent_path())
            std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }

private:
    std::string m_Path;
    std::string m_Old;
};

} // namespace ZOKTest
