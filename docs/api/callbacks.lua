---@meta
-- The functions a game's scripts define and the engine calls. None is
-- required except where said; an undefined one is skipped.

UI = {}
terminal = {}
game = {}
editor = {}

---Called when a loading screen should appear (start, world and realm changes, loads).
function UI.ShowLoadingScreen() end

---Called when loading has ended.
function UI.HideLoadingScreen() end

---Called at the end of the run; it must call `quit()` to end the program.
function UI.ShowSplashEnding() end

---Called once per frame before the frame is drawn: the scripts' game loop.
function terminal.OnPreRender() end

---Called once per frame after the scene was submitted; interface drawing goes here.
function terminal.OnRender() end

---A key event in the program's window.
---@param name "KbdChar"|"KbdKeyDown"|"KbdKeyUp"
---@param char string the typed character (UTF-8), for "KbdChar"
---@param vk integer the virtual key code (`const.vk*`)
---@param isRepeat boolean true for an auto-repeated key
---@return "break"|"continue" "break" keeps the event from the handlers after this one
function terminal.KbEvent(name, char, vk, isRepeat) end

---A mouse event in the program's window.
---@param name "MouseMove"|"MousePos"|"LButtonDown"|"LButtonUp"|"LButtonDoubleClick"|"RButtonDown"|"RButtonUp"|"RButtonDoubleClick"|"MButtonDown"|"MButtonUp"|"MButtonDoubleClick"|"MouseWheelForward"|"MouseWheelBack"
---@param pt point the cursor in window pixels
---@return "break"|"continue" "break" keeps the event from the handlers after this one
function terminal.MouseEvent(name, pt) end

---Makes an object's script table ("twin"): the engine calls it with the object it made, the scripts with the class alone. It must make the engine object with `game.__PlaceObject(class, twin)` when object is nil, set the twin's raw field `__cobject` to the object, enter the twin in `game.g_LuaObjRefs[object]`, and give the twin the methods of `g_CObjectFuncs` (docs/scripting.md, "Objects and entities").
---@param class string the object's class name
---@param twin? table
---@param object? lightuserdata the engine's object; nil when a script makes the object
---@param late? boolean
---@return table twin
function game.PlaceObject(class, twin, object, late) end

---An object's twin goes; when the scripts ended the object (byEngine false) it destroys the engine object with `game.__DestroyObject(twin)`.
---@param twin table
---@param byEngine boolean
function game.DoneObject(twin, byEngine) end

---Copies the script members of one twin to another.
---@param to table
---@param from table
function game.CopyObj(to, from) end

---Called before a save; the table `game` is saved with the game.
function game.OnSave() end

---Called after a saved game was loaded.
function game.OnLoad() end

---Called after a load, before `game.OnLoad`.
---@param restored table
function PostLoadHook(restored) end

---Files of the game folder changed on disk.
---@param changes table the changed paths
function FileSystemChanged(changes) end

---Called with the proposed game time each time the session clock advances; it commits the time by calling `set(t)` (without `game.Advance` the clock takes the proposed time). The README's first game shows one.
---@param proposed integer the proposed game time in ms
---@param set fun(t: integer) commits the game time
function game.Advance(proposed, set) end

---Called after `game.Advance` with the session clock in ms (the scripts' own clock).
---@param clock integer
function Advance(clock) end

---The class tree the engine reads its object classes from: class name -> class table (`class`, `__parents`, `__ancestors`, `entity`, the flag words `__enumflags`, `__gameflags`, `__classflags`, ...); `game.ReloadStaticClasses()` reads it again.
game.g_Classes = {}

---The script twins of the objects, by engine object (`game.PlaceObject` fills it).
game.g_LuaObjRefs = {}

---Method tables saved by name rather than by value in a saved game (points, boxes).
game.NonPersistable = {}

---The default interface renderer: the engine calls it each frame to draw the scripts' interface with `UIL` (another is named with `UIL.Register(name, order)`).
function RenderUIL() end

---Whether the editor keeps the camera still (no camera keys while drawing).
---@return boolean
function UI.IsCameraEditorLocked() end

---Called when a brush stroke in the editor ends.
function editor.OnStopDrawing() end

---The editor's undo hooks (optional): make, copy, free and apply the scripts' part of an undo entry.
---@param entry table
function editor.CreateUndoEntrty(entry) end
---@param to table
---@param from table
function editor.CopyUndoEntry(to, from) end
---@param entry table
function editor.FreeUndoEntry(entry) end
---@param entry table
---@param undo boolean
function editor.ApplyUndoEntrty(entry, undo) end

-- Data tables the scripts set and the engine reads (each from its own file,
-- docs/running.md and docs/sample.md describe them).

---The sound configuration ("Data/sound.lua", docs/sound.md).
sound = {}
---The pathfinding classes ("Data/pathfind.lua").
pathfind = {}
---The post-processing stages the renderer reads.
pp_effect = {}
---Shadow bias per object class.
ShadowBias = {}
---The terrain type transitions.
TransitionTerrains = {}
---The terrain textures by type.
TerrainTextures = {}
---The entity folders to load.
entities = {}

-- Settings the scripts may put into `const` and the cameras read each frame
-- (defaults in brackets).

---The strategy camera's look-at point keeps this far (metres) from the map's edge outside the editor [150; at most a quarter of the map's smaller side].
const.GameCameraBorder = 150
---The same in the editor [10].
const.EditorCameraBorder = 10
---Non-zero: the wheel, Page Up/Down and pads zoom the strategy camera instead of changing its height [0].
const.CameraRTSZoomingMode = 0
---Non-zero: the zoomed eye stays inside the height band [0].
const.CameraRTSZoomClip = 0
---Pad stick scales of the strategy camera: pan, turn, height (percent) [100 each].
const.CameraRTSPrecisionMove = 100
const.CameraRTSPrecisionRotate = 100
const.CameraRTSPrecisionHeight = 100
---How often (ms) the strategy camera asks `XInput.IsViewController` which pads steer it [500].
const.CameraControllerStateUpdateTime = 500

-- Constants the engine registers once the entities are loaded, one per
-- entity state ("es" + state name) and spot type ("sp" + spot name) the
-- loaded entities use; those of the sample's entities:
const = {}
const.esIdle = 0
const.esWalk = 0
const.esAttack = 0
const.spHand = 0
