---@meta

game = {}

---@param from point
---@param to point
---@param step integer
function game.AddPathTrace(from, to, step) end

---@param name string
---@param values table<integer, integer>
function game.AddSurfacesTerrainRemap(name, values) end

---@return boolean active whether the key bindings react to keys
function game.AreKeybindingsActive() end

---@param attacker CObject
---@param group CObject
---@param ranged boolean
---@param reach integer
function game.CalcBestTarget(attacker, group, ranged, reach) end

---@param sum point
---@param own point
---@param count integer
---@return point
function game.CalculateOtherBoidsAverage(sum, own, count) end

---@param p point
---@param radius integer
---@return boolean
function game.CanDestlock(p, radius) end

---@param object CObject
function game.CheckSetWalkState(object) end

---Removes permanent objects that duplicate another (same class at the same place).
function game.CleanDuplicates() end

---Forgets the editor's group ids (arguments are ignored).
function game.CleanupGroupIDs() end

---Removes every object of the current realm's map.
function game.ClearObjects() end

---Whether a is nearer to b than c is, scaled: true when |a - b|^2 < k * |b - c|^2 (x and y only).
---@param a point
---@param b point
---@param c point
---@param k integer
---@return boolean
function game.CompDistances(a, b, c, k) end

---A fixed order of two objects for sorting: 0 for the same object, else -1 or 1.
---@param a CObject
---@param b CObject
---@return integer order
function game.CompTables(a, b) end

---The path on disk of a path of the engine's file system.
---@param path string
---@return string osPath
function game.ConvertToOSPath(path) end

---@alias ObjectQuery {classes?: string|string[], area?: point|box|"realm"|"detached"|"outsiders"|"line", arearadius?: integer, areapoint1?: point, areapoint2?: point, flags?: integer, allflags?: integer, includetemplates?: boolean, luaobjectsonly?: boolean, filter?: fun(o: CObject): boolean, eval?: fun(o: CObject): integer}
---Counts the objects a query matches. A query names "classes" (a comma list or an array of class names), an "area" (a point with "arearadius", a box, or "realm"), and may add a "filter" function called with each object (keep it when it returns true).
---@param query ObjectQuery
---@return integer count
function game.CountObjects(query) end

---@param object CObject
---@param velocity point
---@param gravity integer
---@param damping integer
---@param loss integer
---@param step integer
function game.CreateBounceController(object, velocity, gravity, damping, loss, step) end

---The water regions of the terrain, each as a list of points.
---@return point[][] regions
function game.DetectShores() end

---@param entity string
---@return boolean loaded true when an entity of that name is loaded
function game.DoEntityExist(entity) end

---@param name string
---@param state integer
---@return integer
function game.EntityGetAnimDuration(name, state) end

---@param name string
---@param state integer
function game.EntityIsAnimLooping(name, state) end

---Whether an entity's state is drawn with the error mesh (its own mesh could not be loaded). On a bad argument: -1.
---@param entity string
---@param state integer
---@return boolean|integer
function game.EntityIsErrorState(entity, state) end

---@param path string a path of the engine's file system
---@return integer size in bytes (0 when the file does not exist)
function game.FileSize(path) end

---The objects of a list the query matches, in list order ("eval" is ignored).
---@param query ObjectQuery
---@param objects CObject[]
---@return CObject[]
function game.FilterObjects(query, objects) end

---The matching object with the smallest score of the query's "eval" function.
---@param query ObjectQuery
---@return CObject|false object false when nothing was scored
---@return integer score
---@return integer count the number of matching objects
function game.FindMinObject(query) end

---The matching object nearest to a point.
---@param query ObjectQuery
---@param point point
---@return CObject|false object false when none matches
---@return integer distance
---@return integer count the number of matching objects
function game.FindNearest(query, point) end

---@param objects CObject[]
---@param point point
---@return boolean
function game.FindNearestObject(objects, point) end

---@param center point
---@param radius integer
---@return point
function game.FindPlace(center, radius) end

---Slows the game clock to 0.8 times its speed (at least 0.1 times normal).
function game.GameSpeedDown() end

