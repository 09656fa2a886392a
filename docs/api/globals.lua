---@meta

---@param ... any
---@return any
function AABBTestAABB(...) end

---@param ... any
---@return any
function AABBTestSphere(...) end

---@param ... any
---@return any
function AddPoint(...) end

---@param ... any
---@return any
function AddRects(...) end

---@param ... any
---@return any
function AddSkySprite(...) end

---@param ... any
---@return any
function AddUpsampledScreenshotSample(...) end

---@param ... any
---@return any
function AngleNormalize(...) end

---@param ... any
---@return any
function AsyncRand(...) end

---@param ... any
---@return any
function AsyncSetSeed(...) end

---@param ... any
---@return any
function AttachSound(...) end

---@param ... any
---@return any
function AuthenticateFile(...) end

---@param ... any
---@return any
function BeginAAMotionBlurMovie(...) end

---@param ... any
---@return any
function BeginUpsampledScreenshot(...) end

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

---@param ... any
---@return any
function CatmullRomSpline(...) end

---@param ... any
---@return any
function ChangeWorld(...) end

---@param ... any
---@return any
function Clamp(...) end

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

---@param ... any
---@return any
function Collide(...) end

---@param ... any
---@return any
function CollideEllipsoid(...) end

---@param ... any
---@return any
function CollidePF(...) end

---@param ... any
---@return any
function CollideRealPosContainer(...) end

---@param ... any
---@return any
function CollideSphere(...) end

---@param ... any
---@return any
function CollideSphereAndObject(...) end

---@param ... any
---@return any
function CollideUnits(...) end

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

---@param ... any
---@return any
function CreateSynthTex(...) end

---@param ... any
---@return any
function Cross(...) end

---@param ... any
---@return any
function DebugPrint(...) end

---@param ... any
---@return any
function DebuggerAddBreakpoint(...) end

---@param ... any
---@return any
function DebuggerClearBreakpoints(...) end

---@param ... any
---@return any
function DebuggerSetHook(...) end

---@param ... any
---@return any
function DebuggerStep(...) end

---@param ... any
---@return any
function Decompress(...) end

---@param ... any
---@return any
function DepthTexturePermitsAA(...) end

---@param ... any
---@return any
function DepthTexturePresent(...) end

---@param ... any
---@return any
function DestroySynthTex(...) end

---@param ... any
---@return any
function Disentangle(...) end

---@param ... any
---@return any
function DistSegmentToPt2D2(...) end

---@param ... any
---@return any
function DoResourceFailed(...) end

---@param ... any
---@return any
function Dot(...) end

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

---@param ... any
---@return any
function EndAAMotionBlurScreenshot(...) end

---@param ... any
---@return any
function EndUpsampledScreenshot(...) end

---@param ... any
---@return any
function Entangle(...) end

---@param ... any
---@return any
function EntityIsErrorState(...) end

---@param ... any
---@return any
function EnumVars(...) end

---@param ... any
---@return any
function ExtractVideoModeEx(...) end

---@param ... any
---@return any
function FileAgeOlderThanDays(...) end

---@param ... any
---@return any
function FreeBlendImage(...) end

---@param ... any
---@return any
function GameToCamera(...) end

---@param ... any
---@return any
function GameToScreen(...) end

---@param ... any
---@return any
function GetAngle(...) end

---@param ... any
---@return any
function GetAppName(...) end

---@param ... any
---@return any
function GetAxisAngle(...) end

---@param ... any
---@return any
function GetBuildType(...) end

---@param ... any
---@return any
function GetCameraLH(...) end

---@param ... any
---@return any
function GetClock(...) end

---@param ... any
---@return any
function GetConfigKey(...) end

---@param ... any
---@return any
function GetConfigStrKey(...) end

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

---@param ... any
---@return any
function GetLanguage(...) end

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

---@param ... any
---@return any
function GetSampleLength(...) end

---@param ... any
---@return any
function GetSoundTypes(...) end

---@param ... any
---@return any
function GetStack(...) end

---@param ... any
---@return any
function GetSurfaces(...) end

