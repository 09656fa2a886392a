// Script functions of the terrain brushes in the table "editor". They act
// on the editor's current brush and do nothing without an editor.
#include "ZOK/editor/edHeightBrush.h"
#include "ZOK/editor/edTerrainBrushes.h"
#include "ZOK/editor/edWaterBrush.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/objects/luaGameObject.h"

namespace EDIT {

namespace {

ChangeHeightBrush* CurrentChangeHeightBrush()
{
    Editor* pEditor = Editor::s_pEditor;
    return pEditor ? dynamic_cast<ChangeHeightBrush*>(pEditor->GetCurrentBrush().Get()) : nullptr;
}

int l_SetChangeHeightBrushMode(lua_State* L)
{
    int nMode = 0;
    if (ZOK::BadCall(ZOK::GetArgs(L, nMode)))
        return 0;
    if (ChangeHeightBrush* pBrush = CurrentChangeHeightBrush())
        pBrush->SetMode(nMode);
    return 0;
}

int l_GetChangeHeightBrushMode(lua_State* L)
{
    if (ChangeHeightBrush* pBrush = CurrentChangeHeightBrush())
        lua_pushinteger(L, pBrush->GetMode());
    else
        lua_pushboolean(L, 0);
    return 1;
}

const luaL_Reg s_aFunctions[] = {
    {"SetChangeHeightBrushMode", l_SetChangeHeightBrushMode},
    {"GetChangeHeightBrushMode", l_GetChangeHeightBrushMode},
    {nullptr, nullptr},
};

} // namespace

void AddTerrainBrushFactories(std::array<BrushFactory, kBrushCount>& a)
{
    a[kSetHeightBrush] = CreateSetHeightBrush;
    a[kChangeHeightBrush] = CreateChangeHeightBrush;
    a[kSmoothHeightBrush] = CreateSmoothHeightBrush;
    a[kAddWaterBrush] = CreateAddWaterBrush;
    a[kRemoveWaterBrush] = CreateRemoveWaterBrush;
}

void RegisterTerrainBrushLua(lua_State* L)
{
    ZOK::RegisterLuaFunctions(L, "editor", s_aFunctions);
    ZOK::SetConstInt(L, "SetChangeHeightBrushModeSet", ChangeHeightBrush::kModeSet);
    ZOK::SetConstInt(L, "SetChangeHeightBrushModeRaise", ChangeHeightBrush::kModeRaise);
    ZOK::SetConstInt(L, "SetChangeHeightBrushModeLower", ChangeHeightBrush::kModeLower);
}

} // namespace EDIT
