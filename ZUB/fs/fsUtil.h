// Everyday file work over the global facade: splitting path strings,
// listing the files of a folder by wildcard pattern (flat or recursive),
// reading and writing a whole file as a string, file times, the memory
// address of memory-resident files, native folder tests and moving a
// finished download into place. Except for the pure string functions, each
// call into the root is made inside the global file-system lock; the lock
// is not held between the steps of a composite function.
#pragma once

#include "ZUB/core/crDateTime.h"
#include "ZUB/fs/fsFileSystem.h"

#include <string>
#include <vector>

namespace ZUB {

// Walks a folder tree depth first through the root; a folder's entry is
// reported after its contents.
class CFolderEnum : public FS::IEnum, public CFSRefCounted {
public:
    // Enumerates the starting folder; on failure the enumerator is invalid.
    ErrorCategory Start(const char* szFolder);

    bool IsValid() override;
    ErrorCategory Next() override;
    const char* GetName() override;
    const char* GetPath() override;
    uint32_t GetAttributes() override;

private:
    ErrorCategory Descend();

    std::vector<RCPtr<FS::IEnum>> m_Stack;
};

// The enumerator is made even when the first enumeration fails; that
// category is returned.
ErrorCategory CreateFolderEnum(RCPtr<FS::IEnum>& pOut, const char* szFolder);

namespace FS {

// folder = text before the last '/', name = text after it (no '/': the
// whole path is the name).
void SplitPath(const std::string& path, std::string& folder, std::string& name);
// As SplitPath; the name splits further at its last '.'.
void SplitPathExt(const std::string& path, std::string& folder, std::string& baseName, std::string& extension);
// Cuts the path after its parent's separator ("a/b" and "a/b/" give "a/");
// false when no separator is left.
bool CutToParentFolder(std::string& path);

// '*' matches any run, '?' one character; ASCII letters ignore case.
bool MatchWildcard(const char* szName, const char* szPattern);
// Appends the paths of the entries whose names match the pattern.
ErrorCategory CollectMatches(IEnum* pEnum, const char* szPattern, std::vector<std::string>& list);
ErrorCategory ListFiles(const char* szFolder, const char* szPattern, std::vector<std::string>& list);
ErrorCategory ListFilesRecursive(const char* szFolder, const char* szPattern, std::vector<std::string>& list);

// The file's bytes up to the first zero byte; false when it cannot be read.
bool ReadFileToString(const char* szPath, std::string& out);
// Creates or overwrites the file with the string's bytes.
bool WriteStringToFile(const char* szPath, const std::string& text);
// Leaves out unchanged when the file system offers no creation time.
ErrorCategory GetCreationTime(const char* szPath, DateTime& out);
// The address and size of a memory-resident file; null and 0 otherwise.
ErrorCategory GetMemoryAddress(const char* szPath, const void*& pAddress, uint32_t& nSize);
// Asks a fresh native file system, not the root, whether the path is a
// folder of this machine.
bool IsNativeFolder(const char* szPath);
// Copies "AppData/download.tmp" over the destination.
ErrorCategory CommitDownload(const char* szDestPath);

} // namespace FS
} // namespace ZUB
