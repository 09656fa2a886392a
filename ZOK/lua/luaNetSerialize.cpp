// Network values.
//
// Every encoded value starts with a tag byte; multi-byte fields are
// little-endian and "biased" fields store value + bias modulo the width:
//
//   0 not encodable          1 nil         2 integer 0
//   3..6 integer in 1..4 bytes, biased by 0x80, 0x8000, 0x800000, 0x80000000
//   7/8/9 string with a 1/2/4-byte length    10 empty string
//   11 table: key, value, ... then 12        12 table end
//   13/14 point without/with height, 2-byte coordinates biased by 0x8000
//   15/16 the same with 4-byte coordinates biased by 0x80000000
//   17 true    18 false
//   19/20 synchronised object: sync handle (2 or 4 bytes, biased)
//   21/22 player's object: authority (4), net handle (2 or 4), biased
//   23 player's object with net handle 0: authority (4)
//   100..106 the message names "Tick" ... "CheckHash"
//
// Object tables of registered script classes travel as handle codes and are
// looked up again on the receiving side through Network.SyncHandles and
// Network.PlayerResolve. The encoder writes the entries of tables up to nine
// levels deep; Serialize refuses values holding deeper entries (they would
// arrive empty), and the decoder refuses any table deeper than that, so a
// hostile message cannot exhaust the C stack or the Lua stack. Decoding
// stops at the first value that does not decode and returns what came
// before it; a message of more values than the script stack holds is an
// error.
//
// Buffers live in Lua userdata, so a script error raised by a metamethod or
// a resolver in the middle of a call frees them with the rest; so does the
// inflate state of Decompress, should its growing output exhaust the heap.
#include "ZOK/lua/luaNetSerialize.h"

#include "ZUB/core/crPoint.h"
#include "extern/lua/lua.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace ZOK {

namespace {

// Registry key of the point metatable.
constexpr int kPointMetatableKey = static_cast<int>(0xB8000001u);

const char* const s_aMessageNames[] = {"Tick", "KeepAlive", "SetCommand", "Spawn", "Damage", "NetHandleFree", "CheckHash"};
constexpr int kFirstMessageTag = 100;
constexpr int kMessageNameCount = 7;

const uint8_t s_aSignature[8] = {'T', 'S', 'C', 'L', 'G', 'L', '-', 'J'};
constexpr size_t kHeaderSize = 12;

enum Tag : uint8_t {
    kTagInvalid = 0,
    kTagNil = 1,
    kTagZero = 2,
    kTagInt8 = 3,
    kTagInt16 = 4,
    kTagInt24 = 5,
    kTagInt32 = 6,
    kTagString8 = 7,
    kTagString16 = 8,
    kTagString32 = 9,
    kTagEmptyString = 10,
    kTagTable = 11,
    kTagTableEnd = 12,
    kTagPoint2 = 13,
    kTagPoint3 = 14,
    kTagPoint2Wide = 15,
    kTagPoint3Wide = 16,
    kTagTrue = 17,
    kTagFalse = 18,
    kTagSync = 19,
    kTagSyncWide = 20,
    kTagPlayer = 21,
    kTagPlayerWide = 22,
    kTagPlayerZero = 23,
};

bool Fits16(int32_t n) { return n >= -32768 && n <= 32767; }

// The point payload of the value at nIndex, or null.
const ZUB::Point* ToPoint(lua_State* L, int nIndex)
{
    if (lua_type(L, nIndex) != LUA_TUSERDATA || !lua_getmetatable(L, nIndex))
        return nullptr;
    lua_rawgeti(L, LUA_REGISTRYINDEX, kPointMetatableKey);
    bool bPoint = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 2);
    if (!bPoint || lua_objlen(L, nIndex) < sizeof(ZUB::Point))
        return nullptr;
    return static_cast<const ZUB::Point*>(lua_touserdata(L, nIndex));
}

