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

---@param ... any
---@return any
function AddPoint(...) end

---@param ... any
---@return any
function AddRects(...) end

---@param texture string
---@param start box
---@param end_ box
---@param colorA integer
---@param colorB any
---@param startTime any
---@param endTime any
---@param blend any
function AddSkySprite(texture, start, end_, colorA, colorB, startTime, endTime, blend) end

---@param x integer
---@param y any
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
---@param range any
---@param delay any
function AttachSound(name, height, range, delay) end

---@param ... any
---@return any
function AuthenticateFile(...) end

---@param ... any
---@return any
function BeginAAMotionBlurMovie(...) end

---@param factor integer
function BeginUpsampledScreenshot(factor) end

---@param ... any
---@return any
function BlendImages(...) end

---@param ... any
---@return any
function BoundSegmentInBox(...) end

---@param ... any
---@return any
function CalcOrientation(...) end

---@param ... any
---@return any
function CameraPosLastRenderedFrame(...) end

---@param ... any
---@return any
function CancelUpsampledScreenshot(...) end

---@param p0 point
---@param p1 any
---@param p2 any
---@param p3 any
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

---@param ... any
---@return any
function ClearResourceFailureStatus(...) end

---@param ... any
---@return any
function ClearSafeModeFlag(...) end

---@param ... any
---@return any
function ClearSkySprites(...) end

---@param ... any
---@return any
function CloneRealPosContainer(...) end

---@param ... any
---@return any
function CloseTerrainStaticDataPack(...) end

---@param ... any
---@return any
function ClosestPtPointRay(...) end

---@param ... any
---@return any
function ClosestPtPointSegment(...) end

---@param pos point
---@param radius integer
---@param disp point
function Collide(pos, radius, disp) end

---@param center point
---@param horizontal integer
---@param vertical any
---@param direction point
---@return integer
function CollideEllipsoid(center, horizontal, vertical, direction) end

---@param pos point
---@param disp point
---@return point
function CollidePF(pos, disp) end

---@param ... any
---@return any
function CollideRealPosContainer(...) end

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

---@param ... any
---@return any
function ComposeRotation(...) end

---@param ... any
---@return any
function Compress(...) end

---@param ... any
---@return any
function ConsolePrint(...) end

---@param ... any
---@return any
function CopyToClipboard(...) end

---@param ... any
---@return any
function Crash(...) end

---@param w integer
---@param h any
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

---@param ... any
---@return any
function DebuggerClearBreakpoints(...) end

---@param ... any
---@return any
function DebuggerSetHook(...) end

---@param mode string
---@return boolean
function DebuggerStep(mode) end

---@param ... any
---@return any
function Decompress(...) end

---@param ... any
---@return any
function DepthTexturePermitsAA(...) end

---@param ... any
---@return any
function DepthTexturePresent(...) end

---@param handle integer
function DestroySynthTex(handle) end

---@param ... any
---@return any
function Disentangle(...) end

---@param a point
---@param b any
---@param p any
---@return integer
function DistSegmentToPt2D2(a, b, p) end

---@param ... any
---@return any
function DoResourceFailed(...) end

---@param p point
---@param q point
---@return integer
function Dot(p, q) end

---@param ... any
---@return any
function DownloadBegin(...) end

---@param ... any
---@return any
function DownloadEnd(...) end

---@param ... any
---@return any
function DownloadSize(...) end

---@param ... any
---@return any
function DownloadStatus(...) end

---@param ... any
---@return any
function DumpFsLog(...) end

---@param ... any
---@return any
function DumpStack(...) end

---@param ... any
---@return any
function DumpStackForErrMsg(...) end

---@param ... any
---@return any
function EndAAMotionBlurMovie(...) end

---@param path string
---@param divisor integer
function EndAAMotionBlurScreenshot(path, divisor) end

---@param path string
---@param a? integer
---@param b? any
function EndUpsampledScreenshot(path, a, b) end

---@param ... any
---@return any
function Entangle(...) end

