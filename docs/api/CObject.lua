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

---The length of a state's animation in milliseconds at the current animation speed (-1 on a bad call).
---@param state? integer the object's state when left out
---@return integer ms
function CObject:AnimDuration(state) end

---Puts the object's surfaces (for walking and collisions) into the world.
---@param kinds? integer a mask of surface kinds (-1: all)
function CObject:ApplySurfaces(kinds) end

---@param child CObject
---@param spot integer
function CObject:Attach(child, spot) end

---@param name string
---@return boolean
function CObject:ChangeEntity(name) end

---@param channel integer
function CObject:ClearAnim(channel) end

---Clears the object's map flags (`const.ef*`).
---@param mask integer
function CObject:ClearEnumFlags(mask) end

---Clears the object's flags (`const.gof*`).
---@param mask integer
function CObject:ClearFlags(mask) end

---ClearEnumFlags on the object and everything attached to it.
---@param mask integer
function CObject:ClearHierarchyEnumFlags(mask) end

---ClearFlags on the object and everything attached to it.
---@param mask integer
function CObject:ClearHierarchyFlags(mask) end

---Takes the object's surfaces out of the world.
---@param kinds? integer a mask of surface kinds (-1: all)
function CObject:ClearSurfaces(kinds) end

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

---@param state integer
---@return integer index the first spot index of the state (-1 when none)
function CObject:GetAllSpotsBeginIndex(state) end

---@param state integer
---@return integer index the spot index after the state's last (-1 when none)
function CObject:GetAllSpotsEndIndex(state) end

---@return integer degrees the object's angle (when attached, the angle in the world)
function CObject:GetAngle() end

---@return integer degrees the object's own angle, also when attached
function CObject:GetAngleLocal() end

---@return integer minutes the object's angle in arc minutes
function CObject:GetAnglePrecise() end

---@param channel? integer animation channel, 1..8 (1)
---@return integer state the state the channel plays (-1 when none)
function CObject:GetAnim(channel) end

---@param channel? integer animation channel, 1..8 (1)
---@return integer flags the channel's animation flags (-1 when none)
function CObject:GetAnimFlags(channel) end

---@param state integer
---@param type string
---@param n? integer
---@return boolean
function CObject:GetAnimMoment(state, type, n) end

---@param state integer
---@param type string
---@return integer
function CObject:GetAnimMomentsCount(state, type) end

---@param channel? integer animation channel, 1..8 (1)
---@return integer phase
function CObject:GetAnimPhase(channel) end

---@param channel? integer animation channel, 1..8 (1)
---@return integer percent
function CObject:GetAnimSpeed(channel) end

---@return integer
function CObject:GetAnimSpeedModifier() end

---@param channel? integer animation channel, 1..8 (1)
---@return integer time the game time the channel's animation started
function CObject:GetAnimStartTime(channel) end

---@param channel? integer animation channel, 1..8 (1)
---@return integer percent
function CObject:GetAnimWeight(channel) end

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

---The distance to another object or a point (0 on a bad call).
---@param to CObject|point
---@return integer
function CObject:GetDist(to) end

---The horizontal distance to another object or a point (0 on a bad call).
---@param to CObject|point
---@return integer
function CObject:GetDist2D(to) end

---@return integer mask the enemies of the object's player, a player mask
function CObject:GetEnemies() end

---@param mask? integer (-1: all)
---@return integer flags the object's map flags (`const.ef*`) AND mask
function CObject:GetEnumFlags(mask) end

---@param length integer
---@return point
function CObject:GetFaceDir(length) end

---@param mask? integer (-1: all)
---@return integer flags the object's flags (`const.gof*`) AND mask
function CObject:GetFlags(mask) end

function CObject:GetGroupID() end

---@return integer height the object's height for its state and scale (0 without an entity)
function CObject:GetHeight() end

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

---@return integer triangles of the object's current mesh
function CObject:GetNumTris() end

---@return integer vertices of the object's current mesh
function CObject:GetNumVertices() end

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

---@return integer radius the object's radius for its scale
function CObject:GetRadius() end

