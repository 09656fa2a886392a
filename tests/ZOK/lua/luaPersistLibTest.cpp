#include "ZOK/lua/luaPersistLib.h"

#include "extern/lua/lua.hpp"
#include "tests/ZOK/lua/luaTestState.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A state whose allocations are capped, as the engine's heap caps them, so
// hostile images that claim huge sizes meet a memory error; a test may
// lower the cap to fill the heap. New memory holds leftover bytes, as the
// engine's heap hands it out, in every build (the first 4 KB of a block are
// enough to show what is left unset).
struct Heap {
    size_t nUsed = 0;
    size_t nCap = 64u << 20;
};

void* CappedAlloc(void* ud, void* p, size_t nOld, size_t nNew)
{
    Heap& heap = *static_cast<Heap*>(ud);
    size_t& nUsed = heap.nUsed;
    if (nNew == 0) {
        nUsed -= p ? nOld : 0;
        std::free(p);
        return nullptr;
    }
    size_t nKept = p ? nOld : 0;
    size_t nAfter = nUsed - nKept + nNew;
    if (nAfter > heap.nCap)
        return nullptr;
    void* q = std::realloc(p, nNew);
    if (q) {
        nUsed = nAfter;
        if (nNew > nKept)
            std::memset(static_cast<char*>(q) + nKept, 0xA5, std::min<size_t>(nNew - nKept, 4096));
    }
    return q;
}

struct Image {
    std::string bytes;
    size_t pos = 0;
};

int Write(void* ud, const void* p, size_t n)
{
    static_cast<Image*>(ud)->bytes.append(static_cast<const char*>(p), n);
    return 0;
}

bool Read(void* ud, void* p, size_t n)
{
    Image* img = static_cast<Image*>(ud);
    if (img->bytes.size() - img->pos < n)
        return false;
    std::memcpy(p, img->bytes.data() + img->pos, n);
    img->pos += n;
    return true;
}

class PersistLib : public testing::Test {
protected:
    void SetUp() override
    {
        L = ZOKTest::NewBareState(lua_newstate(CappedAlloc, &m_heap));
    }
    void TearDown() override { lua_close(L); }

    void Run(const char* szScript) { EXPECT_EQ(ZOKTest::TryLua(L, szScript), ""); }

    // Persists global ROOT with global SAVEPERMS; true on success.
    bool Save(Image* img, std::string* pError = nullptr)
    {
        lua_getglobal(L, "SAVEPERMS");
        lua_getglobal(L, "ROOT");
        std::string err;
        bool bOk = ZOK::PersistLua(L, Write, img, &err, nullptr);
        lua_settop(L, 0);
        if (pError)
            *pError = err;
        return bOk;
    }
    // Restores the image into global LOADED with global LOADPERMS.
    bool Load(Image* img, std::string* pError = nullptr)
    {
        lua_getglobal(L, "LOADPERMS");
        std::string err;
        bool bOk = ZOK::UnpersistLua(L, Read, img, &err);
        if (bOk) {
            EXPECT_EQ(lua_gettop(L), 2);
            lua_setglobal(L, "LOADED");
        }
        EXPECT_EQ(lua_gettop(L), 1);
        lua_settop(L, 0);
        if (pError)
            *pError = err;
        return bOk;
    }

    // Saves into *img and restores it; the first failure's reason in *pError.
    bool SaveAndLoad(Image* img, std::string* pError) { return Save(img, pError) && Load(img, pError); }

    Heap m_heap;
    lua_State* L = nullptr;
};

