// Screenshot requests: the application picks the file name and posts the
// request; the renderer writes its next frame to that file and clears the
// pending flag (ZOK may not reach the renderer, so the request waits here
// for it).
//
// Numbered screenshots take the first free name "MyDocuments/shot%04d.jpg"
// from 0000 to 8999; when all exist, nothing is requested.
#pragma once

#include <cstdint>
#include <string>

#include "ZOK/lua/luaVars.h"

namespace ZOK {

// "zad.InterfaceInScreenshot": requested frames include the interface.
extern LuaInt g_InterfaceInScreenshot;

struct ScreenshotRequest {
    std::string m_sPath;
    bool m_bPending = false;
    bool m_bIncludeInterface = false;
    int m_nCounter = 0;
    uint64_t m_nSerial = 0; // tells a served request from a newer one
    bool m_bFailed = false;  // the last served request's file was not written
};

void RequestScreenshot(const char* szPath);
// False when every numbered name is taken (nothing is posted).
bool RequestNumberedScreenshot();
// True when no request is pending.
bool IsScreenshotDone();

// The renderer's side: a copy of the pending request (false when none), and
// the end of that request once its file is written (or failed); a request
// posted meanwhile stays pending. bWritten false records the failure for
// ScreenshotWritten until the next request.
bool GetPendingScreenshot(ScreenshotRequest& out);
void FinishScreenshot(const ScreenshotRequest& served, bool bWritten = true);

} // namespace ZOK
