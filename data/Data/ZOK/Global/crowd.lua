-- The crowd measurement of bench/vlUnitCrowd.cpp: with config.ini's (or an
-- -ini= file's) [Bench] Crowd set to a list of unit counts ("1000,5000"),
-- once the sample's session has run its steps the scripts time a stretch of
-- frames of the empty scene, then fill the meadow around the camera's target
-- with walking peasants up to each count in turn and time the same stretch
-- again, and quit. Each stretch is announced before it starts and after it
-- ends ("crowd: measure <units> begin" / "... end <frames> frames <ms> ms
-- draws <n>", n the average draws of a frame), so that a watching process
-- can read the threads' times at both ends and tell a stretch that drew
-- nothing.
-- With [Bench] Kind = static the counts are of standing objects instead:
-- oaks, a house every tenth, on a grid over the whole meadow the camera
-- looks at (the measurement of many static objects).
-- Without the key nothing happens.
SampleCrowd = SampleCrowd or {}

SampleCrowd.Counts = {}
for count in string.gmatch(GetConfigStrKey("Bench", "Crowd") or "", "%d+") do
  SampleCrowd.Counts[#SampleCrowd.Counts + 1] = tonumber(count)
end
-- Frames let by after the session's steps and after each spawn (the new
-- units' meshes and shaders load), and frames timed per stretch.
SampleCrowd.Settle = tonumber(GetConfigStrKey("Bench", "SettleFrames")) or 20
SampleCrowd.Frames = tonumber(GetConfigStrKey("Bench", "Frames")) or 60
-- The square the peasants fill, centred on the house in front of the
-- strategy camera, and the distance each walks north over a minute of game
-- time.
SampleCrowd.Center = {1500, 1500}
SampleCrowd.Spacing = 40
SampleCrowd.Walk = 1200
SampleCrowd.Static = GetConfigStrKey("Bench", "Kind") == "static"
if SampleCrowd.Static then
  SampleCrowd.Center = {6400, 6400}
  SampleCrowd.Spacing = 120
end

local crowd = {units = {}, next = 1, phase = "wait", count = 0}

-- Objects placed a frame at most: a frame's script callback is stopped
-- after [Engine] ScriptTimeLimitMs, and thousands of houses take longer.
SampleCrowd.Batch = tonumber(GetConfigStrKey("Bench", "Batch")) or 250

-- Adds walking peasants (or standing objects) until there are count of
-- them or a batch has been placed (the scripts have no math library: the
-- grid's side and rows are counted in integers).
local function FillTo(count)
  local walk = game.GetStateIdx("walk")
  local side = 1
  while side * side < count do side = side + 1 end
  local half = (side - side % 2) / 2
  local spacing, cx, cy = SampleCrowd.Spacing, SampleCrowd.Center[1], SampleCrowd.Center[2]
  -- The grid of the larger count is laid out anew: peasants already placed
  -- keep walking where they are, the new ones fill it from its first row.
  local last = #crowd.units + SampleCrowd.Batch
  if last > count then last = count end
  for n = #crowd.units + 1, last do
    local class = "Peasant"
    if SampleCrowd.Static then class = n % 10 == 0 and "House" or "Tree" end
    local unit = game.PlaceObject(class)
    if not unit then break end
    local i = n - 1
    local column, row = i % side, (i - i % side) / side
    local spot = point(cx + (column - half) * spacing + 17, cy + (row - half) * spacing + 13)
    unit:SetPos(spot)
    unit:SetAngle(0)
    if not SampleCrowd.Static then
      unit:SetState(walk)
      unit:SetPos(point(spot:x(), spot:y() + SampleCrowd.Walk), 60000)
    end
    crowd.units[#crowd.units + 1] = unit
  end
  return #crowd.units
end

-- Called by the sample's OnRender with the frame count and whether the
-- session still has steps to take.
function SampleCrowd.OnFrame(frame, busy)
  if #SampleCrowd.Counts == 0 or busy then return end
  if crowd.phase == "wait" then
    if game.IsPaused() then game.Resume() end
    crowd.phase, crowd.at = "settle", frame
  elseif crowd.phase == "settle" and frame - crowd.at >= SampleCrowd.Settle then
    crowd.phase, crowd.at, crowd.start = "measure", frame, game.GetRealTime()
    SampleSay("crowd: measure " .. crowd.count .. " begin")
  elseif crowd.phase == "measure" and frame - crowd.at >= SampleCrowd.Frames then
    SampleSay("crowd: measure " .. crowd.count .. " end " .. (frame - crowd.at) .. " frames "
      .. (game.GetRealTime() - crowd.start) .. " ms draws " .. GetRenderStatistics())
    local count = SampleCrowd.Counts[crowd.next]
    if not count then
      crowd.phase = "done"
      SampleSay("crowd: done")
      quit()
      return
    end
    crowd.next, crowd.phase, crowd.target = crowd.next + 1, "fill", count
  end
  if crowd.phase == "fill" then
    local placed = FillTo(crowd.target)
    if placed >= crowd.target or placed == crowd.count then
      crowd.count, crowd.phase, crowd.at = placed, "settle", frame
      SampleSay("crowd: " .. crowd.count .. (SampleCrowd.Static and " objects stand" or " peasants walk"))
    else
      crowd.count = placed
    end
  end
end
