#include "ZOK/app/appConsole.h"

#include <cstdio>
#include <deque>
#include <mutex>

#include "ZOK/app/appGame.h"
#include "ZOK/app/appGameLink.h"
#include "ZOK/lua/luaBase.h"
#include "ZUB/core/crDebug.h"
#include "ZUB/core/crString.h"

namespace ZOK {

namespace {

ZUB::DebugCategory g_dcConsole(5, "Console");
ZUB::DebugCategory g_dcConsoleInput(5, "ConsoleInput");

ConsoleSink s_pSink = nullptr;

struct QueuedLine {
    int m_nKind;
    std::string m_Text;
};

// Writers may run on any thread; the queue's own consistency needs this
// small lock even though the scripts are reached only under the game lock.
std::mutex& QueueLock()
{
    static std::mutex s_Lock;
    return s_Lock;
}

std::deque<QueuedLine>& Queue()
{
    static std::deque<QueuedLine> s_Queue;
    return s_Queue;
}

void Show(const char* szText, bool bError)
{
    if (s_pSink) {
        s_pSink(szText, bError);
        return;
    }
    std::fputs(szText, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void Enqueue(int nKind, const char* szText)
{
    std::lock_guard<std::mutex> lock(QueueLock());
    Queue().push_back(QueuedLine{nKind, szText});
}

bool ConsoleUp() { return g_pGame && IsConsoleInited(); }

// Calls UI.<szFunction> with the arguments pushed by push; false when the
// call fails or the table or function is missing.
template <typename Push>
bool CallUI(const char* szFunction, int nResults, Push push)
{
    lua_State* L = g_L;
    if (!L)
        return false;
    lua_getglobal(L, "UI");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    lua_getfield(L, -1, szFunction);
    lua_remove(L, -2);
    const int nArgs = push(L);
    if (lua_pcall(L, nArgs, nResults, 0) != 0) {
        lua_pop(L, 1);
        return false;
    }
    return true;
}

// Shows a line of the two log writers in the console and logs it as an
// information line of the channel "Console", whatever its kind: an error
// line was logged as an error when it was written.
void ShowAndLog(const char* szText)
{
    AddConsoleLog(szText);
    std::string name;
    int nLine = 0;
    const char* pEnd = nullptr;
    const char* pStart = ZUB::ParseFileAndLine("lua", szText, name, nLine, &pEnd);
    if (!pStart) {
        ZUB_LOG_INFO(g_dcConsole, "%s", szText);
        return;
    }
    // The reference moves to the front as "native path(line)" so a
    // debugger's output window can jump to the script line.
    std::string text = std::string(szText, pStart) + pEnd;
    if (text.size() > 4000)
        text.resize(4000);
    char szPath[1024];
    const char* szNative = ZUB::Debug::ResolveSourcePath(name.c_str(), szPath, sizeof szPath);
    ZUB_LOG_INFO(g_dcConsole, "%s(%d)%s", szNative, nLine, text.c_str());
}

void LogWriter(int nKind, const char* szText)
{
    if (!szText)
        szText = "";
    Show(szText, nKind == kConsoleLogError);
    FlushConsoleQueue();
    if (ConsoleUp()) {
        ShowAndLog(szText);
        return;
    }
    Enqueue(nKind, szText);
    if (nKind == kConsoleLogError)
        ZUB_LOG_ERROR(g_dcConsole, "%s", szText);
    else
        ZUB_LOG_INFO(g_dcConsole, "%s", szText);
}

} // namespace

void ConsoleLogInfo(const char* szText) { LogWriter(kConsoleLogInfo, szText); }

void ConsoleLogError(const char* szText) { LogWriter(kConsoleLogError, szText); }

void ConsoleEcho(const char* szText)
{
    if (!szText)
        szText = "";
    Show(szText, false);
    FlushConsoleQueue();
    if (ConsoleUp())
        AddConsoleLog(szText);
    else
        Enqueue(kConsoleEcho, szText);
}

void ConsoleEchoError(const char* szText)
{
    if (!szText)
        szText = "";
    Show(szText, true);
    if (ConsoleUp())
        AddConsoleLog(szText);
    else
        Enqueue(kConsoleEchoError, szText);
}

void FlushConsoleQueue()
{
    if (!ConsoleUp())
        return;
    for (;;) {
        QueuedLine line;
        {
            std::lock_guard<std::mutex> lock(QueueLock());
            if (Queue().empty())
                return;
            line = std::move(Queue().front());
            Queue().pop_front();
        }
        if (line.m_nKind == kConsoleLogInfo || line.m_nKind == kConsoleLogError)
            ShowAndLog(line.m_Text.c_str());
        else
            AddConsoleLog(line.m_Text.c_str());
    }
}

size_t GetConsoleQueueSize()
{
    std::lock_guard<std::mutex> lock(QueueLock());
    return Queue().size();
}

void AddConsoleLog(const char* szText)
{
    CallUI("AddConsoleLog", 0, [szText](lua_State* L) {
        lua_pushstring(L, szText);
        lua_pushboolean(L, 1);
        return 2;
    });
}

void ShowConsoleLog()
{
    CallUI("ShowConsoleLog", 0, [](lua_State* L) {
        lua_pushboolean(L, g_bDeveloper);
        return 1;
    });
}

bool IsConsoleInited()
{
    if (!CallUI("IsInited", 1, [](lua_State*) { return 0; }))
        return false;
    const bool bUp = lua_toboolean(g_L, -1) != 0;
    lua_pop(g_L, 1);
    return bUp;
}

void DestroyConsole()
{
    CallUI("DestroyConsole", 0, [](lua_State*) { return 0; });
}

void SetConsoleSink(ConsoleSink sink) { s_pSink = sink; }

int GameKeyboard::OnKeyboard(const ZUB::Terminal::KbEvent& event)
{
    constexpr int kVkF4 = 115;
    constexpr int kVkMenu = 0x12;
    if (event.m_nKind == ZUB::Terminal::kKbKeyDown && event.m_nVirtualKey == kVkF4 &&
        ZUB::Terminal::IsKeyDown(kVkMenu)) {
        ZUB::Terminal::Quit();
        return 0;
    }
    return 1;
}

} // namespace ZOK
