---@meta

---A game object as the scripts see it (the engine's object methods).
---@class CObject
CObject = {}

---@param ... any
---@return any
function CObject:AngleToObject(...) end

---@param ... any
---@return any
function CObject:AngleToPoint(...) end

---@param ... any
---@return any
function CObject:AnimDuration(...) end

---@param ... any
---@return any
function CObject:ApplySurfaces(...) end

---@param ... any
---@return any
function CObject:Attach(...) end

---@param ... any
---@return any
function CObject:ChangeEntity(...) end

---@param ... any
---@return any
function CObject:ClearAnim(...) end

---@param ... any
---@return any
function CObject:ClearEnumFlags(...) end

---@param ... any
---@return any
function CObject:ClearFlags(...) end

---@param ... any
---@return any
function CObject:ClearHierarchyEnumFlags(...) end

---@param ... any
---@return any
function CObject:ClearHierarchyFlags(...) end

---@param ... any
---@return any
function CObject:ClearSurfaces(...) end

---@param ... any
---@return any
function CObject:Clone(...) end

---@param ... any
---@return any
function CObject:DestroyRenderObj(...) end

---@param ... any
---@return any
function CObject:Detach(...) end

---@param ... any
---@return any
function CObject:DetachFromMap(...) end

---@param ... any
---@return any
function CObject:EnumValidStates(...) end

---@param ... any
---@return any
function CObject:Face(...) end

---@param ... any
---@return any
function CObject:FindAnimChannel(...) end

---@param ... any
---@return any
function CObject:ForceHiResTextures(...) end

---@param ... any
---@return any
function CObject:GetAllSpotsBeginIndex(...) end

---@param ... any
---@return any
function CObject:GetAllSpotsEndIndex(...) end

---@param ... any
---@return any
function CObject:GetAngle(...) end

---@param ... any
---@return any
function CObject:GetAngleLocal(...) end

---@param ... any
---@return any
function CObject:GetAnglePrecise(...) end

---@param ... any
---@return any
function CObject:GetAnim(...) end

---@param ... any
---@return any
function CObject:GetAnimFlags(...) end

---@param ... any
---@return any
function CObject:GetAnimMoment(...) end

---@param ... any
---@return any
function CObject:GetAnimMomentsCount(...) end

---@param ... any
---@return any
function CObject:GetAnimPhase(...) end

---@param ... any
---@return any
function CObject:GetAnimSpeed(...) end

---@param ... any
---@return any
function CObject:GetAnimSpeedModifier(...) end

---@param ... any
---@return any
function CObject:GetAnimStartTime(...) end

---@param ... any
---@return any
function CObject:GetAnimWeight(...) end

---@param ... any
---@return any
function CObject:GetAttach(...) end

---@param ... any
---@return any
function CObject:GetAttachSpot(...) end

---@param ... any
---@return any
function CObject:GetAxis(...) end

---@param ... any
---@return any
function CObject:GetBBox(...) end

---@param ... any
---@return any
function CObject:GetBSphere(...) end

---@param ... any
---@return any
function CObject:GetBornTime(...) end

---@param ... any
---@return any
function CObject:GetColor(...) end

---@param ... any
---@return any
function CObject:GetColorModifier(...) end

---@param ... any
---@return any
function CObject:GetCurrentLOD(...) end

---@param ... any
---@return any
function CObject:GetDestlock(...) end

---@param ... any
---@return any
function CObject:GetDist(...) end

---@param ... any
---@return any
function CObject:GetDist2D(...) end

---@param ... any
---@return any
function CObject:GetEnemies(...) end

---@param ... any
---@return any
function CObject:GetEnumFlags(...) end

---@param ... any
---@return any
function CObject:GetFaceDir(...) end

---@param ... any
---@return any
function CObject:GetFlags(...) end

---@param ... any
---@return any
function CObject:GetGroupID(...) end

---@param ... any
---@return any
function CObject:GetHeight(...) end

---@param ... any
---@return any
function CObject:GetLastFrame(...) end

---@param ... any
---@return any
function CObject:GetMaterialID(...) end

---@param ... any
---@return any
function CObject:GetMaxRadius(...) end

---@param ... any
---@return any
function CObject:GetMirrored(...) end

---@param ... any
---@return any
function CObject:GetNearestSpot(...) end

---@param ... any
---@return any
function CObject:GetNumAttaches(...) end

---@param ... any
---@return any
function CObject:GetNumStates(...) end

---@param ... any
---@return any
function CObject:GetNumTris(...) end

---@param ... any
---@return any
function CObject:GetNumVertices(...) end

---@param ... any
---@return any
function CObject:GetObjectsInGroup(...) end

---@param ... any
---@return any
function CObject:GetOpacity(...) end

---@param ... any
---@return any
function CObject:GetOrientation(...) end

---@param ... any
---@return any
function CObject:GetParent(...) end

---@param ... any
---@return any
function CObject:GetParticlesName(...) end

---@param ... any
---@return any
function CObject:GetPlayer(...) end

---@param ... any
---@return any
function CObject:GetPos(...) end

---@param ... any
---@return any
function CObject:GetRadius(...) end

---@param ... any
---@return any
function CObject:GetRandomSpot(...) end

---@param ... any
---@return any
function CObject:GetRandomSpotPos(...) end

---@param ... any
---@return any
function CObject:GetRandomSpotPosSync(...) end

---@param ... any
---@return any
function CObject:GetRandomSpotSync(...) end

---@param ... any
---@return any
function CObject:GetSIModulation(...) end

---@param ... any
---@return any
function CObject:GetScale(...) end

---@param ... any
---@return any
function CObject:GetSoundLoopPoints(...) end

---@param ... any
---@return any
function CObject:GetSpotBeginIndex(...) end

---@param ... any
---@return any
function CObject:GetSpotEndIndex(...) end

---@param ... any
---@return any
function CObject:GetSpotName(...) end

---@param ... any
---@return any
function CObject:GetSpotPos(...) end

---@param ... any
---@return any
function CObject:GetSpotRange(...) end

---@param ... any
---@return any
function CObject:GetSpotRotation(...) end

---@param ... any
---@return any
function CObject:GetSpotVisualPos(...) end

---@param ... any
---@return any
function CObject:GetSpotVisualRotation(...) end

---@param ... any
---@return any
function CObject:GetState(...) end

---@param ... any
---@return any
function CObject:GetStateName(...) end

---@param ... any
---@return any
function CObject:GetStepLength(...) end

---@param ... any
---@return any
function CObject:GetStepVector(...) end

---@param ... any
---@return any
function CObject:GetStepVectorWithAngle(...) end

---@param ... any
---@return any
function CObject:GetUserData(...) end

---@param ... any
---@return any
function CObject:GetUserData16(...) end

---@param ... any
---@return any
function CObject:GetUserDataEx(...) end

---@param ... any
---@return any
function CObject:GetUserDataEx16(...) end

---@param ... any
---@return any
function CObject:GetVelocityVector(...) end

---@param ... any
---@return any
function CObject:GetVisualAngle(...) end

---@param ... any
---@return any
function CObject:GetVisualAnglePrecise(...) end

---@param ... any
---@return any
function CObject:GetVisualAxis(...) end

---@param ... any
---@return any
function CObject:GetVisualDist(...) end

---@param ... any
---@return any
function CObject:GetVisualDist2D(...) end

---@param ... any
---@return any
function CObject:GetVisualPos(...) end

---@param ... any
---@return any
function CObject:GetVisualPos2D(...) end

---@param ... any
---@return any
function CObject:GetVisualPosPrecise(...) end

---@param ... any
---@return any
function CObject:GetWorldScale(...) end

---@param ... any
---@return any
function CObject:GotoFastForward(...) end

---@param ... any
---@return any
function CObject:HasAnim(...) end

---@param ... any
---@return any
function CObject:HasEntity(...) end

---@param ... any
---@return any
function CObject:HasSpot(...) end

---@param ... any
---@return any
function CObject:HasState(...) end

---@param ... any
---@return any
function CObject:IsAnimLooping(...) end

---@param ... any
---@return any
function CObject:IsGrouped(...) end

---@param ... any
---@return any
function CObject:IsNowMovingOrRotating(...) end

---@param ... any
---@return any
function CObject:IsPointOverObject(...) end

---@param ... any
---@return any
function CObject:IsStaticAnim(...) end

---@param ... any
---@return any
function CObject:PlaySound(...) end

---@param ... any
---@return any
function CObject:PlayingSound(...) end

---@param ... any
---@return any
function CObject:PredictPos(...) end

---@param ... any
---@return any
function CObject:Rotate(...) end

---@param ... any
---@return any
function CObject:SetAngle(...) end

---@param ... any
---@return any
function CObject:SetAnglePrecise(...) end

---@param ... any
---@return any
function CObject:SetAnim(...) end

---@param ... any
---@return any
function CObject:SetAnimPhase(...) end

---@param ... any
---@return any
function CObject:SetAnimSpeed(...) end

---@param ... any
---@return any
function CObject:SetAnimSpeedModifier(...) end

---@param ... any
---@return any
function CObject:SetAnimWeight(...) end

---@param ... any
---@return any
function CObject:SetAxis(...) end

---@param ... any
---@return any
function CObject:SetColor(...) end

---@param ... any
---@return any
function CObject:SetColorModifier(...) end

---@param ... any
---@return any
function CObject:SetEnumFlags(...) end

---@param ... any
---@return any
function CObject:SetFlags(...) end

---@param ... any
---@return any
function CObject:SetGroupID(...) end

---@param ... any
---@return any
function CObject:SetHierarchyEnumFlags(...) end

---@param ... any
---@return any
function CObject:SetHierarchyFlags(...) end

---@param ... any
---@return any
function CObject:SetLocationToObjSpot(...) end

---@param ... any
---@return any
function CObject:SetLocationToRandomObjSpot(...) end

---@param ... any
---@return any
function CObject:SetLocationToRandomObjStateSpot(...) end

---@param ... any
---@return any
function CObject:SetMaterialID(...) end

---@param ... any
---@return any
function CObject:SetMirrored(...) end

---@param ... any
---@return any
function CObject:SetOpacity(...) end

---@param ... any
---@return any
function CObject:SetOrientation(...) end

---@param ... any
---@return any
function CObject:SetPlayer(...) end

---@param ... any
---@return any
function CObject:SetPos(...) end

---@param ... any
---@return any
function CObject:SetSIModulation(...) end

---@param ... any
---@return any
function CObject:SetScale(...) end

---@param ... any
---@return any
function CObject:SetSoundLoopPoints(...) end

---@param ... any
---@return any
function CObject:SetState(...) end

---@param ... any
---@return any
function CObject:SetStaticFrame(...) end

---@param ... any
---@return any
function CObject:SetSurfacesTerrainType(...) end

---@param ... any
---@return any
function CObject:SetUserData(...) end

---@param ... any
---@return any
function CObject:SetUserData16(...) end

---@param ... any
---@return any
function CObject:SetUserData16Hi(...) end

---@param ... any
---@return any
function CObject:SetUserData16Lo(...) end

---@param ... any
---@return any
function CObject:SetUserDataEx(...) end

---@param ... any
---@return any
function CObject:SetUserDataEx16(...) end

---@param ... any
---@return any
function CObject:StopSound(...) end

---@param ... any
---@return any
function CObject:TimeFromAnimStart(...) end

---@param ... any
---@return any
function CObject:TimeOfActionMoment(...) end

---@param ... any
---@return any
function CObject:TimeToActionMoment(...) end

---@param ... any
---@return any
function CObject:TimeToAngleInterpolationEnd(...) end

---@param ... any
---@return any
function CObject:TimeToAnimEnd(...) end

---@param ... any
---@return any
function CObject:TimeToAxisInterpolationEnd(...) end

---@param ... any
---@return any
function CObject:TimeToMoment(...) end

---@param ... any
---@return any
function CObject:TimeToPosInterpolationEnd(...) end

---@param ... any
---@return any
function CObject:TypeOfMoment(...) end

---@param ... any
---@return any
function CObject:VectorTo(...) end

---@param ... any
---@return any
function CObject:VectorTo2D(...) end

---@param ... any
---@return any
function CObject:destination(...) end
