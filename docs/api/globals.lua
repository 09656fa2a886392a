---@meta

---@param b1 box
---@param b2 box
---@return boolean
function AABBTestAABB(b1, b2) end

---@param b box
---@param c point
---@param r integer
---@return boolean
function AABBTestSphere(b, c, r) end

---The box grown to hold the point.
---@param b box
---@param p point
---@return box
function AddPoint(b, p) end

---The smallest box holding both boxes.
---@param a box
---@param b box
---@return box
function AddRects(a, b) end

---@param texture string
---@param start box
---@param end_ box
---@param colorA integer
---@param colorB integer
---@param startTime integer
---@param endTime integer
---@param blend integer
function AddSkySprite(texture, start, end_, colorA, colorB, startTime, endTime, blend) end

---@param x integer
---@param y integer
function AddUpsampledScreenshotSample(x, y) end

---@param degrees integer
---@return integer degrees 0..359
function AngleNormalize(degrees) end

---A number from 0 to n - 1 from the local random stream (not saved); 0 when n < 1.
---@param n integer
---@return integer
function AsyncRand(n) end

---@param seed integer
function AsyncSetSeed(seed) end

---@param name string
---@param height integer
---@param range integer
---@param delay integer
function AttachSound(name, height, range, delay) end

---@param path string
---@return string
function AuthenticateFile(path) end

function BeginAAMotionBlurMovie() end

---@param factor integer
function BeginUpsampledScreenshot(factor) end

---Queues the blend of synthesised images into a target image.
---@param target integer
---@param images integer[]
---@param quality? integer
function BlendImages(target, images, quality) end

---The part of the segment from a to b inside the box.
---@param a point
---@param b point
---@param box box
---@return point first
---@return point second
function BoundSegmentInBox(a, b, box) end

---The direction from one point to the other, in whole degrees 0..359.
---@param from point
---@param to point
---@return integer
function CalcOrientation(from, to) end

---The camera's position in the last frame drawn.
---@return point
function CameraPosLastRenderedFrame() end

function CancelUpsampledScreenshot() end

---@param p0 point
---@param p1 point
---@param p2 point
---@param p3 point
---@param s integer
---@return point
function CatmullRomSpline(p0, p1, p2, p3, s) end

---@param world string
function ChangeWorld(world) end

---lo when v < lo, else the smaller of v and hi.
---@param v integer
---@param lo integer
---@param hi integer
---@return integer
function Clamp(v, lo, hi) end

function ClearResourceFailureStatus() end

function ClearSafeModeFlag() end

function ClearSkySprites() end

---A new container with the same position.
---@param container userdata
---@return userdata?
function CloneRealPosContainer(container) end

function CloseTerrainStaticDataPack() end

---The point of the ray from a through b nearest to p.
---@param a point
---@param b point
---@param p point
---@return point
function ClosestPtPointRay(a, b, p) end

---The point of the segment a-b nearest to p, and where it lies along it (0..4096).
---@param a point
---@param b point
---@param p point
---@return point
---@return integer t
function ClosestPtPointSegment(a, b, p) end

---@param pos point
---@param radius integer
---@param disp point
function Collide(pos, radius, disp) end

---@param center point
---@param horizontal integer
---@param vertical integer
---@param direction point
---@return integer
function CollideEllipsoid(center, horizontal, vertical, direction) end

---@param pos point
---@param disp point
---@return point
function CollidePF(pos, disp) end

---A new position container at the origin.
---@return userdata
function CollideRealPosContainer() end

---@param center point
---@param radius integer
---@param direction point
---@return integer
function CollideSphere(center, radius, direction) end

---@param center point
---@param radius integer
---@param direction point
---@param reverse boolean
---@param object CObject
---@return integer
function CollideSphereAndObject(center, radius, direction, reverse, object) end

---@param units CObject[]
---@param pos point
---@param radius integer
---@param disp point
---@param slide boolean
function CollideUnits(units, pos, radius, disp, slide) end

