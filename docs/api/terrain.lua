---@meta

terrain = {}

---@param ... any
---@return any
function terrain.CalcDeepWaterPass(...) end

---@param ... any
---@return any
function terrain.ChangeHeightCircle(...) end

---@param ... any
---@return any
function terrain.CloseTerrainStaticDataPack(...) end

---@param ... any
---@return any
function terrain.GameUnitsInMeter(...) end

---@param ... any
---@return any
function terrain.GetAreaHeight(...) end

---@param ... any
---@return any
function terrain.GetAreaHeightMax(...) end

---@param ... any
---@return any
function terrain.GetAreaHeightMin(...) end

---@param ... any
---@return any
function terrain.GetAreaHeightRange(...) end

---@param ... any
---@return any
function terrain.GetAreaSurfaceMax(...) end

---@param ... any
---@return any
function terrain.GetGrassClassList(...) end

---@param ... any
---@return any
function terrain.GetGrassMapHeight(...) end

---@param ... any
---@return any
function terrain.GetGrassMapSize(...) end

---@param ... any
---@return any
function terrain.GetGrassMapWidth(...) end

---@param x integer
---@param y any
function terrain.GetGrassVector(x, y) end

---@param ... any
---@return any
function terrain.GetHeight(...) end

---@param a point
---@param b any
function terrain.GetIntersection(a, b) end

---@param ... any
---@return any
function terrain.GetLowestWaterLevel(...) end

---@param ... any
---@return any
function terrain.GetMapHeight(...) end

---@param ... any
---@return any
function terrain.GetMapSize(...) end

---@param ... any
---@return any
function terrain.GetMapWidth(...) end

---@param ... any
---@return any
function terrain.GetSurfaceHeight(...) end

---@param ... any
---@return any
function terrain.GetSurfaceNormal(...) end

---@param ... any
---@return any
function terrain.GetTerrainNormal(...) end

---@param ... any
---@return any
function terrain.GetTerrainType(...) end

---@param ... any
---@return any
function terrain.GetWaterHeight(...) end

---@param ... any
---@return any
function terrain.HeightTileSize(...) end

---@param ... any
---@return any
function terrain.ImportHeightMap(...) end

---@param ... any
---@return any
function terrain.InvalidateBakedTerrain(...) end

---@param p point
---@param class? integer
---@return boolean
function terrain.IsPassable(p, class) end

---@param ... any
---@return any
function terrain.IsPointInBounds(...) end

---@param ... any
---@return any
function terrain.IsPointUnderWater(...) end

---@param ... any
---@return any
function terrain.IsVerticalTerrain(...) end

---@param p point
---@param radius integer
---@return boolean
function terrain.IsWaterInRange(p, radius) end

---@param ... any
---@return any
function terrain.LoadAOTexture(...) end

---@param ... any
---@return any
function terrain.LoadBakedTexture(...) end

---@param ... any
---@return any
function terrain.LoadHeightMap(...) end

---@param ... any
---@return any
function terrain.LoadRoadMap(...) end

---@param ... any
---@return any
function terrain.LoadSplatTextures(...) end

---@param ... any
---@return any
function terrain.LoadTerrainVb(...) end

---@param ... any
---@return any
function terrain.LoadTypeMap(...) end

---@param ... any
---@return any
function terrain.LoadWaterHeightMap(...) end

---@param ... any
---@return any
function terrain.OpenTerrainStaticDataPack(...) end

---@param ... any
---@return any
function terrain.PackGrass(...) end

---@param ... any
---@return any
function terrain.PlaceGrassVector(...) end

---@param ... any
---@return any
function terrain.RaiseUnderwaterEdges(...) end

---@param ... any
---@return any
function terrain.RebuildPassability(...) end

---@param ... any
---@return any
function terrain.RecreateLOD(...) end

---@param ... any
---@return any
function terrain.RemapTerrain(...) end

---@param ... any
---@return any
function terrain.RemapType(...) end

---@param ... any
---@return any
function terrain.ResetTerrains(...) end

---@param ... any
---@return any
function terrain.SaveAOTexture(...) end

---@param ... any
---@return any
function terrain.SaveBakedTerrainToFile(...) end

---@param ... any
---@return any
function terrain.SaveBakedTexture(...) end

---@param ... any
---@return any
function terrain.SaveHeightMap(...) end

---@param ... any
---@return any
function terrain.SaveHeightMapUncompressed(...) end

---@param ... any
---@return any
function terrain.SaveRoadMap(...) end

---@param ... any
---@return any
function terrain.SaveSplatTextures(...) end

---@param ... any
---@return any
function terrain.SaveTerrainTextures(...) end

---@param ... any
---@return any
function terrain.SaveTerrainVb(...) end

---@param ... any
---@return any
function terrain.SaveTypeMap(...) end

---@param ... any
---@return any
function terrain.SaveWaterHeightMap(...) end

---@param ... any
---@return any
function terrain.ScaleHeight(...) end

---@param ... any
---@return any
function terrain.SetHeightCircle(...) end

---@param ... any
---@return any
function terrain.SetNewRealmTerrain(...) end

---@param ... any
---@return any
function terrain.SetTerrainType(...) end

---@param ... any
---@return any
function terrain.SetTypeCircle(...) end

---@param ... any
---@return any
function terrain.SetWaterCircle(...) end

---@param ... any
---@return any
function terrain.SmoothHeightCircle(...) end

---@param ... any
---@return any
function terrain.TypeTileSize(...) end

---@param ... any
---@return any
function terrain.UnpackGrass(...) end

---@param ... any
---@return any
function terrain.UpdateShore(...) end

---@param ... any
---@return any
function terrain.UpdateTerrainDebugDraw(...) end

---@param ... any
---@return any
function terrain.WaterTileSize(...) end