TEST_F(PersistLib, EveryValueKindRoundTrips)
{
    Run(R"(
        local shared = 10
        local function inc() shared = shared + 1 return shared end
        local function get() return shared end
        local function fact(n) if n <= 1 then return 1 end return n * fact(n - 1) end
        local mt = {__index = function(t, k) return k .. "!" end}
        local cyc = {}
        cyc.self = cyc
        local env = setmetatable({}, {__index = _G})
        local withEnv = setfenv(function() return marker end, env)
        env.marker = "in env"
        local blob = newproxy(true)
        ROOT = {
            n = 42, neg = -7, s = "text", e = "", t = true, f = false,
            [1] = "one", [2] = {nested = {deeper = {1, 2, 3}}},
            meta = setmetatable({}, mt), cyc = cyc, inc = inc, get = get, fact = fact,
            withEnv = withEnv, twice = inc, print = print, G = _G, blob = blob,
        }
        SAVEPERMS = {[print] = "print", [_G] = "_G"}
        LOADPERMS = {print = print, _G = _G}
    )");
    Image img;
    std::string err;
    ASSERT_TRUE(SaveAndLoad(&img, &err)) << err;
    Run(R"(
        local r = LOADED
        assert(r ~= ROOT)
        assert(r.n == 42 and r.neg == -7 and r.s == "text" and r.e == "" and r.t == true and r.f == false)
        assert(r[1] == "one" and r[2].nested.deeper[3] == 3)
        assert(r.meta.foo == "foo!")
        assert(r.cyc.self == r.cyc)
        assert(r.print == print and r.G == _G)
        assert(r.twice == r.inc)
        -- shared upvalues stay shared, and apart from the originals
        assert(r.get() == 10 and r.inc() == 11 and r.get() == 11)
        assert(ROOT.get() == 10)
        assert(r.fact(5) == 120)
        assert(r.withEnv() == "in env")
        assert(type(r.blob) == "userdata")
    )");
}

TEST_F(PersistLib, UserdataFollowTheirPersistField)
{
    Run(R"(
        local made = newproxy(true)
        getmetatable(made).__persist = function(u) return function() return "remade" end end
        local refused = newproxy(true)
        getmetatable(refused).__persist = false
        ROOT = {made = made}
        SAVEPERMS, LOADPERMS = {[_G] = "_G"}, {_G = _G}
        REFUSED = {refused}
    )");
    Image img;
    std::string err;
    ASSERT_TRUE(SaveAndLoad(&img, &err)) << err;
    Run(R"(assert(LOADED.made == "remade"))");
    Run("ROOT = REFUSED");
    Image bad;
    EXPECT_FALSE(Save(&bad, &err));
    EXPECT_NE(err.find("refuses"), std::string::npos) << err;
}

