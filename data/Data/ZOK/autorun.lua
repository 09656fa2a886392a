-- The scripts' class set-up, run by the loading screen once the start-up
-- scripts are done. The sample game has no classes of its own yet.
SampleSay("classes: set up during loading")