---The one rotation that turns as the first (axis, degrees) and then the second.
---@param axis1 point
---@param deg1 integer degrees
---@param axis2 point
---@param deg2 integer degrees
---@return point axis
---@return integer degrees
function ComposeRotation(axis1, deg1, axis2, deg2) end

---The data compressed, with its header; nothing on failure.
---@param data string
---@return string?
function Compress(data) end

---Shows the text on the console as an error line.
---@param text string
function ConsolePrint(text) end

---@param text string
function CopyToClipboard(text) end

function Crash() end

---@param w integer
---@param h integer
---@param format string
---@param mips boolean
function CreateSynthTex(w, h, format, mips) end

---@param p point
---@param q point
---@return point
function Cross(p, q) end

---Writes a line to the log when verbose logging is on.
---@param text string
function DebugPrint(text) end

---@param source string
---@param line integer
---@return boolean
function DebuggerAddBreakpoint(source, line) end

function DebuggerClearBreakpoints() end

---Installs the debugger's call, return and line hook (on the thread when given).
---@param thread? thread
function DebuggerSetHook(thread) end

---@param mode string
---@return boolean
function DebuggerStep(mode) end

---Compressed data unpacked; nothing when it is not compressed data.
---@param data string
---@return string?
function Decompress(data) end

---@return boolean
function DepthTexturePermitsAA() end

---@return boolean
function DepthTexturePresent() end

---@param handle integer
function DestroySynthTex(handle) end

---The text as given (kept for the scripts).
---@param text string
---@return string
function Disentangle(text) end

---@param a point
---@param b point
---@param p point
---@return integer
function DistSegmentToPt2D2(a, b, p) end

---@return boolean
function DoResourceFailed() end

---@param p point
---@param q point
---@return integer
function Dot(p, q) end

---@param address string
---@param bytes integer
---@return boolean
function DownloadBegin(address, bytes) end

---@param destination string
function DownloadEnd(destination) end

---@return integer?
function DownloadSize() end

---Whether the download runs and whether it failed; nothing when none was begun.
---@return boolean? running
---@return boolean? failed
function DownloadStatus() end

---Writes the file system's statistics to a file; nil and the reason when refused.
---@param path string
---@return nil
---@return string? reason
function DumpFsLog(path) end

---Prints the script call stack (of the thread when given) from a level on.
---@param thread? thread|integer
---@param level? integer
function DumpStack(thread, level) end

---Logs the script call stack (of the thread when given) for an error message.
---@param thread? thread|integer
---@param level? integer
function DumpStackForErrMsg(thread, level) end

function EndAAMotionBlurMovie() end

---@param path string
---@param divisor integer
function EndAAMotionBlurScreenshot(path, divisor) end

---@param path string
---@param a? integer
---@param b? integer
function EndUpsampledScreenshot(path, a, b) end

---The text as given (kept for the scripts).
---@param text string
---@return string
function Entangle(text) end

---True when the entity's state is drawn with the error render data.
---@param entity string
---@param state integer
---@return boolean
function EntityIsErrorState(entity, state) end

---@param prefix string
function EnumVars(prefix) end

---The video-mode value and the version (major·65536 + minor).
---@return integer value
---@return integer version
function ExtractVideoModeEx() end

---@param path string
---@param days integer
---@return boolean
function FileAgeOlderThanDays(path, days) end

---@param id integer
function FreeBlendImage(id) end

---@param p point
---@param eye point
---@param target point
function GameToCamera(p, eye, target) end

---The window pixel a world point shows at, or nil when it is not in view.
---@param p point
---@return point|nil
function GameToScreen(p) end

---The angle between two vectors.
---@param p point
---@param q point
---@return integer
function GetAngle(p, q) end

---@return string name the application's name
function GetAppName() end

---@param p point
---@param q point
function GetAxisAngle(p, q) end

---@return string type "goldmaster"
function GetBuildType() end

---@param angle integer
---@param distance integer
function GetCameraLH(angle, distance) end

---Milliseconds of the machine's clock.
---@return integer
function GetClock() end

---A number of the configuration ("config.ini" with its merged files); 0 when missing.
---@param section string
---@param key string
---@return integer
function GetConfigKey(section, key) end

