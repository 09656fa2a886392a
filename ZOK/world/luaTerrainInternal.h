// Shared by the two halves of the "terrain" table (luaTerrain.cpp and
// luaTerrainEdit.cpp) and the realm functions: the realm and terrain lookup
// with its reports, and the edit functions that the registration table
// lists.
#pragma once

#include "ZOK/lua/luaBase.h"

namespace ZOK {

class Realm;
class Terrain;

namespace TerrainLua {

// The current realm and its terrain, or null after reporting "pRealm != 0"
// or "pTerrain != 0".
Realm* RealmOrReport(lua_State* L);
Terrain* TerrainOrReport(lua_State* L);
// Reports the reader's error (when there is one) and returns true.
bool Failed(lua_State* L, const LuaArgs& args);

int UpdateTerrainDebugDraw(lua_State* L);
int PlaceGrassVector(lua_State* L);
int SetHeightCircle(lua_State* L);
int SetWaterCircle(lua_State* L);
int SmoothHeightCircle(lua_State* L);
int ChangeHeightCircle(lua_State* L);
int PackGrass(lua_State* L);
int UnpackGrass(lua_State* L);
int SetTerrainType(lua_State* L);
int SetTypeCircle(lua_State* L);
int RemapType(lua_State* L);
int SaveHeightMap(lua_State* L);
int SaveMapObjects(lua_State* L);
int LoadMapObjects(lua_State* L);
int LoadHeightMap(lua_State* L);
int ImportHeightMap(lua_State* L);
int SaveWaterHeightMap(lua_State* L);
int LoadWaterHeightMap(lua_State* L);
int SaveTypeMap(lua_State* L);
int LoadTypeMap(lua_State* L);
int SaveRoadMap(lua_State* L);
int LoadRoadMap(lua_State* L);
int SaveHeightMapUncompressed(lua_State* L);
int SetNewRealmTerrain(lua_State* L);
int SaveBakedTerrainToFile(lua_State* L);
int RemapTerrain(lua_State* L);
int ResetTerrains(lua_State* L);
int ScaleHeight(lua_State* L);
int OpenTerrainStaticDataPack(lua_State* L);
int CloseTerrainStaticDataPack(lua_State* L);
int SaveBakedTexture(lua_State* L);
int LoadBakedTexture(lua_State* L);
int SaveAOTexture(lua_State* L);
int LoadAOTexture(lua_State* L);
int SaveSplatTextures(lua_State* L);
int LoadSplatTextures(lua_State* L);
int SaveTerrainVb(lua_State* L);
int LoadTerrainVb(lua_State* L);
int SaveTerrainTextures(lua_State* L);
int InvalidateBakedTerrain(lua_State* L);
int RecreateLOD(lua_State* L);
int RebuildPassability(lua_State* L);
int RaiseUnderwaterEdges(lua_State* L);
int CalcDeepWaterPass(lua_State* L);
int UpdateShore(lua_State* L);

} // namespace TerrainLua

} // namespace ZOK
