// The persisted image is a sequence of chunks, each a 32-bit little-endian
// length (1 to 65,536) and that many bytes, ended by a chunk of length 0;
// the chunks carry the magic "ZPL1" and then one value record:
//
//   0 nil   1 false   2 true   3 number (int32)
//   4 string: u32 length, bytes                              (new object)
//   5 reference: u32 index of an object read before
//   6 permanent: the name as a record (string or number)
//   7 table: metatable record (nil or table), key/value records
//     up to a nil key                                        (new object)
//   8 Lua function: prototype (9, or 5 with a prototype's index),
//     environment record (table), u8 upvalue count, then per upvalue
//     12 + value record (new upvalue) or 13 + u32 upvalue index (new object)
//   9 prototype: u32 length, a Lua binary chunk              (new object)
//  10 userdata copied: u32 size, bytes, metatable record     (new object)
//  11 userdata made on loading: the function record that makes it
//                                                            (new object)
//
//  14 coroutine: u8 kind, environment record (table), then     (new object)
//     kind 0 (not started, or finished): u32 count, the stack's values;
//     kind 1 (suspended in a yield): u32 stack size, u32 open upvalue
//     count, per open upvalue its u32 slot (highest first; each is a new
//     upvalue), the stack's values (the yield's own slot as nil), u32 base,
//     u32 call record count, per record u32 function, base and top slots,
//     saved instruction offset, nresults (int32) and tail calls (0 in the
//     last record, the yield's C call).
//
// Objects and upvalues are numbered from 1 in order of first appearance; an
// object's number is taken before its parts are written, so cycles refer
// back to it (a function is numbered before its prototype). Permanents are
// looked up before references and written by name at every occurrence. The reader mirrors that numbering in Lua tables, so
// everything it builds is owned by the collector and a failure (raised as a
// Lua error inside a protected call) leaks nothing.
#include "ZOK/lua/luaPersistLib.h"

#include "ZOK/lua/luaPersistLibCore.h"
#include "extern/lua/lua.hpp"

#include <pthread.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace ZOK {

namespace {

enum : uint8_t {
    kNil = 0,
    kFalse = 1,
    kTrue = 2,
    kNumber = 3,
    kString = 4,
    kRef = 5,
    kPermanent = 6,
    kTable = 7,
    kFunction = 8,
    kProto = 9,
    kUserdataCopy = 10,
    kUserdataMade = 11,
    kUpvalNew = 12,
    kUpvalRef = 13,
    kThread = 14,
};

const char s_aMagic[4] = {'Z', 'P', 'L', '1'};
constexpr size_t kChunkSize = 65536;
// Userdata copied byte for byte are engine values of a few dozen bytes.
constexpr uint32_t kMaxUserdataSize = 1u << 20;
// A thread's call records, each six 32-bit fields.
constexpr int kCiFields = 6;

// ---------------------------------------------------------------------------
// Writing

// Objects already written, by address, with their numbers: an open-addressing
// table (linear probing, at most three quarters full), so that numbering
// costs the same for the ten-thousandth object as for the millionth.
// Addresses and numbers are kept apart, twelve bytes a slot. The collector
// is held off while saving, so no script code run meanwhile (a "__persist"
// function, a permanents resolver) can let an object be collected and its
// address be reused.
class RefMap {
public:
    // The number of p when it has one; else p gets nNext and 0 comes back.
    uint32_t FindOrAdd(const void* p, uint32_t nNext)
    {
        if (4 * (m_nCount + 1) > 3 * m_Keys.size())
            Grow();
        size_t nMask = m_Keys.size() - 1;
        for (size_t i = Hash(p) & nMask;; i = (i + 1) & nMask) {
            if (m_Keys[i] == p)
                return m_Numbers[i];
            if (!m_Keys[i]) {
                m_Keys[i] = p;
                m_Numbers[i] = nNext;
                ++m_nCount;
                return 0;
            }
        }
    }

private:
    // Objects made one after the other lie one after the other, and a save
    // meets them mostly in that order: a hash that keeps nearby addresses in
    // nearby slots reads the table as a stream instead of a cache miss per
    // object. Higher address bits are folded in, so that areas far apart do
    // not share slots.
    static size_t Hash(const void* p)
    {
        uint64_t x = reinterpret_cast<uintptr_t>(p);
        return size_t((x >> 5) ^ (x >> 25) ^ (x >> 45));
    }

    void Grow()
    {
        std::vector<const void*> keys(m_Keys.empty() ? 1024 : 2 * m_Keys.size(), nullptr);
        std::vector<uint32_t> numbers(keys.size());
        size_t nMask = keys.size() - 1;
        for (size_t k = 0; k < m_Keys.size(); ++k) {
            if (!m_Keys[k])
                continue;
            size_t i = Hash(m_Keys[k]) & nMask;
            while (keys[i])
                i = (i + 1) & nMask;
            keys[i] = m_Keys[k];
            numbers[i] = m_Numbers[k];
        }
        m_Keys.swap(keys);
        m_Numbers.swap(numbers);
    }

