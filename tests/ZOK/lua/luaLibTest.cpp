/*
 * Checks how the file functions given to Lua behave when the file system beneath them fails or a
 * path is refused. The first test puts a wrapper over the native root that breaks two chosen
 * files, and expects nil in the scripts. The second mounts the native file system twice, hands a
 * table of hostile paths to Lua and tries each one on the functions of io, os, lfs and the
 * loaders. Afterwards it looks at the log lines caught by a hook and at the disk itself.
 */
#include "ZOK/lua/luaLib.h"

#include "luaTestUtil.h"

#include "ZUB/fs/fsBlockStream.h"
#include "ZUB/fs/fsEnginePath.h"
#include "ZUB/fs/fsForwardInternal.h"
#include "ZUB/fs/fsMount.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using ZUB::ErrorCategory;
using ZUB::IBlock;
using ZUB::RCPtr;

// A block whose every read fails.
class UnreadableBlock : public ZUB::CForwardBlock {
public:
    using CForwardBlock::CForwardBlock;
    ErrorCategory Read(uint32_t, void*, uint32_t) override
    {
        return ZUB::SetError(ZUB::g_szFileSystemError, "%s", "read failed");
    }
};

// The native root with two faults: "unreadable.txt" opens but cannot be
// read, and "short.txt" answers a time query with three bytes.
class FaultyFS : public ZUB::TForwardFS<ZUB::IFileSystem> {
public:
    using TForwardFS::TForwardFS;
    // The real open runs first, so a missing file still reports its own error and only an opened
    // block is wrapped. The name is searched for anywhere in szPath, so a folder in front of it
    // does not matter.
    ErrorCategory Open(RCPtr<IBlock>& pOut, const char* szPath, uint32_t nFlags) override
    {
        ErrorCategory error = m_pBase->Open(pOut, szPath, nFlags);
        if (!error && std::strstr(szPath, "unreadable"))
            pOut = RCPtr<IBlock>(new UnreadableBlock(pOut));
        return error;
    }
    ErrorCategory GetMetadata(const char* szPath, const ZUB::InternedStr& key, RCPtr<IBlock>& pValue) override
    {
        if (!std::strstr(szPath, "short"))
            return m_pBase->GetMetadata(szPath, key, pValue);
        // The call succeeds but yields only 3 bytes, whichever key was asked for, so the reader
        // has to check the size of the value and not just the error.
        ZUB::CreateMemBlock(pValue, 16);
        pValue->SetSize(3);
        return pValue->Write(0, "abc", 3);
    }
};

using LuaIo = ZOKTest::LuaHostTest;

// Failures of the file system reach the scripts as nil results.
TEST_F(LuaIo, ReadErrorsAndShortTimeRecordsGiveNil)
{
    RCPtr<ZUB::IFileSystem> pNative;
    ZUB::FS::GetRoot(pNative);
    ZUB::FS::SetRoot(RCPtr<ZUB::IFileSystem>(new FaultyFS(pNative)));
    // The text begins with a number and is a full line of more than four bytes, so each of the
    // three reads below would succeed on a readable block. Nil therefore points to the failed
    // read.
    Write("unreadable.txt", "12 line\n");
    Write("short.txt", "x");
    Run(R"(
        local f = assert(io.open("unreadable.txt"))
        assert(f:read("*l") == nil, "a line")
        assert(f:read(4) == nil, "bytes")
        assert(f:read("*n") == nil, "a number")
        f:close()
        assert(io.getmetadata("short.txt", "modification_time") == nil)
        local v, e = io.getmetadata("short.txt", "creation_time")
        assert(v == nil and e == "Invalid Format", tostring(e))
        assert(io.getmetadata("unreadable.txt", "modification_time"), "a whole record")
    )");
}

// Filled by the echo hook, a lambda without captures, which cannot reach a local variable of the
// test.
std::vector<std::string> s_Logged;

