#include "Src/vlApp.h"

#include <cstdio>

#include "Platform/Gfx/gfxSystem.h"
#include "Platform/ptShell.h"
#include "Platform/ptWindow.h"
#include "ZAD/frame/reGameBackend.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/lua/luaSrp.h"
#include "ZOK/objects/luaConstruction.h"
#include "ZUB/core/crSystem.h"

namespace {

constexpr const char* kAppKey = "Vellora3 Demo";
constexpr const char* kInstanceLockName = "Vellora3Mutex";

} // namespace

CVellora3App::~CVellora3App() = default;

bool CVellora3App::RegisterLua()
{
    lua_State* L = ZOK::g_L;
    lua_pushcfunction(L, ZOK::OpenSrpModule);
    lua_call(L, 0, 0);
    ZOK::RegisterLuaFunctions(L, "game", ZOK::GetConstructionFunctions());
    ZOK::RegisterLuaFunctions(L, "game", ZOK::GetBoidsFunctions());
    return CGameApp::RegisterLua();
}

int GameMain()
{
    const std::string lockName = ZUB::GetUserName() + kInstanceLockName;
    const int nLock = Platform::AcquireInstanceLock(lockName);
    if (nLock < 0) {
        std::fprintf(stderr, "%s: %s %s\n", kAppKey,
                     nLock == Platform::kInstanceLockHeld ? "another instance holds the lock"
                                                          : "cannot take the instance lock",
                     Platform::GetInstanceLockPath(lockName).c_str());
        return 0;
    }
    // The window system's library and video start first, then the render
    // device's OpenGL driver loads while the start-up steps and scripts run.
    // The dynamic loader loads one library at a time: started later, video
    // would load its forty-odd libraries in the middle of the driver's,
    // delaying both, and the scripts' first desktop query would wait for
    // the two.
    Platform::InitVideo();
    gfx::System::StartProbe(gfx::BackendKind::Gl);
    // The game loop draws through the render device.
    ZAD::CRenderBackend backend;
    ZOK::SetGameBackend(&backend);
    {
        CVellora3App app;
        app.Init(kAppKey);
        app.Run();
        Platform::ReleaseInstanceLock(nLock);
    }
    ZOK::SetGameBackend(nullptr);
    gfx::System::WaitForProbe();
    const std::string& failure = ZOK::GetRunFailure();
    if (failure.empty())
        return 0;
    const char* szLog = ZUB::Debug::GetLogFileName();
    // A failed start-up script is the usual cause of what fails after it
    // (a table it should have made is missing): it is named first.
    const std::string& scriptError = ZOK::GetStartupScriptError();
    if (!scriptError.empty())
        std::fprintf(stderr, "%s: start-up script error: %s; then: %s; the log is %s\n", kAppKey,
                     scriptError.c_str(), failure.c_str(), szLog && *szLog ? szLog : "not written");
    else
        std::fprintf(stderr, "%s: %s; the log is %s\n", kAppKey, failure.c_str(),
                     szLog && *szLog ? szLog : "not written");
    return 1;
}
