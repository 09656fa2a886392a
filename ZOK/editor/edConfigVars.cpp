/*
 * Defines the editor's shared variables as global objects, each built from a script-side name and
 * a starting value, and the two setters through which a change is announced. The variables
 * declared in the header have external linkage, so other editor code can read them; the rest sit
 * in unnamed namespaces and have no C++ name outside this source file. A setter compares, stores
 * and then calls Touch, so code that writes m_nValue or m_sValue directly changes the value
 * without that last step.
 */
#include "ZOK/editor/edConfigVars.h"

namespace EDIT {

using ZOK::LuaFloat;
using ZOK::LuaInt;
using ZOK::LuaStr;

// The order of definition is the order of creation: brush type ids, gizmo
// and scaling constants, snapping constants, editor state, terrain type.
LuaInt g_ebtTerrainType("const.ebtTerrainType", 0);
// C++ builds the globals of one source file from top to bottom, so moving a line here moves its
// variable in the creation order. The order against globals of other source files is not fixed, so
// a static object elsewhere cannot count on these in its constructor. The ids start at 0 and equal
// one another until the scripts assign them; comparing a brush type with them before that tells
// nothing.
LuaInt g_ebtRoadType("const.ebtRoadType", 0);
LuaInt g_ebtTerrainSetHeight("const.ebtTerrainSetHeight", 0);
LuaInt g_ebtTerrainChangeHeight("const.ebtTerrainChangeHeight", 0);
LuaInt g_ebtTerrainSmoothHeight("const.ebtTerrainSmoothHeight", 0);
LuaInt g_ebtAddWater("const.ebtAddWater", 0);
LuaInt g_ebtRemoveWater("const.ebtRemoveWater", 0);
LuaInt g_ebtObjects("const.ebtObjects", 0);
LuaInt g_ebtDeleteObjects("const.ebtDeleteObjects", 0);
LuaInt g_ebtPlaceObjects("const.ebtPlaceObjects", 0);
LuaInt g_ebtPlaceSingleObject("const.ebtPlaceSingleObject", 0);
LuaInt g_ebtGizmoMove("const.ebtGizmoMove", 0);
LuaInt g_ebtGizmoScale("const.ebtGizmoScale", 0);
LuaInt g_ebtGizmoRotate("const.ebtGizmoRotate", 0);
LuaInt g_ebtSelectPrefab("const.ebtSelectPrefab", 0);
LuaInt g_ebtEnrichTerrain("const.ebtEnrichTerrain", 0);
LuaInt g_ebtVertexPushHeight("const.ebtVertexPushHeight", 0);
LuaInt g_ebtTerrainMakePath("const.ebtTerrainMakePath", 0);
LuaInt g_ebtTerrainRamp("const.ebtTerrainRamp", 0);

namespace {

// Gizmo constants, read by the gizmo brushes.
LuaInt s_SphereColor("const.SphereColor", 12632256);
LuaFloat s_RenderGizmoScreenDist("const.RenderGizmoScreenDist", 20.0f);
LuaFloat s_AxisCylinderRadius("const.AxisCylinderRadius", 0.1f);
LuaFloat s_AxisCylinderHeight("const.AxisCylinderHeight", 4.0f);
LuaInt s_AxisCylinderSlices("const.AxisCylinderSlices", 10);
LuaFloat s_AxisConusRadius("const.AxisConusRadius", 0.45f);
LuaFloat s_AxisConusHeight("const.AxisConusHeight", 1.0f);
LuaInt s_AxisConusSlices("const.AxisConusSlices", 10);
LuaFloat s_PlaneLineRadius("const.PlaneLineRadius", 0.05f);
LuaFloat s_PlaneLineHeight("const.PlaneLineHeight", 1.0f);
LuaInt s_PlaneLineSlices("const.PlaneLineSlices", 10);
// A colour whose top bit is set is negative as a signed 32-bit integer: -4194304 is the bit
// pattern 0xFFC00000, and its selected form below, -65536, is 0xFFFF0000.
LuaInt s_XAxisColor("const.XAxisColor", -4194304);
LuaInt s_YAxisColor("const.YAxisColor", -16728064);
LuaInt s_ZAxisColor("const.ZAxisColor", -16777025);
LuaInt s_XAxisColorSelected("const.XAxisColorSelected", -65536);
LuaInt s_YAxisColorSelected("const.YAxisColorSelected", -16711936);
LuaInt s_ZAxisColorSelected("const.ZAxisColorSelected", -16776961);
// The top byte is lower here than in the axis colours: -922747136 is 0xC8FFFF00, while -256 is
// 0xFFFFFF00.
LuaInt s_PlaneColor("const.PlaneColor", -922747136);
LuaInt s_WorldDirections("const.WorldDirections", 8);
LuaInt s_AxisSlices("const.AxisSlices", 10);
LuaFloat s_AxisRadius("const.AxisRadius", 0.1f);
LuaFloat s_AxisLength("const.AxisLength", 2.0f);
LuaInt s_TorusRings("const.TorusRings", 10);
LuaInt s_TorusSlices("const.TorusSlices", 10);
LuaFloat s_TorusRadius1("const.TorusRadius1", 5.0f);
LuaFloat s_TorusRadius2("const.TorusRadius2", 0.3f);
LuaFloat s_TangentLength("const.TangentLength", 2.0f);
LuaInt s_TangentColor("const.TangentColor", -256);
LuaInt s_TangentSlices("const.TangentSlices", 3);
LuaFloat s_TangentRadius("const.TangentRadius", 0.1f);
LuaFloat s_TangentConusHeight("const.TangentConusHeight", 0.5f);
LuaFloat s_TangentConusRadius("const.TangentConusRadius", 0.225f);
LuaInt s_SphereRings("const.SphereRings", 30);
LuaInt s_SphereSlices("const.SphereSlices", 20);
LuaFloat s_BigTorusRadius("const.BigTorusRadius", 3.0f);
LuaFloat s_BigTorusRadius2("const.BigTorusRadius2", 0.3f);
LuaInt s_BigTorusRings("const.BigTorusRings", 15);
LuaInt s_BigTorusSlices("const.BigTorusSlices", 15);
LuaInt s_BigTorusColor("const.BigTorusColor", -4145152);
LuaInt s_BigTorusColorSelected("const.BigTorusColorSelected", -256);

} // namespace

// Defined between two unnamed namespaces because the header declares it extern; inside one it
// would be a different variable, and users of the header would not link. Closing and reopening the
// namespace keeps its place in the creation order.
LuaInt g_MaxScale("const.MaxScale", 200);

namespace {

LuaFloat s_MaxSingleScale("const.MaxSingleScale", 3.0f);
LuaFloat s_PyramidSize("const.PyramidSize", 1.5f);
LuaFloat s_PyramidSideRadius("const.PyramidSideRadius", 0.1f);
LuaInt s_PyramidSideSlices("const.PyramidSideSlices", 10);
LuaInt s_PyramidColor("const.PyramidColor", -16727872);
LuaInt s_SelectedSideColor("const.SelectedSideColor", -922747136);

// Snapping constants. The three tolerances that snapping caches get its
// change callback when snapping is built; until then they carry none.
LuaInt s_SnapRadius("const.SnapRadius", 20);
LuaFloat s_SnapBoxSize("const.SnapBoxSize", 0.1f);
LuaInt s_SnapDistXYTolerance("const.SnapDistXYTolerance", 10);
LuaInt s_SnapDistZTolerance("const.SnapDistZTolerance", 10);
LuaInt s_SnapAngleTolerance("const.SnapAngleTolerance", 180);
LuaInt s_SnapAxisAngleTolerance("const.SnapAxisAngleTolerance", 10);
LuaInt s_SnapScaleTolerance("const.SnapScaleTolerance", 20);
LuaInt s_SnapDistXYCoef("const.SnapDistXYCoef", 1);
LuaInt s_SnapDistZCoef("const.SnapDistZCoef", 1);
LuaInt s_SnapAngleCoef("const.SnapAngleCoef", 3);
LuaInt s_SnapScaleCoef("const.SnapScaleCoef", 2);
LuaInt s_SnapDrawWarningFitnessTreshold("const.SnapDrawWarningFitnessTreshold", 2000);

} // namespace

LuaInt g_StateActive("EditorState.Active", 0);
LuaInt g_StateMode("EditorState.Mode", 0);
LuaInt g_StateBrushType("EditorState.BrushType", 0);
LuaInt g_StateBrushSize("EditorState.BrushSize", 0);
LuaInt g_StateBrushPattern("EditorState.BrushPattern", 0);
LuaInt g_StateBrushHorizontalTerrainType("EditorState.BrushHorizontalTerrainType", 0);
LuaInt g_StateBrushSecHorizontalTerrainType("EditorState.BrushSecHorizontalTerrainType", 0);
LuaInt g_StateBrushVerticalTerrainType("EditorState.BrushVerticalTerrainType", 0);
LuaInt g_StateBrushSecVerticalTerrainType("EditorState.BrushSecVerticalTerrainType", 0);
LuaInt g_StateBrushStrength("EditorState.BrushStrength", 0);
LuaInt g_StateBrushHeightChange("EditorState.BrushHeightChange", 0);
LuaInt g_StateBrushObjectsDensity("EditorState.BrushObjectsDensity", 0);
LuaStr g_StateObjClassList("EditorState.ObjClassList", "");
LuaStr g_StateStatusText1("EditorState.StatusText1", "");
LuaStr g_StateStatusText2("EditorState.StatusText2", "");
LuaStr g_StateStatusText3("EditorState.StatusText3", "");
LuaStr g_StateStatusIcon1("EditorState.StatusIcon1", "");
LuaStr g_StateStatusIcon2("EditorState.StatusIcon2", "");

namespace {

LuaFloat s_VerticalTextureZThreshold("const.VerticalTextureZThreshold", 0.0f);

} // namespace

// An equal text returns early, so writing the same status text repeatedly costs one comparison and
// triggers nothing.
void SetValue(const std::string& value, LuaStr& var)
{
    if (value == var.m_sValue)
        return;
    var.m_sValue = value;
    var.Touch();
}

void SetValue(int nValue, LuaInt& var)
{
    // The starting value counts as well: SetValue(0, g_StateMode) on a variable still at 0 returns
    // here and no callback runs.
    if (nValue == var.m_nValue)
        return;
    // The value is stored before Touch, so a callback reading the variable sees the new one, and a
    // callback setting the same value again stops at the comparison above instead of recursing.
    var.m_nValue = nValue;
    var.Touch();
}

} // namespace EDIT