---A value of the merged INI files ("config.ini", "user.ini", -ini=...), or nil.
---@param section string
---@param key string
---@return string|nil
function GetConfigStrKey(section, key) end

---@return string
function GetExecDirectory() end

---@return integer
function GetFrameMark() end

---@return integer
function GetFrameNo() end

---@return string?
function GetFromClipboard() end

---@return string
function GetFsStats() end

---A copy of the current realm's heights as a grid.
---@return userdata?
function GetHeightGrid() end

---@return string language ("English" by default)
function GetLanguage() end

---@return string
function GetMouseCursor() end

---@return integer
function GetNumAntialiasingModes() end

---@return string
function GetProcessorDescription() end

---The red, green and blue channels of a colour.
---@param color integer
---@return integer r
---@return integer g
---@return integer b
function GetRGB(color) end

---The red, green, blue and alpha channels of a colour.
---@param color integer
---@return integer r
---@return integer g
---@return integer b
---@return integer a
function GetRGBA(color) end

---The base name of the current realm's files ("realm" without a realm).
---@return string
function GetRealmFilesName() end

---The average draws a frame, and thousands of vertices and of primitives.
---@return integer draws
---@return integer vertices
---@return integer primitives
function GetRenderStatistics() end

---@param file string
---@return integer
function GetSampleLength(file) end

---@return string[]
function GetSoundTypes() end

---The script call stack as text, from a level on.
---@param level? integer
---@return string
function GetStack(level) end

---The collision surfaces of one type near the box.
---@param box box
---@param type integer
---@return table
function GetSurfaces(box, type) end

---@param pos point
---@param radius integer
---@param disp point
function GetTeleportPoint(pos, radius, disp) end

---A copy of the current realm's terrain types as a grid.
---@return userdata?
function GetTerrainGrid() end

---@param handle integer
function GetTextureFormat(handle) end

---@param sz string
function GetTextureId(sz) end

---@param handle integer
function GetTextureSize(handle) end

---@param type string
---@return integer
function GetTypeDefaultVolume(type) end

---@param type string
---@return integer
function GetTypeVolume(type) end

---The text identifying this build for updates; nil and the reason when the program cannot be read.
---@return string?
---@return string? reason
function GetUserUpdateString() end

---@return string
function GetUsername() end

---An engine variable's value and its type name.
---@param name string
---@return integer|string|boolean value
---@return string type
function GetVar(name) end

---A copy of the current realm's water mask as a grid.
---@return userdata?
function GetWaterMaskGrid() end

---Whether a save request waits; after a save that failed or was refused, false and the reason (until the next request).
---@return boolean pending
---@return string? reason
function HasSaveRequest() end

---@param a point
---@param ta point
---@param b point
---@param tb point
---@param s integer
function HermiteSpline(a, ta, b, tb, s) end

function HideMouseCursor() end

---@param minWidth integer
---@param minHeight integer
---@param fallbackWidth integer
---@param fallbackHeight integer
function InitRenderEngine(minWidth, minHeight, fallbackWidth, fallbackHeight) end

---@param c1 integer
---@param c2 integer
---@param num integer
---@param den integer
---@return integer
function InterpolateRGB(c1, c2, num, den) end

---The one or two points where the line through a and b crosses the circle, or false.
---@param a point
---@param b point
---@param center point
---@param radius integer
---@return point|false
---@return point? second
function IntersectLineWithCircle2D(a, b, center, radius) end

---The crossing of the lines through a, b and through c, d (on the ground), or false when parallel.
---@param a point
---@param b point
---@param c point
---@param d point
---@return point|false
function IntersectLineWithLine2D(a, b, c, d) end

---@param start point
---@param end_ point
---@param excluded integer
function IntersectRayWithObstacles(start, end_, excluded) end

---@param a point
---@param dir point
---@param c point
---@param d point
function IntersectRayWithSegment2D(a, dir, c, d) end

---The common part of two boxes.
---@param a box
---@param b box
---@return box
function IntersectRects(a, b) end

