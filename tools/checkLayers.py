#!/usr/bin/env python3
"""Keeps the engine's folders in layers: a folder includes only folders
below it.

The renderer (ZAD) is checked file by file, headers and sources. Its levels,
lowest first:

  config     the configuration variables every folder reads
  device     the render device, buffers, render targets, render states
  textures   the texture manager and the textures made at run time
  shaders    effects, the shader cache, materials
  scene      what everything that draws shares: render objects and
             operations, the render queue, the collector, deferred lists,
             render views, frame passes and hooks, lights, scene
             parameters and the engine services of the drawing subsystems
  drawing    the things that draw: shadows, mesh, terrain, ui, objects,
             particles; each uses scene and the resources, and another
             drawing folder only where SIBLINGS says so and why
  camera     frame controllers, camera script tables, picking
  frame      the engine, the frame, the views collection, sky,
             post-processing, billboards, the script table, the game backend

The game engine's folders (ZOK) include each other both ways in their
sources (one library whose folders call each other), so only their headers
are held to an order: the script host, then game objects, the world, the
subsystems over the world, the application.

Run with the repository root (default: the folder above this script).
Prints one line per include of a higher folder, "file:line: message", and
exits with 1 when there is any.
"""

import os
import re
import sys

ZAD_LEVELS = [
    ["config"],
    ["device"],
    ["textures"],
    ["shaders"],
    ["scene"],
    ["shadows", "mesh", "terrain", "ui", "objects", "particles"],
    ["camera"],
    ["frame"],
]

# The includes between drawing folders the design asks for.
SIBLINGS = {
    ("terrain", "mesh"): "grass is drawn with meshes (trGrass)",
    ("terrain", "shadows"): "the terrain draws into the shadow map and receives it",
    ("ui", "terrain"): "the minimap shows the terrain's baked texture",
    ("objects", "mesh"): "a game object's render object wraps its state's meshes",
    ("objects", "terrain"): "a game object can be a terrain decal; objects follow the water's clock",
    ("objects", "ui"): "a game object's render object owns its code renderable",
    ("objects", "shadows"): "a game object's render object takes its entity's shadow-bias set",
    ("particles", "objects"): "particle and trail objects plug into the game render object",
}

ZOK_HEADER_LEVELS = [
    ["lua"],
    ["objects"],
    ["world"],
    ["pathfinding", "sound", "editor"],
    ["app"],
]

# Known includes of a higher folder, each with its reason.
EXCEPTIONS = {
    ("ZOK/objects/luaObjectQueries.h", "ZOK/world/geMap.h"):
        "the objects/world circle: object queries run over the realm's map",
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"(ZAD|ZOK)/([^/"]+)/([^"]+)"')


def level_of(levels):
    return {folder: i for i, row in enumerate(levels) for folder in row}


def check_siblings(levels, siblings):
    """The allowed sibling includes must stay within a level and form no
    circle, or two folders could include each other."""
    level = level_of(levels)
    errors = []
    for (a, b) in siblings:
        if a not in level or b not in level or level[a] != level[b]:
            errors.append("SIBLINGS: %s -> %s is not a pair of one level" % (a, b))
    seen, done = set(), set()

    def visit(node, path):
        if node in done:
            return
        if node in seen:
            errors.append("SIBLINGS: circle %s" % " -> ".join(path + [node]))
            return
        seen.add(node)
        for (a, b) in siblings:
            if a == node:
                visit(b, path + [node])
        done.add(node)

    for (a, _) in siblings:
        visit(a, [])
    return errors


def check_tree(root, top, levels, siblings, exts):
    """Every include of another folder of `top` in the files under
    root/top, against the levels."""
    level = level_of(levels)
    errors = []
    base = os.path.join(root, top)
    for folder in sorted(os.listdir(base)):
        path = os.path.join(base, folder)
        if not os.path.isdir(path):
            continue
        if folder not in level:
            errors.append("%s/%s: folder missing from the levels of %s" % (top, folder, sys.argv[0]))
            continue
        for dirpath, _, names in os.walk(path):
            for name in sorted(names):
                if not name.endswith(exts):
                    continue
                full = os.path.join(dirpath, name)
                rel = os.path.relpath(full, root).replace(os.sep, "/")
                with open(full, encoding="utf-8", errors="replace") as f:
                    for n, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m or m.group(1) != top or m.group(2) == folder:
                            continue
                        target = m.group(2)
                        included = "%s/%s/%s" % (top, target, m.group(3))
                        if target not in level:
                            errors.append("%s:%d: includes %s of unknown folder %s" % (rel, n, included, target))
                        elif (rel, included) in EXCEPTIONS:
                            continue
                        elif level[target] > level[folder]:
                            errors.append("%s:%d: %s/%s includes %s, a higher folder" % (rel, n, top, folder,
                                                                                         included))
                        elif level[target] == level[folder] and (folder, target) not in siblings:
                            errors.append("%s:%d: %s/%s includes %s, a sibling not in SIBLINGS" % (
                                rel, n, top, folder, included))
    return errors


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    errors = check_siblings(ZAD_LEVELS, SIBLINGS)
    errors += check_tree(root, "ZAD", ZAD_LEVELS, SIBLINGS, (".h", ".cpp"))
    if os.path.isdir(os.path.join(root, "ZOK")):
        errors += check_tree(root, "ZOK", ZOK_HEADER_LEVELS, {}, (".h",))
    for e in errors:
        print(e)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
