/*
 * Provides desktop services: a lock file that marks a running instance, addresses and file dialogs
 * handed to helper programs, and a look at the network interfaces. The descriptor returned by
 * AcquireInstanceLock is the lock itself, so it must stay open until it goes to
 * ReleaseInstanceLock. The helpers run through RunProcess, which blocks the caller until they end,
 * and are not started when no display is set.
 */
#include "Platform/ptShell.h"

#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "Platform/ptProcess.h"
#include "Platform/ptSystem.h"

namespace Platform {

std::string GetInstanceLockPath(const std::string& name)
{
    const char* szRuntime = std::getenv("XDG_RUNTIME_DIR");
    std::string folder = szRuntime && *szRuntime ? szRuntime : GetTempFolder();
    if (folder.empty())
        folder = "/tmp";
    // The name carries the user name; a '/' in it must not reach another folder.
    std::string file = name;
    for (char& c : file)
        if (c == '/')
            c = '_';
    return folder + "/" + file;
}

int AcquireInstanceLock(const std::string& name)
{
    const int nFd = open(GetInstanceLockPath(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (nFd < 0)
        return kInstanceLockUnavailable;
    if (flock(nFd, LOCK_EX | LOCK_NB) != 0) {
        // Read before close, which may change errno. Only EWOULDBLOCK means that another holder
        // has the lock; other errors mean that locking does not work here.
        const bool bHeld = errno == EWOULDBLOCK;
        close(nFd);
        return bHeld ? kInstanceLockHeld : kInstanceLockUnavailable;
    }
    return nFd;
}

void ReleaseInstanceLock(int nLock)
{
    if (nLock >= 0) {
        flock(nLock, LOCK_UN);
        close(nLock);
    }
}

bool HasDisplay()
{
    const char* szX = std::getenv("DISPLAY");
    const char* szWayland = std::getenv("WAYLAND_DISPLAY");
    return (szX && *szX) || (szWayland && *szWayland);
}

void OpenAddress(const std::string& address)
{
    if (!HasDisplay() || address.empty())
        return;
    ProcessOutput result;
    RunProcess(nullptr, {"xdg-open", address}, std::string(), result);
}

bool ShowFileDialog(const FileDialog& dialog, std::string& path)
{
    if (!HasDisplay())
        return false;
    std::vector<std::string> args = {"zenity", "--file-selection"};
    if (dialog.m_bSave)
        args.push_back("--save");
    // Folder /home/u and name a.txt give /home/u/a.txt. With no name the trailing slash remains,
    // which makes zenity open the folder instead of preselecting it in its parent.
    std::string start = dialog.m_Folder;
    if (!start.empty() && start.back() != '/')
        start += '/';
    start += dialog.m_FileName;
    if (!start.empty())
        args.push_back("--filename=" + start);
    // Patterns such as *.png;*.jpg become the blank-separated list zenity expects after the
    // filter's name and a bar.
    for (int i = 0; i < dialog.m_nFilterCount && i < 16; ++i) {
        std::string patterns = dialog.m_Filters[i][1];
        for (char& c : patterns)
            if (c == ';')
                c = ' ';
        args.push_back("--file-filter=" + dialog.m_Filters[i][0] + " | " + patterns);
    }
    ProcessOutput result;
    // zenity exits non-zero when cancelled, so a cancel and a failed start both return false and
    // leave path untouched.
    if (RunProcess(nullptr, args, std::string(), result) != 0 || result.m_nExitCode != 0)
        return false;
    path = result.m_Output;
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r'))
        path.pop_back();
    if (path.empty())
        return false;
    return !dialog.m_bMustExist || access(path.c_str(), F_OK) == 0;
}

bool IsInternetConnected()
{
    ifaddrs* pList = nullptr;
    if (getifaddrs(&pList) != 0)
        return false;
    bool bConnected = false;
    // Looks for an interface other than loopback that is up with an IPv4 or IPv6 address; nothing
    // is sent. ifa_addr can be null, so it is tested first.
    for (ifaddrs* p = pList; p && !bConnected; p = p->ifa_next)
        bConnected = p->ifa_addr && (p->ifa_flags & IFF_UP) && !(p->ifa_flags & IFF_LOOPBACK) &&
                     (p->ifa_addr->sa_family == AF_INET || p->ifa_addr->sa_family == AF_INET6);
    freeifaddrs(pList);
    return bConnected;
}

} // namespace Platform