    std::vector<const void*> m_Keys;
    std::vector<uint32_t> m_Numbers;
    size_t m_nCount = 0;
};

struct WriteState {
    PersistWriter m_writer;
    void* m_pUser;
    bool m_bWriterFailed;
    // A permanents table without a metatable is read raw.
    bool m_bPlainPerms;
    int m_nObjects;
    int m_nUpvals;
    RefMap* m_pRefs;
    RefMap* m_pUpvals;
    size_t m_nUsed;
    uint8_t m_aBuffer[kChunkSize];
};

// Stack slots of the writer's frame.
enum { kWPerms = 1, kWRoot = 2, kWState = 3 };

void Flush(lua_State* L, WriteState* s)
{
    uint8_t len[4];
    for (int i = 0; i < 4; ++i)
        len[i] = uint8_t(uint32_t(s->m_nUsed) >> (8 * i));
    if (s->m_writer(s->m_pUser, len, 4) != 0 ||
        (s->m_nUsed && s->m_writer(s->m_pUser, s->m_aBuffer, s->m_nUsed) != 0)) {
        s->m_bWriterFailed = true;
        luaL_error(L, "write error");
    }
    s->m_nUsed = 0;
}

void Put(lua_State* L, WriteState* s, const void* p, size_t n)
{
    const uint8_t* b = static_cast<const uint8_t*>(p);
    while (n) {
        if (s->m_nUsed == kChunkSize)
            Flush(L, s);
        size_t k = kChunkSize - s->m_nUsed;
        if (k > n)
            k = n;
        std::memcpy(s->m_aBuffer + s->m_nUsed, b, k);
        s->m_nUsed += k;
        b += k;
        n -= k;
    }
}

inline void PutByte(lua_State* L, WriteState* s, uint8_t v)
{
    if (s->m_nUsed == kChunkSize)
        Flush(L, s);
    s->m_aBuffer[s->m_nUsed++] = v;
}

// A tag and a u32, the most frequent record.
inline void PutTagU32(lua_State* L, WriteState* s, uint8_t tag, uint32_t v)
{
    if (kChunkSize - s->m_nUsed < 5) {
        uint8_t b[5] = {tag, uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        Put(L, s, b, 5);
        return;
    }
    uint8_t* b = s->m_aBuffer + s->m_nUsed;
    b[0] = tag;
    b[1] = uint8_t(v);
    b[2] = uint8_t(v >> 8);
    b[3] = uint8_t(v >> 16);
    b[4] = uint8_t(v >> 24);
    s->m_nUsed += 5;
}

void PutU32(lua_State* L, WriteState* s, uint32_t v)
{
    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    Put(L, s, b, 4);
}

int DumpWriter(lua_State*, const void* p, size_t n, void* ud)
{
    luaL_addlstring(static_cast<luaL_Buffer*>(ud), static_cast<const char*>(p), n);
    return 0;
}

// Writes a reference when p is known in the map; else numbers it there and
// returns false.
bool RefOrNumber(lua_State* L, WriteState* s, RefMap* pMap, const void* p, int* pCounter, uint8_t refTag)
{
    if (uint32_t n = pMap->FindOrAdd(p, uint32_t(*pCounter + 1))) {
        PutTagU32(L, s, refTag, n);
        return true;
    }
    ++*pCounter;
    return false;
}

void WriteValue(lua_State* L, WriteState* s, int nIndex, int nDepth);

void WriteFunction(lua_State* L, WriteState* s, int nIndex, int nDepth)
{
    if (!zokp_is_lua_function(L, nIndex))
        luaL_error(L, "attempt to persist a C function");
    PutByte(L, s, kFunction);
    // The prototype, once per prototype.
    if (!RefOrNumber(L, s, s->m_pRefs, zokp_proto(L, nIndex), &s->m_nObjects, kRef)) {
        luaL_Buffer b;
        lua_pushvalue(L, nIndex);
        luaL_buffinit(L, &b);
        lua_dump(L, DumpWriter, &b);
        luaL_pushresult(&b);
        size_t n = 0;
        const char* p = lua_tolstring(L, -1, &n);
        PutByte(L, s, kProto);
        PutU32(L, s, uint32_t(n));
        Put(L, s, p, n);
        lua_pop(L, 2);
    }
    lua_getfenv(L, nIndex);
    WriteValue(L, s, lua_gettop(L), nDepth + 1);
    lua_pop(L, 1);
    int nUps = zokp_nups(L, nIndex);
    PutByte(L, s, uint8_t(nUps));
    for (int i = 1; i <= nUps; ++i) {
        if (!RefOrNumber(L, s, s->m_pUpvals, zokp_upval(L, nIndex, i), &s->m_nUpvals, kUpvalRef)) {
            PutByte(L, s, kUpvalNew);
            lua_getupvalue(L, nIndex, i);
            WriteValue(L, s, lua_gettop(L), nDepth + 1);
            lua_pop(L, 1);
        }
    }
}

void WriteUserdata(lua_State* L, WriteState* s, int nIndex, int nDepth)
{
    int nTop = lua_gettop(L);
    bool bMeta = lua_getmetatable(L, nIndex) != 0;
    if (bMeta) {
        lua_pushliteral(L, "__persist");
        lua_rawget(L, -2);
        if (lua_isfunction(L, -1)) {
            lua_pushvalue(L, nIndex);
            lua_call(L, 1, 1);
            if (!lua_isfunction(L, -1))
                luaL_error(L, "__persist of a userdata must return a function");
            PutByte(L, s, kUserdataMade);
            WriteValue(L, s, lua_gettop(L), nDepth + 1);
            lua_settop(L, nTop);
            return;
        }
        if (lua_isboolean(L, -1) && !lua_toboolean(L, -1))
            luaL_error(L, "attempt to persist a userdata that refuses it");
        lua_pop(L, 1);
    }
    size_t n = lua_objlen(L, nIndex);
    if (n > kMaxUserdataSize)
        luaL_error(L, "userdata too large to persist");
    PutByte(L, s, kUserdataCopy);
    PutU32(L, s, uint32_t(n));
    Put(L, s, lua_touserdata(L, nIndex), n);
    if (bMeta)
        WriteValue(L, s, lua_gettop(L), nDepth + 1);
    else
        PutByte(L, s, kNil);
    lua_settop(L, nTop);
}

// Only fresh and suspended coroutines: the one doing the saving, any it
// resumed, and the main thread are running and cannot be captured.
void WriteThread(lua_State* L, WriteState* s, int nIndex, int nDepth)
{
    int nKind = zokp_thread_kind(L, nIndex);
    if (nKind < 0)
        luaL_error(L, "attempt to persist a coroutine that is not suspended");
    lua_State* co = lua_tothread(L, nIndex);
    PutByte(L, s, kThread);
    PutByte(L, s, uint8_t(nKind));
    lua_getfenv(L, nIndex);
    WriteValue(L, s, lua_gettop(L), nDepth + 1);
    lua_pop(L, 1);
    if (nKind == 0) {
        int n = lua_gettop(co);
        PutU32(L, s, uint32_t(n));
        for (int i = 1; i <= n; ++i) {
            lua_pushvalue(co, i);
            lua_xmove(co, L, 1);
            WriteValue(L, s, lua_gettop(L), nDepth + 1);
            lua_pop(L, 1);
        }
        return;
    }
    int nStack = zokp_thread_stack_size(L, nIndex);
    PutU32(L, s, uint32_t(nStack));
    int nOpen = zokp_thread_nopen(L, nIndex);
    PutU32(L, s, uint32_t(nOpen));
    for (int k = 1; k <= nOpen; ++k) {
        int nOffset = 0;
        const void* pUpval = zokp_thread_open(L, nIndex, k, &nOffset);
        // The reader opens these upvalues with the thread; a function read
        // earlier could only have a closed copy.
        if (RefOrNumber(L, s, s->m_pUpvals, pUpval, &s->m_nUpvals, kUpvalRef))
            luaL_error(L, "a local of a suspended coroutine is shared by a function saved before the coroutine");
        PutU32(L, s, uint32_t(nOffset));
    }
    int nCi = zokp_thread_nci(L, nIndex);
    int aYield[kCiFields];
    zokp_thread_ci(L, nIndex, nCi, aYield);
    for (int i = 0; i < nStack; ++i) {
        if (i == aYield[0]) {
            PutByte(L, s, kNil);
            continue;
        }
        zokp_thread_push_slot(L, nIndex, i);
        WriteValue(L, s, lua_gettop(L), nDepth + 1);
        lua_pop(L, 1);
    }
    PutU32(L, s, uint32_t(zokp_thread_base(L, nIndex)));
    PutU32(L, s, uint32_t(nCi));
    for (int n = 1; n <= nCi; ++n) {
        int a[kCiFields];
        zokp_thread_ci(L, nIndex, n, a);
        for (int v : a)
            PutU32(L, s, uint32_t(v));
    }
}

void WriteValue(lua_State* L, WriteState* s, int nIndex, int nDepth)
{
    if (nDepth > kPersistMaxDepth)
        luaL_error(L, "values nested too deeply to persist");
    int t = lua_type(L, nIndex);
    switch (t) {
    case LUA_TNIL:
        PutByte(L, s, kNil);
        return;
    case LUA_TBOOLEAN:
        PutByte(L, s, lua_toboolean(L, nIndex) ? kTrue : kFalse);
        return;
    case LUA_TNUMBER:
        PutTagU32(L, s, kNumber, uint32_t(int32_t(lua_tointeger(L, nIndex))));
        return;
    default:
        break;
    }
    if (!lua_checkstack(L, 10))
        luaL_error(L, "values nested too deeply to persist");
    // Permanents come first, so inner references to a permanent root are
    // written by name too.
    if (nDepth > 0 && t != LUA_TSTRING) {
        lua_pushvalue(L, nIndex);
        if (s->m_bPlainPerms)
            lua_rawget(L, kWPerms);
        else
            lua_gettable(L, kWPerms);
        if (!lua_isnil(L, -1)) {
            int k = lua_type(L, -1);
            if (k != LUA_TSTRING && k != LUA_TNUMBER)
                luaL_error(L, "permanent names must be strings or numbers");
            PutByte(L, s, kPermanent);
            WriteValue(L, s, lua_gettop(L), nDepth + 1);
            lua_pop(L, 1);
            return;
        }
        lua_pop(L, 1);
    }
    // Light userdata travel only as permanents; their values could equal the
    // address of an object.
    if (t == LUA_TLIGHTUSERDATA)
        luaL_error(L, "attempt to persist a light userdata that is not permanent");
    // Strings are interned, so their text's address names them.
    const void* pObject = t == LUA_TSTRING ? lua_tostring(L, nIndex) : lua_topointer(L, nIndex);
    if (RefOrNumber(L, s, s->m_pRefs, pObject, &s->m_nObjects, kRef))
        return;
    if (t == LUA_TSTRING) {
        size_t n = 0;
        const char* p = lua_tolstring(L, nIndex, &n);
        PutTagU32(L, s, kString, uint32_t(n));
        Put(L, s, p, n);
        return;
    }
    switch (t) {
    case LUA_TTABLE:
        PutByte(L, s, kTable);
        if (lua_getmetatable(L, nIndex)) {
            WriteValue(L, s, lua_gettop(L), nDepth + 1);
            lua_pop(L, 1);
        } else {
            PutByte(L, s, kNil);
        }
        for (int nCursor = 0; zokp_table_next(L, nIndex, &nCursor);) {
            WriteValue(L, s, lua_gettop(L) - 1, nDepth + 1);
            WriteValue(L, s, lua_gettop(L), nDepth + 1);
            lua_pop(L, 2);
        }
        PutByte(L, s, kNil);
        return;
    case LUA_TFUNCTION:
        WriteFunction(L, s, nIndex, nDepth);
        return;
    case LUA_TUSERDATA:
        WriteUserdata(L, s, nIndex, nDepth);
        return;
    case LUA_TTHREAD:
        WriteThread(L, s, nIndex, nDepth);
        return;
    default:
        luaL_error(L, "attempt to persist a %s", lua_typename(L, t));
        return;
    }
}

int PersistWorker(lua_State* L)
{
    lua_settop(L, kWRoot);
    lua_pushvalue(L, lua_upvalueindex(1));
    WriteState* s = static_cast<WriteState*>(lua_touserdata(L, kWState));
    s->m_bPlainPerms = !lua_getmetatable(L, kWPerms);
    lua_settop(L, kWState);
    Put(L, s, s_aMagic, 4);
    WriteValue(L, s, kWRoot, 0);
    if (s->m_nUsed)
        Flush(L, s);
    Flush(L, s);  // the empty chunk ends the image
    return 0;
}

// ---------------------------------------------------------------------------
// Reading

struct ReadState {
    PersistReader m_reader;
    void* m_pUser;
    uintptr_t m_nStackFloor;
    bool m_bCheckOnly;
    int m_nObjects;
    int m_nUpvals;
    size_t m_nChunkLength;
    size_t m_nChunkPos;
    // The tables whose first pairs are being read: each is numbered but made
    // only once those pairs are in (see ReadTable), unless a reference
    // reaches it first. An entry holds the table's number, negated once a
    // reference has made the table. Tables nest, so this is a stack, no
    // deeper than the nesting allowed.
    int m_nPending;
    int m_aPending[kPersistMaxDepth + 2];
    uint8_t m_aChunk[kChunkSize];
};

// Stack slots of the reader's frame.
enum { kRPerms = 1, kRState = 2, kRRefs = 3, kRProtos = 4, kRUpOwner = 5, kRUpSlot = 6 };

// Stack kept free below the reader's deepest frame, for what runs there:
// Lua's chunk loader and code checker, and a userdata maker's script code.
constexpr uintptr_t kStackReserve = 256 * 1024;

// The lowest address this thread's stack may reach, 0 when unknown.
uintptr_t StackLow()
{
    thread_local uintptr_t t_nLow = 0;
    thread_local bool t_bKnown = false;
    if (!t_bKnown) {
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            void* pAddr = nullptr;
            size_t nSize = 0;
            if (pthread_attr_getstack(&attr, &pAddr, &nSize) == 0)
                t_nLow = reinterpret_cast<uintptr_t>(pAddr);
            pthread_attr_destroy(&attr);
        }
        t_bKnown = true;
    }
    return t_nLow;
}

uintptr_t StackHere() { return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)); }

