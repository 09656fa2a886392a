---@meta

game = {}

---@param ... any
---@return any
function game.AddPathTrace(...) end

---@param ... any
---@return any
function game.AddSurfacesTerrainRemap(...) end

---@param ... any
---@return any
function game.AreKeybindingsActive(...) end

---@param ... any
---@return any
function game.CalcBestTarget(...) end

---@param ... any
---@return any
function game.CalculateOtherBoidsAverage(...) end

---@param ... any
---@return any
function game.CanDestlock(...) end

---@param ... any
---@return any
function game.CheckSetWalkState(...) end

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

---@param ... any
---@return any
function game.CreateBounceController(...) end

---@param ... any
---@return any
function game.DetectShores(...) end

---@param ... any
---@return any
function game.DoEntityExist(...) end

---@param ... any
---@return any
function game.EntityGetAnimDuration(...) end

---@param ... any
---@return any
function game.EntityIsAnimLooping(...) end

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

---@param ... any
---@return any
function game.FindNearestObject(...) end

---@param ... any
---@return any
function game.FindPlace(...) end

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

---@param ... any
---@return any
function game.GetAttackPointsAround(...) end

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

---@param ... any
---@return any
function game.GetBuildCenter(...) end

---@param ... any
---@return any
function game.GetClassList(...) end

---@param ... any
---@return any
function game.GetClosestSurfHitPoint(...) end

---@param ... any
---@return any
function game.GetClosestWalkSurfHitPoint(...) end

---@param ... any
---@return any
function game.GetCompositeIntersections(...) end

---@param ... any
---@return any
function game.GetCompositeSurfaceIntersections(...) end

---@param ... any
---@return any
function game.GetCubemap(...) end

---@param ... any
---@return any
function game.GetDefaultRealm(...) end

---@param ... any
---@return any
function game.GetDestlockablePointNearby(...) end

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

---@param ... any
---@return any
function game.GetEntityStates(...) end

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

---@param ... any
---@return any
function game.GetIntersections(...) end

---@param ... any
---@return any
function game.GetMultiPathDistances(...) end

---@param ... any
---@return any
function game.GetNearZInGameUnits(...) end

---@param ... any
---@return any
function game.GetObjects(...) end

---@param ... any
---@return any
function game.GetObjectsFromDragRect(...) end

---@param ... any
---@return any
function game.GetPassablePointNearby(...) end

---@param ... any
---@return any
function game.GetPathDistance(...) end

---@param ... any
---@return any
function game.GetPerformanceTime(...) end

---@param ... any
---@return any
function game.GetPerformanceTimesMinMax(...) end

---@param ... any
---@return any
function game.GetPlaceZMinMax(...) end

---@param ... any
---@return any
function game.GetPlatfromIntersections(...) end

---@param ... any
---@return any
function game.GetPostProcBloomParam(...) end

---@param ... any
---@return any
function game.GetPostProcPredicate(...) end

---@param ... any
---@return any
function game.GetPostProcSSAOParam(...) end

---@param ... any
---@return any
function game.GetPostProcessingParam(...) end

---@param ... any
---@return any
function game.GetRandomSpotEnt(...) end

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

---@param ... any
---@return any
function game.GetRelation(...) end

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

---@param ... any
---@return any
function game.GetSnapPositions(...) end

---@param ... any
---@return any
function game.GetSpotAngleEnt(...) end

---@param ... any
---@return any
function game.GetSpotAnglePreciseEnt(...) end

---@param ... any
---@return any
function game.GetSpotNameByType(...) end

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

---@param ... any
---@return any
function game.GetStairsConnectedZMinMax(...) end

---@param ... any
---@return any
function game.GetStateAnimDuration(...) end

---@param ... any
---@return any
function game.GetStateAnimSpeedModifier(...) end

---@param ... any
---@return any
function game.GetStateIdx(...) end

---@param ... any
---@return any
function game.GetStateMoments(...) end

---@param ... any
---@return any
function game.GetStateName(...) end

---@param ... any
---@return any
function game.GetStateNameFormat(...) end

---@param ... any
---@return any
function game.GetSummonPt(...) end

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

---@param ... any
---@return any
function game.GetSurfacesConvexBoundsEnt(...) end

---@param ... any
---@return any
function game.GetSurfacesRadiusEnt(...) end

---@param ... any
---@return any
function game.GetTerrainCursor(...) end

---@param ... any
---@return any
function game.GetTerrainCursorObj(...) end

---@param ... any
---@return any
function game.GetTerrainCursorObjSel(...) end

---@param ... any
---@return any
function game.GetTerrainCursorObjSelXY(...) end

---@param ... any
---@return any
function game.GetTerrainCursorObjXY(...) end

---@param ... any
---@return any
function game.GetTerrainCursorXY(...) end

---@param ... any
---@return any
function game.GetTerrainTextureFiles(...) end

---@param ... any
---@return any
function game.GetTimeFactor(...) end

---@param ... any
---@return any
function game.GetWalkableObject(...) end