---@param ... any
---@return any
function EntityIsErrorState(...) end

---@param prefix string
function EnumVars(prefix) end

---@param ... any
---@return any
function ExtractVideoModeEx(...) end

---@param ... any
---@return any
function FileAgeOlderThanDays(...) end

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

---@param ... any
---@return any
function GetAngle(...) end

---@return string name the application's name
function GetAppName() end

---@param p point
---@param q point
function GetAxisAngle(p, q) end

---@return string type "goldmaster"
function GetBuildType() end

---@param angle integer
---@param distance any
function GetCameraLH(angle, distance) end

---@param ... any
---@return any
function GetClock(...) end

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

---@param ... any
---@return any
function GetExecDirectory(...) end

---@param ... any
---@return any
function GetFrameMark(...) end

---@param ... any
---@return any
function GetFrameNo(...) end

---@param ... any
---@return any
function GetFromClipboard(...) end

---@param ... any
---@return any
function GetFsStats(...) end

---@param ... any
---@return any
function GetHeightGrid(...) end

---@return string language ("English" by default)
function GetLanguage() end

---@param ... any
---@return any
function GetMouseCursor(...) end

---@param ... any
---@return any
function GetNumAntialiasingModes(...) end

---@param ... any
---@return any
function GetProcessorDescription(...) end

---@param ... any
---@return any
function GetRGB(...) end

---@param ... any
---@return any
function GetRGBA(...) end

---@param ... any
---@return any
function GetRealmFilesName(...) end

---@param ... any
---@return any
function GetRenderStatistics(...) end

---@param file string
---@return integer
function GetSampleLength(file) end

---@param ... any
---@return any
function GetSoundTypes(...) end

---@param ... any
---@return any
function GetStack(...) end

---@param ... any
---@return any
function GetSurfaces(...) end

---@param pos point
---@param radius integer
---@param disp point
function GetTeleportPoint(pos, radius, disp) end

---@param ... any
---@return any
function GetTerrainGrid(...) end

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

---@param ... any
---@return any
function GetUserUpdateString(...) end

---@param ... any
---@return any
function GetUsername(...) end

---An engine variable's value and its type name.
---@param name string
---@return integer|string|boolean value
---@return string type
function GetVar(name) end

---@param ... any
---@return any
function GetWaterMaskGrid(...) end

---Whether a save request waits; after a save that failed or was refused, false and the reason (until the next request).
---@return boolean pending
---@return string? reason
function HasSaveRequest() end

---@param a point
---@param ta any
---@param b any
---@param tb any
---@param s integer
function HermiteSpline(a, ta, b, tb, s) end

---@param ... any
---@return any
function HideMouseCursor(...) end

---@param minWidth integer
---@param minHeight any
---@param fallbackWidth any
---@param fallbackHeight any
function InitRenderEngine(minWidth, minHeight, fallbackWidth, fallbackHeight) end

---@param c1 integer
---@param c2 any
---@param num any
---@param den any
---@return integer
function InterpolateRGB(c1, c2, num, den) end

---@param ... any
---@return any
function IntersectLineWithCircle2D(...) end

---@param ... any
---@return any
function IntersectLineWithLine2D(...) end

---@param start point
---@param end_ point
---@param excluded integer
function IntersectRayWithObstacles(start, end_, excluded) end

---@param a point
---@param dir any
---@param c any
---@param d any
function IntersectRayWithSegment2D(a, dir, c, d) end

---@param ... any
---@return any
function IntersectRects(...) end

---@param a point
---@param b any
---@param c any
---@param r integer
---@param h any
---@return boolean
function IntersectSegmentCylinder(a, b, c, r, h) end

---@param ... any
---@return any
function IntersectSegmentWithCircle2D(...) end

---@param ... any
---@return any
function IntersectSegmentWithSegment2D(...) end

---@param ... any
---@return any
function InvalidPos(...) end

---@param ... any
---@return any
function IsAltLanguage(...) end