// Tables are rebuilt with every key and value whatever their shape: empty,
// array parts with and without holes, mixed keys, and more pairs than are
// read ahead. A userdata's maker that writes into the table being read keeps
// what it wrote.
TEST_F(PersistLib, TablesOfEveryShapeRoundTripWithWhatAMakerWrites)
{
    Run(R"(
        local holder = {}
        local made = newproxy(true)
        getmetatable(made).__persist = function()
            return function() holder.written = "by the maker" return "remade" end
        end
        holder[1], holder.u, holder.z = "first", made, "last"
        ROOT = {
            holder = holder,
            {}, {1, 2, 3}, {1, nil, 3}, {[2] = 2, [4] = 4}, {x = 1, 2, y = 3},
            {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8, 9, a = "a", b = "b"},
            {[-1] = -1, [0] = 0, [100] = 100, s = "s", [true] = false},
        }
        SAVEPERMS, LOADPERMS = {[_G] = "_G"}, {_G = _G}
    )");
    Image img;
    std::string err;
    ASSERT_TRUE(SaveAndLoad(&img, &err)) << err;
    Run(R"(
        local function same(a, b)
            if type(a) ~= "table" or type(b) ~= "table" then return a == b end
            for k, v in pairs(a) do if not same(v, b[k]) then return false end end
            for k in pairs(b) do if a[k] == nil then return false end end
            return true
        end
        for i = 1, #ROOT do assert(same(ROOT[i], LOADED[i]), i) end
        assert(#LOADED == #ROOT and #LOADED[7] == 9)
        local h = LOADED.holder
        assert(h[1] == "first" and h.u == "remade" and h.z == "last")
        assert(h.written == "by the maker")
    )");
}

TEST_F(PersistLib, WhatCannotTravelIsRefusedOnSaving)
{
    struct Case {
        const char* setup;
        const char* error;
    } cases[] = {
        {"ROOT = {print}", "C function"},
        {"SAVEPERMS = {[_G] = 1} local co = coroutine.create(function() error('x') end) coroutine.resume(co) ROOT = {co}",
         "not suspended"},
        {"SAVEPERMS = {[_G] = 1} local co = coroutine.create(function() local x = 1 F = function() return x end "
         "coroutine.yield() end) coroutine.resume(co) ROOT = {F, co}",
         "saved before the coroutine"},
        {"ROOT = {} local t = ROOT for i = 1, 3000 do t[1] = {} t = t[1] end", "too deeply"},
        {"ROOT = {} local t = ROOT for i = 1, 2001 do t[1] = {} t = t[1] end", "too deeply"},
        // A coroutine whose body is a C function has no Lua frame to keep.
        {"ROOT = {CBODY}", "not suspended"},
        {"ROOT = {BIG}", "too large"},
    };
    // A userdata of more than 1 MiB.
    lua_newuserdata(L, (1u << 20) + 1);
    lua_setglobal(L, "BIG");
    // A coroutine suspended in its body, a C function (scripts cannot make
    // one: coroutine.create takes Lua functions only).
    lua_State* co = lua_newthread(L);
    lua_pushcfunction(co, [](lua_State* T) { return lua_yield(T, 0); });
    ASSERT_EQ(lua_resume(co, 0), LUA_YIELD);
    lua_setglobal(L, "CBODY");
    for (const Case& c : cases) {
        Run("SAVEPERMS = {}");
        Run(c.setup);
        Image img;
        std::string err;
        EXPECT_FALSE(Save(&img, &err)) << c.setup;
        EXPECT_NE(err.find(c.error), std::string::npos) << err;
    }
}

TEST_F(PersistLib, WriterErrorsStopTheSave)
{
    Run("SAVEPERMS = {} ROOT = {string.rep('x', 200000)}");
    lua_getglobal(L, "SAVEPERMS");
    lua_getglobal(L, "ROOT");
    std::string err;
    bool bWriterFailed = false;
    int nCalls = 0;
    auto failing = [](void* ud, const void*, size_t) {
        return ++*static_cast<int*>(ud) >= 2 ? 1 : 0;
    };
    EXPECT_FALSE(ZOK::PersistLua(L, failing, &nCalls, &err, &bWriterFailed));
    EXPECT_TRUE(bWriterFailed);
    EXPECT_EQ(nCalls, 2);
    EXPECT_EQ(lua_gettop(L), 2);
}

// Saving and loading with the heap full, and then with ever more room: every
// attempt either succeeds or fails with the memory error, leaving the stack
// as it was, and once the heap has room again the state saves and loads.
TEST_F(PersistLib, AFullHeapFailsSavesAndLoadsWithAMemoryError)
{
    Run("SAVEPERMS = {} LOADPERMS = {} ROOT = {1, 'two', {three = 3}, string.rep('x', 100000)}");
    Image good;
    std::string err;
    ASSERT_TRUE(Save(&good, &err)) << err;
    const size_t nCap = m_heap.nCap;

    for (bool bLoad : {false, true}) {
        SCOPED_TRACE(bLoad ? "load" : "save");
        int nFailures = 0;
        bool bOk = false;
        for (size_t nRoom = 0; !bOk && nRoom < (4u << 20); nRoom += 4096) {
            Image img;
            if (bLoad)
                img = good;
            lua_settop(L, 0);
            lua_pushinteger(L, 7);  // a caller's own value below the arguments
            lua_getglobal(L, bLoad ? "LOADPERMS" : "SAVEPERMS");
            if (!bLoad)
                lua_getglobal(L, "ROOT");
            const int nTop = lua_gettop(L);
            err.clear();
            m_heap.nCap = m_heap.nUsed + nRoom;
            bOk = bLoad ? ZOK::UnpersistLua(L, Read, &img, &err) : ZOK::PersistLua(L, Write, &img, &err, nullptr);
            m_heap.nCap = nCap;
            ASSERT_EQ(lua_gettop(L), nTop + (bOk && bLoad ? 1 : 0)) << nRoom;
            EXPECT_EQ(lua_tointeger(L, 1), 7);
            if (!bOk) {
                ASSERT_EQ(err, "not enough memory") << nRoom;
                ++nFailures;
            } else if (!bLoad) {
                EXPECT_EQ(img.bytes, good.bytes);
            }
        }
        EXPECT_TRUE(bOk);
        EXPECT_GT(nFailures, 1);
    }
    lua_settop(L, 0);
    Image img = good;
    ASSERT_TRUE(Load(&img, &err)) << err;
    Run("assert(LOADED[2] == 'two' and LOADED[3].three == 3 and #LOADED[4] == 100000)");
}

// An error value that is a number becomes the error text without a string
// being made for it: made after the failed call, with the heap still full,
// it would end the process.
int FillHeap(lua_State* L)
{
    Heap* pHeap = static_cast<Heap*>(lua_touserdata(L, lua_upvalueindex(1)));
    pHeap->nCap = pHeap->nUsed;
    return 0;
}

TEST_F(PersistLib, ANumberRaisedWithTheHeapFullBecomesTheErrorText)
{
    lua_pushlightuserdata(L, &m_heap);
    lua_pushcclosure(L, FillHeap, 1);
    lua_setglobal(L, "FILLHEAP");
    Run(R"(
        local saving = newproxy(true)
        getmetatable(saving).__persist = function() FILLHEAP() error(42, 0) end
        local loading = newproxy(true)
        getmetatable(loading).__persist = function() return function() FILLHEAP() error(7, 0) end end
        SAVEPERMS, LOADPERMS = {[_G] = "_G"}, {_G = _G}
        ROOT = {loading}
        FAILING = {saving}
    )");
    const size_t nCap = m_heap.nCap;
    Image img;
    std::string err;
    ASSERT_TRUE(Save(&img, &err)) << err;
    EXPECT_FALSE(Load(&img, &err));
    EXPECT_EQ(err, "7");
    ASSERT_LT(m_heap.nCap, nCap);
    m_heap.nCap = nCap;
    Run("ROOT = FAILING");
    Image bad;
    EXPECT_FALSE(Save(&bad, &err));
    EXPECT_EQ(err, "42");
    ASSERT_LT(m_heap.nCap, nCap);
    m_heap.nCap = nCap;
    Run("ROOT = {'after'}");
    Image after;
    ASSERT_TRUE(SaveAndLoad(&after, &err)) << err;
    Run("assert(LOADED[1] == 'after')");
}

TEST_F(PersistLib, DamagedImagesAreRefused)
{
    Run(R"(
        local up = {}
        local function f() return up end
        ROOT = {f = f, g = f, s = "abc", t = {1, 2, {3}}, p = print}
        SAVEPERMS = {[print] = "print", [_G] = "_G"}
        LOADPERMS = {print = print, _G = _G}
    )");
    Image good;
    ASSERT_TRUE(Save(&good));
    // Every truncation fails cleanly.
    for (size_t n = 0; n < good.bytes.size(); ++n) {
        Image cut{good.bytes.substr(0, n)};
        EXPECT_FALSE(Load(&cut)) << n;
    }
    // Every single-byte change either loads or fails cleanly.
    for (size_t i = 0; i < good.bytes.size(); ++i) {
        for (uint8_t x : {uint8_t(0x01), uint8_t(0x80), uint8_t(0xFF)}) {
            Image bad{good.bytes};
            bad.bytes[i] = char(bad.bytes[i] ^ x);
            Load(&bad);
        }
    }
    // An unknown permanent, and a missing load table entry.
    Run("LOADPERMS = {_G = _G}");
    Image noPerm{good.bytes};
    std::string err;
    EXPECT_FALSE(Load(&noPerm, &err));
    EXPECT_NE(err.find("unknown permanent"), std::string::npos) << err;
}

// A load that fails gives back at once what it made from the image (the
// collector is held off while it reads), so that damaged images tried one
// after the other cannot pile up their garbage until memory runs out.
TEST_F(PersistLib, AFailedLoadFreesWhatItMade)
{
    Run(R"(
        ROOT = {}
        for i = 1, 64 do ROOT[i] = string.rep(string.format("%02d", i), 32768) end
        SAVEPERMS, LOADPERMS = {[_G] = "_G"}, {_G = _G}
    )");
    Image good;
    ASSERT_TRUE(Save(&good));
    Run("ROOT = nil");
    lua_gc(L, LUA_GCCOLLECT, 0);
    const size_t nBefore = m_heap.nUsed;
    // Cut inside the last string: every other string has been made.
    Image cut{good.bytes.substr(0, good.bytes.size() - 1000)};
    std::string err;
    EXPECT_FALSE(Load(&cut, &err));
    EXPECT_LT(m_heap.nUsed, nBefore + (1u << 20)) << err;
}

// A coroutine suspended two Lua calls deep, with locals, varargs and
// functions sharing its locals; one not yet started; one finished.
const char* const s_szCoroutines = R"(
    SAVEPERMS, LOADPERMS = {[_G] = "_G"}, {_G = _G}
    function BODY(a, b)
        local acc = a
        local function add(x) acc = acc + x return acc end
        local function get() return acc end
        local function inner(n, ...)
            local here = n * 2
            add(coroutine.yield(here, get()))
            local t = {coroutine.yield(select("#", ...), ...)}
            return add(here) + #t, get
        end
        local r, g = inner(b, "x", "y")
        for i = 1, 2 do add(coroutine.yield(r + i)) end
        return get(), g == get
    end
    -- Resumes with each argument list in turn; the results as one text.
    function DRIVE(co, steps)
        local out = {}
        for _, args in ipairs(steps) do
            local res = {coroutine.resume(co, unpack(args))}
            for i = 1, #res do res[i] = tostring(res[i]) end
            out[#out + 1] = table.concat(res, ",") .. ";" .. coroutine.status(co)
        end
        return table.concat(out, " ")
    end
    STEPS = {{10}, {"p", "q", "r"}, {1}, {2}, {}}
)";

TEST_F(PersistLib, CoroutinesResumeWhereTheyStopped)
{
    Run(s_szCoroutines);
    Run(R"(
        local co = coroutine.create(BODY)
        assert(DRIVE(co, {{5, 3}}) == "true,6,5;suspended")
        local dead = coroutine.create(function() end)
        coroutine.resume(dead)
        ROOT = {co = co, fresh = coroutine.create(BODY), dead = dead}
    )");
    Image img;
    std::string err;
    ASSERT_TRUE(Save(&img, &err)) << err;
    Run("EXPECTED = DRIVE(ROOT.co, STEPS) EXPECTED_FRESH = DRIVE(ROOT.fresh, {{5, 3}}) .. ' ' .. DRIVE(ROOT.fresh, STEPS)");
    lua_getglobal(L, "EXPECTED");
    std::string sExpected = lua_tostring(L, -1);
    lua_getglobal(L, "EXPECTED_FRESH");
    std::string sExpectedFresh = lua_tostring(L, -1);
    lua_settop(L, 0);
    EXPECT_EQ(sExpected, "true,2,x,y;suspended true,25;suspended true,26;suspended true,24,true;dead "
                         "false,cannot resume dead coroutine;dead");

    // Into a fresh state.
    Heap heap2;
    lua_State* L2 = ZOKTest::NewBareState(lua_newstate(CappedAlloc, &heap2));
    std::swap(L, L2);
    Run(s_szCoroutines);
    ASSERT_TRUE(Load(&img, &err)) << err;
    Run(R"(
        assert(coroutine.status(LOADED.co) == "suspended")
        assert(coroutine.status(LOADED.fresh) == "suspended")
        assert(coroutine.status(LOADED.dead) == "dead")
        GOT = DRIVE(LOADED.co, STEPS)
        GOT_FRESH = DRIVE(LOADED.fresh, {{5, 3}}) .. ' ' .. DRIVE(LOADED.fresh, STEPS)
    )");
    lua_getglobal(L, "GOT");
    EXPECT_EQ(sExpected, lua_tostring(L, -1));
    lua_getglobal(L, "GOT_FRESH");
    EXPECT_EQ(sExpectedFresh, lua_tostring(L, -1));
    std::swap(L, L2);
    lua_close(L2);
}

TEST_F(PersistLib, DamagedCoroutinesAreRefused)
{
    Run(s_szCoroutines);
    Run("local co = coroutine.create(BODY) DRIVE(co, {{5, 3}, {10}}) ROOT = {co}");
    Image good;
    std::string err;
    ASSERT_TRUE(Save(&good, &err)) << err;
    for (size_t n = 0; n < good.bytes.size(); ++n) {
        Image cut{good.bytes.substr(0, n)};
        EXPECT_FALSE(Load(&cut)) << n;
    }
    // A changed offset, count or instruction either is refused or gives a
    // coroutine that runs under the interpreter's own checks.
    for (size_t i = 0; i < good.bytes.size(); ++i) {
        for (uint8_t x : {uint8_t(0x01), uint8_t(0xFF)}) {
            Image bad{good.bytes};
            bad.bytes[i] = char(bad.bytes[i] ^ x);
            if (Load(&bad))
                Run("pcall(DRIVE, LOADED[1], STEPS)");
        }
    }
    // The image ends with the three call records (six u32 fields each), the
    // root table's end mark and the empty chunk.
    // Record -1 stands for the thread's base, stored before the count.
    const auto at = [&](int nRecord, int nField) {
        return nRecord < 0 ? good.bytes.size() - 5 - 72 - 8 : good.bytes.size() - 5 - 24 * (3 - nRecord) + 4 * nField;
    };
    const auto field = [&](int nRecord, int nField) {
        uint32_t v = 0;
        for (int k = 0; k < 4; ++k)
            v |= uint32_t(uint8_t(good.bytes[at(nRecord, nField) + k])) << (8 * k);
        return v;
    };
    struct Case {
        int nRecord;
        int nField;
        uint32_t nValue;
        const char* error;
    } cases[] = {
        {1, 3, 0x7FFF, "bad saved instruction offset"},
        {1, 3, 1, "does not match the calling code"},
        {1, 0, 0xFFFFFFF0, "bad call record"},
        {2, 0, 1000, "bad call record"},
        {0, 2, 3, "bad call record top"},
        {1, 4, 5, "does not match the calling code"},
        // The body is called for all its results.
        {0, 4, 0, "bad call record"},
        // The body takes fixed arguments: its base follows the function.
        {0, 1, field(0, 0) + 2, "bad call record base"},
        // inner(n, ...) keeps its fixed argument below its base.
        {1, 1, field(1, 0) + 1, "bad call record base"},
        // The thread's base lies within the yield's frame and the stack.
        {-1, 0, field(2, 1) - 1, "bad yield record"},
        {-1, 0, 100000, "bad coroutine call records"},
    };
    for (const Case& c : cases) {
        Image bad{good.bytes};
        size_t nAt = at(c.nRecord, c.nField);
        for (int k = 0; k < 4; ++k)
            bad.bytes[nAt + k] = char(c.nValue >> (8 * k));
        EXPECT_FALSE(Load(&bad, &err)) << c.nRecord << "." << c.nField;
        EXPECT_NE(err.find(c.error), std::string::npos) << c.nRecord << "." << c.nField << ": " << err;
    }
}

// An image made by hand: the magic and the body in one chunk, then the end.
Image HandMade(const std::string& body)
{
    std::string data = "ZPL1" + body;
    Image img;
    for (int i = 0; i < 4; ++i)
        img.bytes += char(data.size() >> (8 * i));
    img.bytes += data + std::string(4, '\0');
    return img;
}

// Chunks made by hand: each given string a chunk of its length, then the
// empty chunk.
Image Chunks(const std::vector<std::string>& chunks)
{
    Image img;
    for (const std::string& c : chunks) {
        for (int i = 0; i < 4; ++i)
            img.bytes += char(c.size() >> (8 * i));
        img.bytes += c;
    }
    img.bytes += std::string(4, '\0');
    return img;
}

std::string U32Bytes(uint32_t n)
{
    std::string s;
    for (int i = 0; i < 4; ++i)
        s += char(n >> (8 * i));
    return s;
}

TEST_F(PersistLib, HandMadeImagesAreCheckedRecordByRecord)
{
    using namespace std::string_literals;
    Run(R"(
        LOADPERMS = {_G = _G}
        local u
        NO_UPVALUES = string.dump(function() return 1 end)
        ONE_UPVALUE = string.dump(function() return u end)
    )");
    lua_getglobal(L, "NO_UPVALUES");
    lua_getglobal(L, "ONE_UPVALUE");
    const std::string none(lua_tostring(L, -2), lua_objlen(L, -2));
    const std::string one(lua_tostring(L, -1), lua_objlen(L, -1));
    lua_settop(L, 0);
    // A function record: its prototype, the environment _G, the upvalues.
    const auto function = [](const std::string& proto, const std::string& upvalues) {
        return "\x08\x09" + U32Bytes(uint32_t(proto.size())) + proto + "\x06\x04" + U32Bytes(2) + "_G" + upvalues;
    };
    const std::string string65528 = "\x04" + U32Bytes(65527) + std::string(65527, 's');
    struct Case {
        const char* m_szWhat;
        Image m_Image;
        const char* m_szError; // null: loads
    } cases[] = {
        {"nil", HandMade("\x00"s), nullptr},
        {"a chunk of 65,536 bytes", Chunks({"ZPL1" + string65528}), nullptr},
        {"a chunk of 65,537 bytes", Chunks({"ZPL1" + string65528 + "x"}), "damaged"},
        {"an empty chunk inside", Chunks({"ZPL1", "", "\x00"s}), "damaged"},
        {"bytes after the value", HandMade("\x00\x00"s), "extra bytes after the image"},
        {"a chunk after the value", Chunks({"ZPL1\x00"s, "\x00"s}), "image not ended"},
        {"a function", HandMade(function(none, "\x00"s)), nullptr},
        {"source text as a prototype", HandMade(function("return 1", "\x00"s)), "not byte code"},
        {"an upvalue the prototype lacks", HandMade(function(none, "\x01\x0c\x00"s)), "upvalue count"},
        {"an upvalue missing", HandMade(function(one, "\x00"s)), "upvalue count"},
        {"a userdata of 1 MiB and a byte", HandMade("\x0a" + U32Bytes((1u << 20) + 1)), "userdata too large"},
    };
    for (Case& c : cases) {
        std::string err;
        EXPECT_EQ(Load(&c.m_Image, &err), c.m_szError == nullptr) << c.m_szWhat << ": " << err;
        if (c.m_szError) {
            EXPECT_NE(err.find(c.m_szError), std::string::npos) << c.m_szWhat << ": " << err;
        }
    }
    // Nesting beyond 2,000 levels, on a thread with stack to spare.
    std::string deep;
    for (int i = 0; i < 2001; ++i)
        deep += "\x07\x00\x03"s + U32Bytes(1);
    deep += "\x07\x00\x00"s + std::string(2001, '\0');
    Image nested = HandMade(deep);
    std::string err;
    EXPECT_FALSE(Load(&nested, &err));
    EXPECT_NE(err.find("nested too deeply"), std::string::npos) << err;
}

TEST_F(PersistLib, PermanentNamesAreCheckedBeforeAnythingElseIsRead)
{
    Run("LOADPERMS = {x = 1}");
    const std::string name("\x04\x01\x00\x00\x00x", 6);  // the string "x"
    struct Case {
        std::string body;
        const char* error;
    } cases[] = {
        {"\x06" + name, nullptr},
        {std::string(5000, '\x06') + name, "bad permanent name"},  // a name that is a permanent
        {std::string("\x06\x07\x00\x00", 4), "bad permanent name"},  // a table as a name
        {std::string("\x06\x05\x01\x00\x00\x00", 6), "bad reference"},  // a string not read yet
    };
    for (const Case& c : cases) {
        Image img = HandMade(c.body);
        std::string err;
        EXPECT_EQ(Load(&img, &err), c.error == nullptr) << err;
        if (c.error) {
            EXPECT_NE(err.find(c.error), std::string::npos) << err;
        }
    }
}

TEST_F(PersistLib, ByteCodeThatSkipsALoopsPreparationCannotReadAValueAsANumber)
{
    // A userdata maker runs while the image loads; its helper jumps from
    // the loop's start straight to the loop step, which the code checker
    // lets through, so the table would be read as a number.
    Run(R"(
        SAVEPERMS, LOADPERMS = {[_G] = "_G"}, {_G = _G}
        local code, n = string.dump(function(x) for i = x, x, 1 do return i end end)
                              :gsub("\96%z%z\128", "\22\0\0\128")
        assert(n == 1)
        local asnum = loadstring(code)
        local u = newproxy(true)
        getmetatable(u).__persist = function() return function() return asnum({}) end end
        ROOT = {u}
    )");
    Image img;
    std::string err;
    ASSERT_TRUE(Save(&img, &err)) << err;
    EXPECT_FALSE(Load(&img, &err));
    EXPECT_NE(err.find("'for' initial value must be a number"), std::string::npos) << err;
}

// A coroutine suspended inside two numeric for loops, one in each of two
// Lua calls.
const char* const s_szLoops = R"(
    SAVEPERMS, LOADPERMS = {[_G] = "_G"}, {_G = _G}
    function INNER(i) for j = i, i + 1 do coroutine.yield(i * 10 + j) end end
    function OUTER(n) for i = 1, n do INNER(i) end return "done" end
    function DRIVE_ONE(co, ...)
        local ok, v = coroutine.resume(co, ...)
        assert(ok, v)
        return v
    end
    function TAMPER(co, level, name, value)
        for k = 1, 100 do
            if debug.getlocal(co, level, k) == name then
                debug.setlocal(co, level, k, value)
                return
            end
        end
        error("no local " .. name)
    end
)";

