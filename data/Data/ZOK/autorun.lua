-- The scripts' class set-up, run by the loading screen once the start-up
-- scripts are done. The sample game has no classes of its own yet; it drives
-- a short session instead: it counts the main loop's frames, pauses and
-- resumes the game, changes its speed and requests quit once the seconds in
-- config.ini's [Game] QuitAfterSeconds have passed (never when 0 or absent).
SampleSay("classes: set up during loading")

terminal = terminal or {}

local session = {
  frames = 0,
  prerenders = 0,
  quitAfterMs = (tonumber(GetConfigStrKey("Game", "QuitAfterSeconds")) or 0) * 1000,
  step = 0,
}

-- The session's steps, each taken once at the given frame.
local steps = {
  {frame = 5, run = function()
    SampleSay("sound: types " .. table.concat(GetSoundTypes(), ", ") .. "; tone " .. GetSampleLength("Data/Sounds/Samples/tone.wav")
      .. " ms, plays on channel " .. PlaySound("tone") .. "; drone is an alias of hum: " .. tostring(IsSoundValid("drone")))
    AttachSound("hum", 0, 0, 0)
    SampleSay("sound: the hum is attached and playing " .. tostring(IsAttachedSoundPlaying("hum")))
  end},
  {frame = 10, run = function()
    game.Pause()
    SampleSay("session: pause requested, paused " .. tostring(game.IsPaused()))
  end},
  {frame = 20, run = function()
    game.Resume()
    SampleSay("session: resume requested, paused " .. tostring(game.IsPaused()))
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
  if session.quitAfterMs > 0 and not session.quitting and now - session.start >= session.quitAfterMs then
    session.quitting = true
    SampleSay("session: quit requested after " .. session.frames .. " frames and " .. (now - session.start) .. " ms")
    quit()
  end
end
