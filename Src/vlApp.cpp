#include "Src/vlApp.h"

#include <cstdio>

#include "Platform/ptShell.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/lua/luaSrp.h"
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
    return CGameApp::RegisterLua();
}

int GameMain()
{
    const int nLock = Platform::AcquireInstanceLock(ZUB::GetUserName() + kInstanceLockName);
    if (nLock < 0)
        return 0;
    {
        CVellora3App app;
        app.Init(kAppKey);
        app.Run();
        Platform::ReleaseInstanceLock(nLock);
    }
    return 0;
}
