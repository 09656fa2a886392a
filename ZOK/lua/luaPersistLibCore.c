/*
** The few operations of the persistence library that need Lua's internals:
** the identity of a Lua function's prototype and of its upvalues, a new
** closure over an existing prototype, and upvalues shared between closures.
*/
#include "ZOK/lua/luaPersistLibCore.h"

#include "lua.h"

#include "ldo.h"
#include "lfunc.h"
#include "lgc.h"
#include "lobject.h"
#include "lstate.h"

static LClosure* lua_closure_at(lua_State* L, int idx)
{
    TValue* o = L->base + (idx - 1);
    if (idx <= 0 || o >= L->top || !ttisfunction(o) || clvalue(o)->c.isC)
        return NULL;
    return &clvalue(o)->l;
}

int zokp_is_lua_function(lua_State* L, int idx)
{
    return lua_closure_at(L, idx) != NULL;
}

const void* zokp_proto(lua_State* L, int idx)
{
    LClosure* cl = lua_closure_at(L, idx);
    return cl ? cl->p : NULL;
}

int zokp_nups(lua_State* L, int idx)
{
    LClosure* cl = lua_closure_at(L, idx);
    return cl ? cl->nupvalues : 0;
}

const void* zokp_upval(lua_State* L, int idx, int n)
{
    LClosure* cl = lua_closure_at(L, idx);
    return (cl && n >= 1 && n <= cl->nupvalues) ? cl->upvals[n - 1] : NULL;
}

void zokp_push_clone(lua_State* L, int idx)
{
    /* As the loader builds a function: the new closure is not yet reachable,
    ** and new objects survive the collection cycle they are made in. */
    Proto* p = lua_closure_at(L, idx)->p;
    Closure* cl = luaF_newLclosure(L, p->nups, hvalue(gt(L)));
    int i;
    cl->l.p = p;
    for (i = 0; i < p->nups; i++)
        cl->l.upvals[i] = luaF_newupval(L);
    setclvalue(L, L->top, cl);
    incr_top(L);
}

void zokp_share_upval(lua_State* L, int dst, int dstN, int src, int srcN)
{
    LClosure* d = lua_closure_at(L, dst);
    LClosure* s = lua_closure_at(L, src);
    UpVal* uv = s->upvals[srcN - 1];
    d->upvals[dstN - 1] = uv;
    luaC_objbarrier(L, d, uv);
}
