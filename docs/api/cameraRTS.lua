---@meta

cameraRTS = {}

---Makes the strategy camera the current one.
function cameraRTS.Activate() end

---How far (metres x 100) the look-at point keeps from the map's edge (`const.GameCameraBorder`, in the editor `const.EditorCameraBorder`); 1 when the strategy camera is not active.
---@return integer border the screen border that scrolls, in hundredths (1 when inactive)
function cameraRTS.GetBorder() end

---The scripts' second zoom factor x 1000 (1000 when not active).
---@return integer thousandths (1000 when inactive)
function cameraRTS.GetFixedZoom() end

---The drawn eye (the camera frame's position) and the look-at point, in world units.
---@return point eye where the camera is drawn from now
---@return point lookAt
function cameraRTS.GetFramePosLookAt() end

---The eye's height over the look-at point in world units (0 when not active).
---@return integer height of the eye above the point looked at, in world units (0 when inactive)
function cameraRTS.GetHeight() end

---The lowest and highest height the player may take it to (metres x 100; -1, -1 when not active).
---@return integer min in hundredths of a metre (-1 when inactive)
---@return integer max in hundredths of a metre (-1 when inactive)
function cameraRTS.GetHeightInterval() end

---The look-at point on the ground in world units ((0, 0, 2147483647) when not active).
---@return point lookAt in world units ((0, 0) without a height when inactive)
function cameraRTS.GetLookAt() end

---The horizontal distance from the eye to the look-at point in whole metres.
---@return integer metres
function cameraRTS.GetLookatDist() end

---The eye in world units (as `camera.GetPos`).
---@param object CObject
---@return point
function cameraRTS.GetPos(object) end

---The eye and the look-at point in world units.
---@return point eye in world units ((0, 0) without a height when inactive)
---@return point lookAt in world units
function cameraRTS.GetPosLookAt() end

---The point the view turns about, in world units.
---@return point center the point the camera turns about, in world units
function cameraRTS.GetRotateCenter() end

---Nothing when inactive.
---@return integer low metres
---@return integer high metres
function cameraRTS.GetRotationRadius() end

---The heading in degrees: 0 looks along +y, 90 along +x.
---@return integer degrees 0 looks along +y, 90 along +x (0 when inactive)
function cameraRTS.GetYaw() end

---Whether the view turns back to face +y by itself after the player turned it.
---@return boolean
function cameraRTS.GetYawRestore() end

---The zoom factor x 1000 (1000: none).
---@return integer thousandths (1000 when inactive)
function cameraRTS.GetZoom() end

---The zoom's limits x 1000.
---@return integer min thousandths
---@return integer max thousandths
function cameraRTS.GetZoomLimits() end

---Inverts the mouse-look turn (x) and height change (y).
---@param x boolean
---@param y boolean
function cameraRTS.InvertMouse(x, y) end

---Whether the strategy camera is the active camera.
---@return boolean active whether the strategy camera is the active camera
function cameraRTS.IsActive() end

---Whether a scripted move (`cameraRTS.SetCamera` with a time) is still running.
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

---Sets the scripts' second zoom factor (thousandths).
---@param n integer
function cameraRTS.SetFixedZoom(n) end

---Sets the active strategy camera's properties (nothing happens when it is not active). Paired keys take effect only together: MinHeight and MaxHeight (metres), InvertX and InvertY, MoveSpeedNormal and MoveSpeedFast, LowRotationRadius and HighRotationRadius (metres), MinZoom and MaxZoom (thousandths). Switches are numbers: 0 off, anything else on.
---@param props {MinHeight?: number, MaxHeight?: number, InvertX?: integer, InvertY?: integer, HeightInertia?: number, MoveSpeedNormal?: number, MoveSpeedFast?: number, RotateSpeed?: number, LookatDist?: number, LowRotationRadius?: number, HighRotationRadius?: number, CameraYawRestore?: integer, UpDownSpeed?: integer, MinZoom?: integer, MaxZoom?: integer}
function cameraRTS.SetProperties(props) end

---Whether the view turns back to face +y by itself after the player turned it.
---@param b boolean
function cameraRTS.SetYawRestore(b) end

---Sets the zoom factor (thousandths; 1000: none).
---@param n integer
function cameraRTS.SetZoom(n) end

---Sets the zoom's limits (thousandths).
---@param min integer
---@param max integer
function cameraRTS.SetZoomLimits(min, max) end