---@param a point
---@param b point
---@param c point
---@param r integer
---@param h integer
---@return boolean
function IntersectSegmentCylinder(a, b, c, r, h) end

---The one or two points where the segment a-b crosses the circle, or false.
---@param a point
---@param b point
---@param center point
---@param radius integer
---@return point|false
---@return point? second
function IntersectSegmentWithCircle2D(a, b, center, radius) end

---The crossing of the segments a-b and c-d (on the ground); false when parallel, or false and the lines' crossing when it lies outside a segment.
---@param a point
---@param b point
---@param c point
---@param d point
---@return point|false
---@return point? lines
function IntersectSegmentWithSegment2D(a, b, c, d) end

---The invalid position (every coordinate -2147483648).
---@return point
function InvalidPos() end

---@return boolean
function IsAltLanguage() end

---@param mode integer
function IsAntialiasingModeSupported(mode) end

---@param name string
---@return boolean
function IsAttachedSoundPlaying(name) end

---True when the value is a box.
---@param value any
---@return boolean
function IsBox(value) end

---@return boolean
function IsChangingRealm() end

---@return boolean
function IsChangingWorld() end

---@param channel integer
---@return boolean
function IsChannelPlaying(channel) end

---True when the text is compressed data; nothing otherwise.
---@param data string
---@return boolean?
function IsCompressed(data) end

---@return boolean developer the [System] Developer switch
function IsDeveloper() end

---@param text string
---@return boolean
function IsEntangled(text) end

---@param flags integer
---@param mask integer
---@return boolean
function IsFlagSet(flags, mask) end

---@param path string
---@return boolean
function IsFolderSynched(path) end

---@param path string
---@return boolean
function IsFolderUnpacked(path) end

---@return boolean
function IsFullScreen() end

---Whether a load request waits or runs; after a load that failed, false and the reason.
---@return boolean loading
---@return string? reason
function IsGameLoading() end

---@return boolean
function IsMouseCursorHidden() end

---True when the value is a point.
---@param value any
---@return boolean
function IsPoint(value) end

---@return boolean
function IsQuitInProcess() end

---@return boolean
function IsSettingNewTerrain() end

---@param name string
---@return boolean
function IsSoundAttached(name) end

---@param name string
---@return boolean
function IsSoundValid(name) end

---@return boolean
function IsThereInternetConnection() end

---@return boolean
function IsVSync() end

---The point's vector made longer by delta.
---@param p point
---@param delta integer
---@return point
function Lengthen(p, delta) end

---The point itself when its length is at most length, else its vector cut to that length.
---@param p point
---@param length integer
---@return point
function LimitLen(p, length) end

---The names of the realms of the current world, or of the named one.
---@param world? string
---@return string[]
function ListRealms(world) end

---The worlds under "Missions" (folders with a "realms.xml"); nil and the reason when the folder cannot be read.
---@return string[]?
---@return string? reason
function ListWorlds() end

---@param sz string
function LoadBlendImage(sz) end

---Asks for a saved game to be loaded after this frame.
---@param file string the saved game, e.g. "AppData/first.sav"
---@return boolean|nil requested true, or nil when the file is not there or refused
---@return string? reason
function LoadGame(file) end

---@param n integer
function LuaBacktrace(n) end

---@param n integer
function LuaBacktraceDump(n) end

---A debug hook that records each line run and, for the events in mask ("l", "c", "r"), calls hook(event, line).
---@param hook function
---@param event string
---@param line integer
---@param mask string
function LuaLineDebugHook(hook, event, line, mask) end

---The largest argument (0 on a bad call).
---@param a integer
---@param ... integer
---@return integer
function Max(a, ...) end

---@param id integer
function MeasureBlendImage(id) end

function MemCheckpoint() end

---The smallest argument (0 on a bad call).
---@param a integer
---@param ... integer
---@return integer
function Min(a, ...) end

---The box of the same size with its minimum corner at the point.
---@param b box
---@param p point
---@return box
function MoveTo(b, p) end

---(a·b + addend)/k with a 64-bit product; a or b may be a point (each coordinate).
---@param a integer|point
---@param b integer|point
---@param k integer
---@param addend integer
---@return integer|point
function MulDivAdd(a, b, k, addend) end