TEST_F(PersistLib, CoroutinesInsideForLoopsRestoreOnlyWithNumbersInTheLoopSlots)
{
    lua_pushcfunction(L, luaopen_debug);
    lua_call(L, 0, 0);
    Run(s_szLoops);
    Run("local co = coroutine.create(OUTER) assert(DRIVE_ONE(co, 2) == 11) ROOT = {co}");
    Image good;
    std::string err;
    ASSERT_TRUE(SaveAndLoad(&good, &err)) << err;
    Run(R"(
        local co = LOADED[1]
        for _, want in ipairs({12, 22, 23}) do assert(DRIVE_ONE(co) == want) end
        assert(select(2, coroutine.resume(co)) == "done")
    )");
    for (int nLevel : {1, 2}) {
        for (const char* szSlot : {"(for index)", "(for limit)", "(for step)"}) {
            for (const char* szValue : {"co", "{}", "'1'"}) {
                std::string script = "local co = coroutine.create(OUTER) DRIVE_ONE(co, 2) TAMPER(co, " +
                                     std::to_string(nLevel) + ", '" + szSlot + "', " + szValue + ") ROOT = {co}";
                Run(script.c_str());
                Image bad;
                ASSERT_TRUE(Save(&bad, &err)) << err;
                EXPECT_FALSE(Load(&bad, &err)) << script;
                EXPECT_NE(err.find("for loop's control value is not a number"), std::string::npos) << err;
            }
        }
    }
}

