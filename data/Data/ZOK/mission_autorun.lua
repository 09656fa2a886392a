-- The mission's start-up script. The game session runs it in the table
-- "game" each time a realm starts; the sample counts the starts there.
MissionStarts = (MissionStarts or 0) + 1
