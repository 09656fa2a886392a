#!/usr/bin/env python3
"""Writes the textures of the sample's tree and peasant meshes (uncompressed
24-bit TGA, rows top first) into the game data: Meshes/Nature/oak.tga, bark
on its left half and leaves on its right half (the tree's texture
coordinates put the trunk on the one and the crown on the other, see
makeSampleGltf.py), and Meshes/Units/peasant.tga, bands down the unit's
height (hair, face, tunic, belt, trousers: its texture coordinate v is
1 - height / 4 m), and Meshes/Nature/sea.tga, slow swells on blue-green. Every texel is a sum of waves, so the files come out the
same each run:
    python3 tools/modelconv/sample/makeSampleTextures.py Src/GameData/Meshes
"""
import math
import os
import sys


def tga(path, width, height, texel):
    header = bytes([0, 0, 2] + [0] * 9 + [width & 255, width >> 8, height & 255, height >> 8, 24, 0x20])
    body = bytearray()
    for y in range(height):
        for x in range(width):
            r, g, b = (max(0, min(255, int(round(c)))) for c in texel(x, y))
            body += bytes([b, g, r])
    with open(path, 'wb') as f:
        f.write(header + bytes(body))


def waves(x, y, terms):
    return sum(a * math.sin(2 * math.pi * (fx * x + fy * y + p)) for a, fx, fy, p in terms)


def oak(x, y):
    u, v = x / 128.0, y / 64.0
    if x < 64:
        # Bark: brown with dark furrows running up the trunk.
        furrow = waves(u, v, [(1.0, 24, 0.5, 0.1), (0.5, 40, 1.5, 0.4)])
        shade = 1.0 - 0.35 * max(0.0, furrow)
        return (112 * shade, 78 * shade, 50 * shade)
    # Leaves: green clusters, lighter on their tops.
    cluster = waves(u, v, [(1.0, 9, 5, 0.2), (0.7, 15, -8, 0.5), (0.4, 31, 17, 0.8)])
    light = 0.8 + 0.25 * cluster
    return (58 * light, 118 * light, 44 * light)


def peasant(x, y):
    u, v = x / 64.0, y / 64.0
    height = (1.0 - v) * 4.0
    weave = 1.0 + 0.06 * waves(u, v, [(1.0, 32, 0, 0.0), (1.0, 0, 32, 0.25)])
    if height >= 1.7:
        return (92 * weave, 60 * weave, 34 * weave)    # hair
    if height >= 1.5:
        return (226, 184, 148)                         # face
    if 0.86 <= height < 0.94:
        return (60, 42, 28)                            # belt
    if height >= 0.8:
        return (168 * weave, 58 * weave, 40 * weave)   # tunic
    return (86 * weave, 74 * weave, 58 * weave)        # trousers


def sea(x, y):
    u, v = x / 64.0, y / 64.0
    # Long low swells over a deep blue-green.
    swell = waves(u, v, [(1.0, 2, 3, 0.1), (0.6, 5, -2, 0.6), (0.3, 11, 7, 0.3)])
    light = 1.0 + 0.08 * swell
    return (46 * light, 98 * light, 138 * light)


def main(folder):
    tga(os.path.join(folder, 'Nature', 'oak.tga'), 128, 64, oak)
    tga(os.path.join(folder, 'Units', 'peasant.tga'), 64, 64, peasant)
    tga(os.path.join(folder, 'Nature', 'sea.tga'), 64, 64, sea)


if __name__ == '__main__':
    main(sys.argv[1] if len(sys.argv) > 1 else 'Src/GameData/Meshes')
