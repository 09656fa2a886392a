---@meta

game = {}

---@param from point
---@param to any
---@param step integer
function game.AddPathTrace(from, to, step) end

---@param name string
---@param values table<integer, integer>
function game.AddSurfacesTerrainRemap(name, values) end

---@param ... any
---@return any
function game.AreKeybindingsActive(...) end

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

---@param ... any
---@return any
function game.CleanDuplicates(...) end

---@param ... any
---@return any
function game.CleanupGroupIDs(...) end

---@param ... any
---@return any
function game.ClearObjects(...) end

---@param ... any
---@return any
function game.CompDistances(...) end

---@param ... any
---@return any
function game.CompTables(...) end

---@param ... any
---@return any
function game.ConvertToOSPath(...) end

---@param ... any
---@return any
function game.CountObjects(...) end

---@param object CObject
---@param velocity point
---@param gravity any
---@param damping any
---@param loss any
---@param step integer
function game.CreateBounceController(object, velocity, gravity, damping, loss, step) end

---@param ... any
---@return any
function game.DetectShores(...) end

---@param ... any
---@return any
function game.DoEntityExist(...) end

---@param name string
---@param state integer
---@return integer
function game.EntityGetAnimDuration(name, state) end

---@param name string
---@param state integer
function game.EntityIsAnimLooping(name, state) end

---@param ... any
---@return any
function game.EntityIsErrorState(...) end

---@param ... any
---@return any
function game.FileSize(...) end

---@param ... any
---@return any
function game.FilterObjects(...) end

---@param ... any
---@return any
function game.FindMinObject(...) end

---@param ... any
---@return any
function game.FindNearest(...) end

---@param objects CObject[]
---@param point point
---@return boolean
function game.FindNearestObject(objects, point) end

---@param center point
---@param radius integer
---@return point
function game.FindPlace(center, radius) end

---@param ... any
---@return any
function game.GameSpeedDown(...) end

---@param ... any
---@return any
function game.GameSpeedUp(...) end

---@param ... any
---@return any
function game.GenerateBillboards(...) end

---@param ... any
---@return any
function game.GenerateGroupIDs(...) end

---@param ... any
---@return any
function game.GetAllEntities(...) end

---@param ... any
---@return any
function game.GetAllSpotsBeginIndexEnt(...) end

---@param ... any
---@return any
function game.GetAllSpotsEndIndexEnt(...) end

---@param ... any
---@return any
function game.GetAnimTimeFactor(...) end

---@param target CObject
---@param attacker CObject
---@param distance integer
---@param destlock boolean
function game.GetAttackPointsAround(target, attacker, distance, destlock) end

---@param ... any
---@return any
function game.GetBorderBuildPoints(...) end

---@param ... any
---@return any
function game.GetBounceControllerMeta(...) end

---@param ... any
---@return any
function game.GetBuildBox(...) end

---@param ... any
---@return any
function game.GetBuildBoxEntity(...) end

---@param object CObject
---@return point
function game.GetBuildCenter(object) end

---@param ... any
---@return any
function game.GetClassList(...) end

---@param ... any
---@return any
function game.GetClosestSurfHitPoint(...) end

---@param ... any
---@return any
function game.GetClosestWalkSurfHitPoint(...) end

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

---@param ... any
---@return any
function game.GetCubemap(...) end

---@param path string
function game.GetDefaultRealm(path) end

---@param p point
---@param radius integer
---@param passable boolean
function game.GetDestlockablePointNearby(p, radius, passable) end

---@param ... any
---@return any
function game.GetDiffuseDesat(...) end

---@param ... any
---@return any
function game.GetEnemies(...) end

---@param ... any
---@return any
function game.GetEntityBoundingBox(...) end

---@param ... any
---@return any
function game.GetEntityFiles(...) end

---@param ... any
---@return any
function game.GetEntityMaxSurfacesBox(...) end

---@param ... any
---@return any
function game.GetEntityMaxSurfacesRadius(...) end

