/*
** Internal helpers of the persistence library (C, over Lua's internals).
** Stack indices are absolute (positive). The value at a "closure" index must
** be a Lua (not C) function.
*/
#ifndef ZOK_LUA_PERSISTLIBCORE_H
#define ZOK_LUA_PERSISTLIBCORE_H

#ifdef __cplusplus
extern "C" {
#endif

struct lua_State;

/* 1 when the value is a Lua function, 0 otherwise. */
int zokp_is_lua_function(struct lua_State* L, int idx);
/* The function's prototype and its upvalue count. */
const void* zokp_proto(struct lua_State* L, int idx);
int zokp_nups(struct lua_State* L, int idx);
/* The identity of upvalue n (1-based) of the function. */
const void* zokp_upval(struct lua_State* L, int idx, int n);
/* Pushes a new Lua function over the prototype of the function at idx, with
** fresh (nil) upvalues and the globals as its environment. */
void zokp_push_clone(struct lua_State* L, int idx);
/* Makes upvalue dstN of the function at dst the very upvalue srcN of the
** function at src. */
void zokp_share_upval(struct lua_State* L, int dst, int dstN, int src, int srcN);

#ifdef __cplusplus
}
#endif

#endif
