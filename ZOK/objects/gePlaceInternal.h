// Shared by the placement files: the tuning variables and the wrapping
// narrowing the 32-bit arithmetic of the placement code relies on.
#pragma once

#include <cstdint>
#include <vector>

#include "ZOK/lua/luaVars.h"
#include "ZUB/core/crDebug.h"
#include "ZUB/core/crPoint.h"

namespace ZOK {

extern LuaInt g_UnitsPlaceBorder;
extern LuaInt g_RoadWidth;
extern LuaInt g_EdgeSnapDistance;
extern LuaInt g_PlaceBorder;
extern LuaInt g_PlaceToleranceZ;
extern ZUB::DebugCategory g_dcConstruction;

// The low 32 bits, as the 32-bit arithmetic would leave them (computed in
// 64 bits so that no step is undefined).
// Scales (unless 100), mirrors (x and y negated), turns and moves the
// points as a record's outlines are moved into the world.
void TransformOutlinePoints(std::vector<ZUB::Point>& outline, const ZUB::Point& pos, int32_t nAngle,
                            const ZUB::Point& axis, int32_t nScale, bool bMirror);

inline int32_t Wrap(int64_t n) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(n))); }

} // namespace ZOK
