-- The sample game's sound configuration: switches, the channels shared out
-- among the sound types (in this order: "UI" owns channels 0-3, "World"
-- 4-11, "Ambient" 12-13), where the sound definitions live, the hearing radius by camera
-- height and the reverb group's compressor. Numbers are integers.
sound = {
  config = {
    enable = 1,
    max_channels = 14,
    rolloff_factor = 1,
    path = "Data/Sounds/Entities",
    camera_distance = 0,
    height1 = 10, radius1 = 20,
    height2 = 30, radius2 = 60,
    threshold = 0, attack = 50, release = 50, gainMakeup = 0,
  },
  types = {
    {id = "UI", channels = 4, volume = 80, enable = 1, pausable = 0},
    {id = "World", channels = 8, volume = 100, enable = 1, positional = 1, reverb = 1, replace = 1},
    -- Sounds heard wherever the camera is (the attached ambient sounds): not
    -- placed in the world, so moving the camera does not leave them behind.
    {id = "Ambient", channels = 2, volume = 100, enable = 1, replace = 1},
  },
}
