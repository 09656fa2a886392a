-- The sample's video: the clip the build writes (Videos/sample.mkv, a
-- moving pattern and a tone, by tools/videoclip) plays once at start in the
-- top-right corner, with its sound, and is closed at its end. A run that
-- quits by itself (headless) closes it after its first frames.
--
-- The clip is opened by the loading screen's first "Advance", which the
-- engine calls right after it has presented the first loading frame: opening
-- it loads the video decoder's libraries, and that wait would otherwise come
-- before the window shows anything. A clip starts its clock when it is
-- first drawn, so it still plays from its first frame.

if not UIL or not UIL.OpenBink then return end

SampleVideo = SampleVideo or {}

-- Its own interface renderer, drawn over the HUD.
function RenderVideoUIL()
  local c = SampleVideo.clip
  if not c then return end
  local screen = UIL.GetScreenSize()
  local right = screen:maxx() - 16
  c:Draw(box(right - 160, 16, right, 16 + 120))
end

-- Opens the clip once; later calls do nothing.
function SampleVideo.Open()
  if SampleVideo.opened then return end
  SampleVideo.opened = true
  local clip, why = UIL.OpenBink("Videos/sample.mkv")
  if not clip then
    SampleSay("video: the clip does not play: " .. tostring(why))
    return
  end
  SampleVideo.clip = clip
  local size = clip:Measure()
  SampleSay("video: playing Videos/sample.mkv, " .. size:x() .. " x " .. size:y() .. ", " .. clip:GetFrameCount()
    .. " frames")
  UIL.Register("RenderVideoUIL", 1)
  UIL.Invalidate()
end

-- The loading screen calls this on each of its passes, the first right after
-- the first presented frame.
local advanceBefore = Advance
function Advance(ms)
  SampleVideo.Open()
  if advanceBefore then return advanceBefore(ms) end
end

-- Called each frame by the session: the clip goes when it has ended (or
-- after 5 frames in a headless run); the interface stops drawing it.
function SampleVideo.OnFrame(frame, headless)
  local c = SampleVideo.clip
  if not c then return end
  if c:GetFrame() >= c:GetFrameCount() or (headless and frame >= 5) then
    SampleSay("video: closed at its frame " .. c:GetFrame() .. " of " .. c:GetFrameCount())
    c:Close()
    SampleVideo.clip = nil
    UIL.Invalidate()
  end
end
