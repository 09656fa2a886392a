/*
 * Pins down the byte format in which Lua values are serialized for the network, together with the
 * hashes and compressed strings registered beside it. The fixture opens a bare Lua state, adds a
 * small point type and hex helpers, and runs each test as a Lua script in which a failed check is
 * a Lua error. Serialize is compared byte by byte, its output is read back by Unserialize, and
 * Unserialize is then given damaged input. The last test does without the fixture, as it needs a
 * state with its own allocator to run out of memory.
 */
#include "ZOK/lua/luaNetSerialize.h"

#include "ZUB/core/crPoint.h"
#include "extern/lua/lua.hpp"
#include "tests/ZOK/lua/luaTestState.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdlib>
#include <string>

namespace {

// Registry slot of the metatable given to points; SetUp fills it and NewPoint reads it. As an int
// the value is negative, so it cannot collide with the positive references luaL_ref hands out.
constexpr int kPointKey = static_cast<int>(0xB8000001u);

// point(x, y [, z]) makes a point value; xyz(p) returns its coordinates
// (z = nil without height).
int NewPoint(lua_State* L)
{
    // A missing third argument becomes kNoZ, which marks a point without height; PointXyz gives
    // nil for it.
    ZUB::Point pt(int32_t(luaL_checkinteger(L, 1)), int32_t(luaL_checkinteger(L, 2)),
                  int32_t(luaL_optinteger(L, 3, ZUB::kNoZ)));
    *static_cast<ZUB::Point*>(lua_newuserdata(L, sizeof(ZUB::Point))) = pt;
    lua_rawgeti(L, LUA_REGISTRYINDEX, kPointKey);
    lua_setmetatable(L, -2);
    return 1;
}

// Returns three values in either case. The userdata is read as a Point without a type test, so the
// argument must be one.
int PointXyz(lua_State* L)
{
    auto* p = static_cast<ZUB::Point*>(lua_touserdata(L, 1));
    lua_pushinteger(L, p->x);
    lua_pushinteger(L, p->y);
    if (p->HasZ())
        lua_pushinteger(L, p->z);
    else
        lua_pushnil(L);
    return 3;
}

class NetSerialize : public testing::Test {
protected:
    void SetUp() override
    {
        L = ZOKTest::NewBareState();
        lua_newtable(L);
        lua_rawseti(L, LUA_REGISTRYINDEX, kPointKey);
        lua_register(L, "point", NewPoint);
        lua_register(L, "xyz", PointXyz);
        ZOK::RegisterNetworkLua(L);
        // hex and unhex convert between raw bytes and the spaced hex text of the cases. In unhex
        // the outer parentheses cut off gsub's second result, the count, which would otherwise
        // reach Unserialize as another argument.
        Run(R"(
            function hex(s)
                return (s:gsub(".", function(c) return string.format("%02X ", c:byte()) end):sub(1, -2))
            end
            function unhex(h)
                return (h:gsub("%s", ""):gsub("..", function(b) return string.char(tonumber(b, 16)) end))
            end
            function check(got, want, what) assert(got == want, (what or "") .. ": got " .. tostring(got) .. ", want " .. tostring(want)) end
        )");
    }
    void TearDown() override { lua_close(L); }

    // TryLua gives back the error text, empty on success, so a failing script shows its message in
    // the test output.
    void Run(const char* szScript) { EXPECT_EQ(ZOKTest::TryLua(L, szScript), ""); }