TEST_F(PersistLib, ACoroutineWhoseFirstCallIsTheYieldRoundTrips)
{
    // The yield's call record is fresh memory: nothing but the writer puts
    // a defined value in its tail-call count.
    Run(R"(
        SAVEPERMS, LOADPERMS = {[_G] = "_G"}, {_G = _G}
        local co = coroutine.create(function(a) local b = coroutine.yield(a + 1) return b * 2 end)
        assert(select(2, coroutine.resume(co, 1)) == 2)
        ROOT = {co}
    )");
    Image img;
    std::string err;
    ASSERT_TRUE(SaveAndLoad(&img, &err)) << err;
    Run("local ok, v = coroutine.resume(LOADED[1], 5) assert(ok and v == 10)");
    // Any other count in that record is refused: image end, root table end,
    // then the record's last field.
    Image bad{img.bytes};
    bad.bytes[bad.bytes.size() - 9] = 1;
    EXPECT_FALSE(Load(&bad, &err));
    EXPECT_NE(err.find("bad yield record"), std::string::npos) << err;
}

TEST_F(PersistLib, ALocalOfACoroutineStaysSharedWhenCollectionsRunDuringTheLoad)
{
    // Between the coroutine and the function that shares its local, a
    // userdata maker runs a full collection in the middle of the load.
    Run(R"(
        SAVEPERMS, LOADPERMS = {[_G] = "_G"}, {_G = _G}
        local co = coroutine.create(function()
            local x = 1
            GET = function() return x end
            while true do x = x + coroutine.yield() end
        end)
        coroutine.resume(co)
        local collector = newproxy(true)
        getmetatable(collector).__persist = function()
            return function() collectgarbage("collect") return 0 end
        end
        ROOT = {co, collector, GET}
    )");
    Image img;
    std::string err;
    ASSERT_TRUE(SaveAndLoad(&img, &err)) << err;
    Run(R"(
        local co, get = LOADED[1], LOADED[3]
        assert(get() == 1)
        assert(coroutine.resume(co, 5))
        assert(get() == 6)
    )");
}

// Runs f on a new thread with a stack of nBytes.
template <class F>
void RunOnStack(size_t nBytes, F f)
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, nBytes);
    pthread_t thread;
    auto thunk = [](void* p) -> void* {
        (*static_cast<F*>(p))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, thunk, &f), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

TEST_F(PersistLib, NestingIsBoundedByTheLoadingThreadsStack)
{
    Run("SAVEPERMS, LOADPERMS = {}, {} ROOT = {} local t = ROOT for i = 1, 1900 do t[1] = {} t = t[1] end");
    Image img;
    std::string err;
    ASSERT_TRUE(Save(&img, &err)) << err;
    bool bLoaded = true;
    RunOnStack(128 * 1024, [&] { bLoaded = Load(&img, &err); });
    EXPECT_FALSE(bLoaded);
    EXPECT_NE(err.find("nested too deeply"), std::string::npos) << err;
    img.pos = 0;
    RunOnStack(16 << 20, [&] { bLoaded = Load(&img, &err); });
    EXPECT_TRUE(bLoaded) << err;
}

} // namespace
