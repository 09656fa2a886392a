// Shared fixtures of the file-system tests: a temporary folder removed at
// the end of each test, and small helpers to make and read files in it.
#pragma once

#include "ZUB/core/crDebug.h"
#include "ZUB/fs/fsFileSystem.h"
#include "ZUB/fs/fsMount.h"
#include "ZUB/fs/fsNative.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace ZUBTest {

// How many times the text stands in the engine's log so far (the log is
// flushed first).
inline int CountInLog(const std::string& text)
{
    ZUB::Debug::FlushLog();
    std::ifstream in(ZUB::Debug::GetLogFileName(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    const std::string log = s.str();
    int n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
        ++n;
    return n;
}

// The machine's files as the root of the file system, also under "write/"
// (where the game's writes go), as the scripts' tests see them.
inline void MountNativeAtRootAndWrite()
{
    ZUB::RCPtr<ZUB::IFileSystem> pNative;
    ASSERT_EQ(ZUB::CreateNativeFS(pNative), nullptr);
    ZUB::RCPtr<ZUB::IDispatchFS> pDispatch;
    ASSERT_EQ(ZUB::CreateDispatchFS(pDispatch), nullptr);
    pDispatch->Mount(pNative, "");
    pDispatch->Mount(pNative, "write");
    ZUB::FS::SetRoot(pDispatch);
}

class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "zubfs-XXXXXX").string();
        if (char* p = mkdtemp(pattern.data()))
            m_Path = p;
    }
    ~TempFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_Path, ec);
    }
    const std::string& Path() const { return m_Path; }
    // The folder's path followed by '/' and the relative path.
    std::string operator/(const std::string& rel) const { return m_Path + "/" + rel; }

    void Write(const std::string& rel, const std::string& content) const
    {
        std::filesystem::path p = m_Path + "/" + rel;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
    }
    std::string Read(const std::string& rel) const
    {
        std::ifstream in(m_Path + "/" + rel, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

private:
    std::string m_Path;
};

inline std::string ReadAll(ZUB::IBlock* pBlock)
{
    std::string s(pBlock->GetSize(), '\0');
    EXPECT_EQ(pBlock->Read(0, s.data(), static_cast<uint32_t>(s.size())), nullptr);
    return s;
}

} // namespace ZUBTest