---@param ... any
---@return any
function GetTeleportPoint(...) end

---@param ... any
---@return any
function GetTerrainGrid(...) end

---@param ... any
---@return any
function GetTextureFormat(...) end

---@param ... any
---@return any
function GetTextureId(...) end

---@param ... any
---@return any
function GetTextureSize(...) end

---@param ... any
---@return any
function GetTypeDefaultVolume(...) end

---@param ... any
---@return any
function GetTypeVolume(...) end

---@param ... any
---@return any
function GetUserUpdateString(...) end

---@param ... any
---@return any
function GetUsername(...) end

---@param ... any
---@return any
function GetVar(...) end

---@param ... any
---@return any
function GetWaterMaskGrid(...) end

---@param ... any
---@return any
function HasSaveRequest(...) end

---@param ... any
---@return any
function HermiteSpline(...) end

---@param ... any
---@return any
function HideMouseCursor(...) end

---@param ... any
---@return any
function InitRenderEngine(...) end

---@param ... any
---@return any
function InterpolateRGB(...) end

---@param ... any
---@return any
function IntersectLineWithCircle2D(...) end

---@param ... any
---@return any
function IntersectLineWithLine2D(...) end

---@param ... any
---@return any
function IntersectRayWithObstacles(...) end

---@param ... any
---@return any
function IntersectRayWithSegment2D(...) end

---@param ... any
---@return any
function IntersectRects(...) end

---@param ... any
---@return any
function IntersectSegmentCylinder(...) end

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

---@param ... any
---@return any
function IsAntialiasingModeSupported(...) end

---@param ... any
---@return any
function IsAttachedSoundPlaying(...) end

---@param ... any
---@return any
function IsBox(...) end

---@param ... any
---@return any
function IsChangingRealm(...) end

---@param ... any
---@return any
function IsChangingWorld(...) end

---@param ... any
---@return any
function IsChannelPlaying(...) end

---@param ... any
---@return any
function IsCompressed(...) end

---@param ... any
---@return any
function IsDeveloper(...) end

---@param ... any
---@return any
function IsEntangled(...) end

---@param ... any
---@return any
function IsFlagSet(...) end

---@param ... any
---@return any
function IsFolderSynched(...) end

---@param ... any
---@return any
function IsFolderUnpacked(...) end

---@param ... any
---@return any
function IsFullScreen(...) end

---@param ... any
---@return any
function IsGameLoading(...) end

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

---@param ... any
---@return any
function IsSoundAttached(...) end

---@param ... any
---@return any
function IsSoundValid(...) end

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

---@param ... any
---@return any
function LoadBlendImage(...) end

---@param ... any
---@return any
function LoadGame(...) end

---@param ... any
---@return any
function LuaBacktrace(...) end

---@param ... any
---@return any
function LuaBacktraceDump(...) end

---@param ... any
---@return any
function LuaLineDebugHook(...) end

---@param ... any
---@return any
function Max(...) end

---@param ... any
---@return any
function MeasureBlendImage(...) end

---@param ... any
---@return any
function MemCheckpoint(...) end

---@param ... any
---@return any
function Min(...) end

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

---@param ... any
---@return any
function OpenAndMountSaveFile(...) end

---@param ... any
---@return any
function OpenBrowseDialog(...) end

---@param ... any
---@return any
function OpenTerrainStaticDataPack(...) end

---@param ... any
---@return any
function OutputDebugString(...) end

---@param ... any
---@return any
function PlayAttachedSound(...) end

---@param ... any
---@return any
function PlaySample(...) end

---@param ... any
---@return any
function PlaySound(...) end

---@param ... any
---@return any
function RGB(...) end

---@param ... any
---@return any
function RGBA(...) end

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

---@param ... any
---@return any
function RemoveSkySprite(...) end

---@param ... any
---@return any
function ReportBugBegin(...) end

---@param ... any
---@return any
function ReportBugEnd(...) end

---@param ... any
---@return any
function ReportBugStatus(...) end

