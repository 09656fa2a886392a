#include "ZUB/fs/fsNative.h"

#include "ZUB/core/crDateTime.h"
#include "ZUB/fs/fsBlockStream.h"
#include "ZUB/fs/fsConfine.h"
#include "ZUB/fs/fsEnginePath.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ZUB {

namespace FS {

ErrorCategory MapLastError()
{
    switch (errno) {
    case ENOENT:
        return g_szFileNotFound;
    case ENOTDIR:
        return g_szPathNotFound;
    case EMFILE:
    case ENFILE:
        return g_szTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
        return g_szAccessDenied;
    case ENXIO:
    case ENODEV:
        return g_szVolumeNotFound;
    case EROFS:
        return g_szWriteProtect;
    case EBUSY:
    case ETXTBSY:
        return g_szSharingViolation;
    case ENOSPC:
    case EDQUOT:
        return g_szDiskFull;
    case EILSEQ:
        return g_szNoUnicodeTranslation;
    default:
        return g_szFileSystemError;
    }
}

} // namespace FS

namespace {

// ---------------------------------------------------------------------------
// Case-insensitive resolution over cached folder listings.

char FoldCase(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string FoldName(const char* p, size_t n)
{
    std::string s(p, n);
    for (char& c : s)
        c = FoldCase(c);
    return s;
}

struct Listing {
    // Folded name -> name on disk (the first one read when several differ
    // only in case).
    std::unordered_map<std::string, std::string> m_Names;
    // Folded names that more than one entry spells: a path naming one of
    // them exactly is tried as given, not answered from the listing.
    std::unordered_set<std::string> m_Ambiguous;
    // The folder's modification time when the names were last known to be
    // complete, and the tick of its file system's clock in milliseconds:
    // within a tick of that time another change may leave it unchanged.
    timespec m_MTime{};
    long m_nTickMs = 0;
    // The inotify watch that keeps the names current (-1 without one), and
    // the folder it watches: a listing whose path now names another folder
    // (its own moved away, another made in its place) is read again.
    int m_nWatch = -1;
    dev_t m_Dev = 0;
    ino_t m_Ino = 0;

    bool IsRecent() const
    {
        timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        int64_t nAgeMs = int64_t(now.tv_sec - m_MTime.tv_sec) * 1000 + (now.tv_nsec - m_MTime.tv_nsec) / 1000000;
        return nAgeMs < m_nTickMs;
    }
};

enum class Probe { kUnknown, kMissing, kFound };

// The canonical spelling used as listing key: components joined by one '/'.
std::string CanonicalPath(const std::string& path)
{
    std::string out;
    size_t i = 0;
    if (!path.empty() && path[0] == '/')
        out = "/";
    while (i < path.size()) {
        while (i < path.size() && path[i] == '/')
            ++i;
        size_t nEnd = path.find('/', i);
        if (nEnd == std::string::npos)
            nEnd = path.size();
        if (nEnd > i) {
            if (!out.empty() && out.back() != '/')
                out += '/';
            out.append(path, i, nEnd - i);
        }
        i = nEnd;
    }
    return out;
}

bool IsDots(const std::string& name) { return name == "." || name == ".."; }

// Splits a canonical path into the key of its folder's listing and its last
// name.
void SplitCanonical(const std::string& canonical, std::string& folder, std::string& name)
{
    size_t nSlash = canonical.rfind('/');
    if (nSlash == std::string::npos) {
        folder.assign(1, '.');
        name = canonical;
    } else {
        folder.assign(canonical, 0, nSlash == 0 ? 1 : nSlash);
        name.assign(canonical, nSlash + 1, std::string::npos);
    }
}

// Listings are filed under absolute folder names: a relative path is taken
// from the working folder of the moment, so a change of it (lfs.chdir, a
// test) never pairs a path with another folder's listing. Absolute paths
// need no look at the working folder.
std::string WorkingFolder()
{
    char szCwd[PATH_MAX];
    return getcwd(szCwd, sizeof szCwd) ? std::string(szCwd) : std::string(".");
}

// The key of folder (a canonical path) taken from cwd when relative.
std::string JoinKey(const std::string& cwd, std::string_view folder)
{
    if (!folder.empty() && folder[0] == '/')
        return std::string(folder);
    std::string key = cwd;
    if (folder.empty() || folder == ".")
        return key;
    if (key.back() != '/')
        key += '/';
    key.append(folder);
    return key;
}

std::string AbsoluteKey(std::string_view canonical)
{
    return JoinKey(!canonical.empty() && canonical[0] == '/' ? std::string() : WorkingFolder(), canonical);
}

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

std::atomic<unsigned long> s_nFolderKindForTest{0};
std::atomic<unsigned long> s_nListingReads{0};

// How long a folder's modification time may stay the same while it changes:
// two seconds on FAT-like and network file systems, whose clocks are coarse
// or not the machine's; one tick of the kernel's coarse clock, with a
// margin, elsewhere. *pbLocal: the folder is on a local file system, whose
// changes inotify reports whoever makes them (not when a test sets the
// kind: the listing then follows the folder's time alone).
long ModificationTickMs(const std::string& folder, bool* pbLocal)
{
    *pbLocal = false;
    unsigned long nKind = s_nFolderKindForTest.load(std::memory_order_relaxed);
    if (nKind == 0) {
        struct statfs fs;
        if (statfs(folder.c_str(), &fs) != 0)
            return 2000;
        nKind = static_cast<unsigned long>(fs.f_type);
        *pbLocal = true;
    }
    switch (nKind) {
    case 0x4d44:     // FAT
    case 0x2011BAB0: // exFAT
    case 0x65735546: // FUSE (NTFS-3G and others)
    case 0x6969:     // NFS
    case 0xFE534D42: // SMB2
    case 0xFF534D42: // CIFS
    case 0x517B:     // SMB
        *pbLocal = false;
        return 2000;
    default:
        return 20;
    }
}

class CaseCache {
public:
    // The path with each existing component replaced by its spelling on
    // disk; components past the first missing one stay as given. Returns
    // false when nothing changed. A listing is read again when its folder
    // changed, and for lookups also when it changed within a tick of its
    // clock (see ProbeName), whether it lacks the name or holds it: a name
    // it holds may have gone or changed case behind its back.
    bool Resolve(const std::string& path, std::string& out, bool bCreating = false);
    // Answers from the cached listing of the path's folder, the folder named
    // exactly as on disk: kFound with the path spelled as on disk, kMissing
    // when the listing lacks the name after being checked against the
    // folder's modification time (and read again when the folder changed,
    // or, for lookups, when it changed too recently for its time to tell);
    // kUnknown without a listing or when entries differing only in case
    // share the name, so that an exact name that exists is used as given.
    Probe ProbeName(const std::string& path, std::string& spelled, bool bCreating);
    // A change made through this file system: the name is added to or
    // removed from its folder's listing, whose modification time is taken
    // again, so the listing stays valid. A folder removed or moved takes the
    // listings of itself and below with it.
    void NoteAdded(const std::string& path);
    void NoteRemoved(const std::string& path, bool bFolder);
    // A folder moved to path: listings left there from before go.
    void NoteFolderReplaced(const std::string& path);
    // Drops the listing of a folder found out of date.
    void Forget(const std::string& folder);

private:
    static constexpr size_t kMaxListings = 4096;
    static constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                           IN_MOVE_SELF | IN_ONLYDIR;

    Listing* GetListing(const std::string& key, bool bReload);
    // Takes the folder's modification time; false when it is gone.
    static bool TakeTime(const std::string& key, Listing& listing);
    // Whether the listing still matches the folder on disk: for a watched
    // listing, whether the path still names the watched folder; otherwise
    // whether the folder's time is the one taken with the names.
    static bool IsCurrent(const std::string& key, const Listing& listing);
    // Whether a name the listing lacks (or spells otherwise) calls for
    // reading the folder again. A watched listing has every change applied
    // already and needs no look at the disk while every folder above it is
    // watched too; an unwatched one may hide a change made within a tick of
    // its clock, which lookups (not creates) check.
    bool MayBeStale(const std::string& key, const Listing& listing, bool bCreating) const;
    // Whether the listings of every folder above key are watched: a move or
    // removal of any of them is then reported, and drops the listings below
    // it, so a watched listing that is still kept names its folder.
    bool IsWatchedToRoot(const std::string& key) const;
    bool ReadListing(const std::string& key, Listing& listing);
    // Watches a folder whose listing is about to be read, so that every
    // change after the read reaches the listing.
    void Watch(const std::string& key, Listing& listing);
    // Applies the changes inotify reported since the last call to the
    // listings they concern: names made or moved in are added, names
    // removed or moved out taken away, a listing whose folder went is
    // dropped, and all are dropped when the kernel lost events.
    void ApplyChanges();
    // A name added to or removed from a listing; RemoveName is false when
    // the listing must be read again (which spellings remain is not known).
    static void AddName(Listing& listing, const std::string& name);
    static bool RemoveName(Listing& listing, const std::string& name);
    // Drops a listing with those below it; EraseOne drops it alone.
    void Erase(std::unordered_map<std::string, Listing>::iterator it);
    void EraseOne(std::unordered_map<std::string, Listing>::iterator it);
    void EraseAll();
    // Drops the listings of a folder and of everything below it.
    void DropBelow(const std::string& canonical);

    std::mutex m_Mutex;
    std::unordered_map<std::string, Listing> m_Listings;
    // The inotify instance of all watched listings (-1 before the first or
    // when none can be made), and each watch's listing key.
    int m_nInotify = -2;
    std::unordered_map<int, std::string> m_WatchKeys;
};

CaseCache& GetCaseCache()
{
    static CaseCache* s_pCache = new CaseCache;
    return *s_pCache;
}

bool CaseCache::TakeTime(const std::string& key, Listing& listing)
{
    struct stat st;
    if (stat(key.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    listing.m_MTime = st.st_mtim;
    listing.m_Dev = st.st_dev;
    listing.m_Ino = st.st_ino;
    return true;
}

bool CaseCache::IsCurrent(const std::string& key, const Listing& listing)
{
    struct stat st;
    if (stat(key.c_str(), &st) != 0)
        return false;
    if (listing.m_nWatch >= 0)
        return S_ISDIR(st.st_mode) && st.st_dev == listing.m_Dev && st.st_ino == listing.m_Ino;
    return SameTime(st.st_mtim, listing.m_MTime);
}

bool CaseCache::MayBeStale(const std::string& key, const Listing& listing, bool bCreating) const
{
    if (listing.m_nWatch < 0)
        return (!bCreating && listing.IsRecent()) || !IsCurrent(key, listing);
    return !IsWatchedToRoot(key) && !IsCurrent(key, listing);
}

bool CaseCache::IsWatchedToRoot(const std::string& key) const
{
    std::string parent = key;
    for (;;) {
        size_t nSlash = parent.rfind('/');
        if (nSlash == std::string::npos)
            return false;
        parent.resize(nSlash == 0 ? 1 : nSlash);
        auto it = m_Listings.find(parent);
        if (it == m_Listings.end() || it->second.m_nWatch < 0)
            return false;
        if (nSlash == 0)
            return true;
    }
}

void CaseCache::Watch(const std::string& key, Listing& listing)
{
    if (m_nInotify == -2)
        m_nInotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_nInotify < 0)
        return;
    int nWatch = inotify_add_watch(m_nInotify, key.c_str(), kWatchMask);
    if (nWatch < 0)
        return;
    // The same folder under another path (a link) keeps the watch it has;
    // this listing follows the folder's time instead.
    auto [it, bNew] = m_WatchKeys.emplace(nWatch, key);
    if (!bNew && it->second != key)
        return;
    listing.m_nWatch = nWatch;
}

bool CaseCache::ReadListing(const std::string& key, Listing& listing)
{
    // The watch and the time first: a change while the folder is read then
    // shows as an event, or as a newer time at the next check.
    bool bLocal = false;
    listing.m_nTickMs = ModificationTickMs(key, &bLocal);
    if (bLocal && listing.m_nWatch < 0)
        Watch(key, listing);
    if (!TakeTime(key, listing))
        return false;
    DIR* pDir = opendir(key.c_str());
    if (!pDir)
        return false;
    s_nListingReads.fetch_add(1, std::memory_order_relaxed);
    listing.m_Names.clear();
    listing.m_Ambiguous.clear();
    while (dirent* pEntry = readdir(pDir)) {
        std::string folded = FoldName(pEntry->d_name, std::strlen(pEntry->d_name));
        auto [it, bNew] = listing.m_Names.emplace(folded, pEntry->d_name);
        if (!bNew)
            listing.m_Ambiguous.insert(std::move(folded));
    }
    closedir(pDir);
    return true;
}

void CaseCache::AddName(Listing& listing, const std::string& name)
{
    std::string folded = FoldName(name.data(), name.size());
    auto [found, bNew] = listing.m_Names.emplace(folded, name);
    if (!bNew && found->second != name)
        listing.m_Ambiguous.insert(std::move(folded));
}

bool CaseCache::RemoveName(Listing& listing, const std::string& name)
{
    std::string folded = FoldName(name.data(), name.size());
    if (listing.m_Ambiguous.count(folded))
        return false;
    auto found = listing.m_Names.find(folded);
    if (found != listing.m_Names.end() && found->second == name)
        listing.m_Names.erase(found);
    return true;
}

void CaseCache::Erase(std::unordered_map<std::string, Listing>::iterator it)
{
    // The listings below go too: while a folder is not watched nothing
    // reports its move, so those below could not tell their folder went.
    const std::string key = it->first;
    DropBelow(key);
}

void CaseCache::EraseOne(std::unordered_map<std::string, Listing>::iterator it)
{
    if (it->second.m_nWatch >= 0) {
        inotify_rm_watch(m_nInotify, it->second.m_nWatch);
        m_WatchKeys.erase(it->second.m_nWatch);
    }
    m_Listings.erase(it);
}

void CaseCache::EraseAll()
{
    for (const auto& [nWatch, key] : m_WatchKeys)
        inotify_rm_watch(m_nInotify, nWatch);
    m_WatchKeys.clear();
    m_Listings.clear();
}

void CaseCache::ApplyChanges()
{
    if (m_nInotify < 0 || m_WatchKeys.empty())
        return;
    alignas(inotify_event) char aBuffer[16384];
    for (;;) {
        ssize_t nRead = read(m_nInotify, aBuffer, sizeof aBuffer);
        if (nRead <= 0)
            return;
        for (ssize_t nAt = 0; nAt < nRead;) {
            const inotify_event* pEvent = reinterpret_cast<const inotify_event*>(aBuffer + nAt);
            nAt += static_cast<ssize_t>(sizeof(inotify_event) + pEvent->len);
            if (pEvent->mask & IN_Q_OVERFLOW) {
                EraseAll();
                continue;
            }
            auto watch = m_WatchKeys.find(pEvent->wd);
            if (watch == m_WatchKeys.end())
                continue;
            const std::string key = watch->second;
            auto it = m_Listings.find(key);
            if (pEvent->mask & IN_IGNORED) {
                // The kernel ended the watch (the folder went): nothing
                // keeps the listing current any more.
                m_WatchKeys.erase(watch);
                if (it != m_Listings.end() && it->second.m_nWatch == pEvent->wd) {
                    it->second.m_nWatch = -1;
                    Erase(it);
                }
                continue;
            }
            if (pEvent->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
                DropBelow(key);
                continue;
            }
            if (it == m_Listings.end() || pEvent->len == 0)
                continue;
            const std::string name = pEvent->name;
            if (pEvent->mask & (IN_CREATE | IN_MOVED_TO)) {
                AddName(it->second, name);
            } else if (pEvent->mask & (IN_DELETE | IN_MOVED_FROM)) {
                if (!RemoveName(it->second, name))
                    Erase(it);
                // Listings below a folder that went are of no folder now.
                if (pEvent->mask & IN_ISDIR)
                    DropBelow(key == "/" ? key + name : key + "/" + name);
            }
        }
    }
}

Listing* CaseCache::GetListing(const std::string& key, bool bReload)
{
    auto it = m_Listings.find(key);
    if (it != m_Listings.end() && !bReload)
        return &it->second;
    if (it == m_Listings.end()) {
        if (m_Listings.size() >= kMaxListings)
            EraseAll();
        it = m_Listings.emplace(key, Listing()).first;
    }
    if (!ReadListing(key, it->second)) {
        Erase(it);
        return nullptr;
    }
    return &it->second;
}

bool CaseCache::Resolve(const std::string& path, std::string& out, bool bCreating)
{
    const bool bAbsolute = !path.empty() && path[0] == '/';
    const std::string cwd = bAbsolute ? std::string() : WorkingFolder();
    std::lock_guard<std::mutex> lock(m_Mutex);
    ApplyChanges();
    out.clear();
    size_t i = 0;
    if (bAbsolute) {
        out = "/";
        while (i < path.size() && path[i] == '/')
            ++i;
    }
    bool bResolving = true;
    while (i < path.size()) {
        size_t nEnd = path.find('/', i);
        if (nEnd == std::string::npos)
            nEnd = path.size();
        const char* pName = path.data() + i;
        const size_t nName = nEnd - i;
        const std::string* pFound = nullptr;
        bool bDots = (nName == 1 && pName[0] == '.') || (nName == 2 && pName[0] == '.' && pName[1] == '.');
        if (bResolving && !bDots) {
            std::string key = JoinKey(cwd, out);
            std::string folded = FoldName(pName, nName);
            Listing* pListing = GetListing(key, false);
            if (pListing) {
                // A name the listing lacks may have been made since, and one
                // it holds may have gone or changed case since (a listing no
                // change reports reach): either way the folder is asked.
                auto it = pListing->m_Names.find(folded);
                if (MayBeStale(key, *pListing, bCreating)) {
                    pListing = GetListing(key, true);
                    if (pListing)
                        it = pListing->m_Names.find(folded);
                }
                if (pListing && it != pListing->m_Names.end())
                    pFound = &it->second;
            }
            if (!pFound)
                bResolving = false;
        }
        if (!out.empty() && out.back() != '/')
            out += '/';
        if (pFound)
            out += *pFound;
        else
            out.append(pName, nName);
        i = nEnd;
        while (i < path.size() && path[i] == '/')
            ++i;
    }
    if (path.size() > 1 && path.back() == '/' && out.back() != '/')
        out += '/';
    return out != path;
}

Probe CaseCache::ProbeName(const std::string& path, std::string& spelled, bool bCreating)
{
    // Most paths are canonical already: split them in place.
    std::string canonical;
    std::string_view view(path);
    if (view.empty() || view.back() == '/' || view.find("//") != std::string_view::npos) {
        canonical = CanonicalPath(path);
        view = canonical;
    }
    size_t nSlash = view.rfind('/');
    std::string_view folder = nSlash == std::string_view::npos ? std::string_view(".")
                              : nSlash == 0                    ? view.substr(0, 1)
                                                               : view.substr(0, nSlash);
    std::string_view name = nSlash == std::string_view::npos ? view : view.substr(nSlash + 1);
    if (name.empty() || name == "." || name == "..")
        return Probe::kUnknown;
    std::string folded = FoldName(name.data(), name.size());
    const std::string key = AbsoluteKey(folder);
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto it = m_Listings.find(key);
    // A name found as asked is used without waiting for the reported
    // changes: if it went meanwhile, the call fails and the caller forgets
    // the listing. Anything else takes the changes into account first.
    const auto holdsAsAsked = [&] {
        auto hit = it->second.m_Names.find(folded);
        return hit != it->second.m_Names.end() && hit->second == name;
    };
    if (it == m_Listings.end() || !holdsAsAsked()) {
        ApplyChanges();
        it = m_Listings.find(key);
    }
    if (it == m_Listings.end())
        return Probe::kUnknown;
    Listing* pListing = &it->second;
    auto found = pListing->m_Names.find(folded);
    // A miss, or a name found in another spelling than the one asked for
    // (which may have been made since), is checked against the folder's
    // time. A name created in another spelling could also hide behind a
    // recent time; a new name is made as asked, so creating need not look.
    if ((found == pListing->m_Names.end() || found->second != name) && MayBeStale(it->first, *pListing, bCreating)) {
        pListing = GetListing(it->first, true);
        if (!pListing)
            return Probe::kUnknown;
        found = pListing->m_Names.find(folded);
    }
    if (found == pListing->m_Names.end())
        return Probe::kMissing;
    if (!pListing->m_Ambiguous.empty() && pListing->m_Ambiguous.count(folded))
        return Probe::kUnknown;
    spelled.assign(folder == "." ? std::string_view() : folder);
    if (!spelled.empty() && spelled.back() != '/')
        spelled += '/';
    spelled += found->second;
    return Probe::kFound;
}

void CaseCache::NoteAdded(const std::string& path)
{
    std::string canonical = CanonicalPath(path);
    if (canonical.empty())
        return;
    std::string folder, name;
    SplitCanonical(AbsoluteKey(canonical), folder, name);
    if (name.empty() || IsDots(name))
        return;
    // No need to take reported changes first: this change is reported too,
    // after them, and applying them all leaves the listing right.
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto it = m_Listings.find(folder);
    if (it == m_Listings.end())
        return;
    std::string folded = FoldName(name.data(), name.size());
    auto [found, bNew] = it->second.m_Names.emplace(folded, name);
    if (!bNew) {
        if (found->second == name)
            return;
        it->second.m_Ambiguous.insert(std::move(folded));
    }
    // A watched listing hears of the change anyway; the time matters only
    // to one that is not.
    if (it->second.m_nWatch < 0 && !TakeTime(folder, it->second))
        Erase(it);
}

void CaseCache::NoteRemoved(const std::string& path, bool bFolder)
{
    std::string canonical = CanonicalPath(path);
    if (canonical.empty())
        return;
    canonical = AbsoluteKey(canonical);
    std::string folder, name;
    SplitCanonical(canonical, folder, name);
    if (name.empty() || IsDots(name))
        return;
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto it = m_Listings.find(folder);
    if (it != m_Listings.end()) {
        // A listing that does not hold the name as spelled on disk keeps its
        // old time and is read again at its next miss.
        std::string folded = FoldName(name.data(), name.size());
        auto found = it->second.m_Names.find(folded);
        if (it->second.m_Ambiguous.count(folded)) {
            // Which other spellings remain is not known: read it again.
            Erase(it);
        } else if (found != it->second.m_Names.end() && found->second == name) {
            it->second.m_Names.erase(found);
            if (it->second.m_nWatch < 0 && !TakeTime(folder, it->second))
                Erase(it);
        }
    }
    if (bFolder)
        DropBelow(canonical);
}

void CaseCache::NoteFolderReplaced(const std::string& path)
{
    std::string canonical = CanonicalPath(path);
    if (canonical.empty())
        return;
    canonical = AbsoluteKey(canonical);
    std::lock_guard<std::mutex> lock(m_Mutex);
    ApplyChanges();
    DropBelow(canonical);
}

void CaseCache::DropBelow(const std::string& canonical)
{
    const std::string below = canonical + "/";
    for (auto l = m_Listings.begin(); l != m_Listings.end();) {
        if (l->first == canonical || l->first.compare(0, below.size(), below) == 0)
            EraseOne(l++);
        else
            ++l;
    }
}

void CaseCache::Forget(const std::string& folder)
{
    const std::string key = AbsoluteKey(folder);
    std::lock_guard<std::mutex> lock(m_Mutex);
    ApplyChanges();
    auto it = m_Listings.find(key);
    if (it != m_Listings.end())
        Erase(it);
}

bool IsMissing(int nErr)
{
    return nErr == ENOENT || nErr == ENOTDIR;
}

// Runs op on the path, spelled as its folder's cached listing knows it when
// there is one (a name missing from an up-to-date listing fails at once,
// with *pbInFolder set: the folder is there, the name is not); otherwise on
// the path as given and, when something on the way is missing, once more on
// its case-resolved spelling. Exact paths that exist thus need no listing.
// usedPath receives the spelling of the last attempt. Each attempt runs on
// the spelling with its links resolved, eLast telling whether the last
// component is followed; one whose links lead out of the game's and the
// user's folders fails with EACCES (see fsConfine.h).
template <class Op>
int WithPath(const std::string& path, std::string& usedPath, FS::LastLink eLast, Op raw, bool* pbInFolder = nullptr)
{
    auto op = [eLast, &raw](const char* p) -> decltype(raw(p)) {
        std::string real;
        if (!FS::ResolveConfined(p, eLast, real))
            return -1;
        return raw(real.c_str());
    };
    std::string spelled;
    switch (GetCaseCache().ProbeName(path, spelled, false)) {
    case Probe::kFound: {
        usedPath = spelled;
        int nResult = op(spelled.c_str());
        if (nResult >= 0 || !IsMissing(errno))
            return nResult;
        // Gone behind the listing's back: read the folder again below.
        std::string folder, name;
        SplitCanonical(CanonicalPath(spelled), folder, name);
        GetCaseCache().Forget(folder);
        break;
    }
    case Probe::kMissing:
        usedPath = path;
        if (pbInFolder)
            *pbInFolder = true;
        errno = ENOENT;
        return -1;
    case Probe::kUnknown:
        break;
    }
    usedPath = path;
    int nResult = op(path.empty() ? "." : path.c_str());
    if (nResult >= 0 || !IsMissing(errno))
        return nResult;
    int nErr = errno;
    std::string resolved;
    if (!GetCaseCache().Resolve(path, resolved)) {
        errno = nErr;
        return nResult;
    }
    usedPath = resolved;
    return op(resolved.empty() ? "." : resolved.c_str());
}

// The spelling under which a new entry is made: existing components as on
// disk, new ones as the caller gave them.
std::string PathForCreate(const std::string& path)
{
    std::string spelled;
    switch (GetCaseCache().ProbeName(path, spelled, true)) {
    case Probe::kFound:
        return spelled;
    case Probe::kMissing:
        return path;
    case Probe::kUnknown:
        break;
    }
    std::string resolved;
    GetCaseCache().Resolve(path, resolved, true);
    return resolved;
}

// Maps errno, telling a missing file from a missing folder on the way
// (bInFolder: the folder is known to be there).
ErrorCategory MapError(const std::string& usedPath, bool bInFolder = false)
{
    if (errno == EACCES && FS::WasRefusedByLink())
        return g_szPathRefused;
    if (errno != ENOENT)
        return FS::MapLastError();
    if (bInFolder)
        return g_szFileNotFound;
    std::string canonical = CanonicalPath(usedPath);
    size_t nSlash = canonical.rfind('/');
    if (nSlash == std::string::npos)
        return g_szFileNotFound;
    std::string parent = nSlash == 0 ? "/" : canonical.substr(0, nSlash);
    struct stat st;
    return (stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ? g_szFileNotFound : g_szPathNotFound;
}

ErrorCategory Fail(const std::string& usedPath, const char* szFormat, const char* szPath, bool bInFolder = false)
{
    ErrorCategory e = MapError(usedPath, bInFolder);
    return SetError(e, szFormat, szPath);
}

// The status of an engine path: the conversion's category, or the mapped
// error with the attribute reader's detail when the path cannot be read.
ErrorCategory ReadStatus(const char* szPath, struct stat& st, std::string& used)
{
    std::string native;
    if (ErrorCategory e = FS::ToOSPath(szPath, native))
        return e;
    bool bInFolder = false;
    if (WithPath(native, used, FS::LastLink::kFollow, [&st](const char* p) { return stat(p, &st); }, &bInFolder) != 0)
        return Fail(used, "GetFileAttributes failed for %s", szPath, bInFolder);
    return nullptr;
}

const char* LastComponent(const std::string& path)
{
    size_t nEnd = path.size();
    while (nEnd > 1 && path[nEnd - 1] == '/')
        --nEnd;
    size_t nSlash = path.rfind('/', nEnd ? nEnd - 1 : 0);
    return path.c_str() + (nSlash == std::string::npos ? 0 : nSlash + 1);
}

uint32_t ToAttributes(const struct stat& st, const char* szName)
{
    uint32_t n = 0;
    if (S_ISDIR(st.st_mode))
        n |= FS::faDirectory;
    if (!(st.st_mode & S_IWUSR))
        n |= FS::faReadOnly;
    if (szName[0] == '.' && szName[1] && std::strcmp(szName, "..") != 0)
        n |= FS::faHidden;
    return n;
}

void ToDateTime(const timespec& time, DateTime& out)
{
    time_t t = time.tv_sec;
    tm local;
    localtime_r(&t, &local);
    out.m_nYear = static_cast<uint16_t>(local.tm_year + 1900);
    out.m_nMonth = static_cast<uint16_t>(local.tm_mon + 1);
    out.m_nDayOfWeek = static_cast<uint16_t>(local.tm_wday);
    out.m_nDay = static_cast<uint16_t>(local.tm_mday);
    out.m_nHour = static_cast<uint16_t>(local.tm_hour);
    out.m_nMinute = static_cast<uint16_t>(local.tm_min);
    out.m_nSecond = static_cast<uint16_t>(local.tm_sec);
    out.m_nMilliseconds = static_cast<uint16_t>(time.tv_nsec / 1000000);
}

// Lexical absolute form: the working folder prepended, "." and ".." folded.
std::string FullPath(const std::string& path)
{
    std::string full;
    if (path.empty() || path[0] != '/') {
        char szCwd[4096];
        if (getcwd(szCwd, sizeof(szCwd)))
            full = szCwd;
        full += '/';
    }
    full += path;
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < full.size()) {
        size_t nEnd = full.find('/', i);
        if (nEnd == std::string::npos)
            nEnd = full.size();
        std::string part = full.substr(i, nEnd - i);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(std::move(part));
        }
        i = nEnd + 1;
    }
    std::string out;
    for (const std::string& part : parts)
        out += "/" + part;
    return out.empty() ? "/" : out;
}

// ---------------------------------------------------------------------------
// Blocks.

class NativeBlock : public IBlock, public CFSRefCounted {
public:
    // nKnownSize: the file's size when the opener looked, else 0.
    NativeBlock(int nFile, uint32_t nFlags, const char* szPath, uint64_t nKnownSize)
        : m_nFile(nFile), m_nFlags(nFlags), m_Path(szPath), m_nKnownSize(nKnownSize)
    {
    }
    ~NativeBlock() override { close(m_nFile); }

    // A read inside the size last seen needs no look at the file; one past
    // it looks again, since the file may have grown through another block.
    // A file cut behind this block's back shows as a short read.
    ErrorCategory Read(uint32_t nOffset, void* pBuffer, uint32_t nLength) override
    {
        if (uint64_t(nOffset) + nLength > m_nKnownSize.load(std::memory_order_relaxed))
            if (ErrorCategory e = CheckBounds(nOffset, nLength))
                return e;
        int64_t nDone = Transfer(nLength, [&](uint32_t nAt, size_t nCount) {
            return pread(m_nFile, static_cast<char*>(pBuffer) + nAt, nCount, off_t(nOffset) + nAt);
        });
        if (nDone != nLength)
            m_nKnownSize.store(0, std::memory_order_relaxed);
        if (nDone < 0)
            return SetError(FS::MapLastError(), "ReadFile failed");
        if (nDone != nLength)
            return SetError(g_szFileSystemError, "trying to read %d bytes, readed %d bytes", int(nLength), int(nDone));
        return nullptr;
    }

    ErrorCategory Write(uint32_t nOffset, const void* pBuffer, uint32_t nLength) override
    {
        if (ErrorCategory e = CheckBounds(nOffset, nLength))
            return e;
        if (!IsWritable())
            return WriteProtect();
        int64_t nDone = Transfer(nLength, [&](uint32_t nAt, size_t nCount) {
            return pwrite(m_nFile, static_cast<const char*>(pBuffer) + nAt, nCount, off_t(nOffset) + nAt);
        });
        if (nDone < 0)
            return SetError(FS::MapLastError(), "WriteFile failed");
        if (nDone != nLength)
            return SetError(g_szFileSystemError, "trying to write %d bytes, written %d bytes", int(nLength), int(nDone));
        return nullptr;
    }

    uint32_t GetSize() override
    {
        struct stat st;
        if (fstat(m_nFile, &st) != 0)
            return 0;
        m_nKnownSize.store(uint64_t(st.st_size), std::memory_order_relaxed);
        return static_cast<uint32_t>(st.st_size);
    }

    ErrorCategory SetSize(uint32_t nSize) override
    {
        if (!IsWritable())
            return WriteProtect();
        if (ftruncate(m_nFile, off_t(nSize)) != 0)
            return SetError(FS::MapLastError(), "SetEndOfFile failed");
        m_nKnownSize.store(nSize, std::memory_order_relaxed);
        return nullptr;
    }

    ErrorCategory Flush() override
    {
        if (!IsWritable())
            return nullptr;
        if (fsync(m_nFile) != 0)
            return SetError(FS::MapLastError(), "Flush failed");
        return nullptr;
    }

private:
    // Positioned transfer of nLength bytes: op(bytes done so far, count
    // left) moves bytes or gives -1, and is called until all are moved or
    // the file ends. The bytes moved, or -1 with errno set.
    template <class Op>
    static int64_t Transfer(uint32_t nLength, Op op)
    {
        uint32_t nDone = 0;
        while (nDone < nLength) {
            ssize_t n = op(nDone, nLength - nDone);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return -1;
            }
            if (n == 0)
                break;
            nDone += static_cast<uint32_t>(n);
        }
        return nDone;
    }

    bool IsWritable() const { return (m_nFlags & (FS::ofWrite | FS::ofShareWrite)) != 0; }

    ErrorCategory WriteProtect() const
    {
        return SetError(g_szWriteProtect, "%s -> no other information available", m_Path.c_str());
    }

    ErrorCategory CheckBounds(uint32_t nOffset, uint32_t nLength)
    {
        struct stat st;
        if (fstat(m_nFile, &st) != 0)
            return SetError(g_szFileSystemError, "GetFileSize failed");
        m_nKnownSize.store(uint64_t(st.st_size), std::memory_order_relaxed);
        if (uint64_t(nOffset) + nLength > uint64_t(st.st_size))
            return SetError(g_szFileSystemError, "Bounding check error");
        return nullptr;
    }

    int m_nFile;
    uint32_t m_nFlags;
    std::string m_Path;
    // The size last seen; blocks are read from many threads at once.
    std::atomic<uint64_t> m_nKnownSize;
};

// ---------------------------------------------------------------------------
// Enumerators.

class NativeEnum : public FS::IEnum, public CFSRefCounted {
public:
    ~NativeEnum() override
    {
        if (m_pDir)
            closedir(m_pDir);
    }

