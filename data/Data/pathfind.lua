-- The pathfinding classes of the sample game, read into every realm when it
-- is loaded or restored. Costs multiply the base step costs; depth is the
-- number of cells one search may expand; max_radius widens the search for
-- walkers already standing at a destination when classes lock theirs.
pathfind = {
  basedefs = {hor = 10, diag = 14, pqInitSize = 4096},
  -- 0: people on foot: prefer roads, lock their destinations.
  stat0 = {depth = 20000, road0 = 1, road1 = 1, terrain = 2, max_radius = 200},
  -- 1: carts: roads only where they can, pass gates, do not lock.
  stat1 = {depth = 30000, road0 = 1, road1 = 1, terrain = 4, gates = 1, destlock = 0},
  -- 2: boats: water only.
  stat2 = {depth = 40000, road0 = 1, road1 = 1, terrain = 1, water = 1, destlock = 0},
  pfGeometric = {SubtractTerrainSlope = 0},
}
