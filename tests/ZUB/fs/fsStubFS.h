// A root file system for tests that hold their files themselves: every
// operation but the ones a test overrides finds nothing, refuses changes or
// does nothing.
#pragma once

#include "ZUB/fs/fsFileSystem.h"

namespace ZUBTest {

// Tests derive from this and override just the calls they need, then install the object as the
// root. Lookups report missing, and an enumeration request leaves the caller's pointer untouched.
class StubFS : public ZUB::IFileSystem, public ZUB::CFSRefCounted {
public:
    ZUB::ErrorCategory Open(ZUB::RCPtr<ZUB::IBlock>&, const char* szPath, uint32_t) override
    {
        // The path goes in as an argument, not as the format, so a '%' in a file name stays plain
        // text.
        return ZUB::SetError(ZUB::g_szFileNotFound, "%s", szPath);
    }
    ZUB::ErrorCategory CreateEnum(ZUB::RCPtr<ZUB::FS::IEnum>&, const char*) override { return ZUB::g_szPathNotFound; }
    bool Exists(const char*) override { return false; }
    uint32_t GetSize(const char*) override { return 0; }
    // Delete and Rename fail with access denied, whereas CreateFolder and the setters below report
    // success without keeping anything.
    ZUB::ErrorCategory Delete(const char*) override { return ZUB::g_szAccessDenied; }
    ZUB::ErrorCategory Rename(const char*, const char*) override { return ZUB::g_szAccessDenied; }
    // The comma expression first clears n, then returns null, which means success.
    ZUB::ErrorCategory GetAttributes(uint32_t& n, const char*) override { return n = 0, nullptr; }
    ZUB::ErrorCategory SetAttributes(const char*, uint32_t, uint32_t) override { return nullptr; }
    ZUB::ErrorCategory CreateFolder(const char*) override { return nullptr; }
    ZUB::ErrorCategory GetMetadataValue(const char*, int32_t, int32_t) override { return nullptr; }
    ZUB::ErrorCategory GetMetadata(const char*, const ZUB::InternedStr&, ZUB::RCPtr<ZUB::IBlock>& v) override
    {
        // Drops a block left from an earlier call, so success with a null pointer reads as "no
        // metadata".
        v.Reset();
        return nullptr;
    }
    ZUB::ErrorCategory SetMetadataValue(const char*, int32_t, int32_t) override { return nullptr; }
    ZUB::ErrorCategory SetMetadata(const char*, const ZUB::InternedStr&, ZUB::RCPtr<ZUB::IBlock>) override
    {
        return nullptr;
    }
    ZUB::ErrorCategory Flush() override { return nullptr; }
    ZUB::RCPtr<ZUB::IFileSystem> GetBaseFS() override { return {}; }
};

} // namespace ZUBTest