void Take(lua_State* L, ReadState* s, void* p, size_t n)
{
    uint8_t* b = static_cast<uint8_t*>(p);
    while (n) {
        if (s->m_nChunkPos == s->m_nChunkLength) {
            uint8_t len[4];
            if (!s->m_reader(s->m_pUser, len, 4))
                luaL_error(L, "image truncated");
            uint32_t nLength = uint32_t(len[0]) | uint32_t(len[1]) << 8 | uint32_t(len[2]) << 16 |
                               uint32_t(len[3]) << 24;
            if (nLength == 0 || nLength > kChunkSize)
                luaL_error(L, "image truncated or damaged");
            if (!s->m_reader(s->m_pUser, s->m_aChunk, nLength))
                luaL_error(L, "image truncated");
            s->m_nChunkLength = nLength;
            s->m_nChunkPos = 0;
        }
        size_t k = s->m_nChunkLength - s->m_nChunkPos;
        if (k > n)
            k = n;
        std::memcpy(b, s->m_aChunk + s->m_nChunkPos, k);
        s->m_nChunkPos += k;
        b += k;
        n -= k;
    }
}

inline uint8_t TakeByte(lua_State* L, ReadState* s)
{
    if (s->m_nChunkPos < s->m_nChunkLength)
        return s->m_aChunk[s->m_nChunkPos++];
    uint8_t v;
    Take(L, s, &v, 1);
    return v;
}

