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
  if parent then
    class.__ancestors[parent] = true
    for ancestor in pairs(classes[parent].__ancestors) do class.__ancestors[ancestor] = true end
  end
  classes[name] = class
end
DefineClass("Object")
DefineClass("Tree", "Object", {entity = "Oak", __enumflags = 0x8})
DefineClass("House", "Object", {entity = "House", __enumflags = 0x108})
DefineClass("Peasant", "Object", {entity = "Peasant", __enumflags = 0x208, radius = 50, pfclass = 0})
-- The invisible marker a walker of a class that locks its destination
-- (data/pathfind.lua) puts on the end of its path.
DefineClass("Destlock", "Object", {__enumflags = 0x800})
game.ReloadStaticClasses()

local moments = {}
for _, moment in ipairs(game.GetStateMoments("Peasant", const.esAttack)) do
  moments[#moments + 1] = moment.type .. "@" .. moment.time
end
SampleSay("classes: Peasant shows " .. table.concat(game.GetEntityStates("Peasant"), ", ")
  .. "; its attack lasts " .. game.GetStateAnimDuration("Peasant", const.esAttack) .. " ms with moments "
  .. table.concat(moments, ", "))

terminal = terminal or {}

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
    SampleSay("session: players 0 and 1 made enemies, enemies of 0 " .. string.format("0x%08x", game.GetEnemies(0)))
  end},
  {frame = 5, run = function()
    SampleSay("sound: types " .. table.concat(GetSoundTypes(), ", ") .. "; tone " .. GetSampleLength("Data/Sounds/Samples/tone.wav")
      .. " ms, plays on channel " .. PlaySound("tone") .. "; drone is an alias of hum: " .. tostring(IsSoundValid("drone")))
    AttachSound("hum", 0, 0, 0)
    SampleSay("sound: the hum is attached and playing " .. tostring(IsAttachedSoundPlaying("hum")))
  end},
  {frame = 7, run = function()
    SyncSetSeed(7)
    local draws = {SyncRand(100), SyncRand(100), SyncRand(100)}
    SampleSay("session: mission started " .. tostring(game.MissionStarts) .. " time(s), synchronous draws after seed 7: "
      .. table.concat(draws, ", "))
  end},
  {frame = 10, run = function()
    game.Pause()
    SampleSay("session: pause requested, paused " .. tostring(game.IsPaused()))
  end},
  {frame = 20, run = function()
    game.Resume()
    SampleSay("session: resume requested, paused " .. tostring(game.IsPaused()))
  end},
  {frame = 22, run = function()
    session.saved = SaveGame("AppData/", "sample.sav")
    SampleSay("save: requested " .. tostring(session.saved))
  end},
  {frame = 24, run = function()
    if not session.reloaded then
      SampleSay("save: loading " .. session.saved)
      LoadGame(session.saved)
    end
  end},
  {frame = 30, run = function()
    game.GameSpeedUp()
    SampleSay("session: speed up requested, time factor " .. game.GetTimeFactor())
  end},
  {frame = 40, run = function()
    game.GameSpeedDown()
    SampleSay("session: speed down requested, time factor " .. game.GetTimeFactor())
  end},
  {frame = 45, run = function()
    game.SetReverbParameters({Room = -1000, DecayTime = 1500})
    PlaySound("chime")
    SampleSay("sound: the realm's reverb turns to a small hall, room now " .. game.GetReverbParameters().Room)
  end},
  {frame = 120, run = function()
    StopAttachedSound("hum", 1000)
    SampleSay("sound: the hum fades out, playing " .. tostring(IsAttachedSoundPlaying("hum")) .. ", reverb room "
      .. game.GetReverbParameters().Room)
  end},
}

-- The saved game: written with the script state, whose values in the table
-- "game" come back with the load.
function game.OnSave()
  game.SavedAtFrame = session.frames
  SampleSay("save: writing the game at frame " .. session.frames)
end
function game.OnLoad()
  -- The quit waits for the reload; the rest of the session runs its course
  -- from here.
  session.reloaded = true
  session.start = game.GetRealTime()
  SampleSay("save: reloaded the game saved at frame " .. tostring(game.SavedAtFrame) .. ", mission started "
    .. tostring(game.MissionStarts) .. " time(s)")
end

function terminal.OnPreRender()
  session.prerenders = session.prerenders + 1
end

function terminal.OnRender()
  session.frames = session.frames + 1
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
  local waiting = session.saved and not session.reloaded
  if session.quitAfterMs > 0 and not session.quitting and not waiting and now - session.start >= session.quitAfterMs then
    session.quitting = true
    SampleSay("session: quit requested after " .. session.frames .. " frames and " .. (now - session.start) .. " ms")
    quit()
  end
end

-- Files of the game folder that change while the game runs (a script or a
-- texture saved by an editor) are reported in batches, so that the game
-- can reload them.
function FileSystemChanged(changes)
  for _, change in ipairs(changes) do
    SampleSay("file " .. change.change .. ": " .. change.filename)
  end
end