void PushNetPoint(lua_State* L, int32_t x, int32_t y, int32_t z)
{
    void* p = lua_newuserdata(L, sizeof(ZUB::Point));
    new (p) ZUB::Point(x, y, z);
    lua_rawgeti(L, LUA_REGISTRYINDEX, kPointMetatableKey);
    if (lua_istable(L, -1))
        lua_setmetatable(L, -2);
    else
        lua_pop(L, 1);
}

// A growable byte buffer kept in a userdata at a fixed stack slot.
class Writer {
public:
    Writer(lua_State* L) : m_L(L)
    {
        m_pData = static_cast<uint8_t*>(lua_newuserdata(L, m_nCapacity));
        m_nSlot = lua_gettop(L);
    }

    void Byte(uint8_t b) { Append(&b, 1); }
    void Biased(uint32_t nValue, int nBytes)
    {
        uint8_t a[4];
        for (int i = 0; i < nBytes; ++i)
            a[i] = uint8_t(nValue >> (8 * i));
        Append(a, size_t(nBytes));
    }
    void Append(const void* p, size_t n)
    {
        if (m_nSize + n > m_nCapacity) {
            size_t nNew = m_nCapacity;
            while (nNew < m_nSize + n)
                nNew *= 2;
            uint8_t* pNew = static_cast<uint8_t*>(lua_newuserdata(m_L, nNew));
            std::memcpy(pNew, m_pData, m_nSize);
            lua_replace(m_L, m_nSlot);
            m_pData = pNew;
            m_nCapacity = nNew;
        }
        std::memcpy(m_pData + m_nSize, p, n);
        m_nSize += n;
    }
    void Push() { lua_pushlstring(m_L, reinterpret_cast<const char*>(m_pData), m_nSize); }
    // A table with entries was met where its entries cannot be written.
    void MarkCut() { m_bCut = true; }
    bool WasCut() const { return m_bCut; }

private:
    lua_State* m_L;
    bool m_bCut = false;
    uint8_t* m_pData;
    size_t m_nSize = 0;
    size_t m_nCapacity = 256;
    int m_nSlot;
};

// Looks up value[szField] without metamethods: present, boolean, integer.
struct RawField {
    bool m_bPresent;
    bool m_bBoolean;
    int32_t m_nValue;
};

RawField GetRawField(lua_State* L, int nTable, const char* szField)
{
    lua_pushstring(L, szField);
    lua_rawget(L, nTable);
    RawField f{!lua_isnil(L, -1), lua_isboolean(L, -1), int32_t(lua_tointeger(L, -1))};
    lua_pop(L, 1);
    return f;
}

// True when the table's class is registered in game.g_Classes.
bool IsClassObject(lua_State* L, int nTable)
{
    lua_getfield(L, nTable, "class");
    if (!lua_toboolean(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    lua_getglobal(L, "game");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 2);
        return false;
    }
    lua_getfield(L, -1, "g_Classes");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 3);
        return false;
    }
    lua_pushvalue(L, -3);
    lua_gettable(L, -2);
    bool bRegistered = !lua_isnil(L, -1);
    lua_pop(L, 4);
    return bRegistered;
}

// Writes the handle code of a class object; false when it has no handle.
bool WriteObjectHandle(Writer& w, lua_State* L, int nTable)
{
    RawField sync = GetRawField(L, nTable, "SyncHandle");
    if (sync.m_bPresent) {
        if (sync.m_bBoolean) {
            w.Byte(kTagNil);
        } else if (Fits16(sync.m_nValue)) {
            w.Byte(kTagSync);
            w.Biased(uint32_t(sync.m_nValue) + 0x8000u, 2);
        } else {
            w.Byte(kTagSyncWide);
            w.Biased(uint32_t(sync.m_nValue) + 0x80000000u, 4);
        }
        return true;
    }
    RawField net = GetRawField(L, nTable, "NetHandle");
    if (!net.m_bPresent)
        return false;
    if (net.m_bBoolean) {
        w.Byte(kTagNil);
        return true;
    }
    uint32_t nAuthority = uint32_t(GetRawField(L, nTable, "Authority").m_nValue) + 0x80000000u;
    if (net.m_nValue == 0) {
        w.Byte(kTagPlayerZero);
        w.Biased(nAuthority, 4);
    } else if (Fits16(net.m_nValue)) {
        w.Byte(kTagPlayer);
        w.Biased(nAuthority, 4);
        w.Biased(uint32_t(net.m_nValue) + 0x8000u, 2);
    } else {
        w.Byte(kTagPlayerWide);
        w.Biased(nAuthority, 4);
        w.Biased(uint32_t(net.m_nValue) + 0x80000000u, 4);
    }
    return true;
}

