#include "ZOK/app/appScreenshot.h"

#include <mutex>

#include "ZUB/core/crString.h"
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

void FinishScreenshot(const ScreenshotRequest& served)
{
    std::lock_guard<std::mutex> lock(s_Lock);
    if (served.m_nSerial == s_Request.m_nSerial)
        s_Request.m_bPending = false;
}

} // namespace ZOK