inline uint32_t TakeU32(lua_State* L, ReadState* s)
{
    uint8_t a[4];
    const uint8_t* b = a;
    if (s->m_nChunkLength - s->m_nChunkPos >= 4) {
        b = s->m_aChunk + s->m_nChunkPos;
        s->m_nChunkPos += 4;
    } else {
        Take(L, s, a, 4);
    }
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// Numbers the value on the top of the stack as the next object.
int Register(lua_State* L, ReadState* s)
{
    lua_pushvalue(L, -1);
    lua_rawseti(L, kRRefs, ++s->m_nObjects);
    return s->m_nObjects;
}

// Pushes n bytes of the image as a string, built piece by piece so that a
// stated length costs memory only as the bytes really arrive.
void TakeString(lua_State* L, ReadState* s, uint32_t n)
{
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    while (n) {
        char* p = luaL_prepbuffer(&b);
        size_t k = n < LUAL_BUFFERSIZE ? n : LUAL_BUFFERSIZE;
        Take(L, s, p, k);
        luaL_addsize(&b, k);
        n -= uint32_t(k);
    }
    luaL_pushresult(&b);
}

const char* ChunkReader(lua_State*, void* ud, size_t* pSize)
{
    const char** pp = static_cast<const char**>(ud);
    const char* p = pp[0];
    *pSize = size_t(pp[1] - pp[0]);
    pp[0] = pp[1];
    return *pSize ? p : nullptr;
}

int ReadValue(lua_State* L, ReadState* s, int nDepth);

// Pushes the prototype's anchor: a function loaded from the binary chunk.
void ReadProto(lua_State* L, ReadState* s)
{
    uint8_t tag = TakeByte(L, s);
    if (tag == kRef) {
        uint32_t n = TakeU32(L, s);
        lua_rawgeti(L, kRProtos, int(n > 0x7FFFFFFF ? 0 : n));
        if (lua_isnil(L, -1))
            luaL_error(L, "bad prototype reference %u", n);
        return;
    }
    if (tag != kProto)
        luaL_error(L, "prototype expected");
    TakeString(L, s, TakeU32(L, s));
    size_t n = 0;
    const char* p = lua_tolstring(L, -1, &n);
    if (n == 0 || p[0] != LUA_SIGNATURE[0])
        luaL_error(L, "prototype is not byte code");
    const char* range[2] = {p, p + n};
    // The binary-chunk loader checks the header and verifies the byte code.
    if (lua_load(L, ChunkReader, range, "=persisted") != 0)
        luaL_error(L, "bad prototype: %s", lua_tostring(L, -1));
    lua_remove(L, -2);
    lua_pushvalue(L, -1);
    lua_rawseti(L, kRProtos, ++s->m_nObjects);
}

void ReadFunction(lua_State* L, ReadState* s, int nDepth)
{
    // The function's number comes before its prototype's.
    int nSlot = ++s->m_nObjects;
    lua_pushboolean(L, 0);
    lua_rawseti(L, kRRefs, nSlot);
    ReadProto(L, s);
    int nAnchor = lua_gettop(L);
    zokp_push_clone(L, nAnchor);
    lua_remove(L, nAnchor);
    int nFunc = lua_gettop(L);
    lua_pushvalue(L, nFunc);
    lua_rawseti(L, kRRefs, nSlot);
    if (ReadValue(L, s, nDepth + 1) != LUA_TTABLE)
        luaL_error(L, "function environment must be a table");
    lua_setfenv(L, nFunc);
    int nUps = TakeByte(L, s);
    if (nUps != zokp_nups(L, nFunc))
        luaL_error(L, "upvalue count does not match the prototype");
    for (int i = 1; i <= nUps; ++i) {
        uint8_t tag = TakeByte(L, s);
        if (tag == kUpvalNew) {
            // Numbered before its value is read: the value may share it.
            ++s->m_nUpvals;
            lua_pushvalue(L, nFunc);
            lua_rawseti(L, kRUpOwner, s->m_nUpvals);
            lua_pushinteger(L, i);
            lua_rawseti(L, kRUpSlot, s->m_nUpvals);
            ReadValue(L, s, nDepth + 1);
            lua_setupvalue(L, nFunc, i);
        } else if (tag == kUpvalRef) {
            uint32_t n = TakeU32(L, s);
            if (n == 0 || n > uint32_t(s->m_nUpvals))
                luaL_error(L, "bad upvalue reference %u", n);
            lua_rawgeti(L, kRUpOwner, int(n));
            lua_rawgeti(L, kRUpSlot, int(n));
            int nSlot = int(lua_tointeger(L, -1));
            lua_pop(L, 1);
            if (lua_isthread(L, -1))
                zokp_share_thread_upval(L, nFunc, i, lua_gettop(L), nSlot);
            else
                zokp_share_upval(L, nFunc, i, lua_gettop(L), nSlot);
            lua_pop(L, 1);
        } else {
            luaL_error(L, "upvalue expected");
        }
    }
}

void ReadThread(lua_State* L, ReadState* s, int nDepth)
{
    lua_State* co = lua_newthread(L);
    int nThread = lua_gettop(L);
    Register(L, s);
    uint8_t nKind = TakeByte(L, s);
    if (nKind > 1)
        luaL_error(L, "bad coroutine kind %d", int(nKind));
    if (ReadValue(L, s, nDepth + 1) != LUA_TTABLE)
        luaL_error(L, "coroutine environment must be a table");
    lua_setfenv(L, nThread);
    if (nKind == 0) {
        uint32_t n = TakeU32(L, s);
        for (uint32_t i = 0; i < n; ++i) {
            if (!lua_checkstack(co, 1))
                luaL_error(L, "too many values on a coroutine's stack");
            ReadValue(L, s, nDepth + 1);
            lua_xmove(L, co, 1);
        }
        return;
    }
    uint32_t nStack = TakeU32(L, s);
    if (nStack > 0x7FFFFFFF || !zokp_thread_prepare(L, nThread, int(nStack)))
        luaL_error(L, "bad coroutine stack size %u", nStack);
    uint32_t nOpen = TakeU32(L, s);
    if (nOpen > nStack)
        luaL_error(L, "bad open upvalue count %u", nOpen);
    uint32_t nLast = nStack;
    for (uint32_t k = 1; k <= nOpen; ++k) {
        uint32_t nOffset = TakeU32(L, s);
        if (nOffset >= nLast)
            luaL_error(L, "bad open upvalue slot %u", nOffset);
        nLast = nOffset;
        // Opened when a restored function refers to it.
        ++s->m_nUpvals;
        lua_pushvalue(L, nThread);
        lua_rawseti(L, kRUpOwner, s->m_nUpvals);
        lua_pushinteger(L, int(nOffset));
        lua_rawseti(L, kRUpSlot, s->m_nUpvals);
    }
    for (uint32_t i = 0; i < nStack; ++i) {
        ReadValue(L, s, nDepth + 1);
        zokp_thread_set_slot(L, nThread, int(i));
    }
    uint32_t nBase = TakeU32(L, s);
    uint32_t nCi = TakeU32(L, s);
    if (nBase > nStack || nCi < 2 || nCi > LUAI_MAXCALLS)
        luaL_error(L, "bad coroutine call records");
    int* pCis = static_cast<int*>(lua_newuserdata(L, nCi * kCiFields * sizeof(int)));
    for (uint32_t i = 0; i < nCi * kCiFields; ++i)
        pCis[i] = int(int32_t(TakeU32(L, s)));
    if (const char* szWhy = zokp_thread_finish(L, nThread, int(nBase), int(nCi), pCis))
        luaL_error(L, "bad coroutine: %s", szWhy);
    lua_pop(L, 1);
}

// Pushes the name of a permanent: a number, a new string or a string read
// before. Names are never permanents themselves.
void ReadPermanentName(lua_State* L, ReadState* s)
{
    uint8_t tag = TakeByte(L, s);
    if (tag == kNumber) {
        lua_pushinteger(L, int32_t(TakeU32(L, s)));
    } else if (tag == kString) {
        TakeString(L, s, TakeU32(L, s));
        Register(L, s);
    } else if (tag == kRef) {
        uint32_t n = TakeU32(L, s);
        if (n == 0 || n > uint32_t(s->m_nObjects))
            luaL_error(L, "bad reference %u", n);
        lua_rawgeti(L, kRRefs, int(n));
        if (lua_type(L, -1) != LUA_TSTRING)
            luaL_error(L, "bad permanent name");
    } else {
        luaL_error(L, "bad permanent name");
    }
}

// The first pairs of a table are read onto the stack before the table is
// made, so that a small table gets its final size in one allocation instead
// of growing entry by entry.
constexpr int kPresizePairs = 8;
// Pairs are held so only while fewer stack slots are in use, so that an
// image nested as deeply as allowed still fits the LUAI_MAXCSTACK slots of
// the reader's frame.
constexpr int kPresizeStackLimit = 1024;

// The sizes Lua gives a table holding these keys (the key of pair i at
// nFirst + 2 i, of type aKeyTypes[i]): an array part of the largest power
// of two n that has more than n / 2 of its slots 1..n in use, the other keys
// in the hash part.
void SizesFor(lua_State* L, int nFirst, int nPairs, const int* aKeyTypes, int* pnArray, int* pnHash)
{
    int aCounts[kPresizePairs + 1] = {};
    int nIntegers = 0;
    for (int i = 0; i < nPairs; ++i) {
        if (aKeyTypes[i] != LUA_TNUMBER)
            continue;
        lua_Integer k = lua_tointeger(L, nFirst + 2 * i);
        if (k < 1 || k > kPresizePairs)
            continue;
        // Counted by the slice (2^(b-1), 2^b] holding k.
        int b = 0;
        while ((1 << b) < k)
            ++b;
        ++aCounts[b];
        ++nIntegers;
    }
    int nArray = 0, nInArray = 0, nBelow = 0;
    for (int b = 0, nTwo = 1; nTwo / 2 < nIntegers; ++b, nTwo *= 2) {
        nBelow += aCounts[b];
        if (nBelow > nTwo / 2) {
            nArray = nTwo;
            nInArray = nBelow;
        }
    }
    *pnArray = nArray;
    *pnHash = nPairs - nInArray;
}

// Puts the table numbered nSlot at stack slot nTable: the one a reference
// made while it was pending (true), or a new one of the given sizes, which
// gets its number now (false).
bool PlaceTable(lua_State* L, ReadState* s, int nTable, int nSlot, int nArray, int nHash)
{
    const bool bMade = s->m_aPending[s->m_nPending - 1] != nSlot;
    --s->m_nPending;
    if (bMade) {
        lua_rawgeti(L, kRRefs, nSlot);
    } else {
        lua_createtable(L, nArray, nHash);
        lua_pushvalue(L, -1);
        lua_rawseti(L, kRRefs, nSlot);
    }
    lua_replace(L, nTable);
    return bMade;
}

// A reference to an object number whose slot is still empty: a table whose
// first pairs are being read is made now (it fills its slot when they are
// in); anything else is an object not yet restored (a prototype).
int ReadPendingTable(lua_State* L, ReadState* s, uint32_t n)
{
    for (int i = s->m_nPending - 1; i >= 0; --i) {
        if (s->m_aPending[i] != int(n))
            continue;
        if (!lua_checkstack(L, 2))
            luaL_error(L, "image nested too deeply");
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_rawseti(L, kRRefs, int(n));
        s->m_aPending[i] = -int(n);
        return LUA_TTABLE;
    }
    luaL_error(L, "reference %u to an object not yet restored", n);
    return LUA_TNIL;
}

// Pushes a table: its number is taken first, then its metatable record and
// pairs are read. The first pairs are held on the stack until the table is
// made with room for them; the rest are set one by one.
int ReadTable(lua_State* L, ReadState* s, int nDepth)
{
    const int nSlot = ++s->m_nObjects;
    if (s->m_nPending == int(sizeof(s->m_aPending) / sizeof(s->m_aPending[0])))
        luaL_error(L, "image nested too deeply");
    s->m_aPending[s->m_nPending++] = nSlot;
    lua_pushnil(L);
    const int nTable = lua_gettop(L);
    const int nMetaType = ReadValue(L, s, nDepth + 1);
    if (nMetaType != LUA_TNIL && nMetaType != LUA_TTABLE)
        luaL_error(L, "metatable must be a table");

    bool bEnded = false;
    const int nFirst = nTable + 2;
    if (nFirst > kPresizeStackLimit || !lua_checkstack(L, 2 * kPresizePairs + 2)) {
        PlaceTable(L, s, nTable, nSlot, 0, 0);
    } else {
        int aKeyTypes[kPresizePairs];
        int nPairs = 0;
        while (nPairs < kPresizePairs) {
            int nKeyType = ReadValue(L, s, nDepth + 1);
            if (nKeyType == LUA_TNIL) {
                lua_pop(L, 1);
                bEnded = true;
                break;
            }
            aKeyTypes[nPairs] = nKeyType;
            ReadValue(L, s, nDepth + 1);
            ++nPairs;
        }
        int nArray = 0, nHash = 0;
        SizesFor(L, nFirst, nPairs, aKeyTypes, &nArray, &nHash);
        if (PlaceTable(L, s, nTable, nSlot, nArray, nHash) && nPairs > 0) {
            // Made by a reference: a userdata maker run meanwhile may have
            // written into it already, and then it keeps its storage.
            lua_pushnil(L);
            if (lua_next(L, nTable))
                lua_pop(L, 2);
            else
                zokp_table_presize(L, nTable, nArray, nHash);
        }
        zokp_table_set_pairs(L, nTable, nFirst, nPairs);
        lua_settop(L, nFirst - 1);
    }
    if (!bEnded) {
        for (;;) {
            if (ReadValue(L, s, nDepth + 1) == LUA_TNIL) {
                lua_pop(L, 1);
                break;
            }
            ReadValue(L, s, nDepth + 1);
            lua_rawset(L, nTable);
        }
    }
    if (nMetaType == LUA_TTABLE)
        lua_setmetatable(L, nTable);
    else
        lua_pop(L, 1);
    return LUA_TTABLE;
}

// Pushes the value of the next record and returns its Lua type.
int ReadValue(lua_State* L, ReadState* s, int nDepth)
{
    // The thread's stack bounds the nesting too, whatever its size and
    // however large this build's frames are.
    if (nDepth > kPersistMaxDepth || StackHere() < s->m_nStackFloor)
        luaL_error(L, "image nested too deeply");
    uint8_t tag = TakeByte(L, s);
    // Nil, booleans, numbers and references push one value, for which every
    // caller keeps a slot free (it checked for room before reading them);
    // the other records use more.
    const bool bScalar = tag <= kNumber || tag == kRef;
    if (!bScalar && !lua_checkstack(L, 10))
        luaL_error(L, "image nested too deeply");
    switch (tag) {
    case kNil:
        lua_pushnil(L);
        return LUA_TNIL;
    case kFalse:
    case kTrue:
        lua_pushboolean(L, tag == kTrue);
        return LUA_TBOOLEAN;
    case kNumber:
        lua_pushinteger(L, int32_t(TakeU32(L, s)));
        return LUA_TNUMBER;
    case kString:
        TakeString(L, s, TakeU32(L, s));
        Register(L, s);
        return LUA_TSTRING;
    case kRef: {
        uint32_t n = TakeU32(L, s);
        if (n == 0 || n > uint32_t(s->m_nObjects))
            luaL_error(L, "bad reference %u", n);
        lua_rawgeti(L, kRRefs, int(n));
        // Objects are never booleans: false holds the number of a function
        // or userdata whose parts are being read.
        int nType = lua_type(L, -1);
        if (nType == LUA_TNIL) {
            lua_pop(L, 1);
            return ReadPendingTable(L, s, n);
        }
        if (nType == LUA_TBOOLEAN)
            luaL_error(L, "reference %u to an object not yet restored", n);
        return nType;
    }
    case kPermanent: {
        ReadPermanentName(L, s);
        lua_pushvalue(L, -1);
        lua_gettable(L, kRPerms);
        if (lua_isnil(L, -1) && s->m_bCheckOnly) {
            lua_pop(L, 1);
            lua_newtable(L);
        }
        if (lua_isnil(L, -1))
            luaL_error(L, "unknown permanent '%s'", lua_tostring(L, -2));
        lua_remove(L, -2);
        return lua_type(L, -1);
    }
    case kTable:
        return ReadTable(L, s, nDepth);
    case kFunction:
        ReadFunction(L, s, nDepth);
        return LUA_TFUNCTION;
    case kThread:
        ReadThread(L, s, nDepth);
        return LUA_TTHREAD;
    case kUserdataCopy: {
        uint32_t n = TakeU32(L, s);
        if (n > kMaxUserdataSize)
            luaL_error(L, "userdata too large");
        void* p = lua_newuserdata(L, n);
        int nUd = lua_gettop(L);
        Register(L, s);
        Take(L, s, p, n);
        int nMetaType = ReadValue(L, s, nDepth + 1);
        if (nMetaType == LUA_TTABLE)
            lua_setmetatable(L, nUd);
        else if (nMetaType == LUA_TNIL)
            lua_pop(L, 1);
        else
            luaL_error(L, "metatable must be a table");
        return LUA_TUSERDATA;
    }
    case kUserdataMade: {
        // The number is held by a placeholder until the maker has run.
        int nSlot = ++s->m_nObjects;
        lua_pushboolean(L, 0);
        lua_rawseti(L, kRRefs, nSlot);
        if (ReadValue(L, s, nDepth + 1) != LUA_TFUNCTION)
            luaL_error(L, "userdata maker must be a function");
        if (s->m_bCheckOnly) {
            lua_pop(L, 1);
            lua_newuserdata(L, 0);
        } else {
            lua_call(L, 0, 1);
        }
        lua_pushvalue(L, -1);
        lua_rawseti(L, kRRefs, nSlot);
        return lua_type(L, -1);
    }
    default:
        luaL_error(L, "bad tag %d in image", int(tag));
        return LUA_TNIL;
    }
}

int UnpersistWorker(lua_State* L)
{
    lua_settop(L, kRPerms);
    lua_pushvalue(L, lua_upvalueindex(1));
    ReadState* s = static_cast<ReadState*>(lua_touserdata(L, kRState));
    for (int i = kRRefs; i <= kRUpSlot; ++i)
        lua_newtable(L);
    char magic[4];
    Take(L, s, magic, 4);
    if (std::memcmp(magic, s_aMagic, 4) != 0)
        luaL_error(L, "not a persisted image");
    ReadValue(L, s, 0);
    // The image must end here.
    if (s->m_nChunkPos != s->m_nChunkLength)
        luaL_error(L, "extra bytes after the image");
    uint8_t len[4];
    if (!s->m_reader(s->m_pUser, len, 4) || (len[0] | len[1] | len[2] | len[3]) != 0)
        luaL_error(L, "image not ended");
    return 1;
}

// The text of the error on the top of the stack, or szOther when it is
// neither a string nor a number. A number is formatted here, as Lua would
// format it, because converting it on the stack allocates a string outside
// any protected call.
std::string ErrorText(lua_State* L, const char* szOther)
{
    if (lua_type(L, -1) == LUA_TSTRING)
        return lua_tostring(L, -1);
    if (lua_type(L, -1) == LUA_TNUMBER) {
        char sz[LUAI_MAXNUMBER2STR];
        lua_number2str(sz, lua_tonumber(L, -1));
        return sz;
    }
    return szOther;
}

// A full collection, run in a protected call: a finalizer may raise an
// error.
int CollectWorker(lua_State* L)
{
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}

// Making a worker: its state (a userdata of nStateSize bytes, the worker's
// only upvalue) and its closure. Both are allocations, and an allocation
// that fails outside a protected call ends the process, so they are made
// inside lua_cpcall; the closure is handed out through the registry under
// the address of these arguments, which is unique while the call lasts.
struct WorkerMaking {
    lua_CFunction m_worker;
    size_t m_nStateSize;
    void* m_pState;
};

int MakeWorker(lua_State* L)
{
    auto* pMaking = static_cast<WorkerMaking*>(lua_touserdata(L, 1));
    lua_pushlightuserdata(L, pMaking);
    pMaking->m_pState = lua_newuserdata(L, pMaking->m_nStateSize);
    lua_pushcclosure(L, pMaking->m_worker, 1);
    lua_rawset(L, LUA_REGISTRYINDEX);
    return 0;
}

// Pushes the worker with its state and returns the state, or returns null
// with the stack unchanged when there is no memory for them (the reason in
// *pError). Nothing here allocates outside the protected call: looking up
// the registry and clearing a key it holds only move values.
void* PushWorker(lua_State* L, lua_CFunction worker, size_t nStateSize, std::string* pError)
{
    WorkerMaking making{worker, nStateSize, nullptr};
    int nTop = lua_gettop(L);
    if (lua_cpcall(L, MakeWorker, &making) != 0) {
        if (pError)
            *pError = ErrorText(L, "not enough memory");
        lua_settop(L, nTop);
        return nullptr;
    }
    lua_pushlightuserdata(L, &making);
    lua_rawget(L, LUA_REGISTRYINDEX);
    lua_pushlightuserdata(L, &making);
    lua_pushnil(L);
    lua_rawset(L, LUA_REGISTRYINDEX);
    return making.m_pState;
}

} // namespace

