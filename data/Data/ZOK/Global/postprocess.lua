-- The sample's post-processing: a mild vignette over the finished scene,
-- before the interface (the chain is described in postprocess_chain.lua).
-- Soft particles, which post-processing would switch on, stay off: copying
-- the scene's depth every frame doubles a headless run's time under the
-- sanitizers, and the smoke looks the same from the sample's camera.

SetVar("zad.Postprocess", "Data/ZOK/Global/postprocess_chain.lua")
SetVar("zad.EnablePostprocess", 1)
SetVar("zad.SoftParticles", 0)
SampleSay("postprocess: chain " .. tostring(GetVar("zad.Postprocess")) .. ", enabled "
  .. tostring(GetVar("zad.EnablePostprocess")))
