-- The last script: runs while the program shuts down.
SampleSay("autodone: shutting down")