void WriteInteger(Writer& w, int32_t n)
{
    if (n == 0) {
        w.Byte(kTagZero);
    } else if (n >= -128 && n <= 127) {
        w.Byte(kTagInt8);
        w.Biased(uint32_t(n) + 0x80u, 1);
    } else if (Fits16(n)) {
        w.Byte(kTagInt16);
        w.Biased(uint32_t(n) + 0x8000u, 2);
    } else if (n >= -8388608 && n <= 8388607) {
        w.Byte(kTagInt24);
        w.Biased(uint32_t(n) + 0x800000u, 3);
    } else {
        w.Byte(kTagInt32);
        w.Biased(uint32_t(n) + 0x80000000u, 4);
    }
}

void WriteString(Writer& w, const char* p, size_t n)
{
    if (n == 0) {
        w.Byte(kTagEmptyString);
        return;
    }
    for (int i = 0; i < kMessageNameCount; ++i) {
        if (std::strlen(s_aMessageNames[i]) == n && std::memcmp(s_aMessageNames[i], p, n) == 0) {
            w.Byte(uint8_t(kFirstMessageTag + i));
            return;
        }
    }
    if (n <= 255) {
        w.Byte(kTagString8);
        w.Biased(uint32_t(n), 1);
    } else if (n <= 65535) {
        w.Byte(kTagString16);
        w.Biased(uint32_t(n), 2);
    } else {
        w.Byte(kTagString32);
        w.Biased(uint32_t(n), 4);
    }
    w.Append(p, n);
}

void WritePoint(Writer& w, const ZUB::Point& pt)
{
    bool bHeight = pt.z != ZUB::kNoZ;
    bool bNarrow = Fits16(pt.x) && Fits16(pt.y) && (!bHeight || Fits16(pt.z));
    if (bNarrow) {
        w.Byte(bHeight ? kTagPoint3 : kTagPoint2);
        w.Biased(uint32_t(pt.x) + 0x8000u, 2);
        w.Biased(uint32_t(pt.y) + 0x8000u, 2);
        if (bHeight)
            w.Biased(uint32_t(pt.z) + 0x8000u, 2);
    } else {
        w.Byte(bHeight ? kTagPoint3Wide : kTagPoint2Wide);
        w.Biased(uint32_t(pt.x) + 0x80000000u, 4);
        w.Biased(uint32_t(pt.y) + 0x80000000u, 4);
        if (bHeight)
            w.Biased(uint32_t(pt.z) + 0x80000000u, 4);
    }
}

void WriteValue(Writer& w, lua_State* L, int nIndex, int nLevel)
{
    if (nIndex < 0)
        nIndex = lua_gettop(L) + nIndex + 1;
    switch (lua_type(L, nIndex)) {
    case LUA_TNONE:
        return;
    case LUA_TNIL:
        w.Byte(kTagNil);
        return;
    case LUA_TBOOLEAN:
        w.Byte(lua_toboolean(L, nIndex) ? kTagTrue : kTagFalse);
        return;
    case LUA_TNUMBER:
        WriteInteger(w, int32_t(lua_tointeger(L, nIndex)));
        return;
    case LUA_TSTRING: {
        size_t n = 0;
        const char* p = lua_tolstring(L, nIndex, &n);
        WriteString(w, p, n);
        return;
    }
    case LUA_TTABLE:
        break;
    case LUA_TUSERDATA:
        if (const ZUB::Point* pPoint = ToPoint(L, nIndex))
            WritePoint(w, *pPoint);
        else
            w.Byte(kTagNil);
        return;
    default:
        w.Byte(kTagInvalid);
        return;
    }
    luaL_checkstack(L, 8, "network value nesting");
    if (IsClassObject(L, nIndex) && WriteObjectHandle(w, L, nIndex))
        return;
    w.Byte(kTagTable);
    if (nLevel + 1 <= kNetMaxLevel) {
        lua_pushnil(L);
        while (lua_next(L, nIndex)) {
            WriteValue(w, L, -2, nLevel + 1);
            WriteValue(w, L, -1, nLevel + 1);
            lua_pop(L, 1);
        }
    } else {
        lua_pushnil(L);
        if (lua_next(L, nIndex)) {
            lua_pop(L, 2);
            w.MarkCut();
        }
    }
    w.Byte(kTagTableEnd);
}