---a·b/k with a 64-bit product, rounded; a or b may be a point (each coordinate).
---@param a integer|point
---@param b integer|point
---@param k integer
---@return integer|point
function MulDivRound(a, b, k) end

---a·b/k with a 64-bit product, truncated; a or b may be a point (each coordinate).
---@param a integer|point
---@param b integer|point
---@param k integer
---@return integer|point
function MulDivTrunc(a, b, k) end

---@return boolean
function NoMusicForDevs() end

---@param source string
---@param dest string
function ObfuscateData(source, dest) end

---The box moved by the point's vector.
---@param b box
---@param p point
---@return box
function Offset(b, p) end

---@param address string
function OpenAddress(address) end

---@param file string
---@return boolean
function OpenAndMountSaveFile(file) end

---Shows the system's open dialog; the chosen file as an engine path, nothing when cancelled, or nil and the reason when the folder is refused. The filter is pairs of texts separated by NUL characters (name, pattern).
---@param folder? string
---@param filter? string
---@param mustExist? boolean
---@return string?
---@return string? reason
function OpenBrowseDialog(folder, filter, mustExist) end

---Opens the pack "terrain.hpk" in the folder for the terrain's static data.
---@param folder string
function OpenTerrainStaticDataPack(folder) end

---Writes the text to the debugger's output.
---@param text string
function OutputDebugString(text) end

---@param name string
---@param file string
function PlayAttachedSound(name, file) end

---@param file string
---@param type string
---@return integer
function PlaySample(file, type) end

---Plays a sound of "Data/sound.lua" (not attached to an object).
---@param name string
---@return integer channel -1 when nothing plays
function PlaySound(name) end

---A colour as 0xFFRRGGBB.
---@param r integer 0..255
---@param g integer 0..255
---@param b integer 0..255
---@return integer
function RGB(r, g, b) end

---@param r integer
---@param g integer
---@param b integer
---@param a integer
---@return integer
function RGBA(r, g, b, a) end

---Where the ray from `from` through `to` enters the box: true and the point, or false.
---@param from point
---@param to point
---@param b box
---@return boolean hit
---@return point? at
function RayIntersectsAABB(from, to, b) end

---Where the ray from `from` through `to` meets the sphere: true and the point, or false.
---@param from point
---@param to point
---@param center point
---@param radius integer
---@return boolean hit
---@return point? at
function RayIntersectsSphere(from, to, center, radius) end

---The container's position as "x, y, z".
---@param container userdata
---@return string
function RealPosContainerToString(container) end

---@param name string
---@return string
function RegistryRead(name) end

---@param name string
---@param value string
function RegistryWrite(name, value) end

---Reloads an entity's files.
---@param path string
---@param kind string
function ReloadEntity(path, kind) end

---Reloads the files of an entity component.
---@param path string
---@param kind string
function ReloadEntityComponent(path, kind) end

---Reloads a texture file.
---@param path string
---@param kind string
function ReloadTexture(path, kind) end

---@param id integer
function RemoveSkySprite(id) end

---Begins sending a bug report as a form post (four or five texts); true when begun.
---@param address string
---@param a string
---@param b string
---@param c string
---@param d? string
---@return boolean?
function ReportBugBegin(address, a, b, c, d) end

function ReportBugEnd() end

---Whether the bug report is being sent and whether sending it failed.
---@return boolean running
---@return boolean failed
function ReportBugStatus() end

---@param x integer
---@param y integer
function RequestPixel(x, y) end

function ResetAllocStats() end

function ResetMemStats() end

---@param fileName string
function ResetProfile(fileName) end

---The box with the same minimum corner and the given size.
---@param b box
---@param size point
---@return box
function Resize(b, size) end

---The colour of the pixel asked for with RequestPixel, once the frame has read it.
---@return integer?
function ReturnPixel() end

---@param object CObject
---@param axis point
---@param degrees integer
---@param time? integer
function Rotate(object, axis, degrees, time) end

