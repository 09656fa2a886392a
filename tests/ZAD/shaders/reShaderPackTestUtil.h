// Reading and writing the entries of a shader pack file directly, through
// a pack file system of the test's own, for the shader cache tests.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ZUB/fs/fsPack.h"
#include "ZUB/fs/fsPool.h"
#include "ZUB/fs/fsUtil.h"
#include "tests/ZUB/fs/fsTestUtil.h"

namespace ZADTest {

// The pack file at packPath as a file system of its own.
inline ZUB::RCPtr<ZUB::IFileSystem> OpenPack(const std::string& packPath)
{
    ZUB::RCPtr<ZUB::IBlock> pFile;
    EXPECT_EQ(ZUB::FS::Open(pFile, packPath.c_str(), ZUB::FS::ofRead | ZUB::FS::ofWrite), nullptr);
    ZUB::RCPtr<ZUB::IPool> pPool;
    EXPECT_EQ(ZUB::OpenBlockPool(pPool, pFile), nullptr);
    ZUB::RCPtr<ZUB::IFileSystem> pFS;
    ZUB::CreatePackFS(pFS, pPool);
    return pFS;
}

// Every file of the pack by name.
inline std::map<std::string, std::string> PackEntries(const std::string& packPath)
{
    std::map<std::string, std::string> out;
    ZUB::RCPtr<ZUB::IFileSystem> pFS = OpenPack(packPath);
    ZUB::RCPtr<ZUB::FS::IEnum> pEnum;
    ZUB::FS::CFSLock lock;
    std::vector<std::string> names;
    if (!pFS->CreateEnum(pEnum, "") && pEnum)
        ZUB::FS::CollectMatches(pEnum.Get(), "*", names);
    for (const std::string& n : names) {
        ZUB::RCPtr<ZUB::IBlock> b;
        if (!pFS->Open(b, n.c_str(), ZUB::FS::ofRead) && b)
            out[n] = ZUBTest::ReadAll(b.Get());
    }
    return out;
}

// Writes (or replaces) one entry of the pack.
inline void WriteEntry(const std::string& packPath, const std::string& name, const std::string& bytes)
{
    ZUB::RCPtr<ZUB::IFileSystem> pFS = OpenPack(packPath);
    ZUB::FS::CFSLock lock;
    ZUB::RCPtr<ZUB::IBlock> b;
    ASSERT_EQ(pFS->Open(b, name.c_str(), ZUB::FS::ofWrite | ZUB::FS::ofCreate | ZUB::FS::ofTruncate), nullptr);
    b->SetSize(uint32_t(bytes.size()));
    b->Write(0, bytes.data(), uint32_t(bytes.size()));
    b = nullptr;
    pFS->Flush();
}

} // namespace ZADTest
