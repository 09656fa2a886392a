---@meta

terrain = {}

---Computes where ships may sail: the water at least distance world units from the shore.
---@param distance integer
function terrain.CalcDeepWaterPass(distance) end

---Raises (or lowers, with a negative delta) the ground in a circle to the average height inside the inner radius plus delta, fading out to the outer radius.
---@param center point
---@param inner integer radius of the full change
---@param outer integer radius where the change fades out
---@param delta integer
function terrain.ChangeHeightCircle(center, inner, outer, delta) end

---Closes the pack OpenTerrainStaticDataPack opened (the last of nested opens closes it).
function terrain.CloseTerrainStaticDataPack() end

---@return integer units 100
function terrain.GameUnitsInMeter() end

---The average ground height over the square [center - radius, center + radius).
---@param center point
---@param radius integer
---@return integer
function terrain.GetAreaHeight(center, radius) end

---The highest ground over the square [center - radius, center + radius).
---@param center point
---@param radius integer
---@return integer
function terrain.GetAreaHeightMax(center, radius) end

---The lowest ground over the square [center - radius, center + radius).
---@param center point
---@param radius integer
---@return integer
function terrain.GetAreaHeightMin(center, radius) end

---The highest minus the lowest ground over the square [center - radius, center + radius).
---@param center point
---@param radius integer
---@return integer
function terrain.GetAreaHeightRange(center, radius) end

---The highest of ground and water over the square [center - radius, center + radius).
---@param center point
---@param radius integer
---@return integer
function terrain.GetAreaSurfaceMax(center, radius) end

---@return string[] classes the grass classes, in index order
function terrain.GetGrassClassList() end

---@return integer cells the grass map's height in cells
function terrain.GetGrassMapHeight() end

---@return integer width in cells
---@return integer height in cells
function terrain.GetGrassMapSize() end

---@return integer cells the grass map's width in cells
function terrain.GetGrassMapWidth() end

---@param x integer
---@param y integer
function terrain.GetGrassVector(x, y) end

---The ground height at a point (0 outside the map).
---@param pos point
---@return integer z
function terrain.GetHeight(pos) end

---@param a point
---@param b point
function terrain.GetIntersection(a, b) end

---@return integer z the lowest water surface that covers ground, -1 when there is no water
function terrain.GetLowestWaterLevel() end

---@return integer height the map's extent in y, in world units
function terrain.GetMapHeight() end

---The map's extent in world units; nothing without a terrain.
---@return integer width
---@return integer height
function terrain.GetMapSize() end

---@return integer width the map's extent in x, in world units
function terrain.GetMapWidth() end

---The height of the surface at a point: the ground, or the water above it (0 outside the map).
---@param pos point
---@return integer z
function terrain.GetSurfaceHeight(pos) end

---The surface's normal at a point, components in hundredths ((0, 0, 4096) outside the map).
---@param pos point
---@return point normal
function terrain.GetSurfaceNormal(pos) end

---The ground's normal at a point, components in hundredths ((0, 0, 4096) outside the map).
---@param pos point
---@return point normal
function terrain.GetTerrainNormal(pos) end

---@param pos point
---@return integer type the terrain type at the point (0 outside the map)
function terrain.GetTerrainType(pos) end

---@param pos point
---@return integer z the water level at the point (0 outside the map)
function terrain.GetWaterHeight(pos) end

---@return integer units the spacing of the height samples in world units
function terrain.HeightTileSize() end

---Reads an 8- or 16-bit height image into the ground, its values mapped to minimum .. maximum.
---@param path string
---@param minimum integer
---@param maximum integer
function terrain.ImportHeightMap(path, minimum, maximum) end

---Makes the renderer bake the terrain's textures again.
function terrain.InvalidateBakedTerrain() end

---@param p point
---@param class? integer
---@return boolean
function terrain.IsPassable(p, class) end

---@param pos point
---@return boolean inside whether the point is on the map
function terrain.IsPointInBounds(pos) end

---@param pos point
---@return boolean
function terrain.IsPointUnderWater(pos) end

---Whether the ground at a point is steep enough for the vertical texture (`const.VerticalTextureZThreshold`).
---@param pos point
---@return boolean
function terrain.IsVerticalTerrain(pos) end

---@param p point
---@param radius integer
---@return boolean
function terrain.IsWaterInRange(p, radius) end

---@param path string
function terrain.LoadAOTexture(path) end

---@param path string
function terrain.LoadBakedTexture(path) end

---@param path string
---@param visible? boolean into the visible layer
function terrain.LoadHeightMap(path, visible) end

---Reads a map's objects file as data (nothing in it runs): the entries as SaveMapObjects takes them, or nil and the reason for a file that is too large, cut short, of another shape or with a value out of range.
---@param path string
---@return table[]|nil entries
---@return string|nil reason
function terrain.LoadMapObjects(path) end