// Reads nBytes little-endian bytes as an unsigned field.
uint32_t Field(const uint8_t* p, int nBytes)
{
    uint32_t v = 0;
    for (int i = 0; i < nBytes; ++i)
        v |= uint32_t(p[i]) << (8 * i);
    return v;
}

void ResolveSyncHandle(lua_State* L, int32_t nHandle)
{
    lua_getglobal(L, "Network");
    lua_getfield(L, -1, "SyncHandles");
    lua_pushinteger(L, nHandle);
    lua_gettable(L, -2);
    lua_replace(L, -3);
    lua_pop(L, 1);
}

void ResolvePlayerHandle(lua_State* L, int32_t nAuthority, int32_t nHandle)
{
    lua_getglobal(L, "Network");
    lua_getfield(L, -1, "PlayerResolve");
    lua_pushinteger(L, nAuthority);
    lua_call(L, 1, 1);
    if (!lua_toboolean(L, -1)) {
        lua_pop(L, 2);
        lua_pushnil(L);
        return;
    }
    lua_getfield(L, -1, "Handles");
    lua_pushinteger(L, nHandle);
    lua_gettable(L, -2);
    lua_replace(L, -4);
    lua_pop(L, 2);
}

bool ReadValue(lua_State* L, const uint8_t* pData, size_t nLength, size_t* pPos, int nLevel)
{
    size_t pos = *pPos;
    if (pos >= nLength || !lua_checkstack(L, 6))
        return false;
    uint8_t tag = pData[pos++];
    size_t nLeft = nLength - pos;
    const uint8_t* p = pData + pos;
    auto need = [&](size_t n) { return nLeft >= n; };

    if (tag >= kFirstMessageTag && tag < kFirstMessageTag + kMessageNameCount) {
        lua_pushstring(L, s_aMessageNames[tag - kFirstMessageTag]);
        *pPos = pos;
        return true;
    }
    size_t nUsed = 0;
    switch (tag) {
    case kTagNil:
        lua_pushnil(L);
        break;
    case kTagZero:
        lua_pushinteger(L, 0);
        break;
    case kTagInt8:
    case kTagInt16:
    case kTagInt24:
    case kTagInt32: {
        int nBytes = tag - kTagInt8 + 1;
        if (!need(size_t(nBytes)))
            return false;
        uint32_t nBias = 1u << (8 * nBytes - 1);
        lua_pushinteger(L, int32_t(Field(p, nBytes) - nBias));
        nUsed = size_t(nBytes);
        break;
    }
    case kTagString8:
    case kTagString16:
    case kTagString32: {
        int nBytes = tag == kTagString8 ? 1 : tag == kTagString16 ? 2 : 4;
        if (!need(size_t(nBytes)))
            return false;
        size_t n = Field(p, nBytes);
        if (nLeft - size_t(nBytes) < n)
            return false;
        lua_pushlstring(L, reinterpret_cast<const char*>(p + nBytes), n);
        nUsed = size_t(nBytes) + n;
        break;
    }
    case kTagEmptyString:
        lua_pushliteral(L, "");
        break;
    case kTagTable: {
        // Tables nest no deeper than the encoder writes them.
        if (nLevel > kNetMaxLevel || !need(1))
            return false;
        lua_newtable(L);
        int nTable = lua_gettop(L);
        size_t inner = pos;
        for (;;) {
            if (pData[inner] == kTagTableEnd) {
                ++inner;
                break;
            }
            if (!ReadValue(L, pData, nLength, &inner, nLevel + 1)) {
                lua_settop(L, nTable - 1);
                return false;
            }
            if (lua_isnil(L, -1) || !ReadValue(L, pData, nLength, &inner, nLevel + 1)) {
                lua_settop(L, nTable - 1);
                return false;
            }
            lua_settable(L, nTable);
            if (inner >= nLength) {
                lua_settop(L, nTable - 1);
                return false;
            }
        }
        *pPos = inner;
        return true;
    }
    case kTagPoint2:
    case kTagPoint3:
    case kTagPoint2Wide:
    case kTagPoint3Wide: {
        bool bWide = tag >= kTagPoint2Wide;
        bool bHeight = tag == kTagPoint3 || tag == kTagPoint3Wide;
        int nBytes = bWide ? 4 : 2;
        uint32_t nBias = bWide ? 0x80000000u : 0x8000u;
        int nCoords = bHeight ? 3 : 2;
        if (!need(size_t(nBytes * nCoords)))
            return false;
        int32_t x = int32_t(Field(p, nBytes) - nBias);
        int32_t y = int32_t(Field(p + nBytes, nBytes) - nBias);
        int32_t z = bHeight ? int32_t(Field(p + 2 * nBytes, nBytes) - nBias) : ZUB::kNoZ;
        PushNetPoint(L, x, y, z);
        nUsed = size_t(nBytes * nCoords);
        break;
    }
    case kTagTrue:
    case kTagFalse:
        lua_pushboolean(L, tag == kTagTrue);
        break;
    case kTagSync:
    case kTagSyncWide: {
        int nBytes = tag == kTagSync ? 2 : 4;
        if (!need(size_t(nBytes)))
            return false;
        uint32_t nBias = tag == kTagSync ? 0x8000u : 0x80000000u;
        ResolveSyncHandle(L, int32_t(Field(p, nBytes) - nBias));
        nUsed = size_t(nBytes);
        break;
    }
    case kTagPlayer:
    case kTagPlayerWide:
    case kTagPlayerZero: {
        int nHandleBytes = tag == kTagPlayer ? 2 : tag == kTagPlayerWide ? 4 : 0;
        if (!need(size_t(4 + nHandleBytes)))
            return false;
        int32_t nAuthority = int32_t(Field(p, 4) - 0x80000000u);
        int32_t nHandle = 0;
        if (nHandleBytes)
            nHandle = int32_t(Field(p + 4, nHandleBytes) - (nHandleBytes == 2 ? 0x8000u : 0x80000000u));
        ResolvePlayerHandle(L, nAuthority, nHandle);
        nUsed = size_t(4 + nHandleBytes);
        break;
    }
    default:
        return false;
    }
    *pPos = pos + nUsed;
    return true;
}

