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
#include "lopcodes.h"
#include "lstate.h"
#include "ltable.h"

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

static lua_State* lua_thread_at(lua_State* L, int idx)
{
    return thvalue(L->base + (idx - 1));
}

static int lua_ci_is_lua(CallInfo* ci)
{
    return ttisfunction(ci->func) && !clvalue(ci->func)->c.isC;
}

int zokp_thread_kind(lua_State* L, int idx)
{
    lua_State* co = lua_thread_at(L, idx);
    CallInfo* ci;
    if (co == G(L)->mainthread)
        return -1;
    if (co->status == 0)
        return co->ci == co->base_ci && co->base == co->stack + 1 ? 0 : -1;
    if (co->status != LUA_YIELD || co->ci - co->base_ci < 2 || lua_ci_is_lua(co->ci))
        return -1;
    for (ci = co->base_ci + 1; ci < co->ci; ci++)
        if (!lua_ci_is_lua(ci))
            return -1;
    return 1;
}

int zokp_thread_stack_size(lua_State* L, int idx)
{
    lua_State* co = lua_thread_at(L, idx);
    return (int)(co->top - co->stack);
}

int zokp_thread_base(lua_State* L, int idx)
{
    lua_State* co = lua_thread_at(L, idx);
    return (int)(co->base - co->stack);
}

int zokp_thread_nci(lua_State* L, int idx)
{
    lua_State* co = lua_thread_at(L, idx);
    return (int)(co->ci - co->base_ci);
}

void zokp_thread_ci(lua_State* L, int idx, int n, int aOut[6])
{
    lua_State* co = lua_thread_at(L, idx);
    CallInfo* ci = co->base_ci + n;
    aOut[0] = (int)(ci->func - co->stack);
    aOut[1] = (int)(ci->base - co->stack);
    aOut[2] = (int)(ci->top - co->stack);
    aOut[3] = lua_ci_is_lua(ci) ? (int)(ci->savedpc - clvalue(ci->func)->l.p->code) : 0;
    aOut[4] = ci->nresults;
    /* Lua keeps a tail-call count only for calls of Lua functions; in the
    ** record of a C call the field holds whatever was there before. */
    aOut[5] = lua_ci_is_lua(ci) ? ci->tailcalls : 0;
}

void zokp_thread_push_slot(lua_State* L, int idx, int i)
{
    lua_State* co = lua_thread_at(L, idx);
    setobj2s(L, L->top, co->stack + i);
    incr_top(L);
}

int zokp_thread_nopen(lua_State* L, int idx)
{
    lua_State* co = lua_thread_at(L, idx);
    GCObject* o;
    int n = 0;
    for (o = co->openupval; o != NULL; o = o->gch.next)
        n++;
    return n;
}

static UpVal* lua_open_upval(lua_State* co, int k)
{
    GCObject* o = co->openupval;
    while (o != NULL && --k > 0)
        o = o->gch.next;
    return k == 0 && o != NULL ? gco2uv(o) : NULL;
}

const void* zokp_thread_open(lua_State* L, int idx, int k, int* pnOffset)
{
    lua_State* co = lua_thread_at(L, idx);
    UpVal* uv = lua_open_upval(co, k);
    *pnOffset = (int)(uv->v - co->stack);
    return uv;
}

int zokp_thread_prepare(lua_State* L, int idx, int nStack)
{
    lua_State* co = lua_thread_at(L, idx);
    StkId o;
    if (nStack < 1 || nStack > LUAI_MAXCALLS * 16)
        return 0;
    if (nStack > co->stacksize - EXTRA_STACK - 1)
        luaD_reallocstack(co, nStack + 1);
    for (o = co->stack; o < co->stack + nStack; o++)
        setnilvalue(o);
    co->top = co->stack + nStack;
    return 1;
}

void zokp_thread_set_slot(lua_State* L, int idx, int i)
{
    /* Threads are traversed again at the end of every collection cycle, so
    ** writing into a stack needs no barrier. */
    lua_State* co = lua_thread_at(L, idx);
    setobj2s(L, co->stack + i, L->top - 1);
    L->top--;
}