    lua_State* L = nullptr;
};

// Integers take the narrowest of 1, 2, 3 or 4 bytes (tags 03 to 06), low byte first and shifted by
// half the range so that no sign is needed. 1 is stored as 1 + 128, hex 81; 128 no longer fits one
// byte and becomes 128 + 32768, hex 8080. Zero is the tag 02 alone.
TEST_F(NetSerialize, EncodesEachTagAsSpecified)
{
    // Strings carry a length of 1, 2 or 4 bytes (tags 07, 08, 09), so 255 characters give 1 + 1 +
    // 255 = 257 bytes; the empty string and some command names are a single byte. Tables are key
    // and value pairs between 0B and 0C. Points use 2 bytes per coordinate, but 4 for all of them
    // once one does not fit, as with 40000. A function or thread writes 00, at which decoding
    // stops, while a userdata that is no point is sent as nil.
    Run(R"(
        local S = Network.Serialize
        local cases = {
            {"", S()}, {"01 11 12", S(nil, true, false)},
            {"02", S(0)}, {"03 81", S(1)}, {"03 7F", S(-1)}, {"03 FF", S(127)}, {"03 00", S(-128)},
            {"04 80 80", S(128)}, {"04 7F 7F", S(-129)}, {"05 00 80 80", S(32768)},
            {"05 00 00 00", S(-8388608)}, {"05 FF FF FF", S(8388607)}, {"06 FF FF 7F 7F", S(-8388609)}, {"06 FF FF FF FF", S(2147483647)},
            {"06 00 00 00 00", S(-2147483647 - 1)},
            {"66", S("SetCommand")}, {"64", S("Tick")}, {"6A", S("CheckHash")},
            {"07 05 68 65 6C 6C 6F", S("hello")}, {"0A", S("")},
            {"0B 0C", S({})}, {"0B 03 81 07 01 61 0C", S({"a"})},
            {"0D 01 80 02 80", S(point(1, 2))}, {"0E 01 80 02 80 FD 7F", S(point(1, 2, -3))},
            {"0F 40 9C 00 80 00 00 00 80", S(point(40000, 0))},
            {"10 01 00 00 80 02 00 00 80 40 9C 00 80", S(point(1, 2, 40000))},
            {"00", S(print)}, {"00", S(coroutine.create(function() end))}, {"01", S(newproxy())},
        }
        for i, c in ipairs(cases) do check(hex(c[2]), c[1], "case " .. i) end
        check(#S(string.rep("x", 255)), 257)
        check(hex(S(string.rep("x", 256)):sub(1, 3)), "08 00 01")
        check(hex(S(string.rep("x", 65536)):sub(1, 5)), "09 00 00 01 00")
    )");
}

// A table whose class is a key of game.g_Classes is sent by its handle alone, without its other
// fields. SyncHandle 5 gives tag 13 and 5 + 32768 in two bytes; 40000 needs tag 14 and four. With
// a NetHandle, Authority comes first in four bytes, then the handle in two (15) or four (16);
// handle 0 is left out (17). A handle that is a boolean is sent as nil, and without a handle the
// object goes as a plain table.
TEST_F(NetSerialize, ObjectsOfRegisteredClassesTravelAsHandles)
{
    // Decoding looks handle 5 up in Network.SyncHandles. For the other tags it calls PlayerResolve
    // with the authority and indexes the Handles of the result, at 0 for tag 17. Player 3 does not
    // resolve, yet it still counts as one nil value, so later values keep their places.
    Run(R"(
        game = {g_Classes = {Unit = {}}}
        local S = Network.Serialize
        check(hex(S({class = "Unit", SyncHandle = 5, other = {1, 2}})), "13 05 80")
        check(hex(S({class = "Unit", SyncHandle = 40000})), "14 40 9C 00 80")
        check(hex(S({class = "Unit", SyncHandle = true})), "01")
        check(hex(S({class = "Unit", NetHandle = 0, Authority = 2})), "17 02 00 00 80")
        check(hex(S({class = "Unit", NetHandle = 7, Authority = -1})), "15 FF FF FF 7F 07 80")
        check(hex(S({class = "Unit", NetHandle = 40000, Authority = 1})), "16 01 00 00 80 40 9C 00 80")
        check(hex(S({class = "Unit", NetHandle = false})), "01")
        -- the class found through a metatable counts; unknown classes are plain tables
        check(hex(S(setmetatable({SyncHandle = 5}, {__index = {class = "Unit"}}))), "13 05 80")
        check(hex(S({class = "Tree", SyncHandle = 5}):sub(1, 1)), "0B")
        check(hex(S({class = "Unit"}):sub(1, 1)), "0B")

        Network.SyncHandles = {[5] = "five"}
        Network.PlayerResolve = function(a) if a == 2 then return {Handles = {[0] = "p0", [7] = "p7"}} end end
        local a, b, c, d = Network.Unserialize(unhex("13 05 80  17 02 00 00 80  15 02 00 00 80 07 80  15 03 00 00 80 07 80"))
        check(a, "five") check(b, "p0") check(c, "p7") check(d, nil)
        check(select("#", Network.Unserialize(unhex("15 03 00 00 80 07 80"))), 1)
    )");
}

TEST_F(NetSerialize, RoundTripsValuesAndNesting)
{
    // The count is taken with select because the fifth value is nil, and the length of a table
    // with a hole is not well defined. The number 2 is read as the text "2", hex 32, which yields
    // no value. In the last loop {a = 1, b = nested(10)} is eleven tables deep, as the outer one
    // adds a level.
    Run(R"(
        local deep = {}
        local t = deep
        for i = 1, 8 do t.next = {i = i}; t = t.next end
        local s = Network.Serialize(1, -70000, "Spawn", "text", nil, true, false, point(-5, 6),
                                    point(70000, -70000, 9), {a = {b = {c = "d"}}, [3] = point(1, 1)}, deep, "")
        local v = {Network.Unserialize2(s)}
        check(select("#", Network.Unserialize(s)), 12)
        check(v[1], 1) check(v[2], -70000) check(v[3], "Spawn") check(v[4], "text") check(v[5], nil)
        check(v[6], true) check(v[7], false)
        local x, y, z = xyz(v[8]) check(x, -5) check(y, 6) check(z, nil)
        x, y, z = xyz(v[9]) check(x, 70000) check(y, -70000) check(z, 9)
        check(v[10].a.b.c, "d") check(xyz(v[10][3]), 1)
        t = v[11]
        for i = 1, 8 do t = t.next; check(t.i, i) end
        check(v[12], "")
        -- a numeric string decodes through its text
        check(Network.Unserialize(tonumber(2)), nil)
        -- ten levels of tables arrive whole, the tenth empty; an entry in
        -- the tenth is refused, as the receiver would lose it
        local function nested(n)
            local top = {}
            t = top
            for i = 1, n - 1 do t[1] = {}; t = t[1] end
            return top, t
        end
        local ten, innermost = nested(10)
        local r = Network.Unserialize(Network.Serialize(ten))
        for i = 1, 9 do r = r[1] end
        check(next(r), nil)
        innermost.x = 1
        for _, v in ipairs({ten, nested(11), nested(12), {a = 1, b = nested(10)}}) do
            local ok, err = pcall(Network.Serialize, 1, v)
            check(ok, false)
            assert(err:find("deeper than 9 levels"), err)
        end
    )");
}

// Decoding stops at the first byte it cannot use and returns the values completed before it. 03 81
// 04 80 gives just the 1, as the second number lacks a byte. In 11 0B 03 81 42 0C 11 the unknown
// tag 42 costs the table around it and also the true after it. A stated length beyond the bytes
// left and a nil key end the decoding in the same way.
TEST_F(NetSerialize, MalformedInputStopsCleanly)
{
    // nest(2) is 0B 02 0B 0C 0C: each table but the innermost holds the next one under key 0,
    // whose tag is 02. The escapes are decimal, so 11 and 12 are the tags 0B and 0C, and 102 is
    // hex 66, SetCommand. The function in {f = print} is written as 00, so the decoder gives up
    // inside that table and does not reach the 2 after it.
    Run(R"(
        local cases = {
            {"", 0}, {"0C", 0}, {"0B", 0}, {"00", 0}, {"18", 0}, {"63", 0}, {"6B", 0}, {"FF", 0},
            {"03 81 04 80", 1}, {"03", 0}, {"06 00 00 00", 0},
            {"07 05 61 62", 0}, {"07 02 61", 0}, {"07 01 61 07 02 61", 1}, {"08 FF", 0}, {"09 FF FF FF FF 61", 0},
            {"0B 01 02 0C", 0}, {"0B 02 02", 0}, {"0B 02 00 0C", 0}, {"0B 03 81 03 81 0C 11", 2},
            {"0D 01 80 02", 0}, {"10 01 00 00 80 02 00 00 80 03 00 00", 0},
            {"13 05", 0}, {"17 02 00 00", 0}, {"15 02 00 00 80 07", 0},
            {"11 0B 03 81 42 0C 11", 1},
        }
        for i, c in ipairs(cases) do
            check(select("#", Network.Unserialize(unhex(c[1]))), c[2], "case " .. i .. " " .. c[1])
        end
        check(select("#", Network.Unserialize({})), 0)
        -- a table holding a function: only the values before it come back
        local s = Network.Serialize(1, {f = print}, 2)
        assert(s:find("\0", 1, true))
        check(select("#", Network.Unserialize(s)), 1)
        -- ten nested tables (levels 0 to 9) decode, eleven do not
        local function nest(n) return string.rep("\11\2", n - 1) .. "\11" .. string.rep("\12", n) end
        check(select("#", Network.Unserialize(nest(10))), 1)
        check(select("#", Network.Unserialize(nest(11))), 0)
        check(select("#", Network.Unserialize(nest(100000))), 0)
        -- hostile depth and length
        check(select("#", Network.Unserialize(string.rep("\11", 1000000))), 0)
        -- more values than the script stack holds are an error, not a cut list
        for _, c in ipairs({"\2", "\102", "\1"}) do
            local ok, err = pcall(Network.Unserialize, string.rep(c, 1000000))
            check(ok, false)
            assert(err:find("more values than a script can take"), err)
        end
        check(select("#", Network.Unserialize(string.rep("\1", 7000))), 7000)
    )");
}

// The string results fit a sum of the bytes, taken as signed, each with its position from 0 added:
// abc is 97 + 99 + 101 = 297, and byte 128 counts as -128. The point results fit an exclusive or
// of the coordinates: 3 and 5 give 6, and a height of 1 makes it 7. A SyncHandle stands for its
// table, even as a numeric string.
TEST_F(NetSerialize, HashesMatchTheirDefinition)
{
    Run(R"(
        check(Network.HashString("abc"), 297)
        check(Network.HashString(""), 0)
        check(Network.HashString({}), 0)
        check(Network.HashString(12), Network.HashString("12"))
        check(Network.HashString("\128"), -128)
        check(Network.CalculateHash(nil), 101)
        check(Network.CalculateHash(true, false), 21)
        check(Network.CalculateHash(5), 5)
        check(Network.CalculateHash("abc"), 297)
        check(Network.CalculateHash({SyncHandle = 6}), 6)
        check(Network.CalculateHash({SyncHandle = "6"}), 6)
        check(Network.CalculateHash({}), 0)
        check(Network.CalculateHash(point(3, 5)), 6)
        check(Network.CalculateHash(point(3, 5, 1)), 7)
        check(Network.CalculateHash(print, 1), 1)
        Network.HandleResolve = function(a, b) return a * 10 + b end
        local r, s = Network.SerTest()
        check(r, 6789) check(s, "s1234")
    )");
}

// A packed string is the 8 character marker, the plain length in 4 bytes, low byte first, and the
// compressed data from byte 13 on. For 120000 characters the length bytes are C0 D4 01 00. Input
// that is turned down returns no value at all rather than nil, hence the counts with select.
TEST_F(NetSerialize, CompressedStrings)
{
    // patched replaces only the length. The text has 6000 characters: 5999 is too small and yields
    // nothing, while 100000 overstates it and the 6000 come back.
    Run(R"(
        for _, s in ipairs({"", "abc", "a\0b\0\0c", string.rep("xyz", 40000)}) do
            local c = Compress(s)
            check(c:sub(1, 8), "TSCLGL-J")
            local n = #s
            check(c:sub(9, 12), string.char(n % 256, (n / 256) % 256, (n / 65536) % 256, 0))
            check(IsCompressed(c), true)
            check(Decompress(c), s)
        end
        check(Decompress(Compress(12)), "")
        check(select("#", IsCompressed("plain")), 0)
        check(select("#", IsCompressed(5)), 0)
        check(select("#", Decompress("TSCLGL-J")), 0)
        check(select("#", Decompress("plain text here")), 0)
        local c = Compress(string.rep("hello ", 1000))
        local function patched(len)
            return c:sub(1, 8) .. string.char(len % 256, (len / 256) % 256, (len / 65536) % 256, (len / 16777216) % 256) .. c:sub(13)
        end
        -- a stated length too small, truncated or damaged data: nothing
        check(select("#", Decompress(patched(5999))), 0)
        check(select("#", Decompress(c:sub(1, #c - 5))), 0)
        check(select("#", Decompress(c:sub(1, 20) .. "garbage" .. c:sub(28))), 0)
        -- a stated length beyond the cap is refused; a larger stated length gives what was produced
        check(select("#", Decompress(patched(2000000000))), 0)
        check(Decompress(patched(100000)), string.rep("hello ", 1000))
    )");
}

TEST(NetDecompress, RunningOutOfMemoryMidwayLeaksNothing)
{
    // 20 MB of zeros stated and produced, in a state capped at 24 MB: the
    // growing output meets a memory error. The inflate state it held is
    // freed with the state (the sanitizer build checks for leaks).
    struct Cap {
        size_t nUsed = 0;
        // Follows Lua's allocator contract: size 0 frees, and a null result for a resize means the
        // old block is still valid, so a refused growth leaves nUsed as it was. nOld counts only
        // for an existing block, since for a null p it need not be a size.
        static void* Alloc(void* ud, void* p, size_t nOld, size_t nNew)
        {
            size_t& nUsed = static_cast<Cap*>(ud)->nUsed;
            if (nNew == 0) {
                nUsed -= p ? nOld : 0;
                std::free(p);
                return nullptr;
            }
            size_t nAfter = nUsed - (p ? nOld : 0) + nNew;
            void* q = nAfter > (24u << 20) ? nullptr : std::realloc(p, nNew);
            if (q)
                nUsed = nAfter;
            return q;
        }
    } cap;
    lua_State* L = lua_newstate(Cap::Alloc, &cap);
    lua_pushcfunction(L, luaopen_base);
    lua_call(L, 0, 0);
    ZOK::RegisterNetworkLua(L);
    const std::string zeros(20u << 20, '\0');
    // compressBound reserves room for the worst case; compress2 then overwrites nPacked with the
    // size it used, and the resize cuts the rest. The length bytes state 20 MB, hex 01400000, low
    // byte first, and need the explicit 4 because they start with zeros.
    uLongf nPacked = compressBound(uLong(zeros.size()));
    std::string message = std::string("TSCLGL-J") + std::string("\x00\x00\x40\x01", 4) + std::string(nPacked, '\0');
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(message.data() + 12), &nPacked,
                        reinterpret_cast<const Bytef*>(zeros.data()), uLong(zeros.size()), Z_DEFAULT_COMPRESSION),
              Z_OK);
    message.resize(12 + nPacked);
    lua_getglobal(L, "Decompress");
    // Zeros pack to about a thousandth of their size, so the message itself fits well below the
    // cap and it is the output that meets it.
    lua_pushlstring(L, message.data(), message.size());
    EXPECT_EQ(lua_pcall(L, 1, 1, 0), LUA_ERRMEM);
    lua_close(L);
}

} // namespace