---Speeds the game clock up 1.2 times (at most 100 times normal).
function game.GameSpeedUp() end

---Asks the renderer to generate the billboard images at its next frame.
function game.GenerateBillboards() end

---Renumbers the editor's group ids densely (arguments are ignored).
function game.GenerateGroupIDs() end

---@return table<string, true> entities every loaded entity name as a key
function game.GetAllEntities() end

---The first spot index of an entity's state (-1 when the entity is not loaded).
---@param entity string
---@param state integer
---@return integer
function game.GetAllSpotsBeginIndexEnt(entity, state) end

---The spot index after the last of an entity's state (-1 when the entity is not loaded).
---@param entity string
---@param state integer
---@return integer
function game.GetAllSpotsEndIndexEnt(entity, state) end

---@return integer factor the animation speed (10000 = normal)
function game.GetAnimTimeFactor() end

---@param target CObject
---@param attacker CObject
---@param distance integer
---@param destlock boolean
function game.GetAttackPointsAround(target, attacker, distance, destlock) end

---The eight corners of an object's building outline, grown by border.
---@param object CObject
---@param border? integer
---@return point[] corners
function game.GetBorderBuildPoints(object, border) end

---@return table metatable the bounce controllers' metatable
function game.GetBounceControllerMeta() end

---The box an object takes on the ground, grown by border.
---@param object CObject
---@param border? integer
---@return box
function game.GetBuildBox(object, border) end

---The box an object of that entity takes on the ground, grown by border.
---@param entity string
---@param border? integer
---@return box
function game.GetBuildBoxEntity(entity, border) end

---@param object CObject
---@return point
function game.GetBuildCenter(object) end

---The class names a class list text names, expanded; with a filter, only those for which filter(name) returns true. On a bad argument: "".
---@param classes string a comma list of class names
---@param filter? fun(name: string): boolean
---@return string[]|string
function game.GetClassList(classes, filter) end

---The point of the terrain or an object's surface under the mouse.
---@return point hit (0, 0) without a height when nothing is hit
function game.GetClosestSurfHitPoint() end

---The walkable point under the mouse.
---@return point hit (0, 0) without a height when nothing is hit
function game.GetClosestWalkSurfHitPoint() end

---@param group any
---@param others any
---@param growth integer
---@param heights boolean
function game.GetCompositeIntersections(group, others, growth, heights) end

---@param group any
---@param others any
---@param growth integer
---@param treeSquares boolean
function game.GetCompositeSurfaceIntersections(group, others, growth, treeSquares) end

---@return string name the current realm's cubemap
function game.GetCubemap() end

---@param path string
function game.GetDefaultRealm(path) end

---@param p point
---@param radius integer
---@param passable boolean
function game.GetDestlockablePointNearby(p, radius, passable) end

---@return integer desaturation 0xAARRGGBB
function game.GetDiffuseDesat() end

---@param player integer 0..7
---@return integer mask the player's enemies, a player mask
function game.GetEnemies(player) end

---The bounding box of an entity's state; (0, 0, 0)-(0, 0, 0) for an unknown entity or state.
---@param entity string
---@param state? integer the idle state when left out
---@return box
function game.GetEntityBoundingBox(entity, state) end

---The files an entity uses; nothing when the entity is not loaded.
---@param entity string
---@return string[] textures
---@return string[] meshes
---@return string[] animations
function game.GetEntityFiles(entity) end

---@return box box enclosing the surfaces of all loaded entities
function game.GetEntityMaxSurfacesBox() end

---@return integer radius the largest surfaces radius of the loaded entities
function game.GetEntityMaxSurfacesRadius() end

---@param name string
---@return string[]
function game.GetEntityStates(name) end

---@return integer color 0xAARRGGBB
function game.GetEnv1Color() end

---@return integer color 0xAARRGGBB
function game.GetEnv2Color() end

---@return integer far the far plane distance
function game.GetFarZ() end

---@return integer color 0xAARRGGBB
function game.GetFogColor() end

---@return integer far where the fog is whole
function game.GetFogEnd() end

---@return integer near where the fog starts
function game.GetFogStart() end

---@return integer color 0xAARRGGBB
function game.GetHeightFogColor() end