int Serialize(lua_State* L)
{
    int nArgs = lua_gettop(L);
    Writer w(L);
    for (int i = 1; i <= nArgs; ++i)
        WriteValue(w, L, i, 0);
    // The receiver would get such tables empty: the message is refused
    // rather than sent with its innermost entries lost.
    if (w.WasCut())
        return luaL_error(L, "Serialize: tables nested deeper than %d levels cannot be sent", kNetMaxLevel);
    w.Push();
    return 1;
}

// The stack slots one top-level value may need while it decodes.
constexpr int kUnserializeStackMargin = 2 * (kNetMaxLevel + 1) + 8;

int Unserialize(lua_State* L)
{
    if (!lua_isstring(L, 1))
        return 0;
    size_t nLength = 0;
    const char* p = lua_tolstring(L, 1, &nLength);
    lua_settop(L, 1);
    size_t pos = 0;
    int nCount = 0;
    while (pos < nLength) {
        // Room for the deepest table the decoder takes, each level holding
        // a table and a key; a message with more values than the script
        // stack holds is an error, not a shorter list.
        if (!lua_checkstack(L, kUnserializeStackMargin))
            return luaL_error(L, "Unserialize: the message holds more values than a script can take (%d read)",
                              nCount);
        if (!NetReadValue(L, reinterpret_cast<const uint8_t*>(p), nLength, &pos))
            break;
        ++nCount;
    }
    return nCount;
}

