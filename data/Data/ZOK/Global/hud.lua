-- The sample's interface: a small HUD in the top-left corner, a framed
-- panel with an icon, a title, a progress bar and the frame counter, the
-- text in DejaVu Sans (copied into Fonts/ by the build). The interface calls RenderUIL
-- whenever it rebuilds its commands (UIL.Invalidate asks for that).

-- Without a renderer (a headless run) there is no interface to draw.
if not UIL then return end

SampleHUD = SampleHUD or {progress = 60, frame = 0}

local font = "DejaVu Sans, 14"

local frame = "Data/UI/hud_frame.png"

function RenderUIL()
  local panel = box(16, 16, 296, 80)
  UIL.DrawFrame(frame, panel, UIL.GetCenterRectangle(frame), true, false)
  UIL.DrawImage("Data/UI/hud_icon.png", box(28, 32, 60, 64))
  local bar = box(72, 40, 280, 56)
  UIL.DrawSolidRect(bar, 0xFF202020)
  UIL.DrawSolidRect(box(74, 42, 74 + (276 - 74) * SampleHUD.progress / 100, 54), 0xFF40C040)
  UIL.DrawLine(point(72, 40), point(280, 40), 0xFFAABEDC)
  UIL.DrawText("Meadow", point(72, 20), font, 0xFFFFFFFF)
  UIL.DrawText("frame " .. SampleHUD.frame, point(200, 20), font, 0xFFFFE080)
  -- The minimap in the bottom-right corner of the back buffer, placed again
  -- whenever its size changes (a mode change).
  local screen = UIL.GetScreenSize()
  local w, h = screen:maxx(), screen:maxy()
  if w ~= SampleHUD.width or h ~= SampleHUD.height then
    SampleHUD.width, SampleHUD.height = w, h
    SampleSay("hud: placed for " .. w .. " x " .. h .. ", minimap at " .. tostring(SampleHUD.MinimapBox(w, h)))
  end
  UIL.DrawMinimap(SampleHUD.MinimapBox(w, h))
end

-- The minimap's square, 144 pixels wide, 16 pixels from the bottom-right
-- corner of a screen of w x h pixels.
function SampleHUD.MinimapBox(w, h)
  return box(w - 160, h - 160, w - 16, h - 16)
end

-- Shows the main loop's frame count at the next rebuild.
function SampleHUD.SetFrame(frame)
  SampleHUD.frame = frame
  UIL.Invalidate()
end

-- Shows a new progress (0..100) at the next rebuild.
function SampleHUD.SetProgress(percent)
  SampleHUD.progress = percent < 0 and 0 or percent > 100 and 100 or percent
  UIL.Invalidate()
end

-- Screenshots show the HUD too, as the display does.
SetVar("zad.InterfaceInScreenshot", 1)
UIL.Invalidate()
SampleSay("hud: interface renderer ready")
