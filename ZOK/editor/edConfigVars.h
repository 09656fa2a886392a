// The editor's configuration variables, shared with the scripts: the editor
// state ("EditorState." names) through which the scripts' editor interface
// and the engine talk, the brush type ids ("const.ebt" names, assigned by
// the scripts; the engine never writes them), and the constants of the
// gizmos, of object scaling and of snapping.
#pragma once

#include "ZOK/lua/luaVars.h"

namespace EDIT {

// Brush type ids, in order of creation.
extern ZOK::LuaInt g_ebtTerrainType, g_ebtRoadType, g_ebtTerrainSetHeight, g_ebtTerrainChangeHeight,
    g_ebtTerrainSmoothHeight, g_ebtAddWater, g_ebtRemoveWater, g_ebtObjects, g_ebtDeleteObjects, g_ebtPlaceObjects,
    g_ebtPlaceSingleObject, g_ebtGizmoMove, g_ebtGizmoScale, g_ebtGizmoRotate, g_ebtSelectPrefab, g_ebtEnrichTerrain,
    g_ebtVertexPushHeight, g_ebtTerrainMakePath, g_ebtTerrainRamp;

// Scaling limit of the select brush and the gizmos.
extern ZOK::LuaInt g_MaxScale;

// Editor state.
extern ZOK::LuaInt g_StateActive, g_StateMode, g_StateBrushType, g_StateBrushSize, g_StateBrushPattern,
    g_StateBrushHorizontalTerrainType, g_StateBrushSecHorizontalTerrainType, g_StateBrushVerticalTerrainType,
    g_StateBrushSecVerticalTerrainType, g_StateBrushStrength, g_StateBrushHeightChange, g_StateBrushObjectsDensity;
extern ZOK::LuaStr g_StateObjClassList, g_StateStatusText1, g_StateStatusText2, g_StateStatusText3, g_StateStatusIcon1,
    g_StateStatusIcon2;

// Replaces the value, marks the variable changed and runs its callback, only
// when the value differs.
void SetValue(const std::string& value, ZOK::LuaStr& var);
void SetValue(int nValue, ZOK::LuaInt& var);

} // namespace EDIT
