-- The sun's shadows: the house, the trees and the peasant cast them on the
-- ground through the fitted shadow map (a 1024 x 1024 depth texture).
SetVar("zad.Shadowmap", 1)
SetVar("zad.ShadowmapSize", 1024)
SetVar("zad.ShadowmapDepth", 1)

-- Bias sets by name (fractions as text: the scripts' numbers are
-- integers); "default" and "terrain" must exist, classes name the others
-- through their ShadowBias property. sb/db offset a caster's depth in the
-- map, rb is what a receiver allows before it counts as shadowed (the
-- map's depth runs 0..1 over a few hundred metres).
ShadowBias = {
  default = {ssdb = "0.0005", sssb = "1.5", ssrb = "0.0005", faces = "all"},
  terrain = {sssb = "0.75", ssrb = "0.002", faces = "front"},
}

SampleSay("shadows: map " .. GetVar("zad.ShadowmapSize") .. " texels, depth texture " .. GetVar("zad.ShadowmapDepth"))