bool PersistLua(lua_State* L, PersistWriter writer, void* pUser, std::string* pError, bool* pbWriterFailed)
{
    int nTop = lua_gettop(L);
    RefMap refs, upvals;
    // The worker stays on the stack below its call, keeping its state alive
    // until the outcome is read.
    WriteState* s = static_cast<WriteState*>(PushWorker(L, PersistWorker, sizeof(WriteState), pError));
    if (!s) {
        if (pbWriterFailed)
            *pbWriterFailed = false;
        return false;
    }
    s->m_writer = writer;
    s->m_pUser = pUser;
    s->m_bWriterFailed = false;
    s->m_bPlainPerms = false;
    s->m_nObjects = 0;
    s->m_nUpvals = 0;
    s->m_pRefs = &refs;
    s->m_pUpvals = &upvals;
    s->m_nUsed = 0;
    lua_pushvalue(L, -1);
    lua_pushvalue(L, nTop - 1);
    lua_pushvalue(L, nTop);
    // Objects are known by their addresses while saving (see RefMap).
    bool bCollecting = !zokp_gc_is_stopped(L);
    lua_gc(L, LUA_GCSTOP, 0);
    int rc = lua_pcall(L, 2, 0, 0);
    if (bCollecting)
        lua_gc(L, LUA_GCRESTART, 0);
    bool bFailed = s->m_bWriterFailed;
    if (pbWriterFailed)
        *pbWriterFailed = bFailed;
    if (rc != 0 && pError)
        *pError = ErrorText(L, "error while persisting");
    lua_settop(L, nTop);
    return rc == 0;
}