void zokp_share_thread_upval(lua_State* L, int dst, int dstN, int thr, int nOffset)
{
    /* The upvalue is found by its slot, as Lua's own closures find it: one
    ** made earlier in this load may have been collected since (no function
    ** held it yet) or be awaiting collection, and finding it makes it live
    ** again or makes it anew. */
    LClosure* d = lua_closure_at(L, dst);
    lua_State* co = lua_thread_at(L, thr);
    UpVal* uv = luaF_findupval(co, co->stack + nOffset);
    d->upvals[dstN - 1] = uv;
    luaC_objbarrier(L, d, uv);
}

/* Stands in the call record of the yield a restored thread is suspended
** in; resuming only stores the results over it and never calls it. */
static int zokp_yield_stub(lua_State* L)
{
    return lua_yield(L, lua_gettop(L));
}

/* The numeric for loops that the call at instruction nCall lies inside keep
** their three control values in the slots from nBase + A up: all numbers,
** as the loop's preparation left them. */
static int lua_for_slots_ok(lua_State* co, const Proto* p, int nCall, int nBase, int nStack)
{
    int j;
    for (j = 0; j < nCall; j++) {
        Instruction in = p->code[j];
        int nLoop, k;
        if (GET_OPCODE(in) != OP_FORPREP)
            continue;
        nLoop = j + 1 + GETARG_sBx(in);
        if (nCall >= nLoop)
            continue;
        for (k = 0; k < 3; k++) {
            int nSlot = nBase + GETARG_A(in) + k;
            if (nSlot >= nStack || !ttisnumber(co->stack + nSlot))
                return 0;
        }
    }
    return 1;
}

const char* zokp_thread_finish(lua_State* L, int idx, int nBase, int nCi, const int* pCis)
{
    lua_State* co = lua_thread_at(L, idx);
    int nStack = (int)(co->top - co->stack);
    int nNeed = 1 + LUA_MINSTACK;
    int nPrevBase = 1;
    Proto* pPrev = NULL;
    int nPrevPc = 0;
    int i;
    Closure* stub;
    if (nCi < 2 || nCi > LUAI_MAXCALLS - BASIC_CI_SIZE)
        return "bad call count";
    for (i = 0; i < nCi; i++) {
        const int* r = pCis + 6 * i;
        int nFunc = r[0], nB = r[1], nTop = r[2], nPc = r[3], nRes = r[4];
        if (r[5] < 0 || nFunc < nPrevBase || nFunc >= nStack || nB < nFunc + 1)
            return "bad call record";
        if (i == 0) {
            /* The body, called by resume with all its results wanted. */
            if (nFunc != 1 || nRes != LUA_MULTRET)
                return "bad call record";
        } else {
            /* The caller stopped right after the call that made this record. */
            Instruction in = pPrev->code[nPrevPc - 1];
            OpCode op = GET_OPCODE(in);
            if (!(op == OP_CALL || (op == OP_TAILCALL && i == nCi - 1)) ||
                nFunc != nPrevBase + GETARG_A(in) || nRes != GETARG_C(in) - 1)
                return "call record does not match the calling code";
        }
        if (i < nCi - 1) {
            StkId f = co->stack + nFunc;
            Proto* p;
            if (!ttisfunction(f) || clvalue(f)->c.isC)
                return "call record without a Lua function";
            p = clvalue(f)->l.p;
            if (p->is_vararg ? nB < nFunc + 1 + p->numparams : nB != nFunc + 1)
                return "bad call record base";
            if (nB > nStack || nTop != nB + p->maxstacksize)
                return "bad call record top";
            if (nPc < 1 || nPc > p->sizecode)
                return "bad saved instruction offset";
            if (!lua_for_slots_ok(co, p, nPc - 1, nB, nStack))
                return "a for loop's control value is not a number";
            if (nTop > nNeed)
                nNeed = nTop;
            pPrev = p;
            nPrevPc = nPc;
            nPrevBase = nB;
        } else if (nB != nFunc + 1 || nBase < nB || nBase > nStack || r[5] != 0) {
            return "bad yield record";
        }
    }
    if (nStack + LUA_MINSTACK > nNeed)
        nNeed = nStack + LUA_MINSTACK;
    if (nNeed > co->stacksize - EXTRA_STACK - 1)
        luaD_reallocstack(co, nNeed + 1);
    if (nCi + 1 > co->size_ci)
        luaD_reallocCI(co, nCi + 1 + BASIC_CI_SIZE);
    stub = luaF_newCclosure(L, 0, hvalue(gt(L)));
    stub->c.f = zokp_yield_stub;
    setclvalue(L, co->stack + pCis[6 * (nCi - 1)], stub);
    for (i = 0; i < nCi; i++) {
        const int* r = pCis + 6 * i;
        CallInfo* ci = co->base_ci + 1 + i;
        ci->func = co->stack + r[0];
        ci->base = co->stack + r[1];
        ci->top = i < nCi - 1 ? co->stack + r[2] : co->top + LUA_MINSTACK;
        ci->savedpc = i < nCi - 1 ? clvalue(ci->func)->l.p->code + r[3] : NULL;
        ci->nresults = r[4];
        ci->tailcalls = r[5];
    }
    co->ci = co->base_ci + nCi;
    co->base = co->stack + nBase;
    co->savedpc = (co->ci - 1)->savedpc;
    co->status = LUA_YIELD;
    return NULL;
}