---A random spot of a type: `obj:GetRandomSpot(type)` in the object's state, or `obj:GetRandomSpot(state, type)`.
---@param stateOrType integer
---@param spotType? integer
---@return integer index -1 when there is none
function CObject:GetRandomSpot(stateOrType, spotType) end

---The position of a random spot of a type: `obj:GetRandomSpotPos(type)` or `obj:GetRandomSpotPos(state, type)`; nothing when there is none.
---@param stateOrType integer
---@param spotType? integer
---@return point
function CObject:GetRandomSpotPos(stateOrType, spotType) end

---As GetRandomSpotPos, drawn from the game's synchronised random numbers.
---@param stateOrType integer
---@param spotType? integer
---@return point
function CObject:GetRandomSpotPosSync(stateOrType, spotType) end

---As GetRandomSpot, drawn from the game's synchronised random numbers.
---@param stateOrType integer
---@param spotType? integer
---@return integer index
function CObject:GetRandomSpotSync(stateOrType, spotType) end

---@return integer
function CObject:GetSIModulation() end

---@return integer percent
function CObject:GetScale() end

---@return string
function CObject:GetSoundLoopPoints() end

---`obj:GetSpotBeginIndex(type)` or `obj:GetSpotBeginIndex(state, type)`.
---@param stateOrType integer
---@param spotType? integer
---@return integer index the first spot of the type (-1 when none)
function CObject:GetSpotBeginIndex(stateOrType, spotType) end

---`obj:GetSpotEndIndex(type)` or `obj:GetSpotEndIndex(state, type)`.
---@param stateOrType integer
---@param spotType? integer
---@return integer index the spot after the last of the type (-1 when none)
function CObject:GetSpotEndIndex(stateOrType, spotType) end

---@param spot integer
---@return string
function CObject:GetSpotName(spot) end

---@param spot integer
---@return point
function CObject:GetSpotPos(spot) end

---`obj:GetSpotRange(type)` or `obj:GetSpotRange(state, type)`: for i = first, last do ... end.
---@param stateOrType integer
---@param spotType? integer
---@return integer first -1 when none
---@return integer last -1 when none
function CObject:GetSpotRange(stateOrType, spotType) end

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

---The name of one of the object's states as its entity calls it ("default" for the entity's default state).
---@param state integer
---@return string|nil name nil when the entity has no such state
function CObject:GetStateName(state) end

---How far the object moves in one play of a state's animation, for its scale.
---@param state? integer the object's state when left out
---@return integer
function CObject:GetStepLength(state) end

---A state's step (the move of one play of its animation), for the object's scale and turned to its angle.
---@param state? integer the object's state when left out
---@return point
function CObject:GetStepVector(state) end

---@param state integer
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

---@return integer degrees the angle the object shows now (during a turn)
function CObject:GetVisualAngle() end

---@return integer minutes the angle the object shows now, in arc minutes
function CObject:GetVisualAnglePrecise() end

---@return point
function CObject:GetVisualAxis() end

---The distance from where the object shows now to another object or a point.
---@param to CObject|point
---@return integer
function CObject:GetVisualDist(to) end

---The horizontal distance from where the object shows now to another object or a point.
---@param to CObject|point
---@return integer
function CObject:GetVisualDist2D(to) end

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

---`obj:HasSpot(type)` or `obj:HasSpot(state, type)`.
---@param stateOrType integer
---@param spotType? integer
---@return boolean
function CObject:HasSpot(stateOrType, spotType) end

---@param state integer
---@return boolean has whether the object's entity has the state
function CObject:HasState(state) end

---@param channel? integer animation channel, 1..8 (1)
---@return boolean
function CObject:IsAnimLooping(channel) end

---@return boolean
function CObject:IsGrouped() end

---@return boolean
function CObject:IsNowMovingOrRotating() end

---@param point point
---@return boolean
function CObject:IsPointOverObject(point) end

---@return boolean
function CObject:IsStaticAnim() end

---Plays a sound on the object: `obj:PlaySound(name [, type] [, startTime])` (the start time defaults to now).
---@param name string
---@param type? string
---@param startTime? integer game time
function CObject:PlaySound(name, type, startTime) end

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