int SerTest(lua_State* L)
{
    lua_getglobal(L, "Network");
    lua_getfield(L, -1, "HandleResolve");
    lua_pushinteger(L, 678);
    lua_pushinteger(L, 9);
    lua_call(L, 2, 1);
    lua_pushliteral(L, "s1234");
    return 2;
}

uint32_t Rotl1(uint32_t h) { return (h << 1) | (h >> 31); }

uint32_t HashBytes(uint32_t h, const char* p, size_t n)
{
    for (size_t i = n; i-- > 0;)
        h = Rotl1(h) ^ uint32_t(int32_t(static_cast<signed char>(p[i])));
    return h;
}

int HashString(lua_State* L)
{
    size_t n = 0;
    const char* p = lua_isstring(L, 1) ? lua_tolstring(L, 1, &n) : "";
    lua_pushinteger(L, int32_t(HashBytes(0, p, n)));
    return 1;
}

int CalculateHash(lua_State* L)
{
    uint32_t h = 0;
    int nArgs = lua_gettop(L);
    for (int i = 1; i <= nArgs; ++i) {
        h = Rotl1(h);
        switch (lua_type(L, i)) {
        case LUA_TNIL:
            h ^= 0x65;
            break;
        case LUA_TBOOLEAN:
            h ^= lua_toboolean(L, i) ? 10u : 1u;
            break;
        case LUA_TNUMBER:
            h ^= uint32_t(int32_t(lua_tointeger(L, i)));
            break;
        case LUA_TSTRING: {
            size_t n = 0;
            const char* p = lua_tolstring(L, i, &n);
            h = HashBytes(h, p, n);
            break;
        }
        case LUA_TTABLE: {
            lua_pushliteral(L, "SyncHandle");
            lua_rawget(L, i);
            if (!lua_isnil(L, -1))
                h ^= uint32_t(int32_t(lua_tointeger(L, -1)));
            lua_pop(L, 1);
            break;
        }
        case LUA_TUSERDATA:
            if (const ZUB::Point* pt = ToPoint(L, i)) {
                h ^= uint32_t(pt->x) ^ uint32_t(pt->y);
                if (pt->z != ZUB::kNoZ)
                    h ^= uint32_t(pt->z);
            }
            break;
        default:
            break;
        }
    }
    lua_pushinteger(L, int32_t(h));
    return 1;
}

int Compress(lua_State* L)
{
    size_t n = 0;
    const char* p = lua_type(L, 1) == LUA_TSTRING ? lua_tolstring(L, 1, &n) : "";
    // A work buffer of zlib's own bound; the output bytes do not depend on it.
    uLongf nOut = compressBound(uLong(n));
    uint8_t* pOut = static_cast<uint8_t*>(lua_newuserdata(L, kHeaderSize + nOut));
    if (compress2(pOut + kHeaderSize, &nOut, reinterpret_cast<const Bytef*>(p), uLong(n), Z_DEFAULT_COMPRESSION) != Z_OK)
        return 0;
    std::memcpy(pOut, s_aSignature, 8);
    for (int i = 0; i < 4; ++i)
        pOut[8 + i] = uint8_t(uint32_t(n) >> (8 * i));
    lua_pushlstring(L, reinterpret_cast<const char*>(pOut), kHeaderSize + nOut);
    return 1;
}

bool HasSignature(lua_State* L, const char** pp, size_t* pn)
{
    if (lua_type(L, 1) != LUA_TSTRING)
        return false;
    *pp = lua_tolstring(L, 1, pn);
    return *pn >= 8 && std::memcmp(*pp, s_aSignature, 8) == 0;
}

// The inflate state lives in a userdata whose __gc ends it: growing the
// output may raise a memory error, which would otherwise leak zlib's own
// allocations.
const char s_szInflaterMeta[] = "ZOK.Network.Inflater";

struct Inflater {
    z_stream zs;
    bool bOpen;
};

