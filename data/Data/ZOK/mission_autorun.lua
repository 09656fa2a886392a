-- The mission's start-up script. The game session runs it in the table
-- "game" each time a realm starts; the sample counts the starts there.
MissionStarts = (MissionStarts or 0) + 1
-- The camera sees as far as the realm's far distance (hundredths of a
-- metre): 2047 m, beyond the fog's end.
SetFarZ(204700, 0)