---Turns the object to an angle in arc minutes (degrees * 60), over time milliseconds when given.
---@param minutes integer
---@param time? integer
function CObject:SetAnglePrecise(minutes, time) end

---@param channel integer
---@param state integer
---@param flags? integer
---@param speed? integer
---@param weight? integer
function CObject:SetAnim(channel, state, flags, speed, weight) end

---@param channel integer
---@param phase integer
function CObject:SetAnimPhase(channel, phase) end

---@param channel integer animation channel, 1..8
---@param percent integer
---@param time? integer ramp milliseconds (0)
function CObject:SetAnimSpeed(channel, percent, time) end

---@param percent integer
function CObject:SetAnimSpeedModifier(percent) end

---@param channel integer animation channel, 1..8
---@param percent integer
---@param time? integer ramp milliseconds (0)
function CObject:SetAnimWeight(channel, percent, time) end

---@param axis point
---@param time? integer
function CObject:SetAxis(axis, time) end

---@param color integer 0xAARRGGBB
function CObject:SetColor(color) end

---Tints the object (0x646464 is neutral), over time milliseconds.
---@param color integer 0xRRGGBB
---@param time? integer (0)
function CObject:SetColorModifier(color, time) end

---Sets the object's map flags (`const.ef*`).
---@param mask integer
function CObject:SetEnumFlags(mask) end

---Sets the object's flags (`const.gof*`).
---@param mask integer
function CObject:SetFlags(mask) end

---@param id integer
function CObject:SetGroupID(id) end

---SetEnumFlags on the object and everything attached to it.
---@param mask integer
function CObject:SetHierarchyEnumFlags(mask) end

---SetFlags on the object and everything attached to it.
---@param mask integer
function CObject:SetHierarchyFlags(mask) end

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

---@param percent integer 0..100
---@param time? integer fade milliseconds (0)
function CObject:SetOpacity(percent, time) end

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

---@param start integer
---@param end_ integer
---@return string
function CObject:SetSoundLoopPoints(start, end_) end

---Sets the object's entity state (`game.GetStateIdx("walk")`).
---@param state integer
---@param flags? integer
---@param speed? integer
---@param sound? string
function CObject:SetState(state, flags, speed, sound) end

---@param state integer
---@param time integer
function CObject:SetStaticFrame(state, time) end

---@param kinds integer
---@param type integer
function CObject:SetSurfacesTerrainType(kinds, type) end

---@param value integer
function CObject:SetUserData(value) end

---@param upper integer
---@param lower integer
function CObject:SetUserData16(upper, lower) end

---@param value integer
function CObject:SetUserData16Hi(value) end

---@param value integer
function CObject:SetUserData16Lo(value) end

---@param i integer
---@param value integer
function CObject:SetUserDataEx(i, value) end

---@param i integer
---@param upper integer
---@param lower integer
function CObject:SetUserDataEx16(i, upper, lower) end

function CObject:StopSound() end

---@return integer
function CObject:TimeFromAnimStart() end

---@param state? integer the object's state when left out
---@return integer ms when the state's action happens, from its start
function CObject:TimeOfActionMoment(state) end

---@return integer
function CObject:TimeToActionMoment() end

---@return integer ms until the current turn ends (0 when none)
function CObject:TimeToAngleInterpolationEnd() end

---@param channel? integer animation channel, 1..8 (1)
---@return integer ms until the channel's animation ends
function CObject:TimeToAnimEnd(channel) end

---@return integer ms until the current axis change ends (0 when none)
function CObject:TimeToAxisInterpolationEnd() end

---@param channel integer
---@param type string
---@param n? integer
---@return boolean
function CObject:TimeToMoment(channel, type, n) end

---Milliseconds of game time until the last timed SetPos ends (0 or less when it has).
---@return integer
function CObject:TimeToPosInterpolationEnd() end

---@param channel integer
---@param n? integer
function CObject:TypeOfMoment(channel, n) end

---@param other CObject
---@return point vector from where this object shows to where the other shows
function CObject:VectorTo(other) end

---@param other CObject
---@return point vector as VectorTo, without height
function CObject:VectorTo2D(other) end

---@return point
function CObject:destination() end
