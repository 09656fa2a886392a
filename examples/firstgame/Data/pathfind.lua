-- The pathfinding classes, read into the realm when it loads. Class 0, the
-- walker's: plain terrain, no destination locks (a class that locks its
-- destinations needs a "Destlock" class).
pathfind = {
  basedefs = {hor = 10, diag = 14, pqInitSize = 4096},
  stat0 = {depth = 20000, terrain = 1, destlock = 0},
}