int zokp_gc_is_stopped(lua_State* L)
{
    return G(L)->GCthreshold == MAX_LUMEM;
}

int zokp_table_next(lua_State* L, int idx, int* pnCursor)
{
    /* The array part, then the nodes, as luaH_next walks them. The sizes are
    ** read at every step: code run between steps may have resized it. */
    Table* t = hvalue(L->base + (idx - 1));
    int i = *pnCursor;
    for (; i < t->sizearray; i++) {
        if (!ttisnil(&t->array[i])) {
            setnvalue(L->top, cast_num(i + 1));
            setobj2s(L, L->top + 1, &t->array[i]);
            L->top += 2;
            *pnCursor = i + 1;
            return 1;
        }
    }
    for (i -= t->sizearray; i < sizenode(t); i++) {
        Node* n = gnode(t, i);
        if (!ttisnil(gval(n))) {
            setobj2s(L, L->top, key2tval(n));
            setobj2s(L, L->top + 1, gval(n));
            L->top += 2;
            *pnCursor = t->sizearray + i + 1;
            return 1;
        }
    }
    *pnCursor = t->sizearray + sizenode(t);
    return 0;
}

void zokp_table_presize(lua_State* L, int idx, int nArray, int nHash)
{
    /* The storage of a new table of those sizes is traded for the empty
    ** storage of this one (Lua's shared empty node or an emptied vector),
    ** which the collector frees with the new table. No value moves, so no
    ** barrier is needed. */
    Table* t = hvalue(L->base + (idx - 1));
    Table* fresh = luaH_new(L, nArray, nHash);
    TValue* array = t->array;
    int nSizeArray = t->sizearray;
    Node* node = t->node;
    Node* lastfree = t->lastfree;
    lu_byte lsizenode = t->lsizenode;
    t->array = fresh->array;
    t->sizearray = fresh->sizearray;
    t->node = fresh->node;
    t->lastfree = fresh->lastfree;
    t->lsizenode = fresh->lsizenode;
    fresh->array = array;
    fresh->sizearray = nSizeArray;
    fresh->node = node;
    fresh->lastfree = lastfree;
    fresh->lsizenode = lsizenode;
}

void zokp_table_set_pairs(lua_State* L, int idx, int nFirst, int nPairs)
{
    /* As lua_rawset does for each pair, without pushing copies of them. */
    Table* t = hvalue(L->base + (idx - 1));
    const TValue* pair = L->base + (nFirst - 1);
    for (int i = 0; i < nPairs; i++, pair += 2) {
        setobj2t(L, luaH_set(L, t, pair), pair + 1);
        luaC_barriert(L, t, pair + 1);
    }
}
