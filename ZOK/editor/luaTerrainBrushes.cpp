// Script functions of the terrain brushes in the table "editor". They act
// on the editor's current brush and do nothing without an editor.
#include "ZOK/editor/edBrushPattern.h"
#include "ZOK/editor/edHeightBrush.h"
#include "ZOK/editor/edTerrainBrushes.h"
#include "ZOK/editor/edTerrainEditOps.h"
#include "ZOK/editor/edTerrainTypeBrush.h"
#include "ZOK/editor/edWaterBrush.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/objects/luaGameObject.h"
#include "ZOK/world/geTerrainTextures.h"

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

TerrainTypeBrush* CurrentTypeBrush()
{
    Editor* pEditor = Editor::s_pEditor;
    return pEditor ? dynamic_cast<TerrainTypeBrush*>(pEditor->GetCurrentBrush().Get()) : nullptr;
}

// The type setting (vertical or horizontal) stepped by one, wrapping over
// the terrain types; 0 while another brush is current. The setting itself
// is left alone.
template <int Step>
int l_StepTerrainType(lua_State* L)
{
    bool bVertical = false;
    if (ZOK::BadCall(ZOK::GetArgs(L, bVertical))) {
        lua_pushinteger(L, 0);
        return 1;
    }
    TerrainTypeBrush* pBrush = CurrentTypeBrush();
    const EditorState* pState = Editor::s_pEditor ? Editor::s_pEditor->GetState() : nullptr;
    int32_t nType = 0;
    if (pBrush && pState) {
        // The table as it is now: the scripts may have reloaded it.
        const int32_t nLast = ZOK::GetTerrainTypeCount() - 1;
        nType = (bVertical ? pState->VerticalTerrainType : pState->HorizontalTerrainType) + Step;
        if (Step > 0 && (nType > nLast || (bVertical && nType < 0)))
            nType = 0;
        if (Step < 0 && nType < 0)
            nType = nLast;
    }
    lua_pushinteger(L, nType);
    return 1;
}

// Degrees and percent, kept by the editor and given to the selected
// pattern now and at every reload.
int l_SetPatternsAngleScale(lua_State* L)
{
    int nAngle = 0, nScale = 0;
    if (ZOK::BadCall(ZOK::GetArgs(L, nAngle, nScale)))
        return 0;
    if (Editor* pEditor = Editor::s_pEditor)
        pEditor->SetPatternAngleScale(nScale, nAngle);
    return 0;
}

// Pours water at a point of the current realm, whether or not editing is
// on; nothing without a realm.
int l_ApplyWater(lua_State* L)
{
    ZUB::Point* pPoint = nullptr;
    if (ZOK::BadCall(ZOK::GetArgs(L, pPoint)))
        return 0;
    ApplyWater(CurrentEditRealm(), *pPoint);
    return 0;
}

const luaL_Reg s_aTerrainBrushesFunctions[] = {
    {"SetPatternsAngleScale", l_SetPatternsAngleScale},
    {"GetNextTerrainType", l_StepTerrainType<1>},
    {"GetPrevTerrainType", l_StepTerrainType<-1>},
    {"SetChangeHeightBrushMode", l_SetChangeHeightBrushMode},
    {"GetChangeHeightBrushMode", l_GetChangeHeightBrushMode},
    {"ApplyWater", l_ApplyWater},
    {nullptr, nullptr},
};

} // namespace

void AddTerrainBrushFactories(std::array<BrushFactory, kBrushCount>& a)
{
    a[kTerrainTypeBrush] = CreateTerrainTypeBrush;
    a[kSetHeightBrush] = CreateSetHeightBrush;
    a[kChangeHeightBrush] = CreateChangeHeightBrush;
    a[kSmoothHeightBrush] = CreateSmoothHeightBrush;
    a[kAddWaterBrush] = CreateAddWaterBrush;
    a[kRemoveWaterBrush] = CreateRemoveWaterBrush;
}

void RegisterTerrainBrushLua(lua_State* L)
{
    ZOK::RegisterLuaFunctions(L, "editor", s_aTerrainBrushesFunctions);
    ZOK::SetConstInt(L, "SetChangeHeightBrushModeSet", ChangeHeightBrush::kModeSet);
    ZOK::SetConstInt(L, "SetChangeHeightBrushModeRaise", ChangeHeightBrush::kModeRaise);
    ZOK::SetConstInt(L, "SetChangeHeightBrushModeLower", ChangeHeightBrush::kModeLower);
}

} // namespace EDIT