int InflaterGc(lua_State* L)
{
    auto* p = static_cast<Inflater*>(lua_touserdata(L, 1));
    if (p && p->bOpen) {
        inflateEnd(&p->zs);
        p->bOpen = false;
    }
    return 0;
}

int Decompress(lua_State* L)
{
    const char* p = nullptr;
    size_t n = 0;
    if (!HasSignature(L, &p, &n) || n < kHeaderSize)
        return 0;
    uint32_t nStated = Field(reinterpret_cast<const uint8_t*>(p) + 8, 4);
    // The stated length comes from the peer: it is capped, and the buffer
    // grows with what the stream really produces instead of being taken on
    // trust.
    if (nStated > kNetMaxDecompressedLength)
        return 0;
    auto* pInflater = static_cast<Inflater*>(lua_newuserdata(L, sizeof(Inflater)));
    *pInflater = Inflater{};
    luaL_getmetatable(L, s_szInflaterMeta);
    lua_setmetatable(L, -2);
    z_stream& zs = pInflater->zs;
    if (inflateInit(&zs) != Z_OK)
        return 0;
    pInflater->bOpen = true;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(p + kHeaderSize));
    zs.avail_in = uInt(n - kHeaderSize);
    size_t nCapacity = std::min<size_t>(nStated, 65536);
    uint8_t* pOut = static_cast<uint8_t*>(lua_newuserdata(L, nCapacity ? nCapacity : 1));
    int nSlot = lua_gettop(L);
    int rc = Z_OK;
    for (;;) {
        zs.next_out = pOut + zs.total_out;
        zs.avail_out = uInt(nCapacity - zs.total_out);
        rc = inflate(&zs, Z_FINISH);
        if (rc == Z_STREAM_END || (rc != Z_OK && rc != Z_BUF_ERROR))
            break;
        if (zs.avail_out != 0 || nCapacity == nStated)
            break;  // input exhausted, or more output than stated
        size_t nNew = std::min<size_t>(size_t(nStated), nCapacity * 4);
        uint8_t* pNew = static_cast<uint8_t*>(lua_newuserdata(L, nNew));
        std::memcpy(pNew, pOut, zs.total_out);
        lua_replace(L, nSlot);
        pOut = pNew;
        nCapacity = nNew;
    }
    size_t nProduced = zs.total_out;
    inflateEnd(&zs);
    pInflater->bOpen = false;
    if (rc != Z_STREAM_END)
        return 0;
    lua_pushlstring(L, reinterpret_cast<const char*>(pOut), nProduced);
    return 1;
}

int IsCompressed(lua_State* L)
{
    const char* p = nullptr;
    size_t n = 0;
    if (!HasSignature(L, &p, &n))
        return 0;
    lua_pushboolean(L, 1);
    return 1;
}

const luaL_Reg s_aSerializeFuncs[] = {
    {"Serialize", Serialize},
    {"Unserialize", Unserialize},
    {"Unserialize2", Unserialize},
    {"Serialize2", Serialize},
    {"SerTest", SerTest},
    {nullptr, nullptr},
};

const luaL_Reg s_aHashFuncs[] = {
    {"HashString", HashString},
    {"CalculateHash", CalculateHash},
    {nullptr, nullptr},
};

} // namespace

bool NetReadValue(lua_State* L, const uint8_t* pData, size_t nLength, size_t* pPos)
{
    return ReadValue(L, pData, nLength, pPos, 0);
}

int RegisterNetworkLua(lua_State* L)
{
    luaL_register(L, "Network", s_aSerializeFuncs);
    luaL_register(L, "Network", s_aHashFuncs);
    lua_pop(L, 2);
    luaL_newmetatable(L, s_szInflaterMeta);
    // Hidden from getmetatable, as every metatable with a finaliser.
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
    lua_pushcfunction(L, InflaterGc);
    lua_setfield(L, -2, "__gc");
    lua_pop(L, 1);
    lua_register(L, "Compress", Compress);
    lua_register(L, "Decompress", Decompress);
    lua_register(L, "IsCompressed", IsCompressed);
    return 0;
}

} // namespace ZOK
