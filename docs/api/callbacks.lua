---@meta
-- The functions a game's scripts define and the engine calls. None is
-- required except where said; an undefined one is skipped.

UI = {}
terminal = {}
game = {}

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
