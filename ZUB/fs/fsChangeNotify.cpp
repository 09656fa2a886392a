/*
 * Turns inotify events below the watched folders into changes of engine paths and hands them to
 * the registered monitors. All state except the period lives in one Manager, which Init creates
 * and Done deletes, so monitors and ignore prefixes added before Init have no effect and a second
 * Init drops earlier ones. Poll drives the work: ReadEvents drains the descriptor, Note merges
 * what it finds into the pending list, and once the period is over each pending change becomes
 * ready, is retried or is dropped. Nothing here locks, so all calls belong on one thread.
 */
#include "ZUB/fs/fsChangeNotify.h"

#include "ZUB/core/crDebug.h"
#include "ZUB/core/crString.h"
#include "ZUB/core/crSystem.h"
#include "ZUB/fs/fsFileSystem.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZUB {

namespace {

int s_nDefaultNotifyTimeMs = 2000;

} // namespace

int* g_pFSChangeNotifyTimeMs = &s_nDefaultNotifyTimeMs;

namespace {

// IN_ONLYDIR makes adding a watch fail for anything but a folder. The move events are needed for
// folders moved into a tree, which ReadEvents then watches.
constexpr uint32_t kWatchMask =
    IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR;

struct Watch {
    int m_nSlot;
    std::string m_NativeFolder; // with a trailing '/'
    std::string m_Relative;     // inside the slot's folder, '\' separated, empty for the root
};

struct Manager {
    int m_nInotify = -1;
    std::vector<std::string> m_Prefixes; // per slot
    std::map<int, Watch> m_Watches;      // by watch descriptor
    std::map<int32_t, IChangeNotificationsMonitor*> m_Monitors;
    // The reverse of m_Monitors. Poll walks this map, so monitors are called in pointer order, not
    // in order of registration.
    std::map<IChangeNotificationsMonitor*, int32_t> m_MonitorIds;
    // Path to kind for each entry of m_Pending; the two have to change together, or Note would
    // miss or repeat a path.
    std::map<std::string, int32_t> m_ChangeMap;
    std::vector<FileChange> m_Pending;
    std::vector<FileChange> m_Ready;
    std::vector<FileChange> m_Retry;
    std::set<std::string> m_Writing; // engine paths held open for writing
    uint32_t m_nLastDispatch = 0;
    std::vector<std::string> m_Ignore;
};

Manager* s_pManager = nullptr;

// Watches a folder and, below it, every subfolder.
void AddTree(Manager& m, int nSlot, const std::string& native, const std::string& relative)
{
    // The watch is set before the folder is listed, so a subfolder made in between is not lost. If
    // it shows up both ways, inotify returns the same descriptor again and the map entry is simply
    // overwritten.
    int wd = inotify_add_watch(m.m_nInotify, native.c_str(), kWatchMask);
    if (wd < 0)
        return;
    std::string folder = native;
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    m.m_Watches[wd] = Watch{nSlot, folder, relative};
    DIR* dir = opendir(native.c_str());
    if (!dir)
        return;
    // Names are collected first so that the folder is closed before the recursion, which keeps one
    // handle open at a time however deep the tree is.
    std::vector<std::string> subs;
    while (dirent* e = readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        bool isDir = e->d_type == DT_DIR;
        // Some file systems don't fill in d_type, so stat decides there.
        if (e->d_type == DT_UNKNOWN) {
            struct stat st;
            isDir = stat((folder + e->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        if (isDir)
            subs.push_back(e->d_name);
    }
    closedir(dir);
    for (const std::string& sub : subs)
        AddTree(m, nSlot, folder + sub, relative.empty() ? sub : relative + "\\" + sub);
}

bool Ignored(const Manager& m, const std::string& path)
{
    for (const std::string& prefix : m.m_Ignore)
        if (path.size() >= prefix.size() && StrNICmp(path.c_str(), prefix.c_str(), prefix.size()) == 0)
            return true;
    return false;
}

void Note(Manager& m, const std::string& path, int32_t nKind)
{
    if (Ignored(m, path))
        return;
    auto it = m.m_ChangeMap.find(path);
    if (it == m.m_ChangeMap.end()) {
        m.m_ChangeMap[path] = nKind;
        m.m_Pending.push_back(FileChange{path, nKind});
        return;
    }
    // A modify followed by a delete ends as one pending delete, while a create followed by
    // modifies stays a create.
    if (it->second == FileChange::kModified && nKind != FileChange::kModified) {
        it->second = nKind;
        for (FileChange& c : m.m_Pending)
            if (c.m_Path == path)
                c.m_nKind = nKind;
    }
}

void ReadEvents(Manager& m)
{
    // The records are read in place, so the buffer needs the alignment of inotify_event.
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        // The descriptor is non-blocking: once the queue is empty, read fails and the loop ends
        // without waiting.
        ssize_t n = read(m.m_nInotify, buffer, sizeof buffer);
        if (n <= 0)
            return;
        for (ssize_t off = 0; off < n;) {
            const inotify_event* ev = reinterpret_cast<const inotify_event*>(buffer + off);
            // Advanced before any continue below, so a skipped event can't be read again. len
            // includes the padding after the name.
            off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
            // The kernel has removed this watch, for instance because its folder was deleted.
            if (ev->mask & IN_IGNORED) {
                m.m_Watches.erase(ev->wd);
                continue;
            }
            auto w = m.m_Watches.find(ev->wd);
            // An event without a name concerns the watched folder itself.
            if (w == m.m_Watches.end() || ev->len == 0)
                continue;
            // Copied because AddTree may change m_Watches while these values are in use.
            const Watch watch = w->second;
            std::string name = ev->name;
            std::string relative = watch.m_Relative.empty() ? name : watch.m_Relative + "\\" + name;
            if (ev->mask & IN_ISDIR) {
                // Folders are not reported; new ones are watched.
                if (ev->mask & (IN_CREATE | IN_MOVED_TO))
                    AddTree(m, watch.m_nSlot, watch.m_NativeFolder + name, relative);
                continue;
            }
            // The prefix "Data/" and the relative name "Sub\a.txt" give "Data/Sub\a.txt".
            std::string path = m.m_Prefixes[static_cast<size_t>(watch.m_nSlot)] + relative;
            if (ev->mask & IN_CREATE) {
                m.m_Writing.insert(path);
                Note(m, path, FileChange::kCreated);
            } else if (ev->mask & IN_DELETE) {
                m.m_Writing.erase(path);
                Note(m, path, FileChange::kDeleted);
            } else if (ev->mask & IN_MODIFY) {
                m.m_Writing.insert(path);
                Note(m, path, FileChange::kModified);
            } else if (ev->mask & IN_CLOSE_WRITE) {
                // Nothing is noted here, as the create or modify is already pending; this only
                // lets the next dispatch test the file.
                m.m_Writing.erase(path);
            }
            // Renames (moved from / to) change nothing.
        }
    }
}

} // namespace

void CChangeNotifications::Init(const std::map<std::string, std::string>& watchedFolders,
                                const std::vector<std::string>& ignorePrefixes)
{
    Done();
    s_pManager = new Manager;
    Manager& m = *s_pManager;
    m.m_nLastDispatch = GetTickCount();
    m.m_nInotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // Without inotify the manager still exists, so monitors can register, but no change ever
    // becomes pending.
    if (m.m_nInotify >= 0) {
        for (const auto& entry : watchedFolders) {
            if (static_cast<int>(m.m_Prefixes.size()) >= kMaxFolders)
                break;
            struct stat st;
            if (stat(entry.first.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
                continue;
            std::string prefix = entry.second;
            if (!prefix.empty() && prefix.back() != '/' && prefix.back() != '\\')
                prefix += '/';
            // Skipped folders take no slot. The prefix is stored under the same index that the
            // tree's watches carry, since ReadEvents looks it up by slot.
            int slot = static_cast<int>(m.m_Prefixes.size());
            m.m_Prefixes.push_back(prefix);
            AddTree(m, slot, entry.first, "");
        }
    }
    for (const std::string& prefix : ignorePrefixes)
        AddIgnorePrefix(prefix.c_str());
}

void CChangeNotifications::AddIgnorePrefix(const char* szPrefix)
{
    if (s_pManager && szPrefix)
        s_pManager->m_Ignore.push_back(szPrefix);
}

int32_t CChangeNotifications::RegisterMonitor(IChangeNotificationsMonitor* pMonitor)
{
    if (!s_pManager)
        return -1;
    Manager& m = *s_pManager;
    auto it = m.m_MonitorIds.find(pMonitor);
    if (it != m.m_MonitorIds.end())
        return it->second;
    // Monitors are never removed one by one, so the count gives a fresh id: 0, 1, 2 and so on.
    int32_t id = static_cast<int32_t>(m.m_Monitors.size());
    m.m_Monitors[id] = pMonitor;
    m.m_MonitorIds[pMonitor] = id;
    return id;
}

void CChangeNotifications::Poll()
{
    if (!s_pManager)
        return;
    Manager& m = *s_pManager;
    if (m.m_nInotify >= 0)
        ReadEvents(m);
    uint32_t now = GetTickCount();
    // The unsigned difference stays right when the tick counter wraps. With a period of 2000, a
    // difference of 2000 still waits and 2001 dispatches.
    if (now - m.m_nLastDispatch <= static_cast<uint32_t>(*g_pFSChangeNotifyTimeMs))
        return;
    // The period restarts even when nothing is pending, so a change after a quiet spell can still
    // wait for most of a period.
    m.m_nLastDispatch = now;
    if (m.m_Pending.empty())
        return;
    for (FileChange& change : m.m_Pending) {
        if (change.m_nKind == FileChange::kDeleted) {
            m.m_Ready.push_back(change);
            continue;
        }
        if (m.m_Writing.count(change.m_Path)) {
            m.m_Retry.push_back(change);
            continue;
        }
        RCPtr<IBlock> file;
        // The open is only a probe, and the file is released at once so that monitors can open it
        // themselves. A sharing violation means another try later; any other error drops the
        // change.
        ErrorCategory err = FS::Open(file, change.m_Path.c_str(), FS::ofRead);
        file = nullptr;
        if (!err)
            m.m_Ready.push_back(change);
        else if (err == g_szSharingViolation)
            m.m_Retry.push_back(change);
    }
    // The list is cleared right after this loop, so a monitor must copy what it wants to keep.
    for (const auto& entry : m.m_MonitorIds)
        entry.first->OnChange(m.m_Ready);
    m.m_Pending.clear();
    m.m_Ready.clear();
    m.m_ChangeMap.clear();
    // Retried changes are tested again at the next dispatch and stay
    // pending once each until then.
    m.m_Pending.swap(m.m_Retry);
    // The index is rebuilt from the retried entries so that Note merges new events into them
    // instead of adding the path twice.
    for (const FileChange& c : m.m_Pending)
        m.m_ChangeMap[c.m_Path] = c.m_nKind;
}

void CChangeNotifications::Done()
{
    if (!s_pManager)
        return;
    // Closing the descriptor also removes all of its watches.
    if (s_pManager->m_nInotify >= 0)
        close(s_pManager->m_nInotify);
    delete s_pManager;
    s_pManager = nullptr;
}

int CChangeNotifications::GetFolderCount()
{
    return s_pManager ? static_cast<int>(s_pManager->m_Prefixes.size()) : 0;
}

const char* CChangeNotifications::GetKindName(int32_t nKind)
{
    switch (nKind) {
    case FileChange::kCreated: return "Created";
    case FileChange::kModified: return "Modified";
    case FileChange::kDeleted: return "Deleted";
    default: return "Unknown";
    }
}

} // namespace ZUB