bool UnpersistLua(lua_State* L, PersistReader reader, void* pUser, std::string* pError, bool bCheckOnly)
{
    int nTop = lua_gettop(L);
    ReadState* s = static_cast<ReadState*>(PushWorker(L, UnpersistWorker, sizeof(ReadState), pError));
    if (!s)
        return false;
    s->m_reader = reader;
    s->m_pUser = pUser;
    uintptr_t nLow = StackLow();
    s->m_nStackFloor = nLow ? nLow + kStackReserve : 0;
    s->m_bCheckOnly = bCheckOnly;
    s->m_nObjects = 0;
    s->m_nUpvals = 0;
    s->m_nChunkLength = 0;
    s->m_nChunkPos = 0;
    s->m_nPending = 0;
    int nWorker = lua_gettop(L);
    lua_pushvalue(L, nWorker);
    lua_pushvalue(L, nTop);
    // Everything read is held by the reader's tables until the end: the
    // collector would only walk it again and again meanwhile.
    bool bCollecting = !zokp_gc_is_stopped(L);
    lua_gc(L, LUA_GCSTOP, 0);
    int rc = lua_pcall(L, 1, 1, 0);
    if (bCollecting)
        lua_gc(L, LUA_GCRESTART, 0);
    if (rc != 0) {
        if (pError)
            *pError = ErrorText(L, "error while restoring");
        lua_settop(L, nTop);
        // What the damaged image made was kept while the collector was held
        // off (a prototype's loader may have sized tens of megabytes from
        // it): it is freed now, not some collections later.
        if (bCollecting) {
            lua_cpcall(L, CollectWorker, nullptr);
            lua_settop(L, nTop);
        }
        return false;
    }
    lua_replace(L, nWorker);
    return true;
}

