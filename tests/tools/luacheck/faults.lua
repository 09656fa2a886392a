-- Each line marked "fault" must be reported; the others are the engine's
-- names, used as the stubs in docs/api/ declare them, and pass.
local p = point(GetFrameNo(), 0)                    -- global functions
local x = game.GetTerrainCursorXY(p)                -- a field of an engine table
local _ = const.InvalidZ + x:x()                    -- an engine constant
game.g_Classes = game.g_Classes or {}               -- a table the scripts fill
game.myOwnData = 1                                  -- the scripts' own data in "game"
function game.Advance(t, set) set(t) end            -- a callback the engine calls
local n = math.floor(1.5)                           -- fault: the engine opens no math library
local s = camera.GameToScreen(p)                    -- fault: camera has no GameToScreen
local q = NoSuchFunction(n, s)                      -- fault: an undefined global
UIL.DrawLine(q, q, 0)
camera.NoSuchField = 1                              -- fault: setting a field the engine table lacks
Misspelt = 1                                        -- fault: setting an undeclared global