---@return integer density
function game.GetHeightFogDensity() end

---@return integer height
function game.GetHeightFogEnd() end

---@return integer height
function game.GetHeightFogStart() end

---@param object CObject
---@param others any
---@param serviceToo boolean
function game.GetIntersections(object, others, serviceToo) end

---The length of the path from one point to each of several (-1 where there is no path).
---@param from point
---@param targets point[]
---@param pfClass? integer the path class (0 when left out)
---@return integer[] lengths
function game.GetMultiPathDistances(from, targets, pfClass) end

---@return integer near the near plane distance in world units
function game.GetNearZInGameUnits() end

---The objects a query matches ("eval" is ignored).
---@param query ObjectQuery
---@return CObject[]
function game.GetObjects(query) end

---@param classes string
---@param p1 point
---@param p2 point
function game.GetObjectsFromDragRect(classes, p1, p2) end

---@return integer detail the particle detail level
function game.GetParticleDetail() end

---@param p point
---@param class? integer
function game.GetPassablePointNearby(p, class) end

---@param from point
---@param to point
function game.GetPathDistance(from, to) end

---@param index integer 0..2999
---@return integer ms the total time added to that entry
function game.GetPerformanceTime(index) end

---@param index integer 0..2999
---@return integer min in milliseconds
---@return integer max in milliseconds
function game.GetPerformanceTimesMinMax(index) end

---@param object CObject
---@return boolean
function game.GetPlaceZMinMax(object) end

---@param platforms any
---@param others any
function game.GetPlatfromIntersections(platforms, others) end

---@param index integer 0..11
---@return integer value
function game.GetPostProcBloomParam(index) end

---@param name string
function game.GetPostProcPredicate(name) end

---@param index integer 0..3
---@return integer value
function game.GetPostProcSSAOParam(index) end

---@param index integer 0..3
---@return integer value
function game.GetPostProcessingParam(index) end

---@param name string
---@param state integer
---@param type integer
---@return integer
function game.GetRandomSpotEnt(name, state, type) end

---The real-time clock in milliseconds.
---@return integer ms
function game.GetRealTime() end

---@return string name the current realm's name ("" when none)
function game.GetRealm() end

---The realm's extent from (0, 0) to (width, height); nothing without a realm.
---@return box
function game.GetRealmBox() end

---@return string description the current realm's description ("" when none)
function game.GetRealmDescription() end

---@return string folder the current realm's folder ("--invalid_folder" without a realm)
function game.GetRealmFolder() end

---@param a integer
---@param b integer
---@return integer
function game.GetRelation(a, b) end

---The current realm's reverb, by parameter name; nothing without a realm.
---@return table<string, integer>
function game.GetReverbParameters() end

---@return integer darkness
function game.GetShadowDarkness() end

---@return integer color 0xAARRGGBB
function game.GetSkyColor() end

---@return string name the current realm's skybox
function game.GetSkybox() end

---@param movers any
---@param neighbours any
---@param distance integer
---@param gaps integer[][]
---@return boolean
function game.GetSnapPositions(movers, neighbours, distance, gaps) end

---@param entity string
---@param spot integer spot index
---@return integer degrees 0 when missing
function game.GetSpotAngleEnt(entity, spot) end

---@param entity string
---@param spot integer spot index
---@return integer minutes the angle in arc minutes, 0 when missing
function game.GetSpotAnglePreciseEnt(entity, spot) end

---@param spotType integer
---@return string
function game.GetSpotNameByType(spotType) end

---@param entity string
---@param spot integer spot index
---@return string name "" when missing
function game.GetSpotNameEnt(entity, spot) end

---@param entity string
---@param spot integer spot index
---@return point pos the spot's position relative to the object, (0, 0, 0) when missing
function game.GetSpotPosEnt(entity, spot) end

---@param entity string
---@param spot integer spot index
---@return integer percent 100 when missing
function game.GetSpotScaleEnt(entity, spot) end

---@param entity string
---@param spot integer spot index
---@return integer type the spot type, -1 when the spot's name is not a spot type
function game.GetSpotsTypeByEnt(entity, spot) end

