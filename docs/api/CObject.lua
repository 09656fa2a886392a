---@meta

---A game object as the scripts see it (the engine's object methods).
---@class CObject
CObject = {}

---@param other CObject
---@return integer
function CObject:AngleToObject(other) end

---@param target point
---@return integer
function CObject:AngleToPoint(target) end

---@param ... any
---@return any
function CObject:AnimDuration(...) end

---@param ... any
---@return any
function CObject:ApplySurfaces(...) end

---@param child CObject
---@param spot integer
function CObject:Attach(child, spot) end

---@param name string
---@return boolean
function CObject:ChangeEntity(name) end

---@param channel integer
function CObject:ClearAnim(channel) end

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

---@param name? any
---@return integer
function CObject:Clone(name) end

function CObject:DestroyRenderObj() end

function CObject:Detach() end

function CObject:DetachFromMap() end

---@return integer[]
function CObject:EnumValidStates() end

---Turns the object towards a point over time milliseconds.
---@param point point
---@param time integer
function CObject:Face(point, time) end

---@param state integer
---@return integer
function CObject:FindAnimChannel(state) end

---@param on boolean
function CObject:ForceHiResTextures(on) end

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

---@param state any
---@param type string
---@param n? integer
---@return boolean
function CObject:GetAnimMoment(state, type, n) end

---@param state integer
---@param type string
---@return integer
function CObject:GetAnimMomentsCount(state, type) end

---@param ... any
---@return any
function CObject:GetAnimPhase(...) end

---@param ... any
---@return any
function CObject:GetAnimSpeed(...) end

---@return integer
function CObject:GetAnimSpeedModifier() end

---@param ... any
---@return any
function CObject:GetAnimStartTime(...) end

---@param ... any
---@return any
function CObject:GetAnimWeight(...) end

---@param index integer
function CObject:GetAttach(index) end

---@return integer
function CObject:GetAttachSpot() end

---@return point
function CObject:GetAxis() end

---@return box
function CObject:GetBBox() end

function CObject:GetBSphere() end

---@return integer
function CObject:GetBornTime() end

---@return integer
function CObject:GetColor() end

---@return integer
function CObject:GetColorModifier() end

---@return integer
function CObject:GetCurrentLOD() end

function CObject:GetDestlock() end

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

---@param length integer
---@return point
function CObject:GetFaceDir(length) end

---@param ... any
---@return any
function CObject:GetFlags(...) end

function CObject:GetGroupID() end

---@param ... any
---@return any
function CObject:GetHeight(...) end

---@return integer
function CObject:GetLastFrame() end

function CObject:GetMaterialID() end

---@return integer
function CObject:GetMaxRadius() end

---@return boolean
function CObject:GetMirrored() end

---@param type integer
---@param point point
---@return integer
function CObject:GetNearestSpot(type, point) end

---@return integer
function CObject:GetNumAttaches() end

---@return integer
function CObject:GetNumStates() end

---@param ... any
---@return any
function CObject:GetNumTris(...) end

---@param ... any
---@return any
function CObject:GetNumVertices(...) end

function CObject:GetObjectsInGroup() end

---@return integer
function CObject:GetOpacity() end

---@return point
function CObject:GetOrientation() end

function CObject:GetParent() end

---@return string
function CObject:GetParticlesName() end

---@return integer
function CObject:GetPlayer() end

---@return point
function CObject:GetPos() end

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

---@return integer
function CObject:GetSIModulation() end

---@param ... any
---@return any
function CObject:GetScale(...) end

---@return string
function CObject:GetSoundLoopPoints() end

---@param ... any
---@return any
function CObject:GetSpotBeginIndex(...) end

---@param ... any
---@return any
function CObject:GetSpotEndIndex(...) end

---@param spot integer
---@return string
function CObject:GetSpotName(spot) end

---@param spot integer
---@return point
function CObject:GetSpotPos(spot) end

---@param ... any
---@return any
function CObject:GetSpotRange(...) end

---@param spot integer
---@return integer
function CObject:GetSpotRotation(spot) end

---@param spot integer
---@return point
function CObject:GetSpotVisualPos(spot) end

---@param spot integer
---@return point
function CObject:GetSpotVisualRotation(spot) end

---@return integer
function CObject:GetState() end

---@param ... any
---@return any
function CObject:GetStateName(...) end

---@param ... any
---@return any
function CObject:GetStepLength(...) end

---@param ... any
---@return any
function CObject:GetStepVector(...) end

---@param state any
---@param degrees integer
function CObject:GetStepVectorWithAngle(state, degrees) end

---@return integer
function CObject:GetUserData() end

function CObject:GetUserData16() end

---@param i integer
---@return integer
function CObject:GetUserDataEx(i) end

---@param i integer
function CObject:GetUserDataEx16(i) end

---@return point
function CObject:GetVelocityVector() end

---@param ... any
---@return any
function CObject:GetVisualAngle(...) end

---@param ... any
---@return any
function CObject:GetVisualAnglePrecise(...) end

---@return point
function CObject:GetVisualAxis() end

---@param ... any
---@return any
function CObject:GetVisualDist(...) end

---@param ... any
---@return any
function CObject:GetVisualDist2D(...) end

---@return point
function CObject:GetVisualPos() end

---@return point
function CObject:GetVisualPos2D() end

---@param factor integer
---@return point
function CObject:GetVisualPosPrecise(factor) end

---@return integer
function CObject:GetWorldScale() end

---@param destination point
---@param budget integer
---@return integer
function CObject:GotoFastForward(destination, budget) end

---@param state integer
function CObject:HasAnim(state) end

---@return boolean
function CObject:HasEntity() end

---@param ... any
---@return any
function CObject:HasSpot(...) end

---@param ... any
---@return any
function CObject:HasState(...) end

---@param ... any
---@return any
function CObject:IsAnimLooping(...) end

---@return boolean
function CObject:IsGrouped() end

---@return boolean
function CObject:IsNowMovingOrRotating() end

---@param point point
---@return boolean
function CObject:IsPointOverObject(point) end

---@return boolean
function CObject:IsStaticAnim() end

---@param ... any
---@return any
function CObject:PlaySound(...) end

---@return string
function CObject:PlayingSound() end

---@param offset integer
---@param extrapolate boolean
---@return point
function CObject:PredictPos(offset, extrapolate) end

---@param axis point
---@param degrees integer
---@param time? integer
function CObject:Rotate(axis, degrees, time) end

---Turns the object to an angle in degrees, over time milliseconds when given (SetAnglePrecise takes arc minutes).
---@param degrees integer
---@param time? integer
function CObject:SetAngle(degrees, time) end

---@param ... any
---@return any
function CObject:SetAnglePrecise(...) end

---@param channel any
---@param state any
---@param flags? integer
---@param speed? any
---@param weight? any
function CObject:SetAnim(channel, state, flags, speed, weight) end

---@param channel any
---@param phase integer
function CObject:SetAnimPhase(channel, phase) end

---@param ... any
---@return any
function CObject:SetAnimSpeed(...) end

---@param percent integer
function CObject:SetAnimSpeedModifier(percent) end

---@param ... any
---@return any
function CObject:SetAnimWeight(...) end

---@param axis point
---@param time? integer
function CObject:SetAxis(axis, time) end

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

---@param id integer
function CObject:SetGroupID(id) end

---@param ... any
---@return any
function CObject:SetHierarchyEnumFlags(...) end

---@param ... any
---@return any
function CObject:SetHierarchyFlags(...) end

---@param target CObject
---@param spot integer
---@param time? integer
function CObject:SetLocationToObjSpot(target, spot, time) end

---@param target CObject
---@param type integer
---@param time? integer
function CObject:SetLocationToRandomObjSpot(target, type, time) end

---@param target CObject
---@param state integer
---@param type integer
---@param time? integer
function CObject:SetLocationToRandomObjStateSpot(target, state, type, time) end

---@param name string
function CObject:SetMaterialID(name) end

---@param mirrored boolean
function CObject:SetMirrored(mirrored) end

---@param ... any
---@return any
function CObject:SetOpacity(...) end

---@param direction point
---@param degrees? integer
---@param time? integer
function CObject:SetOrientation(direction, degrees, time) end

---@param player integer
function CObject:SetPlayer(player) end

---Places the object at a point, or moves it there over time milliseconds of game time.
---@param point point
---@param time? integer
function CObject:SetPos(point, time) end

---@param value integer
function CObject:SetSIModulation(value) end

---@param percent integer
function CObject:SetScale(percent) end

---@param start any
---@param end_ integer
---@return string
function CObject:SetSoundLoopPoints(start, end_) end

---Sets the object's entity state (`game.GetStateIdx("walk")`).
---@param state integer
---@param flags? integer
---@param speed? integer
---@param sound? string
function CObject:SetState(state, flags, speed, sound) end

---@param state any
---@param time integer
function CObject:SetStaticFrame(state, time) end

---@param kinds any
---@param type integer
function CObject:SetSurfacesTerrainType(kinds, type) end

---@param value integer
function CObject:SetUserData(value) end

---@param upper any
---@param lower integer
function CObject:SetUserData16(upper, lower) end

---@param value integer
function CObject:SetUserData16Hi(value) end

---@param value integer
function CObject:SetUserData16Lo(value) end

---@param i any
---@param value integer
function CObject:SetUserDataEx(i, value) end

---@param i any
---@param upper any
---@param lower integer
function CObject:SetUserDataEx16(i, upper, lower) end

function CObject:StopSound() end

---@return integer
function CObject:TimeFromAnimStart() end

---@param ... any
---@return any
function CObject:TimeOfActionMoment(...) end

---@return integer
function CObject:TimeToActionMoment() end

---@param ... any
---@return any
function CObject:TimeToAngleInterpolationEnd(...) end

---@param ... any
---@return any
function CObject:TimeToAnimEnd(...) end

---@param ... any
---@return any
function CObject:TimeToAxisInterpolationEnd(...) end

---@param channel any
---@param type string
---@param n? integer
---@return boolean
function CObject:TimeToMoment(channel, type, n) end

---Milliseconds of game time until the last timed SetPos ends (0 or less when it has).
---@return integer
function CObject:TimeToPosInterpolationEnd() end

---@param channel any
---@param n? integer
function CObject:TypeOfMoment(channel, n) end

---@param ... any
---@return any
function CObject:VectorTo(...) end

---@param ... any
---@return any
function CObject:VectorTo2D(...) end

---@return point
function CObject:destination() end