---@param mode integer
function IsAntialiasingModeSupported(mode) end

---@param name string
---@return boolean
function IsAttachedSoundPlaying(name) end

---@param ... any
---@return any
function IsBox(...) end

---@param ... any
---@return any
function IsChangingRealm(...) end

---@param ... any
---@return any
function IsChangingWorld(...) end

---@param channel integer
---@return boolean
function IsChannelPlaying(channel) end

---@param ... any
---@return any
function IsCompressed(...) end

---@return boolean developer the [System] Developer switch
function IsDeveloper() end

---@param ... any
---@return any
function IsEntangled(...) end

---@param flags integer
---@param mask any
---@return boolean
function IsFlagSet(flags, mask) end

---@param ... any
---@return any
function IsFolderSynched(...) end

---@param ... any
---@return any
function IsFolderUnpacked(...) end

---@param ... any
---@return any
function IsFullScreen(...) end

---Whether a load request waits or runs; after a load that failed, false and the reason.
---@return boolean loading
---@return string? reason
function IsGameLoading() end

---@param ... any
---@return any
function IsMouseCursorHidden(...) end

---@param ... any
---@return any
function IsPoint(...) end

---@param ... any
---@return any
function IsQuitInProcess(...) end

---@param ... any
---@return any
function IsSettingNewTerrain(...) end

---@param name string
---@return boolean
function IsSoundAttached(name) end

---@param name string
---@return boolean
function IsSoundValid(name) end

---@param ... any
---@return any
function IsThereInternetConnection(...) end

---@param ... any
---@return any
function IsVSync(...) end

---@param ... any
---@return any
function Lengthen(...) end

---@param ... any
---@return any
function LimitLen(...) end

---@param ... any
---@return any
function ListRealms(...) end

---@param ... any
---@return any
function ListWorlds(...) end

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

---@param ... any
---@return any
function LuaLineDebugHook(...) end

---The largest argument (0 on a bad call).
---@param a integer
---@param ... integer
---@return integer
function Max(a, ...) end

---@param id integer
function MeasureBlendImage(id) end

---@param ... any
---@return any
function MemCheckpoint(...) end

---The smallest argument (0 on a bad call).
---@param a integer
---@param ... integer
---@return integer
function Min(a, ...) end

---@param ... any
---@return any
function MoveTo(...) end

---@param ... any
---@return any
function MulDivAdd(...) end

---@param ... any
---@return any
function MulDivRound(...) end

---@param ... any
---@return any
function MulDivTrunc(...) end

---@param ... any
---@return any
function NoMusicForDevs(...) end

---@param ... any
---@return any
function ObfuscateData(...) end

---@param ... any
---@return any
function Offset(...) end

---@param ... any
---@return any
function OpenAddress(...) end

---@param file string
---@return boolean
function OpenAndMountSaveFile(file) end

---@param ... any
---@return any
function OpenBrowseDialog(...) end

---@param ... any
---@return any
function OpenTerrainStaticDataPack(...) end

---@param ... any
---@return any
function OutputDebugString(...) end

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
---@param g any
---@param b any
---@param a any
---@return integer
function RGBA(r, g, b, a) end

---@param ... any
---@return any
function RayIntersectsAABB(...) end

---@param ... any
---@return any
function RayIntersectsSphere(...) end

---@param ... any
---@return any
function RealPosContainerToString(...) end

---@param ... any
---@return any
function RegistryRead(...) end

---@param ... any
---@return any
function RegistryWrite(...) end

---@param ... any
---@return any
function ReloadEntity(...) end

---@param ... any
---@return any
function ReloadEntityComponent(...) end

---@param ... any
---@return any
function ReloadTexture(...) end

---@param id integer
function RemoveSkySprite(id) end

---@param ... any
---@return any
function ReportBugBegin(...) end

---@param ... any
---@return any
function ReportBugEnd(...) end

---@param ... any
---@return any
function ReportBugStatus(...) end

---@param x integer
---@param y any
function RequestPixel(x, y) end