---@param path string
function terrain.LoadRoadMap(path) end

---Checks its argument only: the splat layers are made from the type map.
---@param path string
function terrain.LoadSplatTextures(path) end

---@param path string
function terrain.LoadTerrainVb(path) end

---@param path string
function terrain.LoadTypeMap(path) end

---@param path string
function terrain.LoadWaterHeightMap(path) end

---Opens the folder's "terrain.hpk" for the terrain's static data (nested opens count).
---@param folder string
function terrain.OpenTerrainStaticDataPack(folder) end

---Packs the grass of a box (the whole map when left out).
---@param area? box
function terrain.PackGrass(area) end

---Sets the grass of one grass map cell. Without exactly four arguments nothing happens.
---@param x integer cell
---@param y integer cell
---@param words integer[] the grass words, as GetGrassVector gives them
---@param classes string[] the grass class names the words' class indexes refer to
function terrain.PlaceGrassVector(x, y, words, classes) end

---Raises the ground of the map's outer rings of samples that lie deeper than margin below the water to that depth.
---@param margin? integer (10)
---@param rings? integer (1)
function terrain.RaiseUnderwaterEdges(margin, rings) end

---Computes the whole map's passability again.
function terrain.RebuildPassability() end

---Rebuilds the terrain's levels of detail.
function terrain.RecreateLOD() end

---Draws terrain type `type` with the texture record `record`.
---@param type integer
---@param record integer
function terrain.RemapTerrain(type, record) end

---Replaces terrain types on the whole map: each key by its value.
---@param remap table<integer, integer>
function terrain.RemapType(remap) end

---Undoes every RemapTerrain.
function terrain.ResetTerrains() end

---@param path string
function terrain.SaveAOTexture(path) end

---@param path string
function terrain.SaveBakedTerrainToFile(path) end

---Bakes the terrain's texture at the next frame and saves it there.
---@param path string
function terrain.SaveBakedTexture(path) end

---@param path string
---@param xored? boolean save the base layer XOR the visible one
function terrain.SaveHeightMap(path, xored) end

---@param path string
---@param visible? boolean
function terrain.SaveHeightMapUncompressed(path, visible) end

---Writes the map's objects file whole (a temporary file, read back, renamed over the old one; docs/editor.md). Entries are tables {class = string, x, y, z?, angle, scale, color, axis = {x, y, z}}; nothing is written when any entry is outside what LoadMapObjects takes.
---@param path string
---@param entries table[]
---@return integer|nil count the entries written, or nil
---@return string|nil reason why nothing was written
function terrain.SaveMapObjects(path, entries) end

---@param path string
function terrain.SaveRoadMap(path) end

---Checks its argument only: the splat layers are made from the type map.
---@param path string
function terrain.SaveSplatTextures(path) end

function terrain.SaveTerrainTextures() end

---@param path string
function terrain.SaveTerrainVb(path) end

---@param path string
function terrain.SaveTypeMap(path) end

---@param path string
function terrain.SaveWaterHeightMap(path) end

---Multiplies every ground height by numerator / denominator.
---@param numerator integer
---@param denominator integer not 0
function terrain.ScaleHeight(numerator, denominator) end

---Sets the ground in a circle to a height, fading out to the outer radius.
---@param center point
---@param inner integer
---@param outer integer
---@param height integer
function terrain.SetHeightCircle(center, inner, outer, height) end

---Asks for a new realm with a flat terrain; it is made at the next frame.
---@param size point the realm's extent in world units
---@param height integer the ground height
---@param type integer the terrain type
---@param world string
---@param realm string
---@param saveName string
---@param folder string the realm's folder
---@return integer width in height samples
---@return integer height in height samples
function terrain.SetNewRealmTerrain(size, height, type, world, realm, saveName, folder) end

---Sets the terrain type of the cell under a point.
---@param pos point
---@param type integer
function terrain.SetTerrainType(pos, type) end

---Paints a terrain type in a circle; with steepType, steep ground gets that type instead.
---@param center point
---@param radius integer
---@param type integer
---@param steepType? integer
function terrain.SetTypeCircle(center, radius, type, steepType) end

---Sets the water level in a circle, fading out to the outer radius.
---@param center point
---@param inner integer
---@param outer integer
---@param height integer
function terrain.SetWaterCircle(center, inner, outer, height) end

---Levels the ground in a circle towards its average height.
---@param center point
---@param radius integer
function terrain.SmoothHeightCircle(center, radius) end

---@return integer units the size of a terrain type cell in world units
function terrain.TypeTileSize() end

---Unpacks the grass of a box (the whole map when left out).
---@param area? box
function terrain.UnpackGrass(area) end

---Asks for the shore to be computed again.
function terrain.UpdateShore() end

---Redraws the passability overlay of the whole map.
function terrain.UpdateTerrainDebugDraw() end

---@return integer units the spacing of the water samples in world units
function terrain.WaterTileSize() end
