---@meta

cameraRTS = {}

---Makes the strategy camera the current one.
function cameraRTS.Activate() end

---@return integer border the screen border that scrolls, in hundredths (1 when inactive)
function cameraRTS.GetBorder() end

---@return integer thousandths (1000 when inactive)
function cameraRTS.GetFixedZoom() end

---@return point eye where the camera is drawn from now
---@return point lookAt
function cameraRTS.GetFramePosLookAt() end

---@return integer height of the eye above the point looked at, in world units (0 when inactive)
function cameraRTS.GetHeight() end

---@return integer min in hundredths of a metre (-1 when inactive)
---@return integer max in hundredths of a metre (-1 when inactive)
function cameraRTS.GetHeightInterval() end

---@return point lookAt in world units ((0, 0) without a height when inactive)
function cameraRTS.GetLookAt() end

---@return integer metres
function cameraRTS.GetLookatDist() end

---@param object CObject
---@return point
function cameraRTS.GetPos(object) end

---@return point eye in world units ((0, 0) without a height when inactive)
---@return point lookAt in world units
function cameraRTS.GetPosLookAt() end

---@return point center the point the camera turns about, in world units
function cameraRTS.GetRotateCenter() end

---Nothing when inactive.
---@return integer low metres
---@return integer high metres
function cameraRTS.GetRotationRadius() end

---@return integer degrees 0 looks along +y, 90 along +x (0 when inactive)
function cameraRTS.GetYaw() end

---@return boolean
function cameraRTS.GetYawRestore() end

---@return integer thousandths (1000 when inactive)
function cameraRTS.GetZoom() end

---@return integer min thousandths
---@return integer max thousandths
function cameraRTS.GetZoomLimits() end

---@param x boolean
---@param y boolean
function cameraRTS.InvertMouse(x, y) end

---@return boolean active whether the strategy camera is the active camera
function cameraRTS.IsActive() end

---@return boolean moving whether a SetCamera move is running
function cameraRTS.IsMoving() end

---Reads the camera's key bindings again.
function cameraRTS.ReloadKeys() end

---Places the strategy camera: the eye and the point it looks at, in world units; moved there over time milliseconds when given.
---@param eye point
---@param lookAt point
---@param time? integer
function cameraRTS.SetCamera(eye, lookAt, time) end

---As SetCamera, the points in thousandths of a world unit.
---@param eye point
---@param lookAt point
---@param time? integer milliseconds
function cameraRTS.SetCameraPrecise(eye, lookAt, time) end

---@param n integer
function cameraRTS.SetFixedZoom(n) end

---Sets the active strategy camera's properties (nothing happens when it is not active). Paired keys take effect only together: MinHeight and MaxHeight (metres), InvertX and InvertY, MoveSpeedNormal and MoveSpeedFast, LowRotationRadius and HighRotationRadius (metres), MinZoom and MaxZoom (thousandths). Switches are numbers: 0 off, anything else on.
---@param props {MinHeight?: number, MaxHeight?: number, InvertX?: integer, InvertY?: integer, HeightInertia?: number, MoveSpeedNormal?: number, MoveSpeedFast?: number, RotateSpeed?: number, LookatDist?: number, LowRotationRadius?: number, HighRotationRadius?: number, CameraYawRestore?: integer, UpDownSpeed?: integer, MinZoom?: integer, MaxZoom?: integer}
function cameraRTS.SetProperties(props) end

---@param b boolean
function cameraRTS.SetYawRestore(b) end

---@param n integer
function cameraRTS.SetZoom(n) end

---@param min integer
---@param max integer
function cameraRTS.SetZoomLimits(min, max) end
