// The script state in saved games: the table `game` and everything
// reachable from it, written after the world's sections into the same
// persistent stream and read back from it.
//
// Section layout: the tag "LUA\0", a reserved 32-bit word, then the image of
// the persistence library (luaPersistLib.h). Engine functions, `_G`, `game`,
// the library tables' C functions and the script class tables travel by
// name through two permanents tables kept as the globals
// "PlutoPermanentTableSave" (value -> name) and "PlutoPermanentTableLoad"
// (name -> value). Engine objects (light userdata) travel as the index
// under which the world's part of the stream stored them.
#pragma once

#include "ZUB/core/crDebug.h"

struct lua_State;

namespace ZUB {
class IPersistStream;
}

namespace ZOK {

// Builds both permanents tables and stores them as globals; returns 0.
int InitPlutoPermanents(lua_State* L);
// The table "pluto" for the scripts: pluto.persist(permanents, value)
// gives the value's image as a string, pluto.unpersist(permanents, image)
// the value restored from it, with the checks of saved games; what cannot
// be written or read is raised as a script error. Returns 0.
int OpenPlutoLib(lua_State* L);
// Writes the script section; null, or the stream's category (or "Persist
// Error" when the state cannot be written).
ZUB::ErrorCategory LuaSaveState(ZUB::IPersistStream* pStream);
// Reads the script section and hands the restored table to PostLoadHook.
// A section without the tag, a damaged image or a stream error fails the
// load with the state untouched.
ZUB::ErrorCategory LuaLoadState(ZUB::IPersistStream* pStream);
// Reads the script section and checks its image as a load would, without
// restoring it or calling any script: the script state stays as it was.
ZUB::ErrorCategory LuaCheckState(ZUB::IPersistStream* pStream);

// Pushes a new permanents table of the chosen direction with its metatable.
void BuildPermanentsTable(lua_State* L, bool bSave);
// Walks the table on the top of the stack (and pops it), adding a pair for
// every entry with a string or number key whose value passes the test; the
// name is the prefix, ".", and the key's text.
void AddPermanentsFromTable(lua_State* L, int nPerms, const char* szPrefix, bool (*test)(lua_State*, int),
                            bool bSave);
// Adds the game.g_Classes and game.NonPersistable pairs to the permanents
// table on the top of the stack.
void RefreshGamePermanents(lua_State* L, bool bSave);

// The operations on the engine's own state, for LuaSaveState/LuaLoadState.
ZUB::ErrorCategory LuaSaveStateOf(lua_State* L, ZUB::IPersistStream* pStream);
ZUB::ErrorCategory LuaLoadStateOf(lua_State* L, ZUB::IPersistStream* pStream);

} // namespace ZOK