bool ReadPersistImage(PersistReader reader, void* pUser, std::string& image, std::string* pError)
{
    image.clear();
    for (;;) {
        uint8_t len[4];
        if (!reader(pUser, len, 4)) {
            if (pError)
                *pError = "image truncated";
            return false;
        }
        const uint32_t nLength = uint32_t(len[0]) | uint32_t(len[1]) << 8 | uint32_t(len[2]) << 16 |
                                 uint32_t(len[3]) << 24;
        image.append(reinterpret_cast<const char*>(len), 4);
        if (nLength == 0)
            return true;
        if (nLength > kChunkSize) {
            if (pError)
                *pError = "image truncated or damaged";
            return false;
        }
        const size_t nPos = image.size();
        image.resize(nPos + nLength);
        if (!reader(pUser, image.data() + nPos, nLength)) {
            if (pError)
                *pError = "image truncated";
            return false;
        }
    }
}

bool ReadPersistMemory(void* pUser, void* pBuffer, size_t nWanted)
{
    auto* pMemory = static_cast<PersistMemoryImage*>(pUser);
    if (pMemory->m_pImage->size() - pMemory->m_nPos < nWanted)
        return false;
    std::memcpy(pBuffer, pMemory->m_pImage->data() + pMemory->m_nPos, nWanted);
    pMemory->m_nPos += nWanted;
    return true;
}

} // namespace ZOK