---@param p point
---@param axis point
---@param deg integer
---@return point
function RotateAxis(p, axis, deg) end

---The point turned about the origin in the XY plane by angle (arc minutes), with long-double precision.
---@param p point
---@param angle integer arc minutes
---@return point
function RotatePrecise(p, angle) end

---@param p point
---@param ax integer
---@param ay integer
---@param az integer
---@return point
function RotateXYZ(p, ax, ay, az) end

---@param path string
function SaveAllocStats(path) end

---Shows the system's save dialog; the chosen file as an engine path, nothing when cancelled, or nil and the reason when the folder is refused.
---@param folder? string
---@param filter? string
---@param name? string
---@return string?
---@return string? reason
function SaveBrowseDialog(folder, filter, name) end

---Asks for the game to be saved after this frame; returns at once.
---@param folder string a folder of the game ("AppData/" when empty), ending in "/"
---@param file? string the file name; without it the next free "saveNNNN.sav"
---@return string|nil file the file the save will be written to, or nil
---@return string? reason why the request was refused
function SaveGame(folder, file) end

---Writes the order in which files were loaded to a file; nil and the reason when refused.
---@param path string
---@return nil
---@return string? reason
function SaveLoadOrder(path) end

---@param handle integer
---@param path string
function SaveTextureToFile(handle, path) end

---The box's size scaled in per mille from its minimum corner: (b, s), (b, sx, sy), (b, sx, sy, sz) or (b, factors as a point).
---@param b box
---@param sx integer|point per mille
---@param sy? integer per mille
---@param sz? integer per mille
---@return box
function ScaleBox(b, sx, sy, sz) end

---The point scaled in per mille: (p, s), (p, sx, sy), (p, sx, sy, sz) or (p, factors as a point).
---@param p point
---@param sx integer|point per mille
---@param sy? integer per mille
---@param sz? integer per mille
---@return point
function ScalePoint(p, sx, sy, sz) end

---The world point on the ground under a window pixel.
---@param p point
---@return point
function ScreenToGame(p) end

---True once the last requested screenshot is written, false while it waits; false and the reason when it could not be written.
---@return boolean written
---@return string? reason
function ScreenshotWritten() end

---Where the segment from `from` to `to` enters the box: true and the point, or false.
---@param from point
---@param to point
---@param b box
---@return boolean hit
---@return point? at
function SegmentIntersectsAABB(from, to, b) end

---Where the segment from `from` to `to` meets the sphere: true and the point, or false.
---@param from point
---@param to point
---@param center point
---@param radius integer
---@return boolean hit
---@return point? at
function SegmentIntersectsSphere(from, to, center, radius) end

---The colour with its alpha channel replaced.
---@param color integer
---@param value integer 0..255
---@return integer
function SetA(color, value) end

---@param file string
function SetAppMouseCursor(file) end

---@param name string
---@param volume integer
function SetAttachedSoundVolume(name, volume) end

---The colour with its blue channel replaced.
---@param color integer
---@param value integer 0..255
---@return integer
function SetB(color, value) end

---@param channel integer
---@param volume integer
function SetChannelVolume(channel, volume) end

---@param flags integer
---@param mask integer
---@param on boolean
---@return integer
function SetFlag(flags, mask, on) end

---The colour with its green channel replaced.
---@param color integer
---@param value integer 0..255
---@return integer
function SetG(color, value) end

---The point's vector with the given length, same direction.
---@param p point
---@param length integer
---@return point
function SetLen(p, length) end

---Makes every game step this many milliseconds (0 switches it off).
---@param step integer
function SetOverrideTimeStep(step) end

---The colour with its red channel replaced.
---@param color integer
---@param value integer 0..255
---@return integer
function SetR(color, value) end

---@param type string
---@param volume integer
function SetTypeVolume(type, volume) end

---@param file string
function SetUIMouseCursor(file) end

---Sets an engine variable ("const.MaxPassableTerrainSlope", "zad.InterfaceInScreenshot", ...).
---@param name string
---@param value integer|string|boolean
---@return boolean? ok true; nothing (and an error on the console) for an unknown name or a wrong value
function SetVar(name, value) end

