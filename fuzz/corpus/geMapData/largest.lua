game.mapdata = {Width = 8193, Height = 8193}
local t = {} for i = 1, 10 do t[i] = string.rep('x', i) end