// The scripts' socket waiting: select, select_ms and the persistent socket
// lists, put into LuaSocket's namespace table in place of its own select.
#pragma once

struct lua_State;

namespace ZOK {

// Adds select, select_ms, clearsets, add_read, remove_read, add_write and
// remove_write to the table at nTableIndex.
void RegisterSocketSelect(lua_State* L, int nTableIndex);

// The loader of "socket.core": LuaSocket's own loader followed by
// RegisterSocketSelect on the table it returns; returns that table.
int OpenSocketCore(lua_State* L);

// The persistent read or write list: its descriptors and their number.
const int* GetSocketList(bool bWrite, int* pCount);

} // namespace ZOK