---@param object CObject
---@return boolean
function game.GetStairsConnectedZMinMax(object) end

---@param class string
---@param state integer
---@return integer
function game.GetStateAnimDuration(class, state) end

---@param class string
---@param state integer
---@return integer
function game.GetStateAnimSpeedModifier(class, state) end

---The index of an entity state by name ("idle", "walk", ...).
---@param name string
---@return integer
function game.GetStateIdx(name) end

---@param name string
---@param state integer
function game.GetStateMoments(name, state) end

---The name of a state index ("--invalid state--" when out of range).
---@param state integer
---@return string
function game.GetStateName(state) end

---@param state integer
---@return string
function game.GetStateNameFormat(state) end

---@param obstacles CObject[]
---@param center point
---@param radius integer
---@param unused string
---@param extra integer
---@param attempts integer
---@return point
function game.GetSummonPt(obstacles, center, radius, unused, extra, attempts) end

---@return integer color 0xAARRGGBB
function game.GetSunBackColor() end

---@return integer color 0xAARRGGBB
function game.GetSunColor() end

---@return integer elevation in degrees
function game.GetSunHeight() end

---@return integer azimuth in degrees
function game.GetSunWidth() end

---@param name string
---@param state integer
---@param mask integer
---@param margin integer
---@return point[]
function game.GetSurfacesConvexBoundsEnt(name, state, mask, margin) end

---@param name string
---@param state integer
---@return integer
function game.GetSurfacesRadiusEnt(name, state) end

---The ground point under the mouse.
---@return point
function game.GetTerrainCursor() end

---The object under the mouse.
---@return CObject|nil
function game.GetTerrainCursorObj() end

---The selectable object under the mouse.
---@return CObject|nil
function game.GetTerrainCursorObjSel() end

---@param screen point
function game.GetTerrainCursorObjSelXY(screen) end

---@param screen point
function game.GetTerrainCursorObjXY(screen) end