---@param name string
---@return string[]
function game.GetEntityStates(name) end

---@param ... any
---@return any
function game.GetEnv1Color(...) end

---@param ... any
---@return any
function game.GetEnv2Color(...) end

---@param ... any
---@return any
function game.GetFarZ(...) end

---@param ... any
---@return any
function game.GetFogColor(...) end

---@param ... any
---@return any
function game.GetFogEnd(...) end

---@param ... any
---@return any
function game.GetFogStart(...) end

---@param ... any
---@return any
function game.GetHeightFogColor(...) end

---@param ... any
---@return any
function game.GetHeightFogDensity(...) end

---@param ... any
---@return any
function game.GetHeightFogEnd(...) end

---@param ... any
---@return any
function game.GetHeightFogStart(...) end

---@param object CObject
---@param others any
---@param serviceToo boolean
function game.GetIntersections(object, others, serviceToo) end

---@param ... any
---@return any
function game.GetMultiPathDistances(...) end

---@param ... any
---@return any
function game.GetNearZInGameUnits(...) end

---@param ... any
---@return any
function game.GetObjects(...) end

---@param classes string
---@param p1 point
---@param p2 point
function game.GetObjectsFromDragRect(classes, p1, p2) end

---@param ... any
---@return any
function game.GetParticleDetail(...) end

---@param p point
---@param class? integer
function game.GetPassablePointNearby(p, class) end

---@param from point
---@param to any
function game.GetPathDistance(from, to) end

---@param ... any
---@return any
function game.GetPerformanceTime(...) end

---@param ... any
---@return any
function game.GetPerformanceTimesMinMax(...) end

---@param object CObject
---@return boolean
function game.GetPlaceZMinMax(object) end

---@param platforms any
---@param others any
function game.GetPlatfromIntersections(platforms, others) end

---@param ... any
---@return any
function game.GetPostProcBloomParam(...) end

---@param name string
function game.GetPostProcPredicate(name) end

---@param ... any
---@return any
function game.GetPostProcSSAOParam(...) end

---@param ... any
---@return any
function game.GetPostProcessingParam(...) end

---@param name string
---@param state any
---@param type integer
---@return integer
function game.GetRandomSpotEnt(name, state, type) end

---@param ... any
---@return any
function game.GetRealTime(...) end

---@param ... any
---@return any
function game.GetRealm(...) end

---@param ... any
---@return any
function game.GetRealmBox(...) end

---@param ... any
---@return any
function game.GetRealmDescription(...) end

---@param ... any
---@return any
function game.GetRealmFolder(...) end

---@param a integer
---@param b any
---@return integer
function game.GetRelation(a, b) end

---@param ... any
---@return any
function game.GetReverbParameters(...) end

---@param ... any
---@return any
function game.GetShadowDarkness(...) end

---@param ... any
---@return any
function game.GetSkyColor(...) end

---@param ... any
---@return any
function game.GetSkybox(...) end

---@param movers any
---@param neighbours any
---@param distance integer
---@param gaps integer[][]
---@return boolean
function game.GetSnapPositions(movers, neighbours, distance, gaps) end

---@param ... any
---@return any
function game.GetSpotAngleEnt(...) end

---@param ... any
---@return any
function game.GetSpotAnglePreciseEnt(...) end

---@param spotType integer
---@return string
function game.GetSpotNameByType(spotType) end

---@param ... any
---@return any
function game.GetSpotNameEnt(...) end

---@param ... any
---@return any
function game.GetSpotPosEnt(...) end

---@param ... any
---@return any
function game.GetSpotScaleEnt(...) end

---@param ... any
---@return any
function game.GetSpotsTypeByEnt(...) end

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

---@param ... any
---@return any
function game.GetStateName(...) end

---@param state integer
---@return string
function game.GetStateNameFormat(state) end

---@param obstacles CObject[]
---@param center point
---@param radius any
---@param unused string
---@param extra any
---@param attempts integer
---@return point
function game.GetSummonPt(obstacles, center, radius, unused, extra, attempts) end

