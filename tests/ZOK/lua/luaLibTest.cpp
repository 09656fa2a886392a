#include "ZOK/lua/luaLib.h"

#include "luaTestUtil.h"

#include "ZUB/fs/fsBlockStream.h"
#include "ZUB/fs/fsForwardInternal.h"

#include <cstring>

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

} // namespace