---@param ... any
---@return any
function game.GetWalkablePlaceObjects(...) end

---@param ... any
---@return any
function game.GetWalkableZInRadius(...) end

---@param ... any
---@return any
function game.GetWorld(...) end

---@param ... any
---@return any
function game.Group(...) end

---@param ... any
---@return any
function game.HasSpotEnt(...) end

---@param ... any
---@return any
function game.HasState(...) end

---@param ... any
---@return any
function game.HasSurfaces(...) end

---@param ... any
---@return any
function game.IsDemoMode(...) end

---@param ... any
---@return any
function game.IsObjInsideCylinder(...) end

---@param ... any
---@return any
function game.IsPassEditSuspended(...) end

---@param ... any
---@return any
function game.IsPaused(...) end

---@param ... any
---@return any
function game.IsPointInsideObject(...) end

---@param ... any
---@return any
function game.IsShuttingDown(...) end

---@param ... any
---@return any
function game.IsSkyboxFetched(...) end

---@param ... any
---@return any
function game.IsSoundLooping(...) end

---@param ... any
---@return any
function game.IsValid(...) end

---@param ... any
---@return any
function game.IsValidEntity(...) end

---@param ... any
---@return any
function game.KeybindingsActivate(...) end

---@param ... any
---@return any
function game.LowerTerrain(...) end

---@param ... any
---@return any
function game.MakeEnemies(...) end

---@param ... any
---@return any
function game.MakeNeutrals(...) end

---@param ... any
---@return any
function game.ParticlePlace(...) end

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

---@param ... any
---@return any
function game.PlaceParticles(...) end

---@param ... any
---@return any
function game.PlayerMask(...) end

---@param ... any
---@return any
function game.PrefetchSkybox(...) end

---@param ... any
---@return any
function game.ReloadEntityStateMoments(...) end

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

---@param ... any
---@return any
function game.ResumePassEdits(...) end

---@param ... any
---@return any
function game.ResumeRef(...) end

---@param ... any
---@return any
function game.SetAnimTimeFactor(...) end

---@param ... any
---@return any
function game.SetCameraOffset(...) end

---@param ... any
---@return any
function game.SetCubemap(...) end

---@param ... any
---@return any
function game.SetDiffuseDesat(...) end

---@param ... any
---@return any
function game.SetEnv1Color(...) end

---@param ... any
---@return any
function game.SetEnv2Color(...) end

---@param ... any
---@return any
function game.SetFarZ(...) end

---@param ... any
---@return any
function game.SetFogColor(...) end

---@param ... any
---@return any
function game.SetFogRange(...) end

---@param ... any
---@return any
function game.SetHeightFogColor(...) end

---@param ... any
---@return any
function game.SetHeightFogDensity(...) end

---@param ... any
---@return any
function game.SetHeightFogRange(...) end

---@param ... any
---@return any
function game.SetOrientaionTo(...) end

---@param ... any
---@return any
function game.SetParticleDetail(...) end

---@param ... any
---@return any
function game.SetPerformanceTimeMarker(...) end

---@param ... any
---@return any
function game.SetPostProcBloomParam(...) end

---@param ... any
---@return any
function game.SetPostProcPredicate(...) end

---@param ... any
---@return any
function game.SetPostProcSSAOParam(...) end

---@param ... any
---@return any
function game.SetPostProcessingParam(...) end

---@param ... any
---@return any
function game.SetRealmFolder(...) end

---@param ... any
---@return any
function game.SetRelation(...) end

---@param ... any
---@return any
function game.SetReverbParameters(...) end

---@param ... any
---@return any
function game.SetShaderDebugConst(...) end

---@param ... any
---@return any
function game.SetShadowDarkness(...) end

---@param ... any
---@return any
function game.SetSkyColor(...) end

---@param ... any
---@return any
function game.SetSkybox(...) end

---@param ... any
---@return any
function game.SetStateAnimSpeedModifier(...) end

---@param ... any
---@return any
function game.SetSunBackColor(...) end

---@param ... any
---@return any
function game.SetSunColor(...) end

---@param ... any
---@return any
function game.SetSunPos(...) end

---@param ... any
---@return any
function game.SetSurfacesTerrainRemap(...) end

---@param ... any
---@return any
function game.SetTimeFactor(...) end

---@param ... any
---@return any
function game.StepLength(...) end

---@param ... any
---@return any
function game.StepVector(...) end

---@param ... any
---@return any
function game.SuspendPassEdits(...) end

---@param ... any
---@return any
function game.TestSound(...) end

---@param ... any
---@return any
function game.ToggleHighSpeed(...) end

---@param ... any
---@return any
function game.ToggleSpeed(...) end

---@param ... any
---@return any
function game.Ungroup(...) end

---@param ... any
---@return any
function game.UnpersistBounceController(...) end

---@param ... any
---@return any
function game.UpdateVelocityTowardsTarget(...) end

---@param ... any
---@return any
function game.__DestroyObject(...) end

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
