-- The scripts' class set-up, run by the loading screen once the start-up
-- scripts are done and the entities are loaded. It defines the sample's
-- object classes and hands them to the engine, then drives a short session:
-- it counts the main loop's frames, makes two players enemies, reports the
-- mission's start and the session's synchronous random draws, pauses and
-- resumes the game, saves it and loads the save again, changes its speed
-- and requests quit once the seconds in
-- config.ini's [Game] QuitAfterSeconds have passed (never when 0 or absent).
SampleSay("classes: set up during loading")

-- The class tree: each class table names its parents and ancestors and
-- answers its children and descendants.
game.g_Classes = game.g_Classes or {}
local classes = game.g_Classes
local Class = {}
function Class:GetChildren()
  local children = {}
  for name, class in pairs(classes) do
    if class.__parents[1] == self.class then children[#children + 1] = name end
  end
  return children
end
function Class:GetDescendents()
  local descendants = {}
  for name, class in pairs(classes) do
    if class.__ancestors[self.class] then descendants[name] = true end
  end
  return descendants
end
local function DefineClass(name, parent, members)
  local class = setmetatable(members or {}, {__index = Class})
  class.class, class.__parents, class.__ancestors = name, {parent}, {}
  -- Every class gives the engine its flag words: none unless it names them.
  class.__enumflags = class.__enumflags or 0
  class.__gameflags = class.__gameflags or 0
  class.__classflags = class.__classflags or 0
  if parent then
    class.__ancestors[parent] = true
    for ancestor in pairs(classes[parent].__ancestors) do class.__ancestors[ancestor] = true end
  end
  classes[name] = class
end
DefineClass("Object")
-- Trees and houses show on the minimap: icon size (units) and colour. Trees,
-- houses and peasants are selectable (efSelectable): the mouse picks them.
DefineClass("Tree", "Object", {entity = "Oak", __enumflags = 0x40008, minimap_size = 600, minimap_color = -13590480})
DefineClass("House", "Object", {entity = "House", __enumflags = 0x40108, minimap_size = 1200,
  minimap_color = -4181984})
DefineClass("Peasant", "Object", {entity = "Peasant", __enumflags = 0x40208, radius = 50, pfclass = 0})
-- The invisible marker a walker of a class that locks its destination
-- (data/pathfind.lua) puts on the end of its path.
DefineClass("Destlock", "Object", {__enumflags = 0x800})
-- A script object (cfLuaObject): its table is made with the object and
-- carries the herald's own state.
DefineClass("Herald", "Object", {entity = "Peasant", __enumflags = 0x208, __classflags = 0x1, radius = 50})
-- The sea round the island: drawn, casting no shadow (gofNoShadowCast).
DefineClass("Sea", "Object", {entity = "Sea", __enumflags = 0x8, __gameflags = 0x200})
-- The objects that show particle files (PlaceParticles).
DefineClass("ParSystem", "Object", {__enumflags = 0x8})
-- The ribbon behind a unit's hand (Data/ZOK/Global/trails.lua).
DefineClass("SwordTrail", "Object", SampleTrails and SampleTrails.Class)
-- The grass tufts baked into the terrain (Data/ZOK/Global/grass.lua).
DefineClass("Tuft", "Object", SampleGrass and SampleGrass.Class)
-- The marker that sizes the shore waves (Data/ZOK/Global/shore.lua).
DefineClass("ShoreMarker", "Object", SampleShore and SampleShore.Class)
-- The road decal (Data/ZOK/Global/decals.lua).
DefineClass("Road", "Object", SampleDecals and SampleDecals.Class)
-- The lanterns carrying point lights (Data/ZOK/Global/lights.lua).
DefineClass("Lantern", "Object", SampleLights and SampleLights.Class)
-- The oaks of the far grove, drawn as billboards (Data/ZOK/Global/billboards.lua).
DefineClass("FarOak", "Object", SampleBillboards and SampleBillboards.Class)
game.ReloadStaticClasses()

-- The meadow's rolling hills climb to about 14 degrees: slopes up to 20
-- degrees stay walkable on the land grid (the limit is read at the realm's
-- first passability rebuild).
SetVar("const.MaxPassableTerrainSlope", 20)
-- The strategy camera's look-at point may come within 8 m of the map's edge
-- (the engine's default border is a quarter of this small map's side).
const.GameCameraBorder = 8

-- Game objects as the scripts see them: each object has a table, its twin,
-- whose field "__cobject" names the engine object. The scripts keep the
-- twins in game.g_LuaObjRefs; the engine asks for one through PlaceObject
-- and ends it through DoneObject. A twin reaches the object functions of
-- g_CObjectFuncs through its class.
game.g_LuaObjRefs = {}
-- Points and boxes the scripts keep in "game" (a path's target, a trail's
-- history) are saved by value; their method tables are the engine's, bound
-- again by name when a game is loaded, not written into the save.
game.NonPersistable = {point = getmetatable(point(0, 0)), box = getmetatable(box(0, 0, 1, 1))}
local function ObjectMeta(class)
  return {__index = function(_, key)
    local value = classes[class] and classes[class][key]
    if value == nil then value = g_CObjectFuncs[key] end
    return value
  end}
end
-- With the engine object given, the twin of an object the engine made;
-- without, the scripts make the object too (game.__PlaceObject).
function game.PlaceObject(class, twin, object, late)
  twin = setmetatable(twin or {}, ObjectMeta(class))
  twin.class = class
  if not object then
    object = game.__PlaceObject(class, twin)
    if not object then return nil end
  end
  twin.__cobject = object
  game.g_LuaObjRefs[object] = twin
  return twin
end
-- Called by the scripts to end an object (the engine then ends the twin),
-- and by the engine, with byEngine true, when the object goes.
function game.DoneObject(twin, byEngine)
  if not byEngine then game.__DestroyObject(twin) end
end
function game.CopyObj(to, from)
  for key, value in pairs(from) do
    if key ~= "__cobject" then to[key] = value end
  end
end
game.objlist = {}
function game.objlist:new() return {userdatatype__ = "objlist"} end

local moments = {}
for _, moment in ipairs(game.GetStateMoments("Peasant", const.esAttack)) do
  moments[#moments + 1] = moment.type .. "@" .. moment.time
end
SampleSay("classes: Peasant shows " .. table.concat(game.GetEntityStates("Peasant"), ", ")
  .. "; its attack lasts " .. game.GetStateAnimDuration("Peasant", const.esAttack) .. " ms with moments "
  .. table.concat(moments, ", "))

terminal = terminal or {}
dofile("Data/ZOK/editor.lua")
dofile("Data/ZOK/editorGizmos.lua")
dofile("Data/ZOK/editorPrefab.lua")
dofile("Data/ZOK/editorTerrain.lua")
-- Selection, orders and the menu (over the editor's keys: F9 still reaches it).
dofile("Data/ZOK/Global/play.lua")

local session = {
  frames = 0,
  prerenders = 0,
  quitAfterMs = (tonumber(GetConfigStrKey("Game", "QuitAfterSeconds")) or 0) * 1000,
  step = 0,
}

-- The session's steps, each taken once at the given frame.
local steps = {
  {frame = 3, run = function()
    game.MakeEnemies(0, 1)
    if SampleGrass then SampleSay("grass: " .. SampleGrass.Plant() .. " tufts planted") end
    SampleSay("session: players 0 and 1 made enemies, enemies of 0 " .. string.format("0x%08x", game.GetEnemies(0)))
  end},
  {frame = 5, run = function()
    session.toneAt = game.GetRealTime()
    SampleSay("sound: types " .. table.concat(GetSoundTypes(), ", ") .. "; tone " .. GetSampleLength("Data/Sounds/Samples/tone.wav")
      .. " ms, plays on channel " .. PlaySound("tone") .. "; drone is an alias of hum: " .. tostring(IsSoundValid("drone")))
    AttachSound("hum", 0, 0, 0)
    SampleSay("sound: the hum is attached and playing " .. tostring(IsAttachedSoundPlaying("hum")))
  end},
  {frame = 7, run = function()
    -- Each frame updates the object sounds before it runs the scripts, so the
    -- hum attached at frame 5 has had its channel started by now.
    SampleSay("sound: the hum has started by " .. (game.GetRealTime() - session.toneAt) .. " ms after the tone")
    SyncSetSeed(7)
    local draws = {SyncRand(100), SyncRand(100), SyncRand(100)}
    SampleSay("session: mission started " .. tostring(game.MissionStarts) .. " time(s), synchronous draws after seed 7: "
      .. table.concat(draws, ", "))
  end},
  -- The strategy camera over the meadow's corner: placed at once, then moved
  -- along a short scripted path while locked, to look over the house and the
  -- oaks from the corner's side (the listener follows the camera); it is
  -- saved and loaded with the game. The path ends well before the save at
  -- frame 22, so the saved (and screenshot) view is fixed.
  {frame = 8, run = function()
    cameraRTS.Activate()
    camera.Lock()
    cameraRTS.SetCamera(point(3000, -2000, 3000), point(1500, 2400, 0))
    cameraRTS.SetCamera(point(1600, -1400, 2400), point(1500, 2400, 0), 100)
    SampleSay("camera: the strategy camera moves over the meadow, locked " .. tostring(camera.IsLocked()))
  end},
  {frame = 10, run = function()
    game.Pause()
    SampleSay("session: pause requested, paused " .. tostring(game.IsPaused()))
  end},
  -- Objects: the map's own objects, a script object that moves, turns and
  -- is attached to the house, and a few queries; the saved game below
  -- takes them along, and the herald ends after the reload.
  {frame = 12, run = function()
    -- A walk east across the house's lot, on the land grid, before and after
    -- the house is placed: its blockpass walls stamp the lot impassable.
    local from, across = point(1000, 1500), point(2000, 0)
    local before = CollidePF(from, across)
    -- The map's trees and house: those the map editor saved for this realm,
    -- or the default ones.
    if not SampleEditor.PlaceMapObjects() then
      game.PlaceAndInit("Tree", point(1000, 1000), 0, 100, nil, "idle", -1)
      game.PlaceAndInit2("Tree", 1400, 1000)
      game.PlaceAndInit3("House", 2000, 1500, nil, 90, 120, 0x806040)
    end
    if SampleDecals then SampleDecals.Place() end
    if SampleLights then SampleLights.Place() end
    -- Deliberate: "Windmill" is no class of the sample. The engine reports
    -- the bad argument once, with the stack, and the script goes on.
    SampleSay("objects: placing two objects of the unknown class Windmill; the script error that follows is"
      .. " deliberate (it shows how a bad argument is reported)")
    game.PlaceAndInit2("Windmill", 3000, 3000)
    game.PlaceAndInit2("Windmill", 3100, 3000)
    SampleSay("objects: placed two trees and a house; the map counts " .. game.CountObjects{classes = "Tree"}
      .. " trees and " .. game.CountObjects{classes = "House"} .. " house(s)")
    SampleSay("surfaces: a walk east from " .. tostring(from) .. " reached x = " .. before:x()
      .. " before the house, stops at x = " .. CollidePF(from, across):x() .. " at its walls")
    if SampleShore then SampleSay("shore: markers at the pond " .. SampleShore.Place()) end
  end},
  -- A grove far beyond the pond, and the billboard atlas requested: the
  -- next frame draws it; the reload below reads it, so from then on the
  -- far oaks are pictures.
  {frame = 13, run = function()
    if SampleBillboards then
      SampleSay("billboards: " .. SampleBillboards.PlantGrove() .. " oaks planted beyond the pond; atlas requested")
      game.GenerateBillboards()
    end
  end},
  {frame = 14, run = function()
    game.herald = game.PlaceObject("Herald")
    game.herald:SetPos(point(1200, 1200))
    game.herald.message = "hear ye"
    SampleSay("objects: the scripts made a herald at " .. tostring(game.herald:GetPos()) .. ", saying " .. game.herald.message)
  end},
  {frame = 16, run = function()
    game.herald:SetPos(point(2500, 1500))
    game.herald:Face(point(2500, 2500), 0)
    SampleSay("objects: the herald moved to " .. tostring(game.herald:GetPos()) .. " and faces " .. game.herald:GetAngle()
      .. " degrees")
    local house = game.FindNearest({classes = "House"}, game.herald:GetPos())
    if house then
      house:Attach(game.herald, 1)
      SampleSay("objects: the herald stands at the house's door, " .. game.herald:GetVisualDist2D(house:GetPos())
        .. " units from its middle")
    else
      SampleSay("objects: no house to stand at")
    end
  end},
  -- The herald's animation, looks, sound and user data, and the two trees
  -- tied into one group.
  {frame = 17, run = function()
    local herald = game.herald
    herald:SetAnim(1, const.esAttack)
    herald:SetUserData16(2, 5)
    herald:SetOpacity(50, 1000)
    herald:PlaySound("chime")
    local grove = game.objlist:new()
    grove[1] = game.FindNearest({classes = "Tree"}, point(1000, 1000))
    grove[2] = game.FindNearest({classes = "Tree"}, point(1400, 1000))
    game.Group(grove)
    SampleSay("objects: the herald attacks for " .. herald:AnimDuration() .. " ms, its action after "
      .. herald:TimeToActionMoment() .. " ms; it keeps " .. table.concat({herald:GetUserData16()}, "/")
      .. ", fades to half and plays " .. (herald:PlayingSound())
      .. "; the grove holds " .. #grove[1]:GetObjectsInGroup() .. " trees")
  end},
  {frame = 18, run = function()
    game.dbgReportObjectMemory()
    local near = game.CountObjects{area = point(1500, 1200), arearadius = 1000}
    local tree, distance = game.FindNearest({classes = "Tree"}, point(1500, 1200))
    SampleSay("objects: " .. near .. " object(s) within 1000 of the market, the nearest tree "
      .. (tree and (distance .. " units away") or "not found"))
  end},
  {frame = 19, run = function()
    local house = game.FindNearest({classes = "House"}, point(2000, 1500))
    if house then
      SampleSay("placement: the house's plot with a border of 100 is " .. tostring(game.GetBuildBox(house, 100))
        .. ", its middle " .. tostring(game.GetBuildCenter(house)) .. ", the market "
        .. (game.IsPointInsideObject(house, point(1500, 1200), 100, false) and "inside it" or "outside it"))
    else
      SampleSay("placement: no house to measure")
    end
  end},
  {frame = 20, run = function()
    game.Resume()
    SampleSay("session: resume requested, paused " .. tostring(game.IsPaused()))
  end},
  -- The text a map is saved with, and a stone thrown from the herald's
  -- place that bounces until it rests.
  {frame = 21, run = function()
    local _, lines = game.__DumpObjPropsForSave():gsub("\n", "")
    local stone = game.CreateBounceController(game.herald, point(300, 0, 600), 980, 100, 400, 50)
    local simulate = game.GetBounceControllerMeta().Simulate
    local steps, rest, pos = 0, false, nil
    repeat
      rest, pos = simulate(stone)
      steps = steps + 1
    until rest or steps == 100
    SampleSay("objects: the map dump holds " .. lines .. " line(s); a stone thrown from the herald "
      .. (rest and "rests" or "still flies") .. " at " .. tostring(pos) .. " after " .. steps .. " steps")
  end},
  {frame = 22, run = function()
    session.saved = SaveGame("AppData/", "sample.sav")
    SampleSay("save: requested " .. tostring(session.saved))
  end},
  {frame = 23, run = function()
    cameraMax.Activate()
    SampleSay("camera: the orbit camera takes over until the reload, active " .. tostring(cameraMax.IsActive()))
  end},
  {frame = 24, run = function()
    -- A save that failed says why through HasSaveRequest; a load that
    -- cannot start says why at once, one that fails later through
    -- IsGameLoading (frame 26).
    local _, saveError = HasSaveRequest()
    if saveError then SampleSay("save: failed: " .. saveError) end
    if not session.reloaded then
      SampleSay("save: loading " .. session.saved)
      session.loadAt = game.GetRealTime()
      local requested, loadError = LoadGame(session.saved)
      if not requested then
        SampleSay("save: not loaded: " .. loadError)
        session.reloaded = true
      end
    end
  end},
  {frame = 26, run = function()
    local _, loadError = IsGameLoading()
    if loadError then
      SampleSay("save: the load failed: " .. loadError)
      session.reloaded = true
    end
    game.herald:Detach()
    game.DoneObject(game.herald)
    SampleSay("objects: the herald is destroyed; heralds left " .. game.CountObjects{classes = "Herald"})
  end},
  {frame = 27, run = function()
    SampleSay("camera: after the reload the strategy camera is active " .. tostring(cameraRTS.IsActive())
      .. ", locked " .. tostring(camera.IsLocked()))
    -- A run that quits by itself keeps the camera where its path ended (the
    -- sounds are heard there); an interactive run hands it to the player:
    -- the wheel and Page Up/Down move it 3 m a notch between 4 m over the
    -- ground (close enough to see a peasant) and 60 m.
    if session.quitAfterMs == 0 then
      camera.Unlock()
      cameraRTS.SetProperties({MinHeight = 4, MaxHeight = 60, UpDownSpeed = 100})
    end
    -- Unloading the realm for the reload stopped every sound; the hum has
    -- started again since.
    if session.loadAt then
      SampleSay("sound: the reload stopped the sounds from " .. (session.loadAt - session.toneAt) .. " to at most "
        .. (game.GetRealTime() - session.toneAt) .. " ms after the tone")
    end
    -- The reloaded realm under a clear day: blue sky and fog, a warm sun from the side, no height fog.
    game.SetSkyColor(RGB(135, 181, 224), 0)
    game.SetFogColor(RGB(135, 181, 224), 0)
    game.SetFogRange(8000, 60000, 0)
    game.SetHeightFogDensity(0, 0)
    game.SetSunColor(RGB(170, 160, 140), 0)
    game.SetSunBackColor(RGB(70, 80, 90), 0)
    game.SetSunPos(135, 45, 0)
    SampleSky.Show()
    -- The sea: a square of 2 km about the realm's middle, a metre under its
    -- lowest ground, so ground or water reaches the horizon all round.
    local w, h = terrain.GetMapSize()
    local sea = game.PlaceObject("Sea")
    if sea then
      sea:SetScale(1000)
      sea:SetPos(point(w / 2, h / 2, 400))
    end
    local house = game.FindNearest({classes = "House"}, point(2000, 1500))
    SampleSay("particles: " .. SampleParticles.Place(house) .. " system(s) placed on the house")
  end},
  {frame = 28, run = function()
    -- A run that quits by itself shows a change of the video mode; the
    -- renderer applies the mode on its next frame and reports how it went.
    -- An interactive run keeps the window the configuration asks for.
    if session.quitAfterMs == 0 then return end
    zad.ChangeVideoMode(800, 600, 32, 0, false, false)
    SampleSay("video mode: 800 x 600 requested, status " .. zad.VideoModeChangeStatus())
  end},
  -- A peasant, drawn as a skinned mesh, walks a path past the house to
  -- the market; from then on it goes where the player sends it.
  {frame = 29, run = function()
    game.PlaceAndInit("Peasant", point(2900, 1900), 90, 150, nil, "idle", -1)
    SampleSay("objects: a peasant walks past the house; peasants on the map " .. game.CountObjects{classes = "Peasant"})
    SamplePlay.Order(game.FindNearest({classes = "Peasant"}, point(2900, 1900)), point(2900, 2700))
    if SampleTrails then
      local trail = SampleTrails.Place(game.FindNearest({classes = "Peasant"}, point(2900, 1900)))
      SampleSay("trails: a ribbon follows the peasant's hand " .. tostring(trail ~= nil))
    end
  end},
  {frame = 30, run = function()
    game.GameSpeedUp()
    SampleSay("session: speed up requested, time factor " .. game.GetTimeFactor())
  end},
  {frame = 32, run = function()
    SampleSay("video mode: status " .. zad.VideoModeChangeStatus())
  end},
  {frame = 34, run = function()
    -- Taken in the new mode: a windowed run's display shows the same picture.
    WriteScreenshot("AppData/sample-shot.tga")
    SampleSay("screenshot: requested AppData/sample-shot.tga")
    -- The peasant walks some 38 m from the camera (25 m at its scale of
    -- 150 %, which the choice divides by): its entity's lighter level of
    -- detail draws it.
    local peasant = game.FindNearest({classes = "Peasant"}, point(2900, 1900))
    if peasant then
      SampleSay("screenshot: the peasant stands at " .. tostring(GameToScreen(peasant:GetVisualPos()))
        .. ", level of detail " .. peasant:GetCurrentLOD())
    end
  end},
  {frame = 40, run = function()
    SampleSay("screenshot: written " .. tostring(ScreenshotWritten()))
    game.GameSpeedDown()
    SampleSay("session: speed down requested, time factor " .. game.GetTimeFactor())
  end},
  {frame = 45, run = function()
    game.SetReverbParameters({Room = -1000, DecayTime = 1500})
    PlaySound("chime")
    SampleSay("sound: the realm's reverb turns to a small hall, room now " .. game.GetReverbParameters().Room)
  end},
  -- The terrain through the script tables: its size and ground, the bodies
  -- of water, the realm's extent and a path's length, and a float grid
  -- made from the heights.
  {frame = 60, run = function()
    local w, h = terrain.GetMapSize()
    SampleSay("terrain: " .. w .. " x " .. h .. " units, ground " .. terrain.GetHeight(point(1000, 1000))
      .. " at the market, " .. #game.DetectShores() .. " body(ies) of water, lowest water "
      .. terrain.GetLowestWaterLevel())
    game.SuspendPassEdits()
    SampleSay("realm: " .. game.GetRealmFolder() .. ", box " .. tostring(game.GetRealmBox())
      .. ", passability edits suspended " .. tostring(game.IsPassEditSuspended()))
    game.ResumePassEdits()
    local heights = GetHeightGrid()
    local peaks = grid(heights:size(), 7):normalize():band(900, 1024):DistanceTransform()
    local lo, hi = heights:minmax()
    SampleSay("grids: heights of side " .. heights:size() .. " from " .. lo .. " to " .. hi .. " (x 1024); half the cells lie within "
      .. peaks:level(512) .. " / 1024 half-cells of a noise peak")
  end},
  {frame = 70, run = function() SampleEditor.Demo() end},
  {frame = 120, run = function()
    StopAttachedSound("hum", 1000)
    SampleSay("sound: the hum fades out, playing " .. tostring(IsAttachedSoundPlaying("hum")) .. ", reverb room "
      .. game.GetReverbParameters().Room)
  end},
}

-- The game clock moves only when the scripts commit the time each advance
-- offers: the sample takes every advance as it comes (timed moves, paths and
-- fades run on it; the pause stops it).
function game.Advance(time, commit)
  commit(time)
end

-- The saved game: written with the script state, whose values in the table
-- "game" come back with the load.
function game.OnSave()
  game.SavedAtFrame = session.frames
  SamplePlay.OnSave()
  SampleSay("save: writing the game at frame " .. session.frames)
end
-- The restored image of "game" comes here before game.OnLoad: the scripts
-- take over its objects' twins (the live table keeps its functions).
function PostLoadHook(restored)
  game.g_LuaObjRefs = restored.g_LuaObjRefs or {}
  game.herald = restored.herald
end
function game.OnLoad()
  -- The quit waits for the reload; the rest of the session runs its course
  -- from here.
  session.reloaded = true
  session.start = game.GetRealTime()
  SampleSay("save: reloaded the game saved at frame " .. tostring(game.SavedAtFrame) .. ", mission started "
    .. tostring(game.MissionStarts) .. " time(s)")
  local herald = game.herald
  SampleSay("save: the reloaded map counts " .. game.CountObjects{classes = "Tree"} .. " trees and "
    .. game.CountObjects{classes = "House"} .. " house(s); the herald came back at "
    .. (herald and game.IsValid(herald) and (tostring(herald:GetPos()) .. ", saying " .. tostring(herald.message))
      or "nowhere"))
  SamplePlay.OnLoad()
end

function terminal.OnPreRender()
  session.prerenders = session.prerenders + 1
end

function terminal.OnRender()
  session.frames = session.frames + 1
  if SampleHUD then SampleHUD.SetFrame(session.frames) end
  if SampleVideo then SampleVideo.OnFrame(session.frames, session.quitAfterMs > 0) end
  SamplePlay.OnFrame()
  local now = game.GetRealTime()
  if session.frames == 1 then
    session.start = now
    SampleSay("session: first frame, OnPreRender called " .. session.prerenders .. " time(s)")
  end
  local nextStep = steps[session.step + 1]
  if nextStep and session.frames >= nextStep.frame then
    session.step = session.step + 1
    nextStep.run()
  end
  -- The steps go by frames and the quit by time: on a slow or busy machine
  -- fewer frames fit in the time, so the quit also waits for the last step.
  local waiting = (session.saved and not session.reloaded) or steps[session.step + 1] ~= nil
  if SampleCrowd then SampleCrowd.OnFrame(session.frames, waiting) end
  if session.quitAfterMs > 0 and not session.quitting and not waiting and now - session.start >= session.quitAfterMs then
    session.quitting = true
    SampleSay("session: quit requested after " .. session.frames .. " frames and " .. (now - session.start) .. " ms")
    if SamplePlay then SamplePlay.quitting = true end
    quit()
  end
end

-- Files of the game folder that change while the game runs (a script or a
-- texture saved by an editor) are reported in batches, so that the game
-- can reload them.
function FileSystemChanged(changes)
  for _, change in ipairs(changes) do
    SampleSay("file " .. change.change .. ": " .. change.filename)
    -- The renderer drops what it holds for the file (hosts without a
    -- renderer have no reload functions).
    if ReloadEntity then
      ReloadEntity(change.filename, change.change)
      ReloadEntityComponent(change.filename, change.change)
      ReloadTexture(change.filename, change.change)
    end
  end
end
