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
stays as written; functions the engine no longer registers are dropped. A new
function's block is read off its C source (in the registering file, or the
one other file that defines it) where the engine's argument readers show it
(`GetArgs`, `ReadArgs`, `GetArgsWithOptional` and the `Push...` of its
returns: parameter names and types), or where it reads no argument at all
(no parameters, its one `Push...` result); otherwise it gets a generic block
to be filled in by hand. Constants are written with their values.
"""
import os, re, sys

OBJECT_METHODS = "g_CObjectFuncs"  # the object method table: documented as class CObject
GLOBALS = "globals"
CALLBACKS = "callbacks.lua"  # written by hand: what the scripts define for the engine to call
GENERIC = "---@param ... any\n---@return any\n"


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


ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")

# C++ argument types of the engine's readers and what a script passes.
ARG_TYPES = [
    (r"std::vector<std::vector<int>>", "integer[][]"), (r"std::vector<int>", "integer[]"),
    (r"std::map<int,\s*int>", "table<integer, integer>"), (r"std::map<std::string,\s*int>", "table<string, integer>"),
    (r"std::vector<GameObject\s*\*>", "CObject[]"), (r"std::vector<ZUB::Point>", "point[]"),
    (r"\bbool\b", "boolean"), (r"\bint\b", "integer"), (r"\bchar\b", "string"), (r"InternedStr", "string"),
    (r"GameObject", "CObject"), (r"ZUB::Point|\bPoint\b", "point"), (r"ZUB::Box|\bBox\b", "box"),
]
RETURN_TYPES = {"PushNumber": "integer", "PushBool": "boolean", "PushPoint": "point", "PushString": "string",
                "PushBox": "box", "PushIntVector": "integer[]", "PushCStringVector": "string[]",
                "PushPointVector": "point[]", "PushGrid": "userdata"}


def lua_name(cpp):
    """nKey -> key, szName -> name, pObject -> object, m_nX -> x."""
    name = re.sub(r"^m_", "", cpp)
    m = re.match(r"^(?:n|sz|b|p|f|s|v|a|ws|pp|dw|u)([A-Z].*)$", name)
    if m:
        name = m.group(1)
    name = name[0].lower() + name[1:]
    return name if name not in ("end", "repeat", "function", "local", "then", "until", "in") else name + "_"


def definitions(text):
    """Maps each C function fn(lua_State* L) defined in text to its body."""
    found = {}
    for m in re.finditer(r"\bint\s+(\w+)\s*\(lua_State\s*\*\s*L?\)\s*\{", text):
        depth, i = 1, m.end()
        while i < len(text) and depth:
            depth += {"{": 1, "}": -1}.get(text[i], 0)
            i += 1
        found.setdefault(m.group(1), text[m.end():i])
    return found


def function_bodies():
    """Maps each C function registered under a name ({"Name", Fn}) to the
    bodies of the functions of that name; several when names repeat. A
    function defined in another file than its registration is looked up in
    the others, and taken only when exactly one file defines it."""
    texts = []
    for top in ("ZOK", "ZAD", "Src"):
        for folder, _, files in sorted(os.walk(os.path.join(ROOT, top))):
            for f in sorted(files):
                if f.endswith(".cpp"):
                    texts.append(open(os.path.join(folder, f), encoding="utf-8", errors="replace").read())
    defined = [definitions(t) for t in texts]
    elsewhere = {}
    for d in defined:
        for fn, body in d.items():
            elsewhere.setdefault(fn, []).append(body)
    bodies = {}
    for text, own in zip(texts, defined):
        for name, fn in re.findall(r'\{"(\w+)",\s*([\w:]+)\}', text):
            fn = fn.split("::")[-1]
            body = own.get(fn)
            if body is None and len(elsewhere.get(fn, [])) == 1:
                body = elsewhere[fn][0]
            if body is not None:
                bodies.setdefault(name, []).append(body)
    return bodies


def annotate_without_arguments(body):
    """The block of a C body that reads no argument: L appears only in the
    pushes of its one result (or it has none). None otherwise."""
    if re.search(r"\bL\b", re.sub(r"\breturn (?:ZOK::)?Push\w*\(L\b", "", body)):
        return None
    pushes = re.findall(r"\breturn (?:ZOK::)?(Push\w+)\(", body)
    if not pushes:
        return ("", "") if not re.search(r"\breturn\s+[^0;\s]", body) else None
    kinds = {RETURN_TYPES.get(p) for p in pushes}
    if len(kinds) != 1 or None in kinds:
        return None
    # A getter that can also return nothing gives its result or nil.
    optional = "?" if re.search(r"\breturn 0;", body) else ""
    return "---@return %s%s\n" % (kinds.pop(), optional), ""


def annotate(body):
    """The comment block a C body shows, or None."""
    m = re.search(r"(?:GetArgs|ReadArgs)\(L,\s*([^)]*)\)", body)
    optional = []
    if not m and not re.search(r"GetArgsWithOptional", body):
        return annotate_without_arguments(body)
    if m:
        required = [a.strip() for a in m.group(1).split(",") if a.strip()]
    else:
        m = re.search(r"GetArgsWithOptional\(L,\s*std::tie\(([^)]*)\),\s*std::tie\(([^)]*)\)\)", body)
        if not m:
            return None
        required = [a.strip() for a in m.group(1).split(",") if a.strip()]
        optional = [a.strip() for a in m.group(2).split(",") if a.strip()]
    lines = []
    for arg, opt in [(a, False) for a in required] + [(a, True) for a in optional]:
        if not re.match(r"^\w+$", arg):
            return None
        decl = re.search(r"([\w:<>,\s\*]+?)[\s\*&]+%s\s*(?:=|;|\{|\[)" % re.escape(arg), body)
        kind = "any"
        # The declared type; for a name declared after others in one
        # statement ("int a = 0, b = 0;") the statement's leading type.
        shown = [decl.group(1)] if decl else []
        statement = re.search(r"(?m)^\s*(?:const\s+)?([\w:<>]+\s*\*?)\s*[^;(){}\n]*?[\s,\*&]%s\s*(?:=|;|,|\{|\[)"
                              % re.escape(arg), body)
        if statement:
            shown.append(statement.group(1))
        for text in shown:
            kind = next((lua for pattern, lua in ARG_TYPES if re.search(pattern, text)), "any")
            if kind != "any":
                break
        lines.append("---@param %s%s %s\n" % (lua_name(arg), "?" if opt else "", kind))
    pushes = {RETURN_TYPES[p] for p in re.findall(r"return (Push\w+)\(", body) if p in RETURN_TYPES}
    if len(pushes) == 1:
        lines.append("---@return %s\n" % pushes.pop())
    names = ", ".join(lua_name(a) for a in required + optional)
    return "".join(lines), names


def drop_self(comment, names):
    """An object method's first argument is the object: with the method's
    colon it is `self`, not a parameter."""
    lines = comment.splitlines(True)
    if lines and lines[0].startswith("---@param "):
        lines = lines[1:]
    return "".join(lines), ", ".join(names.split(", ")[1:])


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    out = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(__file__), "..", "docs", "api")
    os.makedirs(out, exist_ok=True)
    bodies = function_bodies()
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
                if decl in old and old[decl][0] != GENERIC:
                    comment, line = old[decl]
                else:
                    shown = [a for a in (annotate(b) for b in bodies.get(name, [])) if a]
                    # A name registered by several C functions with different
                    # readers stays generic.
                    if shown and all(a == shown[0] for a in shown):
                        comment, names = shown[0]
                        if table == OBJECT_METHODS:
                            comment, names = drop_self(comment, names)
                        line = decl + names + ") end\n"
                    else:
                        comment, line = GENERIC, decl + "...) end\n"
                text.append("\n" + comment + line)
            elif kind in ("number", "string"):
                shown = value if kind == "number" else '"%s"' % value
                text.append("\n%s.%s = %s\n" % (table, name, shown))
            elif kind == "table" and table is None:
                text.append("\n%s = {}\n" % name)
        with open(path, "w", encoding="utf-8") as f:
            f.write("".join(text))
    for stale in sorted(set(os.listdir(out)) - {s + ".lua" for s in files} - {CALLBACKS}):
        if stale.endswith(".lua"):
            os.remove(os.path.join(out, stale))


if __name__ == "__main__":
    main()