---@param ... any
---@return any
function RequestPixel(...) end

---@param ... any
---@return any
function ResetAllocStats(...) end

---@param ... any
---@return any
function ResetMemStats(...) end

---@param ... any
---@return any
function ResetProfile(...) end

---@param ... any
---@return any
function Resize(...) end

---@param ... any
---@return any
function ReturnPixel(...) end

---@param ... any
---@return any
function Rotate(...) end

---@param ... any
---@return any
function RotateAxis(...) end

---@param ... any
---@return any
function RotatePrecise(...) end

---@param ... any
---@return any
function RotateXYZ(...) end

---@param ... any
---@return any
function SaveAllocStats(...) end

---@param ... any
---@return any
function SaveBrowseDialog(...) end

---@param ... any
---@return any
function SaveGame(...) end

---@param ... any
---@return any
function SaveLoadOrder(...) end

---@param ... any
---@return any
function SaveTextureToFile(...) end

---@param ... any
---@return any
function ScaleBox(...) end

---@param ... any
---@return any
function ScalePoint(...) end

---@param ... any
---@return any
function ScreenToGame(...) end

---@param ... any
---@return any
function ScreenshotWritten(...) end

---@param ... any
---@return any
function SegmentIntersectsAABB(...) end

---@param ... any
---@return any
function SegmentIntersectsSphere(...) end

---@param ... any
---@return any
function SetA(...) end

---@param ... any
---@return any
function SetAppMouseCursor(...) end

---@param ... any
---@return any
function SetAttachedSoundVolume(...) end

---@param ... any
---@return any
function SetB(...) end

---@param ... any
---@return any
function SetChannelVolume(...) end

---@param ... any
---@return any
function SetFlag(...) end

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

---@param ... any
---@return any
function SetTypeVolume(...) end

---@param ... any
---@return any
function SetUIMouseCursor(...) end

---@param ... any
---@return any
function SetVar(...) end

---@param ... any
---@return any
function SetWaitMouseCursor(...) end

---@param ... any
---@return any
function SetWaitMouseCursorFile(...) end

---@param ... any
---@return any
function Shorten(...) end

---@param ... any
---@return any
function ShowListener(...) end

---@param ... any
---@return any
function ShowMouseCursor(...) end

---@param ... any
---@return any
function SphereTestSphere(...) end

---@param ... any
---@return any
function StartInSafeMode(...) end

---@param ... any
---@return any
function StartRealm(...) end

---@param ... any
---@return any
function StopAttachedSound(...) end

---@param ... any
---@return any
function StopChannel(...) end

---@param ... any
---@return any
function StopType(...) end

---@param ... any
---@return any
function SyncRand(...) end

---@param ... any
---@return any
function SyncSetSeed(...) end

---@param ... any
---@return any
function TestRaySphere(...) end

---@param ... any
---@return any
function Touch(...) end

---@param ... any
---@return any
function Translate(...) end

---@param ... any
---@return any
function TranslateTuple(...) end

---@param ... any
---@return any
function Translatef(...) end

---@param ... any
---@return any
function UnmountSaveFile(...) end

---@param ... any
---@return any
function UnobfuscateData(...) end

---@param ... any
---@return any
function UseAltLanguage(...) end

---@param ... any
---@return any
function Version(...) end

---@param ... any
---@return any
function WriteScreenshot(...) end

---@param ... any
---@return any
function abs(...) end

---@param ... any
---@return any
function acos(...) end

---@param ... any
---@return any
function asin(...) end

---@param ... any
---@return any
function atan(...) end

---@param ... any
---@return any
function box(...) end

---@param ... any
---@return any
function boxdiag(...) end

---@param ... any
---@return any
function cos(...) end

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

---@param ... any
---@return any
function point(...) end

---@param ... any
---@return any
function procall(...) end

---@param ... any
---@return any
function quit(...) end

---@param ... any
---@return any
function sin(...) end

---@param ... any
---@return any
function sizebox(...) end

---@param ... any
---@return any
function sqrt(...) end

---@param ... any
---@return any
function xor(...) end
