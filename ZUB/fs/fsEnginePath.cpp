// The path rule for scripts and data; see fsEnginePath.h.
#include "ZUB/fs/fsEnginePath.h"

#include <strings.h>

#include <mutex>
#include <string>
#include <vector>

namespace ZUB {

const char* const g_szPathRefused = "Path Refused";

namespace {

std::mutex s_RootsLock;
std::vector<std::string> s_UserRoots;

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The reason the relative part is refused, or null.
const char* TestRelative(std::string_view path)
{
    if (path.empty())
        return "empty name";
    if (IsSeparator(path[0]))
        return "absolute path";
    if (path.find(':') != std::string_view::npos)
        return "drive or device prefix";
    size_t nStart = 0;
    while (nStart <= path.size()) {
        size_t nEnd = nStart;
        while (nEnd < path.size() && !IsSeparator(path[nEnd]))
            ++nEnd;
        const std::string_view part = path.substr(nStart, nEnd - nStart);
        if (part == "..")
            return "parent folder";
        if (part.size() > kMaxEngineNameLength)
            return "name too long";
        nStart = nEnd + 1;
    }
    return nullptr;
}

// Whether the first component of the path is "write" in any case.
bool BeginsWithWrite(std::string_view path)
{
    if (path.size() < 5 || strncasecmp(path.data(), "write", 5) != 0)
        return false;
    return path.size() == 5 || IsSeparator(path[5]);
}

const char* TestPath(std::string_view path)
{
    if (path.empty())
        return "empty path";
    if (path.find('\0') != std::string_view::npos)
        return "NUL byte in the path";
    if (path.size() > kMaxEnginePathLength)
        return "path too long";
    if (!BeginsWithWrite(path))
        return TestRelative(path);
    // Below "write" only the user folders are open; the text after the
    // mount's separator must begin with one of them as registered.
    const std::string_view rest = path.substr(path.size() > 5 ? 6 : 5);
    std::lock_guard<std::mutex> lock(s_RootsLock);
    for (const std::string& root : s_UserRoots) {
        // The folder itself, with or without its closing separator.
        if (rest == root || rest == std::string_view(root).substr(0, root.size() - 1))
            return nullptr;
        if (rest.size() > root.size() && rest.compare(0, root.size(), root) == 0)
            return TestRelative(rest.substr(root.size()));
    }
    return "outside the user folders";
}

} // namespace

void AddUserWriteRoot(std::string_view folder)
{
    if (folder.empty() || folder.back() != '/')
        return;
    std::lock_guard<std::mutex> lock(s_RootsLock);
    for (const std::string& root : s_UserRoots)
        if (root == folder)
            return;
    s_UserRoots.emplace_back(folder);
}

std::vector<std::string> GetUserWriteRoots()
{
    std::lock_guard<std::mutex> lock(s_RootsLock);
    return s_UserRoots;
}

void ClearUserWriteRoots()
{
    std::lock_guard<std::mutex> lock(s_RootsLock);
    s_UserRoots.clear();
}

ErrorCategory CheckEnginePath(std::string_view path)
{
    const char* szReason = TestPath(path);
    if (!szReason)
        return nullptr;
    // The shown text stops at a NUL byte and at the length limit.
    const std::string shown(path.substr(0, kMaxEnginePathLength));
    ZUB_LOG_ERROR(g_dcDebug, "Refused path %s: %s", shown.c_str(), szReason);
    return SetError(g_szPathRefused, "%s: %s", shown.c_str(), szReason);
}

ErrorCategory CheckEnginePath(const char* szPath)
{
    return CheckEnginePath(std::string_view(szPath ? szPath : ""));
}

bool IsRelativeEnginePath(const char* szPath) { return !CheckEnginePath(szPath); }

} // namespace ZUB