// Every file function of io, os, lfs and the global loaders takes a path the
// scripts name only under the engine's path rule: each hostile path is
// refused with the log line, creates, reads and lists nothing, and a path
// below the user folder still works. The native file system is the root and
// is also mounted at "write", as in the program.
TEST_F(LuaIo, PathsOutsideTheGameAreRefusedByEveryFileFunction)
{
    RCPtr<ZUB::IFileSystem> pNative;
    ZUB::FS::GetRoot(pNative);
    RCPtr<ZUB::IDispatchFS> pDispatch;
    ASSERT_EQ(ZUB::CreateDispatchFS(pDispatch), nullptr);
    pDispatch->Mount(pNative, "");
    pDispatch->Mount(pNative, "write");
    ZUB::FS::SetRoot(pDispatch);
    std::filesystem::create_directories(m_folder / "user");
    std::filesystem::create_directories(m_folder / "outside");
    Write("outside/secret.lua", "return 'escaped'");
    const std::string outside = (m_folder / "outside").string();
    // Only the user folder becomes a write root. The folder outside is its sibling, so a single ..
    // step out of user reaches it.
    ZUB::AddUserWriteRoot((m_folder / "user").string() + "/");
    s_Logged.clear();
    const uint32_t nOldFlags = ZUB::g_dcDebug.m_nFlags;
    ZUB::g_dcDebug.m_nFlags |= ZUB::DebugCategory::kEchoConsole;
    ZUB::Debug::SetEchoHook([](const char* sz, bool) { s_Logged.emplace_back(sz); });

    // The entries try absolute paths, .. steps, a backslash, a name one character over the limit
    // and a zero byte in the middle. The script relies on the ninth: it takes the 10 characters of
    // secret.lua off its end to build package.path, so new entries belong after it. The last is
    // given its length, 23, because a string made from the literal alone would stop after user/x.
    const std::string aHostile[] = {
        "write/" + outside + "/x",
        "write//tmp/vellora-escaped-x",
        "write/../x",
        "write/" + (m_folder / "user").string() + "/../outside/x",
        "..\\x",
        "../outside/x",
        "AppData/../../x",
        outside + "/x",
        outside + "/secret.lua",
        "user/" + std::string(ZUB::kMaxEngineNameLength + 1, 'a'),
        std::string("user/x\0/../../outside/x", 23),
    };
    lua_newtable(L);
    for (size_t i = 0; i < std::size(aHostile); ++i) {
        // Passing the size carries the zero byte of the last path into Lua.
        lua_pushlstring(L, aHostile[i].data(), aHostile[i].size());
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    lua_setglobal(L, "hostile");
    const std::string user = "write/" + (m_folder / "user").string() + "/";
    lua_pushlstring(L, user.data(), user.size());
    lua_setglobal(L, "user");
    // Functions refuse in different ways: refused expects a raised error that contains Path
    // Refused, nilRefused expects nil and that text as results, and io.exists just says false. The
    // second half shows that good paths pass. The folder lists one file with or without its final
    // slash, and sub(user, 7) drops the 6 characters of write/ to leave the native path.
    Run(R"(
        local function refused(f, ...)
          local ok, err = pcall(f, ...)
          return not ok and string.find(err, "Path Refused", 1, true) ~= nil
        end
        for i, p in ipairs(hostile) do
          local function nilRefused(a, b) return a == nil and b == "Path Refused" end
          assert(nilRefused(io.open(p, "w")), "open for writing " .. i)
          assert(nilRefused(io.open(p, "a+")), "open for appending " .. i)
          assert(nilRefused(io.open(p)), "open for reading " .. i)
          assert(refused(io.lines, p), "lines " .. i)
          assert(refused(io.output, p) and refused(io.input, p), "default files " .. i)
          assert(nilRefused(io.listfiles(p)), "listfiles " .. i)
          assert(io.exists(p) == false, "exists " .. i)
          assert(nilRefused(io.createpath(p)), "createpath " .. i)
          assert(nilRefused(io.getmetadata(p, "os_path")), "getmetadata " .. i)
          assert(nilRefused(os.remove(p)), "remove " .. i)
          assert(nilRefused(os.rename(p, "inside.txt")) and nilRefused(os.rename("inside.txt", p)), "rename " .. i)
          local chunk, why = loadfile(p)
          assert(chunk == nil and string.find(why, "Path Refused", 1, true), "loadfile " .. i)
          assert(refused(dofile, p), "dofile " .. i)
          for _, name in ipairs{"attributes", "symlinkattributes", "mkdir", "rmdir", "touch", "chdir", "lock_dir"} do
            assert(nilRefused(lfs[name](p)), "lfs." .. name .. " " .. i)
          end
          assert(nilRefused(lfs.link(p, "inside")) and nilRefused(lfs.link("inside", p, true)), "lfs.link " .. i)
          assert(refused(lfs.dir, p), "lfs.dir " .. i)
        end
        package.path = string.sub(hostile[9], 1, -11) .. "?.lua;../outside/?.lua"
        local ok, why = pcall(require, "secret")
        assert(not ok and string.find(why, "refused '", 1, true), why)
        -- Below the user folder everything works.
        local f = assert(io.open(user .. "inside.txt", "w"))
        f:write("kept") f:close()
        assert(io.exists(user .. "inside.txt") and #io.listfiles(user) == 1 and #io.listfiles(string.sub(user, 1, -2)) == 1)
        assert(os.rename(user .. "inside.txt", user .. "kept.txt") == true)
        assert(lfs.mkdir("made") and lfs.attributes("made", "mode") == "directory" and lfs.rmdir("made"))
        -- lfs takes a native path below the user folder (the engine's own
        -- answer to where a user file is).
        local native = string.sub(user, 7)
        assert(lfs.attributes(native .. "kept.txt", "mode") == "file")
        assert(lfs.attributes(native .. "../outside/secret.lua") == nil)
    )");
    // Hook, flags and write roots are shared by the whole program and would otherwise stay in
    // force for the tests that follow.
    ZUB::Debug::SetEchoHook(nullptr);
    ZUB::g_dcDebug.m_nFlags = nOldFlags;
    ZUB::ClearUserWriteRoots();
    for (const std::string& path : aHostile) {
        bool bLogged = false;
        // c_str() ends at the zero byte, so for the last path the text looked for is "Refused path
        // user/x".
        for (const std::string& line : s_Logged)
            bLogged |= line.find("Refused path " + std::string(path.c_str())) != std::string::npos;
        EXPECT_TRUE(bLogged) << path;
    }
    // This asks the disk directly, past the mounts and the path rule, so a file created in spite
    // of a refusal would be found.
    EXPECT_FALSE(std::filesystem::exists(m_folder / "outside" / "x"));
    EXPECT_FALSE(std::filesystem::exists("/tmp/vellora-escaped-x"));
    EXPECT_TRUE(std::filesystem::exists(m_folder / "user" / "kept.txt"));
}

} // namespace
