#!/usr/bin/env python3
"""The script check: luacheck over the game's scripts with the engine's names.

The engine's functions, tables and constants are read from the script
reference stubs in docs/api/ (the same files an editor's language server
reads), so the check knows exactly what the engine gives the scripts:

- "function name(" declares a global function, "function t.f(" and
  "t.f = value" a field of the table t, "function C:m(" a method of the
  class C; the object methods (class CObject) are the fields of the table
  g_CObjectFuncs as the engine registers them.
- callbacks.lua holds what the scripts define for the engine to read or call
  (game.PlaceObject, OnRender, game.g_Classes ...): those globals and fields
  may be set by the scripts; every other engine name is read-only.
- Lua 5.1's own libraries come from luacheck's "lua51" set, less what the
  engine does not open ("math"), plus what the engine adds to them.

A script may still keep its own data in the table "game" (saved with the
game), so fields of "game" that no stub names are allowed, and a name a stub
declares as an empty table ("sound = {}", "game.g_Classes = {}") holds the
scripts' entries; every other engine table is closed: a field it does not
have is an error, as is a global the scripts neither define nor get from the
engine. The globals the scripts share between their own files are declared
in the project's .luacheckrc, which follows the generated part.

  tools/luacheckGlobals.py <docs/api> --config <out.luacheckrc>
      writes the luacheck configuration;
  tools/luacheckGlobals.py <docs/api> --run <folder>... [--luacheck <exe>]
      writes it to a temporary file and runs luacheck over the folders; the
      exit status is luacheck's (0: clean).
"""
import os, re, subprocess, sys, tempfile

CALLBACKS = "callbacks.lua"
OBJECT_CLASS, OBJECT_TABLE = "CObject", "g_CObjectFuncs"
# Tables a script may add its own fields to.
OPEN_TABLES = {"game"}
# Lua libraries the engine does not open.
NOT_OPENED = ["math"]

DECL_FUNC = re.compile(r"^function ([A-Za-z_][\w]*(?:[.:][A-Za-z_]\w*)*)\s*\(")
DECL_FIELD = re.compile(r"^([A-Za-z_]\w*(?:\.[A-Za-z_]\w*)+)\s*=")
DECL_TABLE = re.compile(r"^([A-Za-z_]\w*)\s*=\s*\{\s*\}")
EMPTY_TABLE = re.compile(r"=\s*\{\s*\}\s*$")
# Marks a name declared as an empty table ("x = {}", "t.x = {}"): a table of
# the scripts' own entries (data, or a table the engine fills), any field.
OPEN = "\0open"


def add(tree, path):
    node = tree
    for part in path:
        node = node.setdefault(part, {})


def read_stubs(folder):
    """(engine names, script-defined names) as trees of dicts."""
    engine, scripted = {}, {}
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".lua"):
            continue
        tree = scripted if name == CALLBACKS else engine
        for line in open(os.path.join(folder, name), encoding="utf-8"):
            m = DECL_FUNC.match(line) or DECL_FIELD.match(line) or DECL_TABLE.match(line)
            if not m:
                continue
            path = re.split(r"[.:]", m.group(1))
            if path[0] == OBJECT_CLASS:
                path[0] = OBJECT_TABLE
            add(tree, path)
            if m.re is not DECL_FUNC and EMPTY_TABLE.search(line):
                add(tree, path + [OPEN])
    return engine, scripted


def lua_fields(node, indent, read_only):
    """The luacheck field definitions of one tree level."""
    parts = []
    for key in sorted(node):
        sub = node[key]
        flag = "read_only = %s, " % ("true" if read_only else "false")
        if sub:
            parts.append('%s["%s"] = {%sfields = {\n%s%s}}' % (indent, key, flag, lua_fields(sub, indent + "  ", read_only), indent))
        else:
            parts.append('%s["%s"] = {%s}' % (indent, key, flag))
    return "".join(p + ",\n" for p in parts)


def merge(engine, scripted):
    """One tree: each name marked with whether the scripts may set it."""
    def mark(node, writable):
        return {k: (writable, mark(v, writable)) for k, v in node.items()}

    def join(a, b):
        out = dict(a)
        for k, (w, sub) in b.items():
            if k in out:
                ow, osub = out[k]
                out[k] = (ow or w, join(osub, sub))
            else:
                out[k] = (w, sub)
        return out

    return join(mark(engine, False), mark(scripted, True))


def definition(key, entry, indent):
    writable, sub = entry
    sub = dict(sub)
    text = '%s["%s"] = {read_only = %s' % (indent, key, "false" if writable else "true")
    # An empty table with no declared fields takes any; one with declared
    # fields (an engine table) only those, unless scripts may extend it.
    is_open = sub.pop(OPEN, None) is not None
    if (key in OPEN_TABLES and indent == "  ") or (is_open and not sub):
        text += ", other_fields = true"
    if sub:
        text += ", fields = {\n"
        for k in sorted(sub):
            text += definition(k, sub[k], indent + "  ") + ",\n"
        text += indent + "}"
    return text + "}"


def config(folder):
    engine, scripted = read_stubs(folder)
    names = merge(engine, scripted)
    out = ["-- Written by tools/luacheckGlobals.py from %s; do not edit." % folder,
           'std = "lua51"',
           "not_globals = {%s}" % ", ".join('"%s"' % n for n in NOT_OPENED),
           "max_line_length = false",
           "unused = false",
           "redefined = false",
           "unused_secondaries = false",
           "globals = {"]
    for key in sorted(names):
        out.append(definition(key, names[key], "  ") + ",")
    out.append("}")
    # Scripts run with "game" as their environment (the mission scripts):
    # their globals are the fields of "game", engine's or their own.
    out.append("stds.game_env = {globals = {")
    for key in sorted(names.get("game", (False, {}))[1]):
        if key != OPEN:
            out.append('  "%s",' % key)
    out.append("}}")
    # The project's own settings (the scripts' shared globals) follow.
    return "\n".join(out) + "\n"


def project_config(root):
    path = os.path.join(root, ".luacheckrc")
    return open(path, encoding="utf-8").read() if os.path.exists(path) else ""


def main(argv):
    if len(argv) < 3 or argv[1] not in ("--config", "--run"):
        sys.stderr.write(__doc__)
        return 2
    folder, mode, rest = argv[0], argv[1], argv[2:]
    text = config(folder) + project_config(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    if mode == "--config":
        with open(rest[0], "w", encoding="utf-8") as f:
            f.write(text)
        return 0
    exe = "luacheck"
    if "--luacheck" in rest:
        i = rest.index("--luacheck")
        exe = rest[i + 1]
        rest = rest[:i] + rest[i + 2:]
    with tempfile.NamedTemporaryFile("w", suffix=".luacheckrc", delete=False, encoding="utf-8") as f:
        f.write(text)
        path = f.name
    try:
        return subprocess.call([exe, "--config", path, "--codes", "--no-color"] + rest)
    finally:
        os.unlink(path)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
