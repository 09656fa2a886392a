// The scripts' io and os libraries over the virtual file system, the
// engine's replacements of assert, loadfile and dofile, the module searcher
// of require, the utf8 table and table.foreachv.
//
// io keeps the shape of Lua's own library (file userdata with methods,
// default input and output, read formats) but every file is a block of the
// virtual file system, so scripts read packs, overlays and mounted folders
// with the engine's paths. There are no standard streams, pipes or
// temporary files. File-system failures come back as nil and the error
// category text; misuse raises Lua errors.
//
// os has Lua's time and environment functions, removal and renaming through
// the root file system, os.sleep, and os.exec, which runs a command line
// through /bin/sh, optionally feeding it standard input and capturing its
// output; while it waits it drains both output pipes so that a chatty
// program cannot block on a full pipe.
//
// The engine's assert never raises for a false value: it prints a report
// with the call stack on the console and returns its arguments.
#pragma once

#include <string>

#include "extern/lua/lua.hpp"

namespace ZOK {

// Library openers, called by the state's creation in its fixed order.
// The os table, then the file metatable "TFileHandle" and the io table.
int OpenEngineOsIo(lua_State* L);
// table.foreachv.
int OpenEngineTableAdditions(lua_State* L);
// assert, loadfile, dofile and pc_dofile; the module searcher; utf8.
int OpenEngineGlobals(lua_State* L);
// LuaFileSystem with every function that takes a path behind the engine's
// path rule: lfs works on native paths, so only relative names inside the
// game's folder and absolute names below the user folders are passed on.
int OpenConfinedLfs(lua_State* L);

// Compiles a file of the virtual file system as a chunk named "@" plus the
// lower-cased path; the result of lua_load with the chunk or the message on
// top (LUA_ERRFILE with "cannot read %s: %s" when the file cannot be opened).
int LoadLuaFileFromFS(lua_State* L, const char* szPath);

} // namespace ZOK
