-- The post-processing chain the renderer reads (zad.Postprocess): one entry
-- per render path; the sample's configuration leaves the path empty.
pp_effect = {
  {
    renderpath = "",
    fxfile = "ZAD/PostProcess.fx",
    stages = {
      -- Nothing inside the scene pass: every stage runs before the interface.
      { phase_marker = "solid" },
      { output = "#screen", inputs = { "#scene" }, pass = "vignette" },
    },
  },
}
