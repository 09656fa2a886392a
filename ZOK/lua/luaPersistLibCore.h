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

/* Coroutines. Offsets count stack slots from the bottom of the thread's
** stack. A thread is persisted when it is fresh (not started, or finished)
** or suspended by an ordinary yield from Lua code: kind 0 and 1; -1 for any
** other thread (running, normal, dead by an error, yielded from a hook or
** from the main function itself, the main thread). */
int zokp_thread_kind(struct lua_State* L, int idx);
/* Suspended threads: the used stack size, the current base, the number of
** call records above the bottom one, call record n (1-based) as
** {func, base, top, pc offset (0 for a C function), nresults, tailcalls (0
** for a C function)}. */
int zokp_thread_stack_size(struct lua_State* L, int idx);
int zokp_thread_base(struct lua_State* L, int idx);
int zokp_thread_nci(struct lua_State* L, int idx);
void zokp_thread_ci(struct lua_State* L, int idx, int n, int aOut[6]);
/* Pushes stack slot i of the thread. */
void zokp_thread_push_slot(struct lua_State* L, int idx, int i);
/* Open upvalues, from the highest stack slot down: their count, and the
** identity and slot of the k-th (1-based). */
int zokp_thread_nopen(struct lua_State* L, int idx);
const void* zokp_thread_open(struct lua_State* L, int idx, int k, int* pnOffset);

/* Rebuilding a suspended thread (a new one from lua_newthread): makes its
** stack nStack nil slots; 0 when that size is refused. */
int zokp_thread_prepare(struct lua_State* L, int idx, int nStack);
/* Pops the value on the top of L's stack into slot i (< nStack). */
void zokp_thread_set_slot(struct lua_State* L, int idx, int i);
/* Makes upvalue dstN of the function at dst the open upvalue on slot nOffset
** (< nStack) of the thread at thr. */
void zokp_share_thread_upval(struct lua_State* L, int dst, int dstN, int thr, int nOffset);
/* Checks the call records (6 ints each, as zokp_thread_ci gives them)
** against the stack and the functions' code (the control values of every
** numeric for loop a record is inside must be numbers) and installs them,
** leaving the thread suspended. Returns NULL, or the reason the records are
** refused. */
const char* zokp_thread_finish(struct lua_State* L, int idx, int nBase, int nCi, const int* pCis);

/* Whether the collector is stopped (lua_gc LUA_GCSTOP). */
int zokp_gc_is_stopped(struct lua_State* L);

/* Pushes the next key and value of the table at idx after the entry
** *pnCursor names (0 before the first) and advances the cursor; returns 0
** and pushes nothing after the last. The order is lua_next's, without the
** key lookup lua_next makes at every step. The caller keeps two stack
** slots free. */
int zokp_table_next(struct lua_State* L, int idx, int* pnCursor);

/* Gives the table at idx, which must hold no entries, room for nArray array
** slots and nHash hash entries at once. */
void zokp_table_presize(struct lua_State* L, int idx, int nArray, int nHash);

/* Sets the nPairs key/value pairs on the stack slots from nFirst on (key,
** value, key, value, ...) in the table at idx, raw, and leaves the stack as
** it is. No key may be nil or NaN. */
void zokp_table_set_pairs(struct lua_State* L, int idx, int nFirst, int nPairs);

#ifdef __cplusplus
}
#endif

#endif
