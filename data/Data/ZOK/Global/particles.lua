-- The sample's particle systems: chimney smoke and a torch fire, shown by
-- particle objects (class ParSystem, game.PlaceParticles) attached to the house, and drawn by the
-- renderer (the particle switches are off by default).

SetVar("zad.SimulateParticles", 1)
SetVar("zad.RenderParticles", 1)

SampleParticles = SampleParticles or {}

-- Places both systems on the house: the smoke at its chimney (spot 0), the
-- fire at its door (spot 1). Returns how many were placed.
function SampleParticles.Place(house)
  local placed = 0
  for _, entry in ipairs({{"Particles/Chimney/Smoke", 0}, {"Particles/Fire/Torch", 1}}) do
    local object = game.PlaceParticles(entry[1])
    if object and house then
      house:Attach(object, entry[2])
      placed = placed + 1
    end
  end
  return placed
end