    ErrorCategory Start(const char* szFolder)
    {
        m_Folder = szFolder ? szFolder : "";
        if (!m_Folder.empty() && m_Folder.back() != '/')
            m_Folder += '/';
        m_nFolderLength = m_Folder.size();

        std::string native;
        if (ErrorCategory e = FS::ToOSPath(szFolder, native))
            return e;
        int nResult = WithPath(native, m_Native, FS::LastLink::kFollow, [this](const char* p) {
            m_pDir = opendir(p);
            return m_pDir ? 0 : -1;
        });
        if (nResult != 0) {
            // A folder that is not there is "Path Not Found", as the layers
            // above expect when they look for it in several places.
            ErrorCategory e = IsMissing(errno)                                ? g_szPathNotFound
                              : errno == EACCES && FS::WasRefusedByLink() ? g_szPathRefused
                                                                          : FS::MapLastError();
            return SetError(e, "FindFirstFileW failed for %s", szFolder ? szFolder : "");
        }
        while (dirent* pEntry = readdir(m_pDir)) {
            if (pEntry->d_name[0] == '.')
                continue;
            m_Names.emplace_back(pEntry->d_name);
        }
        // Listed in name order ignoring case, as the data's home platform does.
        std::sort(m_Names.begin(), m_Names.end(), [](const std::string& a, const std::string& b) {
            int n = strcasecmp(a.c_str(), b.c_str());
            return n != 0 ? n < 0 : a < b;
        });
        m_nIndex = 0;
        OnEntry();
        return nullptr;
    }

