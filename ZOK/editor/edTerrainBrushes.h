// The terrain brushes' place in the editor: their factories in the brush
// table and their script functions in the table "editor".
#pragma once

#include "ZOK/editor/edEditor.h"

namespace EDIT {

// Fills the slots of the type, height and water brushes.
void AddTerrainBrushFactories(std::array<BrushFactory, kBrushCount>& factories);

// "SetChangeHeightBrushMode", "GetChangeHeightBrushMode" and the constants
// const.SetChangeHeightBrushModeSet (0), ...Raise (1), ...Lower (2);
// "GetNextTerrainType" and "GetPrevTerrainType".
void RegisterTerrainBrushLua(lua_State* L);

} // namespace EDIT
