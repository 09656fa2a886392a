// Directory-change notifications.
//
// While the game runs, the folders it reads loose files from are watched so
// that edited scripts, textures and data can be reloaded without a restart.
// Every folder of the watched-folder table (native folder -> engine prefix)
// is watched with inotify, on every subfolder of its tree (subfolders made
// later are added as they appear). Raw events become engine changes: the
// prefix (with '/' added) followed by the name relative to the watched
// folder, subfolders joined by '\' as the game's data has always seen them;
// kinds created, modified and deleted; renames count as nothing. Within one
// period each path is pending once: a later create or delete replaces a
// pending modify, any other repeat is dropped.
//
// Poll (main thread, once per main-loop pass) drains the events without
// waiting and, once the dispatch period (*g_pFSChangeNotifyTimeMs) has
// passed since the last dispatch, settles the pending changes: deletions
// are ready at once; other files are ready when they can be opened through the file system.
// A file that some process still holds open for writing (written to or
// created, and not closed since) waits for the next dispatch, as a file
// locked by its editor did on the original platform; a file that cannot
// be opened at all is dropped. Every registered monitor then receives the
// ready list, an empty one included, unless nothing was pending.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ZUB {

struct FileChange {
    enum Kind : int32_t { kCreated = 0, kModified = 1, kDeleted = 2 };
    std::string m_Path;
    int32_t m_nKind;
};

class IChangeNotificationsMonitor {
public:
    virtual ~IChangeNotificationsMonitor() = default;
    virtual void OnChange(const std::vector<FileChange>& changes) = 0;
};

// The minimum time in milliseconds between two dispatches, read through
// this pointer at every Poll. It points at the base library's default of
// 2000 until the script host points it at its variable
// const.FSChangeNotifyTimeMs.
extern int* g_pFSChangeNotifyTimeMs;

class CChangeNotifications {
public:
    // At most this many watched folders (table entries).
    static constexpr int kMaxFolders = 64;

    // Creates the manager over the table (native folder -> engine prefix;
    // folders that cannot be watched are skipped) and adds the ignore
    // prefixes. Replaces a previous manager.
    static void Init(const std::map<std::string, std::string>& watchedFolders,
                     const std::vector<std::string>& ignorePrefixes);
    // Changes whose engine path begins with the prefix (ignoring case) are
    // never reported.
    static void AddIgnorePrefix(const char* szPrefix);
    // The monitor's id (the same again for a known monitor); -1 without a
    // manager. Monitors are not owned and stay registered.
    static int32_t RegisterMonitor(IChangeNotificationsMonitor* pMonitor);
    static void Poll();
    static void Done();
    // The number of folders being watched (tree roots).
    static int GetFolderCount();

    static const char* GetKindName(int32_t nKind);
};

} // namespace ZUB
