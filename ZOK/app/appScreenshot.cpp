#include "ZOK/app/appScreenshot.h"

#include <mutex>

#include "ZOK/app/appBackend.h"
#include "ZOK/app/appLuaInternal.h"
#include "ZOK/lua/luaBase.h"
#include "ZUB/core/crString.h"
#include "ZUB/fs/fsEnginePath.h"
#include "ZUB/fs/fsFileSystem.h"

namespace ZOK {

LuaInt g_InterfaceInScreenshot("zad.InterfaceInScreenshot", 0);

namespace {

std::mutex s_Lock;
ScreenshotRequest s_Request;

std::string NumberedName(int i)
{
    std::string name;
    ZUB::FormatString(name, "%sshot%04d.jpg", "MyDocuments/", i);
    return name;
}

} // namespace

void RequestScreenshot(const char* szPath)
{
    std::lock_guard<std::mutex> lock(s_Lock);
    s_Request.m_sPath = szPath ? szPath : "";
    s_Request.m_bIncludeInterface = g_InterfaceInScreenshot.m_nValue != 0;
    s_Request.m_nCounter = 0;
    ++s_Request.m_nSerial;
    s_Request.m_bPending = true;
    s_Request.m_bFailed = false;
}

bool RequestNumberedScreenshot()
{
    ZUB::RCPtr<ZUB::IFileSystem> pRoot;
    ZUB::FS::GetRoot(pRoot);
    if (!pRoot) {
        RequestScreenshot(NumberedName(0).c_str());
        return true;
    }
    for (int i = 0; i < 9000; ++i) {
        const std::string name = NumberedName(i);
        if (!ZUB::FS::Exists(name.c_str())) {
            RequestScreenshot(name.c_str());
            return true;
        }
    }
    return false;
}

bool IsScreenshotDone()
{
    std::lock_guard<std::mutex> lock(s_Lock);
    return !s_Request.m_bPending;
}

bool GetPendingScreenshot(ScreenshotRequest& out)
{
    std::lock_guard<std::mutex> lock(s_Lock);
    if (!s_Request.m_bPending)
        return false;
    out = s_Request;
    return true;
}

void FinishScreenshot(const ScreenshotRequest& served, bool bWritten)
{
    std::lock_guard<std::mutex> lock(s_Lock);
    if (served.m_nSerial == s_Request.m_nSerial) {
        s_Request.m_bPending = false;
        s_Request.m_bFailed = !bWritten;
    }
}

// WriteScreenshot([path]): without a path, the next numbered screenshot in
// the pictures folder; with one, the next frame written to that file when a
// render engine draws the frames. A path outside the game's folders
// (fsEnginePath.h) is not asked for: nil and the error come back.
int l_WriteScreenshot(lua_State* L)
{
    if (lua_gettop(L) == 0) {
        RequestNumberedScreenshot();
        return 0;
    }
    const char* szPath;
    const LuaArgs args = GetArgs(L, szPath);
    if (args.error) {
        LuaReportError(L, args.error);
        return 0;
    }
    size_t nLength = 0;
    lua_tolstring(L, 1, &nLength);
    if (ZUB::CheckEnginePath(std::string_view(szPath, nLength))) {
        lua_pushnil(L);
        lua_pushfstring(L, "refused path %s", ZUB::GetLastErrorText());
        return 2;
    }
    if (GetGameBackend()->HasRenderEngine())
        RequestScreenshot(szPath);
    return 0;
}

// ScreenshotWritten(): a render engine draws the frames and no screenshot
// request waits; after a request whose file could not be written, false
// and the reason.
int l_ScreenshotWritten(lua_State* L)
{
    ScreenshotRequest last;
    {
        std::lock_guard<std::mutex> lock(s_Lock);
        last = s_Request;
    }
    if (!last.m_bPending && last.m_bFailed) {
        lua_pushboolean(L, false);
        lua_pushfstring(L, "the screenshot %s could not be written", last.m_sPath.c_str());
        return 2;
    }
    lua_pushboolean(L, GetGameBackend()->HasRenderEngine() && !last.m_bPending);
    return 1;
}

} // namespace ZOK
