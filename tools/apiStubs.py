#!/usr/bin/env python3
"""Writes the script reference stubs in docs/api/ from what the engine registers.

The stubs use the Lua language server's annotation format (`---@meta`,
`---@param`, `---@return`), one file per script table, so an editor with the
language server completes and checks the engine's calls.

Input: the "api: <name> <type> [<value>]" lines of tests/data/apiProbe.lua,
which the program prints when that probe runs as its first start-up script
(the program test ApiReference.TheStubsNameWhatTheEngineRegisters does that
and compares). Run it the same way by hand, then:

  tools/apiStubs.py <probe output> [docs/api]

Existing annotations are kept: a function's comment block in a stub file
stays as written; functions the engine no longer registers are dropped, new
ones get a generic block to be filled in. Constants are written with their
values.
"""
import os, re, sys

OBJECT_METHODS = "g_CObjectFuncs"  # the object method table: documented as class CObject
GLOBALS = "globals"


def read_probe(path):
    entries = []  # (table or None, name, type, value)
    for line in open(path, encoding="utf-8", errors="replace"):
        m = re.match(r"^api: (\S+) (\S+)(?: (.*))?$", line.rstrip("\n"))
        if not m:
            continue
        full, kind, value = m.group(1), m.group(2), m.group(3)
        table, _, name = full.rpartition(".")
        entries.append((table or None, name, kind, value))
    return entries


def file_of(table):
    if table is None:
        return GLOBALS
    return "CObject" if table == OBJECT_METHODS else table


def declaration(table, name):
    if table is None:
        return "function %s(" % name
    if table == OBJECT_METHODS:
        return "function CObject:%s(" % name
    return "function %s.%s(" % (table, name)


def read_blocks(path):
    """Maps each declared function ("function x.y(") to its comment block and
    declaration line."""
    blocks = {}
    if not os.path.exists(path):
        return blocks
    comment = []
    for line in open(path, encoding="utf-8"):
        if line.startswith("---@meta") or line.startswith("---@class"):
            comment = []
            continue
        if line.startswith("--"):
            comment.append(line)
            continue
        m = re.match(r"^(function [\w.:]+\()", line)
        if m:
            blocks[m.group(1)] = ("".join(comment), line)
        comment = []
    return blocks


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    out = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(__file__), "..", "docs", "api")
    os.makedirs(out, exist_ok=True)
    files = {}
    for table, name, kind, value in read_probe(sys.argv[1]):
        files.setdefault(file_of(table), []).append((table, name, kind, value))
    for stem, entries in sorted(files.items()):
        path = os.path.join(out, stem + ".lua")
        old = read_blocks(path)
        text = ["---@meta\n"]
        if stem == "CObject":
            text.append("\n---A game object as the scripts see it (the engine's object methods).\n---@class CObject\n")
            text.append("CObject = {}\n")
        elif stem != GLOBALS:
            table = entries[0][0]
            text.append("\n%s = {}\n" % table)
        for table, name, kind, value in entries:
            if kind == "function":
                decl = declaration(table, name)
                comment, line = old.get(decl, ("---@param ... any\n---@return any\n", decl + "...) end\n"))
                text.append("\n" + comment + line)
            elif kind in ("number", "string"):
                shown = value if kind == "number" else '"%s"' % value
                text.append("\n%s.%s = %s\n" % (table, name, shown))
            elif kind == "table" and table is None:
                text.append("\n%s = {}\n" % name)
        with open(path, "w", encoding="utf-8") as f:
            f.write("".join(text))
    for stale in sorted(set(os.listdir(out)) - {s + ".lua" for s in files}):
        if stale.endswith(".lua"):
            os.remove(os.path.join(out, stale))


if __name__ == "__main__":
    main()