---@param ... any
---@return any
function ResetAllocStats(...) end

---@param ... any
---@return any
function ResetMemStats(...) end

---@param fileName string
function ResetProfile(fileName) end

---@param ... any
---@return any
function Resize(...) end

---@param ... any
---@return any
function ReturnPixel(...) end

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

---@param ... any
---@return any
function RotatePrecise(...) end

---@param p point
---@param ax integer
---@param ay any
---@param az any
---@return point
function RotateXYZ(p, ax, ay, az) end

---@param ... any
---@return any
function SaveAllocStats(...) end

---@param ... any
---@return any
function SaveBrowseDialog(...) end

---Asks for the game to be saved after this frame; returns at once.
---@param folder string a folder of the game ("AppData/" when empty), ending in "/"
---@param file? string the file name; without it the next free "saveNNNN.sav"
---@return string|nil file the file the save will be written to, or nil
---@return string? reason why the request was refused
function SaveGame(folder, file) end

---@param ... any
---@return any
function SaveLoadOrder(...) end

---@param handle integer
---@param path string
function SaveTextureToFile(handle, path) end

---@param ... any
---@return any
function ScaleBox(...) end

---@param ... any
---@return any
function ScalePoint(...) end

---The world point on the ground under a window pixel.
---@param p point
---@return point
function ScreenToGame(p) end

---True once the last requested screenshot is written, false while it waits; false and the reason when it could not be written.
---@return boolean written
---@return string? reason
function ScreenshotWritten() end

---@param ... any
---@return any
function SegmentIntersectsAABB(...) end

---@param ... any
---@return any
function SegmentIntersectsSphere(...) end

---@param ... any
---@return any
function SetA(...) end

---@param file string
function SetAppMouseCursor(file) end

---@param name string
---@param volume integer
function SetAttachedSoundVolume(name, volume) end

---@param ... any
---@return any
function SetB(...) end

---@param channel integer
---@param volume any
function SetChannelVolume(channel, volume) end

---@param flags integer
---@param mask any
---@param on boolean
---@return integer
function SetFlag(flags, mask, on) end

---@param ... any
---@return any
function SetG(...) end

---@param ... any
---@return any
function SetLen(...) end

---@param ... any
---@return any
function SetOverrideTimeStep(...) end

---@param ... any
---@return any
function SetR(...) end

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

---@param ... any
---@return any
function Shorten(...) end

---@param ... any
---@return any
function ShowListener(...) end

---@param ... any
---@return any
function ShowMouseCursor(...) end

---@param c1 point
---@param r1 integer
---@param c2 point
---@param r2 any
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

---@param ... any
---@return any
function Touch(...) end

---@param text string
---@return string
function Translate(text) end

---@param text string
---@return string
function TranslateTuple(text) end

---@param ... any
---@return any
function Translatef(...) end

---@param ... any
---@return any
function UnmountSaveFile(...) end

---@param ... any
---@return any
function UnobfuscateData(...) end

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
---@param x any
---@return integer
function atan(y, x) end

---A box from its corners (x1, y1, x2, y2), or from two points.
---@param x1 integer|point
---@param y1 integer|point
---@param x2? integer
---@param y2? integer
---@return box
function box(x1, y1, x2, y2) end

---@param ... any
---@return any
function boxdiag(...) end

---@param degrees integer
---@return integer cosine times 4096
function cos(degrees) end

---@param ... any
---@return any
function dbgMemoryAllocationTest(...) end

---@param ... any
---@return any
function gettablesizes(...) end

---@param ... any
---@return any
function grid(...) end

---@param ... any
---@return any
function gridscale(...) end

---@param ... any
---@return any
function pc_dofile(...) end

---A point in world units (or window pixels); z is optional.
---@param x integer
---@param y integer
---@param z? integer
---@return point
function point(x, y, z) end

---@param ... any
---@return any
function procall(...) end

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

---@param ... any
---@return any
function xor(...) end
