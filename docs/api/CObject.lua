---@meta

---A game object as the scripts see it (the engine's object methods).
---@class CObject
CObject = {}

---@param object CObject
---@param other CObject
---@return integer
function CObject:AngleToObject(object, other) end

---@param object CObject
---@param target point
---@return integer
function CObject:AngleToPoint(object, target) end

---@param ... any
---@return any
function CObject:AnimDuration(...) end

---@param ... any
---@return any
function CObject:ApplySurfaces(...) end

---@param object CObject
---@param child CObject
---@param spot integer
function CObject:Attach(object, child, spot) end

---@param object CObject
---@param name string
---@return boolean
function CObject:ChangeEntity(object, name) end

---@param object CObject
---@param channel integer
function CObject:ClearAnim(object, channel) end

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

---@param object CObject
---@param name? any
---@return integer
function CObject:Clone(object, name) end

---@param object CObject
function CObject:DestroyRenderObj(object) end

---@param object CObject
function CObject:Detach(object) end

---@param object CObject
function CObject:DetachFromMap(object) end

---@param object CObject
---@return integer[]
function CObject:EnumValidStates(object) end

---@param object CObject
---@param point point
---@param time integer
function CObject:Face(object, point, time) end

---@param object CObject
---@param state integer
---@return integer
function CObject:FindAnimChannel(object, state) end

---@param object CObject
---@param on boolean
function CObject:ForceHiResTextures(object, on) end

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

---@param object CObject
---@param state any
---@param type string
---@param n? integer
---@return boolean
function CObject:GetAnimMoment(object, state, type, n) end

---@param object CObject
---@param state integer
---@param type string
---@return integer
function CObject:GetAnimMomentsCount(object, state, type) end

---@param ... any
---@return any
function CObject:GetAnimPhase(...) end

---@param ... any
---@return any
function CObject:GetAnimSpeed(...) end

---@param object CObject
---@return integer
function CObject:GetAnimSpeedModifier(object) end

---@param ... any
---@return any
function CObject:GetAnimStartTime(...) end

---@param ... any
---@return any
function CObject:GetAnimWeight(...) end

---@param object CObject
---@param index integer
function CObject:GetAttach(object, index) end

---@param object CObject
---@return integer
function CObject:GetAttachSpot(object) end

---@param object CObject
---@return point
function CObject:GetAxis(object) end

---@param object CObject
---@return box
function CObject:GetBBox(object) end

---@param object CObject
function CObject:GetBSphere(object) end

---@param object CObject
---@return integer
function CObject:GetBornTime(object) end

---@param object CObject
---@return integer
function CObject:GetColor(object) end

---@param object CObject
---@return integer
function CObject:GetColorModifier(object) end

---@param object CObject
---@return integer
function CObject:GetCurrentLOD(object) end

---@param object CObject
function CObject:GetDestlock(object) end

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

---@param object CObject
---@param length integer
---@return point
function CObject:GetFaceDir(object, length) end

---@param ... any
---@return any
function CObject:GetFlags(...) end

---@param object CObject
function CObject:GetGroupID(object) end

---@param ... any
---@return any
function CObject:GetHeight(...) end

---@param object CObject
---@return integer
function CObject:GetLastFrame(object) end

---@param object CObject
function CObject:GetMaterialID(object) end

---@param object CObject
---@return integer
function CObject:GetMaxRadius(object) end

---@param object CObject
---@return boolean
function CObject:GetMirrored(object) end

---@param object CObject
---@param type integer
---@param point point
---@return integer
function CObject:GetNearestSpot(object, type, point) end

---@param object CObject
---@return integer
function CObject:GetNumAttaches(object) end

---@param object CObject
---@return integer
function CObject:GetNumStates(object) end

---@param ... any
---@return any
function CObject:GetNumTris(...) end

---@param ... any
---@return any
function CObject:GetNumVertices(...) end

---@param object CObject
function CObject:GetObjectsInGroup(object) end

---@param object CObject
---@return integer
function CObject:GetOpacity(object) end

---@param object CObject
---@return point
function CObject:GetOrientation(object) end

---@param object CObject
function CObject:GetParent(object) end

---@param object CObject
---@return string
function CObject:GetParticlesName(object) end

---@param object CObject
---@return integer
function CObject:GetPlayer(object) end

---@param object CObject
---@return point
function CObject:GetPos(object) end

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

---@param object CObject
---@return integer
function CObject:GetSIModulation(object) end

---@param ... any
---@return any
function CObject:GetScale(...) end

---@param object CObject
---@return string
function CObject:GetSoundLoopPoints(object) end

---@param ... any
---@return any
function CObject:GetSpotBeginIndex(...) end

---@param ... any
---@return any
function CObject:GetSpotEndIndex(...) end

---@param object CObject
---@param spot integer
---@return string
function CObject:GetSpotName(object, spot) end

---@param object CObject
---@param spot integer
---@return point
function CObject:GetSpotPos(object, spot) end

---@param ... any
---@return any
function CObject:GetSpotRange(...) end

---@param object CObject
---@param spot integer
---@return integer
function CObject:GetSpotRotation(object, spot) end

---@param object CObject
---@param spot integer
---@return point
function CObject:GetSpotVisualPos(object, spot) end

---@param object CObject
---@param spot integer
---@return point
function CObject:GetSpotVisualRotation(object, spot) end

---@param object CObject
---@return integer
function CObject:GetState(object) end

---@param ... any
---@return any
function CObject:GetStateName(...) end

---@param ... any
---@return any
function CObject:GetStepLength(...) end

---@param ... any
---@return any
function CObject:GetStepVector(...) end

---@param object CObject
---@param state any
---@param degrees integer
function CObject:GetStepVectorWithAngle(object, state, degrees) end

---@param object CObject
---@return integer
function CObject:GetUserData(object) end

---@param object CObject
function CObject:GetUserData16(object) end

---@param object CObject
---@param i integer
---@return integer
function CObject:GetUserDataEx(object, i) end

---@param object CObject
---@param i integer
function CObject:GetUserDataEx16(object, i) end

---@param object CObject
---@return point
function CObject:GetVelocityVector(object) end

---@param ... any
---@return any
function CObject:GetVisualAngle(...) end

---@param ... any
---@return any
function CObject:GetVisualAnglePrecise(...) end

---@param object CObject
---@return point
function CObject:GetVisualAxis(object) end

---@param ... any
---@return any
function CObject:GetVisualDist(...) end

---@param ... any
---@return any
function CObject:GetVisualDist2D(...) end

---@param object CObject
---@return point
function CObject:GetVisualPos(object) end

---@param object CObject
---@return point
function CObject:GetVisualPos2D(object) end

---@param object CObject
---@param factor integer
---@return point
function CObject:GetVisualPosPrecise(object, factor) end

---@param object CObject
---@return integer
function CObject:GetWorldScale(object) end

---@param object CObject
---@param destination point
---@param budget integer
---@return integer
function CObject:GotoFastForward(object, destination, budget) end

---@param object CObject
---@param state integer
function CObject:HasAnim(object, state) end

---@param object CObject
---@return boolean
function CObject:HasEntity(object) end

---@param ... any
---@return any
function CObject:HasSpot(...) end

---@param ... any
---@return any
function CObject:HasState(...) end

---@param ... any
---@return any
function CObject:IsAnimLooping(...) end

---@param object CObject
---@return boolean
function CObject:IsGrouped(object) end

---@param object CObject
---@return boolean
function CObject:IsNowMovingOrRotating(object) end

---@param object CObject
---@param point point
---@return boolean
function CObject:IsPointOverObject(object, point) end

---@param object CObject
---@return boolean
function CObject:IsStaticAnim(object) end

---@param ... any
---@return any
function CObject:PlaySound(...) end

---@param object CObject
---@return string
function CObject:PlayingSound(object) end

---@param object CObject
---@param offset integer
---@param extrapolate boolean
---@return point
function CObject:PredictPos(object, offset, extrapolate) end

---@param object CObject
---@param axis point
---@param degrees integer
---@param time? integer
function CObject:Rotate(object, axis, degrees, time) end

---@param ... any
---@return any
function CObject:SetAngle(...) end

---@param ... any
---@return any
function CObject:SetAnglePrecise(...) end

---@param object CObject
---@param channel any
---@param state any
---@param flags? integer
---@param speed? any
---@param weight? any
function CObject:SetAnim(object, channel, state, flags, speed, weight) end

---@param object CObject
---@param channel any
---@param phase integer
function CObject:SetAnimPhase(object, channel, phase) end

---@param ... any
---@return any
function CObject:SetAnimSpeed(...) end

---@param object CObject
---@param percent integer
function CObject:SetAnimSpeedModifier(object, percent) end

---@param ... any
---@return any
function CObject:SetAnimWeight(...) end

---@param object CObject
---@param axis point
---@param time? integer
function CObject:SetAxis(object, axis, time) end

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

---@param object CObject
---@param id integer
function CObject:SetGroupID(object, id) end

---@param ... any
---@return any
function CObject:SetHierarchyEnumFlags(...) end

---@param ... any
---@return any
function CObject:SetHierarchyFlags(...) end

---@param object CObject
---@param target CObject
---@param spot integer
---@param time? integer
function CObject:SetLocationToObjSpot(object, target, spot, time) end

---@param object CObject
---@param target CObject
---@param type integer
---@param time? integer
function CObject:SetLocationToRandomObjSpot(object, target, type, time) end

---@param object CObject
---@param target CObject
---@param state integer
---@param type integer
---@param time? integer
function CObject:SetLocationToRandomObjStateSpot(object, target, state, type, time) end

---@param object CObject
---@param name string
function CObject:SetMaterialID(object, name) end

---@param object CObject
---@param mirrored boolean
function CObject:SetMirrored(object, mirrored) end

---@param ... any
---@return any
function CObject:SetOpacity(...) end

---@param object CObject
---@param direction point
---@param degrees? integer
---@param time? integer
function CObject:SetOrientation(object, direction, degrees, time) end

---@param object CObject
---@param player integer
function CObject:SetPlayer(object, player) end

---@param object CObject
---@param point point
---@param time? integer
function CObject:SetPos(object, point, time) end

---@param object CObject
---@param value integer
function CObject:SetSIModulation(object, value) end

---@param object CObject
---@param percent integer
function CObject:SetScale(object, percent) end

---@param object CObject
---@param start any
---@param end_ integer
---@return string
function CObject:SetSoundLoopPoints(object, start, end_) end

---@param object CObject
---@param state any
function CObject:SetState(object, state) end

---@param object CObject
---@param state any
---@param time integer
function CObject:SetStaticFrame(object, state, time) end

---@param object CObject
---@param kinds any
---@param type integer
function CObject:SetSurfacesTerrainType(object, kinds, type) end

---@param object CObject
---@param value integer
function CObject:SetUserData(object, value) end

---@param object CObject
---@param upper any
---@param lower integer
function CObject:SetUserData16(object, upper, lower) end

---@param object CObject
---@param value integer
function CObject:SetUserData16Hi(object, value) end

---@param object CObject
---@param value integer
function CObject:SetUserData16Lo(object, value) end

---@param object CObject
---@param i any
---@param value integer
function CObject:SetUserDataEx(object, i, value) end

---@param object CObject
---@param i any
---@param upper any
---@param lower integer
function CObject:SetUserDataEx16(object, i, upper, lower) end

---@param object CObject
function CObject:StopSound(object) end

---@param object CObject
---@return integer
function CObject:TimeFromAnimStart(object) end

---@param ... any
---@return any
function CObject:TimeOfActionMoment(...) end

---@param object CObject
---@return integer
function CObject:TimeToActionMoment(object) end

---@param ... any
---@return any
function CObject:TimeToAngleInterpolationEnd(...) end

---@param ... any
---@return any
function CObject:TimeToAnimEnd(...) end

---@param ... any
---@return any
function CObject:TimeToAxisInterpolationEnd(...) end

---@param object CObject
---@param channel any
---@param type string
---@param n? integer
---@return boolean
function CObject:TimeToMoment(object, channel, type, n) end

---@param ... any
---@return any
function CObject:TimeToPosInterpolationEnd(...) end

---@param object CObject
---@param channel any
---@param n? integer
function CObject:TypeOfMoment(object, channel, n) end

---@param ... any
---@return any
function CObject:VectorTo(...) end

---@param ... any
---@return any
function CObject:VectorTo2D(...) end

---@param object CObject
---@return point
function CObject:destination(object) end
