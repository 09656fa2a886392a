// For fuzz targets whose readers open files: a fresh temporary folder, seen
// by the virtual file system as its root (the working folder stays, so the
// fuzzer's own relative paths keep working), and the input written there as
// a file before each run.
#pragma once

#include "ZUB/fs/fsFileSystem.h"
#include "ZUB/fs/fsNative.h"
#include "ZUB/fs/fsTranslate.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace FuzzTest {

// The folder's native path, made (and made the root) on first use; it is
// left for the system to clean.
inline const std::string& TempRoot()
{
    static const std::string s_Folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "vellora-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        ZUB::RCPtr<ZUB::IFileSystem> pNative;
        ZUB::RCPtr<ZUB::ITransFS> pRoot;
        if (ZUB::CreateNativeFS(pNative) || ZUB::CreateTransFS(pRoot, (pattern + "/").c_str(), pNative))
            std::abort();
        ZUB::FS::SetRoot(ZUB::RCPtr<ZUB::IFileSystem>(pRoot.Get()));
        return pattern;
    }();
    return s_Folder;
}

// The native path of a file in the folder.
inline std::string NativePath(const std::string& rel)
{
    return TempRoot() + "/" + rel;
}

inline void WriteFile(const std::string& rel, const uint8_t* pData, size_t nSize)
{
    std::filesystem::path p(NativePath(rel));
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(pData),
                                                                static_cast<std::streamsize>(nSize));
}

} // namespace FuzzTest