---@param ... any
---@return any
function game.GetSunBackColor(...) end

---@param ... any
---@return any
function game.GetSunColor(...) end

---@param ... any
---@return any
function game.GetSunHeight(...) end

---@param ... any
---@return any
function game.GetSunWidth(...) end

---@param name string
---@param state any
---@param mask any
---@param margin integer
---@return point[]
function game.GetSurfacesConvexBoundsEnt(name, state, mask, margin) end

---@param name string
---@param state integer
---@return integer
function game.GetSurfacesRadiusEnt(name, state) end

---@param ... any
---@return any
function game.GetTerrainCursor(...) end

---@param ... any
---@return any
function game.GetTerrainCursorObj(...) end

---@param ... any
---@return any
function game.GetTerrainCursorObjSel(...) end

---@param screen point
function game.GetTerrainCursorObjSelXY(screen) end

---@param screen point
function game.GetTerrainCursorObjXY(screen) end

---The ground point under a window point (a mouse event's pt).
---@param screen point
---@return point
function game.GetTerrainCursorXY(screen) end

---@param ... any
---@return any
function game.GetTerrainTextureFiles(...) end

---@param ... any
---@return any
function game.GetTimeFactor(...) end

---@param point point
function game.GetWalkableObject(point) end

---@param objects any
---@param growth integer
function game.GetWalkablePlaceObjects(objects, growth) end

---@param point point
---@param radius integer
function game.GetWalkableZInRadius(point, radius) end

---@param ... any
---@return any
function game.GetWorld(...) end

---@param ... any
---@return any
function game.Group(...) end

---@param name string
---@param state any
---@param type integer
---@return boolean
function game.HasSpotEnt(name, state, type) end

---@param ... any
---@return any
function game.HasState(...) end

---@param name string
---@param mask integer
---@return boolean
function game.HasSurfaces(name, mask) end

---@param ... any
---@return any
function game.IsDemoMode(...) end

---@param object CObject
---@param point point
---@return boolean
function game.IsObjInsideCylinder(object, point) end

---@param ... any
---@return any
function game.IsPassEditSuspended(...) end

---@param ... any
---@return any
function game.IsPaused(...) end

---@param object CObject
---@param point point
---@param border integer
---@param terrainToo boolean
---@return boolean
function game.IsPointInsideObject(object, point, border, terrainToo) end

---@param ... any
---@return any
function game.IsShuttingDown(...) end

---@param ... any
---@return any
function game.IsSkyboxFetched(...) end

---@param name string
---@return boolean
function game.IsSoundLooping(name) end

---@param ... any
---@return any
function game.IsValid(...) end

---@param name string
---@return boolean
function game.IsValidEntity(name) end

---@param ... any
---@return any
function game.KeybindingsActivate(...) end

---@param delta integer
function game.LowerTerrain(delta) end

---@param ... any
---@return any
function game.MakeEnemies(...) end

---@param ... any
---@return any
function game.MakeNeutrals(...) end

---@param name string
---@param point point
function game.ParticlePlace(name, point) end

---@param ... any
---@return any
function game.ParticlesReload(...) end

---@param ... any
---@return any
function game.Pause(...) end

---@param ... any
---@return any
function game.PauseAnim(...) end

---@param ... any
---@return any
function game.PauseLocal(...) end

---@param ... any
---@return any
function game.PauseRef(...) end

---@param ... any
---@return any
function game.PerformanceTimeAdd(...) end

---@param ... any
---@return any
function game.PlaceAndInit(...) end

---@param ... any
---@return any
function game.PlaceAndInit2(...) end

---@param ... any
---@return any
function game.PlaceAndInit3(...) end

---@param name string
---@param class string
function game.PlaceParticles(name, class) end

---@param player integer
---@return integer
function game.PlayerMask(player) end

---@param ... any
---@return any
function game.PrecompileShaders(...) end

---@param name string
function game.PrefetchSkybox(name) end

---@param entity string
---@param state string
---@return boolean
function game.ReloadEntityStateMoments(entity, state) end

---@param ... any
---@return any
function game.ReloadShadowBias(...) end

---@param ... any
---@return any
function game.ReloadSounds(...) end

---@param ... any
---@return any
function game.ReloadStaticClasses(...) end

---@param ... any
---@return any
function game.ResetPerformanceTimes(...) end

---@param ... any
---@return any
function game.Resume(...) end

---@param ... any
---@return any
function game.ResumeAnim(...) end

---@param ... any
---@return any
function game.ResumeLocal(...) end

---@param box? box
function game.ResumePassEdits(box) end

---@param ... any
---@return any
function game.ResumeRef(...) end

---@param factor integer
function game.SetAnimTimeFactor(factor) end

---@param x any
---@param y integer
function game.SetCameraOffset(x, y) end

---@param name string
function game.SetCubemap(name) end

---@param packed integer
---@param time any
function game.SetDiffuseDesat(packed, time) end

---@param ... any
---@return any
function game.SetEnv1Color(...) end

---@param ... any
---@return any
function game.SetEnv2Color(...) end

---@param ... any
---@return any
function game.SetFarZ(...) end

---The fog colour, faded over time milliseconds.
---@param color integer RGB(r, g, b)
---@param time integer
function game.SetFogColor(color, time) end

---Where the fog starts and where it is whole, in world units, faded over time milliseconds.
---@param near integer
---@param far integer
---@param time integer
function game.SetFogRange(near, far, time) end

---@param ... any
---@return any
function game.SetHeightFogColor(...) end

---@param ... any
---@return any
function game.SetHeightFogDensity(...) end

---@param ... any
---@return any
function game.SetHeightFogRange(...) end

---@param object CObject
---@param target point
function game.SetOrientaionTo(object, target) end

---@param level integer
function game.SetParticleDetail(level) end

---@param ... any
---@return any
function game.SetPerformanceTimeMarker(...) end

---@param ... any
---@return any
function game.SetPostProcBloomParam(...) end

---@param name string
---@param value integer
function game.SetPostProcPredicate(name, value) end

---@param ... any
---@return any
function game.SetPostProcSSAOParam(...) end

---@param ... any
---@return any
function game.SetPostProcessingParam(...) end

---@param path string
---@return string
function game.SetRealmFolder(path) end

---@param a integer
---@param b any
---@param value any
function game.SetRelation(a, b, value) end

---@param ... any
---@return any
function game.SetReverbParameters(...) end

---@param ... any
---@return any
function game.SetShaderDebugConst(...) end

---@param ... any
---@return any
function game.SetShadowDarkness(...) end

---The sky colour, faded over time milliseconds.
---@param color integer RGB(r, g, b)
---@param time integer
function game.SetSkyColor(color, time) end

---@param name string
function game.SetSkybox(name) end

---@param class string
---@param state integer
---@param percent any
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

---@param ... any
---@return any
function game.SuspendPassEdits(...) end

---@param file string
function game.TestSound(file) end

---@param ... any
---@return any
function game.ToggleHighSpeed(...) end

---@param ... any
---@return any
function game.ToggleSpeed(...) end

---@param ... any
---@return any
function game.Ungroup(...) end

---@param object CObject
---@param data string
function game.UnpersistBounceController(object, data) end

---@param velocity point
---@param target point
---@param position point
---@param divisor integer
---@param maxLength any
function game.UpdateVelocityTowardsTarget(velocity, target, position, divisor, maxLength) end

---@param object CObject
function game.__DestroyObject(object) end

---@param ... any
---@return any
function game.__DumpObjPropsForSave(...) end

---@param ... any
---@return any
function game.__PlaceObject(...) end

---@param ... any
---@return any
function game.dbgReportObjectMemory(...) end

---@param ... any
---@return any
function game.tco(...) end
