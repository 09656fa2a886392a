// Downloads and bug reports for scripts.
//
// One download at a time: DownloadBegin fetches an http(s) address into the
// temporary file "AppData/download.tmp" on the downloader's thread, the
// scripts poll DownloadStatus and DownloadSize, and DownloadEnd copies the
// finished file to its destination and drops the temporary file. A
// download is kept only when the server answers 200 with a body of exactly
// the byte count the script gave; its content is not verified further.
// Destinations must lie in the per-user folder "AppData/": the scripts pick
// the path, and the other mounts reach the program's own files and the
// whole machine.
//
// Bug reports go through the base library's reporter factory, which builds
// none in this program: a report never starts.
#include <strings.h>

#include <cstring>
#include <string>

#include "ZOK/app/appConsole.h"
#include "ZOK/app/appGameApp.h"
#include "ZOK/app/appLuaInternal.h"
#include "ZOK/lua/luaBase.h"
#include "ZUB/core/crSystem.h"
#include "ZUB/core/webTools.h"
#include "ZUB/fs/fsBlockStream.h"
#include "ZUB/fs/fsEnginePath.h"

namespace ZOK {

namespace {

constexpr const char* kTempPath = "AppData/download.tmp";
constexpr const char* kDestinationFolder = "AppData/";
constexpr uint32_t kTempFlags = ZUB::FS::ofRead | ZUB::FS::ofWrite | ZUB::FS::ofCreate | ZUB::FS::ofTruncate |
                                ZUB::FS::ofShareRead | ZUB::FS::ofShareWrite;

ZUB::RCPtr<ZUB::IDownloader> s_pDownload;
bool s_bDownloadRunning = false;
ZUB::FormPoster* s_pBugReport = nullptr;

void SetCurrentDownload(ZUB::RCPtr<ZUB::IDownloader> pDownload) { s_pDownload = std::move(pDownload); }

// The destination with '\' as '/' and "." and ".." folded; false unless it
// lies below "AppData/" without a ".." left.
bool ToDownloadDestination(const char* szPath, std::string& out)
{
    out = szPath;
    for (char& c : out)
        if (c == '\\')
            c = '/';
    ZUB::FS::NormalizePath(out.data());
    out.resize(strlen(out.c_str()));
    const size_t nPrefix = strlen(kDestinationFolder);
    if (out.size() <= nPrefix || strncasecmp(out.c_str(), kDestinationFolder, nPrefix) != 0)
        return false;
    const std::string inner = "/" + out + "/";
    return inner.find("/../") == std::string::npos && inner.find("/./") == std::string::npos &&
           !ZUB::CheckEnginePath(out.c_str());
}

// Copies the temporary file to the destination under the file system's lock.
ZUB::ErrorCategory CopyDownload(const char* szDestination)
{
    ZUB::FS::CFSLock lock;
    ZUB::RCPtr<ZUB::IBlock> pSource, pDest;
    ZUB::ErrorCategory err = ZUB::FS::Open(pSource, kTempPath, ZUB::FS::ofRead | ZUB::FS::ofShareRead);
    if (!err)
        err = ZUB::FS::Open(pDest, szDestination, kTempFlags);
    if (!err)
        err = ZUB::CopyBlock(pSource.Get(), pDest.Get());
    if (!err)
        err = pDest->Flush();
    return err;
}

} // namespace

void EndDownload()
{
    if (s_pDownload)
        s_pDownload->Cancel();
    SetCurrentDownload(nullptr);
    if (s_bDownloadRunning) {
        s_bDownloadRunning = false;
        ZUB::FS::CFSLock lock;
        ZUB::FS::Delete(kTempPath);
    }
}

int l_DownloadBegin(lua_State* L)
{
    if (s_bDownloadRunning) {
        ConsoleLogError("Only one download can be executed at the same time! Stop or wait for the finish previous one.");
        return 0;
    }
    const char* szAddress;
    int nBytes;
    LuaArgs args = GetArgs(L, szAddress, nBytes);
    if (args.error)
        return LuaReportArgs(args);
    if (!*szAddress || nBytes == 0)
        return 0;
    if (nBytes < 0 || (strncasecmp(szAddress, "http://", 7) != 0 && strncasecmp(szAddress, "https://", 8) != 0)) {
        lua_pushnil(L);
        lua_pushstring(L, nBytes < 0 ? "The byte count must be positive" : "Only http and https addresses can be downloaded");
        return 2;
    }
    const std::string agent = ZUB::GetApplicationName() + " " + (g_pVersion ? g_pVersion->GetLongText() : "") +
                              " (Demo)";
    ZUB::RCPtr<ZUB::IBlock> pTemp;
    if (ZUB::FS::Open(pTemp, kTempPath, kTempFlags) || pTemp->SetSize(0))
        return PushNilAndError(L);
    ZUB::RCPtr<ZUB::IDownloader> pDownload;
    if (ZUB::CreateDownloader(pDownload, szAddress, uint32_t(nBytes), agent.c_str(), pTemp))
        return PushNilAndError(L);
    SetCurrentDownload(pDownload);
    pDownload->Start();
    s_bDownloadRunning = true;
    return PushBool(L, true);
}

int l_DownloadStatus(lua_State* L)
{
    if (!s_bDownloadRunning || !s_pDownload)
        return 0;
    lua_pushboolean(L, s_pDownload->IsRunning());
    lua_pushboolean(L, s_pDownload->HasFailed());
    return 2;
}

int l_DownloadSize(lua_State* L)
{
    if (!s_bDownloadRunning || !s_pDownload)
        return 0;
    return PushNumber(L, s_pDownload->GetBytesRead());
}

int l_DownloadEnd(lua_State* L)
{
    if (!s_bDownloadRunning || !s_pDownload)
        return 0;
    bool bResult = false;
    if (lua_gettop(L) != 0) {
        const char* szDestination;
        LuaArgs args = GetArgs(L, szDestination);
        if (args.error)
            return LuaReportArgs(args);
        if (!s_pDownload->IsRunning() && !s_pDownload->HasFailed()) {
            std::string destination;
            if (!ToDownloadDestination(szDestination, destination)) {
                lua_pushnil(L);
                lua_pushfstring(L, "A download can only be stored under \"%s\": %s", kDestinationFolder,
                                szDestination);
                return 2;
            }
            if (CopyDownload(destination.c_str()))
                return PushNilAndError(L);
            bResult = true;
        }
    }
    lua_pushboolean(L, bResult);
    EndDownload();
    return 1;
}

int l_ReportBugBegin(lua_State* L)
{
    if (s_pBugReport) {
        ConsoleLogError("Only one bug can be reported at the same time! Close the reporting of the previous bug.");
        return 0;
    }
    const char* szTexts[5] = {};
    if (lua_gettop(L) == 4) {
        LuaArgs args = GetArgs(L, szTexts[0], szTexts[1], szTexts[2], szTexts[3]);
        if (args.error)
            return LuaReportArgs(args);
        s_pBugReport = ZUB::CreateFormPost(szTexts[0], szTexts[1], szTexts[2], szTexts[3]);
    } else {
        if (GetArgs(L, szTexts[0], szTexts[1], szTexts[2], szTexts[3], szTexts[4]).error)
            return 0;
        s_pBugReport = ZUB::CreateFormPost(szTexts[0], szTexts[1], szTexts[2], szTexts[3], szTexts[4]);
    }
    return PushBool(L, true);
}

int l_ReportBugStatus(lua_State* L)
{
    lua_pushboolean(L, s_pBugReport && s_pBugReport->IsRunning());
    lua_pushboolean(L, s_pBugReport && s_pBugReport->HasFailed());
    return 2;
}

int l_ReportBugEnd(lua_State*)
{
    if (s_pBugReport) {
        s_pBugReport->Destroy();
        s_pBugReport = nullptr;
    }
    return 0;
}

} // namespace ZOK