---@param on boolean
function SetWaitMouseCursor(on) end

---@param file string
function SetWaitMouseCursorFile(file) end

---The point's vector made shorter by delta.
---@param p point
---@param delta integer
---@return point
function Shorten(p, delta) end

function ShowListener() end

function ShowMouseCursor() end

---@param c1 point
---@param r1 integer
---@param c2 point
---@param r2 integer
---@return boolean
function SphereTestSphere(c1, r1, c2, r2) end

---@return boolean safe whether this run started in safe mode
function StartInSafeMode() end

---@param name string
function StartRealm(name) end

---@param name string
---@param fade integer
function StopAttachedSound(name, fade) end

---@param channel integer
function StopChannel(channel) end

---@param type string
function StopType(type) end

---A number from 0 to n - 1 from the game session's random stream (saved with the game, the same on every machine); 0 when n < 1.
---@param n integer
---@return integer
function SyncRand(n) end

---@param seed integer
function SyncSetSeed(seed) end

---@param a point
---@param dir point
---@param c point
---@param r integer
---@return boolean
function TestRaySphere(a, dir, c, r) end

---Marks a variable as changed; true when it exists.
---@param var any
---@return boolean?
function Touch(var) end

---@param text string
---@return string
function Translate(text) end

---@param text string
---@return string
function TranslateTuple(text) end

---The translated text with its parameters filled in.
---@param format string
---@param ... string|number
---@return string
function Translatef(format, ...) end

---@return boolean
function UnmountSaveFile() end

---@param path string
function UnobfuscateData(path) end

---@param value boolean
---@return boolean
function UseAltLanguage(value) end

---@return string version "major.minor.build"
---@return integer number major * 100 + minor
function Version() end

---Asks for a screenshot of the next frame: to the file given (a path of the game, e.g. "AppData/shot.tga"), or without one to the next numbered file in "MyDocuments/". Nothing is returned unless the path is refused: then nil and the reason.
---@param file? string
---@return nil refused
---@return string? reason
function WriteScreenshot(file) end

---@param n integer
---@return integer
function abs(n) end

---@param v integer a cosine times 4096
---@return integer degrees 0..180
function acos(v) end

---@param v integer a sine times 4096
---@return integer degrees -90..90
function asin(v) end

---@param y integer
---@param x integer
---@return integer
function atan(y, x) end

---A box from its corners (x1, y1, x2, y2), or from two points.
---@param x1 integer|point
---@param y1 integer|point
---@param x2? integer
---@param y2? integer
---@return box
function box(x1, y1, x2, y2) end

---A box spanned by two corners in any order (as box, each axis sorted).
---@param x1 integer|point
---@param y1 integer|point
---@param x2? integer
---@param y2? integer
---@return box
function boxdiag(x1, y1, x2, y2) end

---@param degrees integer
---@return integer cosine times 4096
function cos(degrees) end

function dbgMemoryAllocationTest() end

---The table's memory in bytes, its array size and its hash size.
---@param t table
---@return integer bytes
---@return integer array
---@return integer hash
function gettablesizes(t) end

---A square grid of numbers (side rounded), filled with noise when a seed is given.
---@param side integer
---@param seed? integer
---@return userdata
function grid(side, seed) end

---@return integer
function gridscale() end

---The engine's dofile, kept under a second name.
---@param path string
---@return any ...
function pc_dofile(path) end

---A point in world units (or window pixels); z is optional.
---@param x integer
---@param y integer
---@param z? integer
---@return point
function point(x, y, z) end

---Calls f protected: true and its results, or false and the error with the stack.
---@param f function
---@param ... any
---@return boolean ok
---@return any ...
function procall(f, ...) end

---Ends the run after this frame (the engine then calls UI.ShowSplashEnding).
function quit() end

---@param degrees integer
---@return integer sine times 4096
function sin(degrees) end

---@param pos point
---@param size point
---@return box
function sizebox(pos, size) end

---@param n integer
---@return integer
function sqrt(n) end

---@param a integer
---@param b integer
---@return integer
function xor(a, b) end