    bool IsValid() override { return m_nIndex < m_Names.size(); }

    ErrorCategory Next() override
    {
        if (!IsValid())
            return SetError(g_szFileSystemError, "enum is not valid");
        ++m_nIndex;
        OnEntry();
        return nullptr;
    }

    const char* GetName() override { return IsValid() ? m_Names[m_nIndex].c_str() : ""; }

    const char* GetPath() override
    {
        if (!IsValid())
            return nullptr;
        if (m_Folder.size() == m_nFolderLength)
            m_Folder += m_Names[m_nIndex];
        return m_Folder.c_str();
    }

    uint32_t GetAttributes() override
    {
        if (!IsValid())
            return 0;
        if (!m_bAttributesKnown) {
            // A link is looked through only while it stays in the game's
            // and the user's folders.
            struct stat st;
            const std::string& name = m_Names[m_nIndex];
            bool bFound = fstatat(dirfd(m_pDir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
            std::string real;
            if (bFound && S_ISLNK(st.st_mode))
                bFound = FS::ResolveConfined(m_Native.empty() ? name : m_Native + "/" + name, FS::LastLink::kFollow, real) &&
                         stat(real.c_str(), &st) == 0;
            m_nAttributes = bFound ? ToAttributes(st, name.c_str()) : 0;
            m_bAttributesKnown = true;
        }
        return m_nAttributes;
    }

private:
    void OnEntry()
    {
        m_Folder.resize(m_nFolderLength);
        m_bAttributesKnown = false;
    }

    DIR* m_pDir = nullptr;
    // The native folder listed.
    std::string m_Native;
    std::vector<std::string> m_Names;
    size_t m_nIndex = 0;
    std::string m_Folder;
    size_t m_nFolderLength = 0;
    uint32_t m_nAttributes = 0;
    bool m_bAttributesKnown = false;
};

ErrorCategory MakeBlock(RCPtr<IBlock>& pOut, const void* pData, uint32_t nSize)
{
    RCPtr<IBlock> pBlock;
    CreateMemBlock(pBlock, 256);
    if (ErrorCategory e = pBlock->SetSize(nSize))
        return e;
    if (ErrorCategory e = pBlock->Write(0, pData, nSize))
        return e;
    pOut = pBlock;
    return nullptr;
}

} // namespace

ErrorCategory CWinFS::Open(RCPtr<IBlock>& pOut, const char* szPath, uint32_t nFlags)
{
    std::string native;
    if (ErrorCategory e = FS::ToOSPath(szPath, native))
        return e;
    int nMode = O_CLOEXEC;
    if ((nFlags & FS::ofRead) && (nFlags & FS::ofWrite))
        nMode |= O_RDWR;
    else if (nFlags & FS::ofWrite)
        nMode |= O_WRONLY;
    else
        nMode |= O_RDONLY;
    if ((nFlags & FS::ofCreate) && (nFlags & FS::ofTruncate))
        nMode |= O_CREAT | O_TRUNC;
    else if (nFlags & FS::ofCreate)
        nMode |= O_CREAT | O_EXCL;
    else if (nFlags & FS::ofTruncate)
        nMode |= O_TRUNC;

    auto openFile = [nMode](const char* p) {
        int nFile = -1;
        do
            nFile = open(p, nMode, 0666);
        while (nFile < 0 && errno == EINTR);
        return nFile;
    };
    std::string used;
    int nFile;
    bool bInFolder = false;
    if (nFlags & FS::ofCreate) {
        used = PathForCreate(native);
        // Creating follows a link at the name unless it must be new.
        std::string real;
        if (FS::ResolveConfined(used.empty() ? "." : used, (nMode & O_EXCL) ? FS::LastLink::kKeep : FS::LastLink::kFollow,
                                real))
            nFile = openFile(real.c_str());
        else
            nFile = -1;
        if (nFile >= 0)
            GetCaseCache().NoteAdded(used);
    } else {
        nFile = WithPath(native, used, FS::LastLink::kFollow, openFile, &bInFolder);
    }
    if (nFile < 0)
        return Fail(used, "CreateFile failed with file %s", szPath, bInFolder);
    // A folder opens only for reading (writing it fails with EISDIR).
    struct stat st;
    uint64_t nKnownSize = 0;
    if (!(nFlags & FS::ofWrite) && fstat(nFile, &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            close(nFile);
            return SetError(g_szAccessDenied, "CreateFile failed with file %s", szPath);
        }
        nKnownSize = uint64_t(st.st_size);
    }
    pOut = new NativeBlock(nFile, nFlags, szPath, nKnownSize);
    return nullptr;
}

ErrorCategory CWinFS::CreateEnum(RCPtr<FS::IEnum>& pOut, const char* szFolder)
{
    NativeEnum* pEnum = new NativeEnum;
    pOut = pEnum;
    return pEnum->Start(szFolder);
}

bool CWinFS::Exists(const char* szPath)
{
    std::string native, used;
    if (FS::ToOSPath(szPath, native))
        return false;
    struct stat st;
    return WithPath(native, used, FS::LastLink::kFollow, [&st](const char* p) { return stat(p, &st); }) == 0;
}

uint32_t CWinFS::GetSize(const char* szPath)
{
    return static_cast<uint32_t>(GetFileSize64(szPath));
}

uint64_t CWinFS::GetFileSize64(const char* szPath)
{
    std::string native, used;
    if (FS::ToOSPath(szPath, native))
        return 0;
    struct stat st;
    if (WithPath(native, used, FS::LastLink::kFollow, [&st](const char* p) { return stat(p, &st); }) != 0 ||
        S_ISDIR(st.st_mode))
        return 0;
    return static_cast<uint64_t>(st.st_size);
}

ErrorCategory CWinFS::Delete(const char* szPath)
{
    uint32_t nAttributes = 0;
    if (ErrorCategory e = GetAttributes(nAttributes, szPath))
        return e;
    std::string native, used;
    if (ErrorCategory e = FS::ToOSPath(szPath, native))
        return e;
    if (nAttributes & FS::faDirectory) {
        if (WithPath(native, used, FS::LastLink::kKeep, [](const char* p) { return rmdir(p); }) != 0)
            return Fail(used, "RemoveDirectory failed for %s", szPath);
    } else if (WithPath(native, used, FS::LastLink::kKeep, [](const char* p) { return unlink(p); }) != 0) {
        return Fail(used, "DeleteFile failed for %s", szPath);
    }
    GetCaseCache().NoteRemoved(used, (nAttributes & FS::faDirectory) != 0);
    return nullptr;
}

ErrorCategory CWinFS::Rename(const char* szOldPath, const char* szNewPath)
{
    std::string oldNative, newNative;
    if (ErrorCategory e = FS::ToOSPath(szOldPath, oldNative))
        return e;
    if (ErrorCategory e = FS::ToOSPath(szNewPath, newNative))
        return e;
    std::string oldUsed;
    struct stat stOld;
    if (WithPath(oldNative, oldUsed, FS::LastLink::kKeep, [&stOld](const char* p) { return lstat(p, &stOld); }) != 0)
        return SetError(MapError(oldUsed), "MoveFile failed to move %s to %s", szOldPath, szNewPath);
    std::string newUsed = PathForCreate(newNative);
    // Both names as the system is handed them: links on the way resolved,
    // the names themselves kept (a link is moved, not what it leads to).
    std::string oldReal, newReal;
    if (!FS::ResolveConfined(oldUsed, FS::LastLink::kKeep, oldReal) ||
        !FS::ResolveConfined(newUsed, FS::LastLink::kKeep, newReal))
        return SetError(g_szPathRefused, "MoveFile failed to move %s to %s", szOldPath, szNewPath);
    struct stat stNew;
    if (lstat(newReal.c_str(), &stNew) == 0 && stNew.st_dev == stOld.st_dev && stNew.st_ino == stOld.st_ino) {
        // The new name differs only in case: the file keeps its place and
        // takes the caller's spelling.
        std::string canonical = CanonicalPath(newUsed);
        size_t nSlash = canonical.rfind('/');
        newUsed = (nSlash == std::string::npos ? std::string() : canonical.substr(0, nSlash + 1)) +
                  LastComponent(newNative);
        if (newUsed == CanonicalPath(oldUsed))
            return nullptr;
        const size_t nRealSlash = newReal.rfind('/');
        newReal = (nRealSlash == std::string::npos ? std::string() : newReal.substr(0, nRealSlash + 1)) +
                  LastComponent(newNative);
    }
    int nResult = renameat2(AT_FDCWD, oldReal.c_str(), AT_FDCWD, newReal.c_str(), RENAME_NOREPLACE);
    if (nResult != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // File systems without the no-replace flag: test, then move.
        if (lstat(newReal.c_str(), &stNew) == 0) {
            errno = EEXIST;
        } else {
            nResult = rename(oldReal.c_str(), newReal.c_str());
        }
    }
    if (nResult != 0)
        return SetError(MapError(newUsed), "MoveFile failed to move %s to %s", szOldPath, szNewPath);
    bool bFolder = S_ISDIR(stOld.st_mode);
    GetCaseCache().NoteRemoved(oldUsed, bFolder);
    if (bFolder)
        GetCaseCache().NoteFolderReplaced(newUsed);
    GetCaseCache().NoteAdded(newUsed);
    return nullptr;
}

ErrorCategory CWinFS::GetAttributes(uint32_t& nOut, const char* szPath)
{
    std::string used;
    struct stat st;
    if (ErrorCategory e = ReadStatus(szPath, st, used))
        return e;
    nOut = ToAttributes(st, LastComponent(used));
    return nullptr;
}

ErrorCategory CWinFS::SetAttributes(const char* szPath, uint32_t nSet, uint32_t nClear)
{
    if ((nSet | nClear) & ~uint32_t(FS::faReadOnly | FS::faHidden))
        return SetError(g_szFileSystemError, "not supported attribs");
    std::string used;
    struct stat st;
    if (ErrorCategory e = ReadStatus(szPath, st, used))
        return e;
    // Read-only maps onto the write permissions; hidden has no bit here
    // (names beginning with '.' are hidden) and is accepted without effect.
    mode_t nMode = st.st_mode & 07777;
    if (nSet & FS::faReadOnly)
        nMode &= ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH);
    if (nClear & FS::faReadOnly)
        nMode |= S_IWUSR;
    if (nMode == (st.st_mode & 07777))
        return nullptr;
    std::string real;
    if (!FS::ResolveConfined(used, FS::LastLink::kFollow, real) || chmod(real.c_str(), nMode) != 0)
        return Fail(used, "SetFileAttributes failed for %s", szPath);
    return nullptr;
}

namespace {

// mkdir on the path with the links on its way resolved; -1 with EACCES when
// they lead out of the game's and the user's folders.
int MakeFolder(const std::string& used)
{
    std::string real;
    if (!FS::ResolveConfined(used.empty() ? "." : used, FS::LastLink::kKeep, real))
        return -1;
    return mkdir(real.c_str(), 0777);
}

} // namespace

ErrorCategory CWinFS::CreateFolder(const char* szPath)
{
    std::string native;
    if (ErrorCategory e = FS::ToOSPath(szPath, native))
        return e;
    std::string used = PathForCreate(native);
    if (MakeFolder(used) == 0) {
        GetCaseCache().NoteAdded(used);
        return nullptr;
    }
    if (errno == EEXIST)
        return nullptr;
    if (errno == ENOENT) {
        const char* pLast = nullptr;
        for (const char* p = szPath + 1; *p; ++p)
            if (*p == '/' || *p == '\\')
                pLast = p;
        if (pLast) {
            std::string parent(szPath, static_cast<size_t>(pLast - szPath));
            if (ErrorCategory e = CreateFolder(parent.c_str()))
                return e;
            used = PathForCreate(native);
            if (MakeFolder(used) == 0 || errno == EEXIST) {
                GetCaseCache().NoteAdded(used);
                return nullptr;
            }
        }
    }
    return Fail(used, "CreateDirectory failed for %s", szPath);
}

ErrorCategory CWinFS::GetMetadataValue(const char*, int32_t, int32_t)
{
    return nullptr;
}

ErrorCategory CWinFS::GetMetadata(const char* szPath, const InternedStr& key, RCPtr<IBlock>& pValue)
{
    const bool bCreation = key == FS::KeyCreationTime();
    if (key == FS::KeyOSPath()) {
        std::string native;
        if (ErrorCategory e = FS::ToOSPath(szPath, native))
            return e;
        std::string resolved, real;
        GetCaseCache().Resolve(native, resolved);
        if (!FS::ResolveConfined(resolved.empty() ? "." : resolved, FS::LastLink::kFollow, real))
            return SetError(g_szPathRefused, "%s: a link leads outside the game's and the user's folders", szPath);
        std::string full = FullPath(real);
        return MakeBlock(pValue, full.data(), static_cast<uint32_t>(full.size()));
    }
    if (!bCreation && key != FS::KeyModificationTime())
        return nullptr;

    std::string native, used;
    if (ErrorCategory e = FS::ToOSPath(szPath, native))
        return e;
    struct statx stx;
    if (WithPath(native, used, FS::LastLink::kFollow, [&stx](const char* p) {
            return statx(AT_FDCWD, p, 0, STATX_MTIME | STATX_BTIME, &stx);
        }) != 0)
        return Fail(used, "CreateFileW failed for %s", szPath);
    // Without a recorded birth time the modification time stands in.
    const statx_timestamp& stamp = (bCreation && (stx.stx_mask & STATX_BTIME)) ? stx.stx_btime : stx.stx_mtime;
    timespec time{static_cast<time_t>(stamp.tv_sec), static_cast<long>(stamp.tv_nsec)};
    DateTime date;
    ToDateTime(time, date);
    uint8_t aBytes[kDateTimeBytes];
    PutDateTime(date, aBytes);
    return MakeBlock(pValue, aBytes, sizeof(aBytes));
}

ErrorCategory CWinFS::SetMetadataValue(const char*, int32_t, int32_t)
{
    return nullptr;
}

ErrorCategory CWinFS::SetMetadata(const char*, const InternedStr&, RCPtr<IBlock>)
{
    return nullptr;
}

ErrorCategory CWinFS::Flush()
{
    return nullptr;
}

RCPtr<IFileSystem> CWinFS::GetBaseFS()
{
    return RCPtr<IFileSystem>();
}

ErrorCategory CreateNativeFS(RCPtr<IFileSystem>& pOut)
{
    pOut = new CWinFS;
    return nullptr;
}

void FS::SetFolderKindForTest(unsigned long nKind)
{
    s_nFolderKindForTest.store(nKind, std::memory_order_relaxed);
}

unsigned long FS::GetListingReadsForTest()
{
    return s_nListingReads.load(std::memory_order_relaxed);
}

} // namespace ZUB