---The ground point under a window point (a mouse event's pt).
---@param screen point
---@return point
function game.GetTerrainCursorXY(screen) end

---The file names of a terrain texture; nothing for an unknown index.
---@param index integer
---@return string[]
function game.GetTerrainTextureFiles(index) end

---@return integer factor the game clock's speed (1000 = normal)
function game.GetTimeFactor() end

---@param point point
function game.GetWalkableObject(point) end

---@param objects any
---@param growth integer
function game.GetWalkablePlaceObjects(objects, growth) end

---@param point point
---@param radius integer
function game.GetWalkableZInRadius(point, radius) end

---@return string name the current world's name
function game.GetWorld() end

---Joins the objects into one new group (each first leaves its old group).
---@param objects CObject[]
function game.Group(objects) end

---@param name string
---@param state integer
---@param type integer
---@return boolean
function game.HasSpotEnt(name, state, type) end

---Whether an entity has a state.
---@param entity string
---@param state integer
---@return boolean
function game.HasState(entity, state) end

---@param name string
---@param mask integer
---@return boolean
function game.HasSurfaces(name, mask) end

---@return boolean demo always true
function game.IsDemoMode() end

---@param object CObject
---@param point point
---@return boolean
function game.IsObjInsideCylinder(object, point) end

---@return boolean suspended whether passability updates are suspended (nothing without a realm)
function game.IsPassEditSuspended() end

---@return boolean paused
function game.IsPaused() end

---@param object CObject
---@param point point
---@param border integer
---@param terrainToo boolean
---@return boolean
function game.IsPointInsideObject(object, point, border, terrainToo) end

---@return boolean shuttingDown true while the current realm is being destroyed
function game.IsShuttingDown() end

---@return boolean fetched true when no skybox is still loading
function game.IsSkyboxFetched() end

---@param name string
---@return boolean
function game.IsSoundLooping(name) end

---Whether a value is an object that still exists (not yet destroyed).
---@param object any
---@return boolean
function game.IsValid(object) end

---@param name string
---@return boolean
function game.IsValidEntity(name) end

---@param active boolean
function game.KeybindingsActivate(active) end

---@param delta integer
function game.LowerTerrain(delta) end

---@param a integer player 0..7
---@param b integer player 0..7
function game.MakeEnemies(a, b) end

---@param a integer player 0..7
---@param b integer player 0..7
function game.MakeNeutrals(a, b) end

---@param name string
---@param point point
function game.ParticlePlace(name, point) end

---Reloads the particle system descriptions.
function game.ParticlesReload() end

---Pauses the game clock.
function game.Pause() end

---Pauses the animations.
function game.PauseAnim() end

---Pauses the game clock locally.
function game.PauseLocal() end

---Counts one more reason to pause; pauses while the count is above 0 (see ResumeRef).
function game.PauseRef() end

---Adds the time since SetPerformanceTimeMarker to one or two entries (0..2999).
---@param index integer
---@param index2? integer
function game.PerformanceTimeAdd(index, index2) end

---Places an object as a map lists it: the class's object is made, set up and put in the world. Returns nothing: to get an object a script controls, use `game.PlaceObject` and `SetPos`. An unknown class is reported ("Object of invalid class '...' present on map").
---@param class string
---@param pos point
---@param angle? integer degrees (0)
---@param scale? integer percent (100)
---@param axis point|nil nil for upright; must be given
---@param state? string state name (the idle state)
---@param group? integer group id (-1)
function game.PlaceAndInit(class, pos, angle, scale, axis, state, group) end

---As PlaceAndInit, with the position and axis as numbers. Returns nothing.
---@param class string
---@param x integer
---@param y integer
---@param z? integer left out: on the ground
---@param angle? integer degrees (0)
---@param scale? integer percent (100)
---@param ax? integer axis (0, 0, 4096 = upright)
---@param ay? integer
---@param az? integer
---@param state? string
---@param group? integer
function game.PlaceAndInit2(class, x, y, z, angle, scale, ax, ay, az, state, group) end

---As PlaceAndInit2 with a colour modifier (its low 24 bits; 0x646464 is neutral). Returns nothing.
---@param class string
---@param x integer
---@param y integer
---@param z? integer left out: on the ground
---@param angle? integer degrees (0)
---@param scale? integer percent (100)
---@param color? integer 0xRRGGBB
---@param ax? integer
---@param ay? integer
---@param az? integer
---@param state? string
---@param group? integer
function game.PlaceAndInit3(class, x, y, z, angle, scale, color, ax, ay, az, state, group) end

---@param name string
---@param class string
function game.PlaceParticles(name, class) end

---@param player integer
---@return integer
function game.PlayerMask(player) end

---Asks the renderer to compile its shaders at its next frame.
function game.PrecompileShaders() end

---@param name string
function game.PrefetchSkybox(name) end

---@param entity string
---@param state string
---@return boolean
function game.ReloadEntityStateMoments(entity, state) end

function game.ReloadShadowBias() end

---Reloads the sounds and the objects' sound set-up.
function game.ReloadSounds() end

---Reloads every class's static data.
function game.ReloadStaticClasses() end

function game.ResetPerformanceTimes() end

---Lets the game clock run again.
function game.Resume() end

function game.ResumeAnim() end

function game.ResumeLocal() end

---@param box? box
function game.ResumePassEdits(box) end

---Counts one reason to pause less; resumes when the count reaches 0.
function game.ResumeRef() end

---@param factor integer
function game.SetAnimTimeFactor(factor) end

---@param x integer
---@param y integer
function game.SetCameraOffset(x, y) end

---@param name string
function game.SetCubemap(name) end

---@param packed integer
---@param time integer
function game.SetDiffuseDesat(packed, time) end

---@param color integer 0xAARRGGBB
---@param time integer fade milliseconds
function game.SetEnv1Color(color, time) end

---@param color integer 0xAARRGGBB
---@param time integer fade milliseconds
function game.SetEnv2Color(color, time) end

---@param far integer
---@param time integer fade milliseconds
function game.SetFarZ(far, time) end

---The fog colour, faded over time milliseconds.
---@param color integer RGB(r, g, b)
---@param time integer
function game.SetFogColor(color, time) end

---Where the fog starts and where it is whole, in world units, faded over time milliseconds.
---@param near integer
---@param far integer
---@param time integer
function game.SetFogRange(near, far, time) end

---@param color integer 0xAARRGGBB
---@param time integer fade milliseconds
function game.SetHeightFogColor(color, time) end

---@param density integer
---@param time integer fade milliseconds
function game.SetHeightFogDensity(density, time) end

---@param start integer
---@param end_ integer
---@param time integer fade milliseconds
function game.SetHeightFogRange(start, end_, time) end

---@param object CObject
---@param target point
function game.SetOrientaionTo(object, target) end

---@param level integer
function game.SetParticleDetail(level) end

---Marks now for PerformanceTimeAdd.
function game.SetPerformanceTimeMarker() end

---@param index integer 0..11
---@param value integer
---@param time? integer fade milliseconds
function game.SetPostProcBloomParam(index, value, time) end

---@param name string
---@param value integer
function game.SetPostProcPredicate(name, value) end

---@param index integer 0..3
---@param value integer
---@param time? integer fade milliseconds
function game.SetPostProcSSAOParam(index, value, time) end

---@param index integer 0..3
---@param value integer
---@param time? integer fade milliseconds
function game.SetPostProcessingParam(index, value, time) end

---@param path string
---@return string
function game.SetRealmFolder(path) end

---@param a integer
---@param b integer
---@param value integer
function game.SetRelation(a, b, value) end

---Moves the named reverb parameters (those of GetReverbParameters) to new values.
---@param values table<string, integer>
---@param time? integer fade milliseconds
function game.SetReverbParameters(values, time) end

---@param index integer 0..3
---@param value integer
---@param time? integer fade milliseconds
function game.SetShaderDebugConst(index, value, time) end

---@param darkness integer
---@param time integer fade milliseconds
function game.SetShadowDarkness(darkness, time) end

---The sky colour, faded over time milliseconds.
---@param color integer RGB(r, g, b)
---@param time integer
function game.SetSkyColor(color, time) end

---@param name string
function game.SetSkybox(name) end

---@param class string
---@param state integer
---@param percent integer
function game.SetStateAnimSpeedModifier(class, state, percent) end

---The light from the side away from the sun, faded over time milliseconds.
---@param color integer RGB(r, g, b)
---@param time integer
function game.SetSunBackColor(color, time) end

---The sun's colour, faded over time milliseconds.
---@param color integer RGB(r, g, b)
---@param time integer
function game.SetSunColor(color, time) end

---The sun's direction: azimuth and elevation in degrees, moved over time milliseconds.
---@param azimuth integer
---@param elevation integer
---@param time integer
function game.SetSunPos(azimuth, elevation, time) end

---@param name string
function game.SetSurfacesTerrainRemap(name) end

---@param factor integer
function game.SetTimeFactor(factor) end

---@param name string
---@param state integer
---@return integer
function game.StepLength(name, state) end

---@param name string
---@param state integer
function game.StepVector(name, state) end

---Suspends passability updates while many objects change (resume with ResumePassEdits).
function game.SuspendPassEdits() end

---@param file string
function game.TestSound(file) end

---Switches the game clock between normal and ten times normal speed.
function game.ToggleHighSpeed() end

---Switches the game clock between normal and three times normal speed.
function game.ToggleSpeed() end

---Takes each object out of its group.
---@param objects CObject[]
function game.Ungroup(objects) end

---@param object CObject
---@param data string
function game.UnpersistBounceController(object, data) end

---@param velocity point
---@param target point
---@param position point
---@param divisor integer
---@param maxLength integer
function game.UpdateVelocityTowardsTarget(velocity, target, position, divisor, maxLength) end

---@param object CObject
function game.__DestroyObject(object) end

---The map's objects as save text (used by the save code).
---@return string
function game.__DumpObjPropsForSave() end

---Makes the engine object of a script object (used by `game.PlaceObject`; call that instead).
---@param class string|integer
---@param luaObject table
---@return lightuserdata object
function game.__PlaceObject(class, luaObject) end

---Prints the objects' memory use by class.
function game.dbgReportObjectMemory() end

---The object under the mouse (short for GetTerrainCursorObj).
---@return CObject|nil
function game.tco() end
