// Links followed only inside the game's and the user's folders; see
// fsConfine.h.
#include "ZUB/fs/fsConfine.h"

#include "ZUB/core/crDebug.h"
#include "ZUB/fs/fsEnginePath.h"
#include "ZUB/fs/fsFileSystem.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ZUB::FS {

namespace {

// As many links as the kernel follows on one path.
constexpr int kMaxLinks = 40;

thread_local bool t_bRefused = false;

std::mutex s_RealLock;
// A folder's absolute text -> its name with every link resolved, kept once
// the folder exists (the user folders are made after they are registered).
std::unordered_map<std::string, std::string> s_RealFolders;

void Split(std::string_view path, std::vector<std::string>& parts)
{
    size_t i = 0;
    while (i < path.size()) {
        size_t nEnd = path.find('/', i);
        if (nEnd == std::string_view::npos)
            nEnd = path.size();
        if (nEnd > i)
            parts.emplace_back(path.substr(i, nEnd - i));
        i = nEnd + 1;
    }
}

void Append(std::string& base, const std::string& name)
{
    if (base.empty() || base.back() != '/')
        base += '/';
    base += name;
}

void ToParent(std::string& base)
{
    const size_t nSlash = base.rfind('/');
    base.resize(nSlash == 0 || nSlash == std::string::npos ? 1 : nSlash);
}

// The absolute path with "." and ".." folded lexically and no final '/'.
std::string Folded(std::string_view absolute)
{
    std::vector<std::string> parts;
    Split(absolute, parts);
    std::string out = "/";
    for (const std::string& part : parts) {
        if (part == "..")
            ToParent(out);
        else if (part != ".")
            Append(out, part);
    }
    return out;
}

bool IsBelow(const std::string& path, const std::string& folder)
{
    if (folder == "/")
        return true;
    return path.compare(0, folder.size(), folder) == 0 &&
           (path.size() == folder.size() || path[folder.size()] == '/');
}

// Follows rest from base (a resolved absolute folder): every existing
// component that is a link is replaced by what it says, the last one only
// when eLast follows. Past a missing component the rest is kept as given.
// False after more than kMaxLinks links.
bool Walk(std::string base, std::string_view rest, LastLink eLast, std::string& out)
{
    std::vector<std::string> todo;
    Split(rest, todo);
    std::reverse(todo.begin(), todo.end());
    int nLinks = 0;
    bool bMissing = false;
    while (!todo.empty()) {
        std::string part = std::move(todo.back());
        todo.pop_back();
        if (part == ".")
            continue;
        if (part == ".." && !bMissing) {
            ToParent(base);
            continue;
        }
        std::string next = base;
        Append(next, part);
        if (bMissing || (todo.empty() && eLast == LastLink::kKeep)) {
            base = std::move(next);
            continue;
        }
        char aTarget[PATH_MAX];
        const ssize_t n = readlink(next.c_str(), aTarget, sizeof aTarget);
        if (n < 0) {
            // Not a link (EINVAL) or not there: a missing name cannot lead
            // anywhere, and neither can anything below it.
            bMissing = errno != EINVAL;
            base = std::move(next);
            continue;
        }
        if (++nLinks > kMaxLinks || n == sizeof aTarget)
            return false;
        const std::string_view target(aTarget, static_cast<size_t>(n));
        if (!target.empty() && target[0] == '/')
            base = "/";
        std::vector<std::string> parts;
        Split(target, parts);
        todo.insert(todo.end(), parts.rbegin(), parts.rend());
    }
    out = std::move(base);
    return true;
}

// The folder's resolved name, cached once it exists; its lexical form
// while it does not.
std::string RealFolder(const std::string& folder)
{
    {
        std::lock_guard<std::mutex> lock(s_RealLock);
        auto it = s_RealFolders.find(folder);
        if (it != s_RealFolders.end())
            return it->second;
    }
    char aReal[PATH_MAX];
    if (!realpath(folder.c_str(), aReal))
        return folder;
    std::lock_guard<std::mutex> lock(s_RealLock);
    return s_RealFolders.emplace(folder, aReal).first->second;
}

// The game's and the user's folders, absolute, folded, without final '/'.
std::vector<std::string> ConfiningFolders(const std::string& cwd)
{
    std::vector<std::string> folders{cwd};
    std::vector<std::string> roots = GetNativeRoots();
    for (std::string& root : GetUserWriteRoots())
        roots.push_back(std::move(root));
    for (const std::string& root : roots)
        folders.push_back(Folded(root[0] == '/' ? root : cwd + "/" + root));
    return folders;
}

} // namespace

bool ResolveConfined(const std::string& native, LastLink eLast, std::string& out)
{
    t_bRefused = false;
    char aCwd[PATH_MAX];
    const std::string cwd = getcwd(aCwd, sizeof aCwd) ? Folded(aCwd) : std::string("/");
    const std::string absolute = !native.empty() && native[0] == '/' ? native : cwd + "/" + native;
    const std::string folded = Folded(absolute);
    const std::vector<std::string> folders = ConfiningFolders(cwd);
    // The walk starts at the longest folder the text begins with, taken
    // resolved, so that the folders' own names cost no look at the disk.
    const std::string* pStart = nullptr;
    bool bConfined = false;
    for (const std::string& folder : folders) {
        bConfined |= IsBelow(folded, folder);
        if (IsBelow(absolute, folder) && (!pStart || folder.size() > pStart->size()))
            pStart = &folder;
    }
    if (!bConfined) {
        out = native;
        return true;
    }
    std::string resolved;
    const char* szReason = "too many links";
    if (Walk(pStart ? RealFolder(*pStart) : std::string("/"),
             std::string_view(absolute).substr(pStart ? pStart->size() : 0), eLast, resolved)) {
        for (const std::string& folder : folders) {
            if (IsBelow(resolved, RealFolder(folder))) {
                out = std::move(resolved);
                return true;
            }
        }
        szReason = "a link leads outside the game's and the user's folders";
    }
    ZUB_LOG_ERROR(g_dcDebug, "Refused path %s: %s", native.c_str(), szReason);
    t_bRefused = true;
    errno = EACCES;
    return false;
}

bool WasRefusedByLink() { return t_bRefused; }

} // namespace ZUB::FS
