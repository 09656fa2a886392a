/*
 * Checks the script functions that pack files, hash them, pass texts through and build
 * identification strings. The fixture's root file system unpacks on reading, so a packed copy can
 * be read back through it and compared with its source. File digests are compared with Md5Hex over
 * the same bytes, and the time inside the video mode number with the local clock.
 */
#include "ZOK/app/appLuaTables.h"

#include <ctime>
#include <fstream>
#include <memory>

#include "ZOK/app/appConfig.h"
#include "ZOK/app/appGameApp.h"
#include "ZOK/app/appLuaInternal.h"
#include "ZUB/core/crMd5.h"
#include "ZUB/core/crRandom.h"
#include "ZUB/fs/fsDecompress.h"
#include "ZUB/fs/fsPageCompress.h"
#include "tests/ZOK/lua/luaTestUtil.h"

namespace {

// The file system decodes page-compressed files, as in the program.
class Digests : public ZOKTest::LuaHostTest {
protected:
    void SetUp() override
    {
        LuaHostTest::SetUp();
        ZUB::RCPtr<ZUB::IFileSystem> pNative;
        ASSERT_EQ(ZUB::CreateNativeFS(pNative), nullptr);
        ZUB::RCPtr<ZUB::IBlockDecompressFS> pRoot;
        ASSERT_EQ(ZUB::CreateBlockDecompressFS(pRoot, pNative), nullptr);
        ZUB::RegisterPageDecoders(*pRoot);
        ZUB::FS::SetRoot(ZUB::RCPtr<ZUB::IFileSystem>(pRoot.Get()));
        ZOK::RegisterGeneralGlobalsLua(L);
    }
};

std::string Md5Hex(const std::string& bytes)
{
    std::unique_ptr<ZUB::IHash> pHash(ZUB::CreateMD5Hash());
    pHash->Init();
    pHash->Update(bytes.data(), bytes.size());
    pHash->Final();
    return pHash->GetHexDigest();
}

TEST_F(Digests, CompressedCopyReadsBackAsTheSource)
{
    std::string source;
    // Every seventh byte is the low byte of i * 13, the others are a, b or c: regular enough to
    // shrink, and starting with a zero byte, at which a read by C string would stop.
    for (int i = 0; i < 100000; ++i)
        source += char(i % 7 == 0 ? i * 13 : 'a' + i % 3);
    Write("source.bin", source);
    Run("assert(select('#', ObfuscateData('source.bin', 'packed.bin')) == 0)\n"
        "local none, err = ObfuscateData('missing.bin', 'other.bin')\n"
        "assert(none == nil and type(err) == 'string' and err ~= '')\n"
        "none, err = UnobfuscateData('missing.bin')\n"
        "assert(none == nil and type(err) == 'string' and err ~= '')\n"
        "assert(select('#', ObfuscateData('source.bin')) == 0, 'a bad call returns nothing')");
    // A plain stream goes round the root file system and so sees the stored, still packed bytes.
    std::ifstream in(m_folder / "packed.bin", std::ios::binary);
    std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(stored.size(), 4u);
    EXPECT_EQ(stored.substr(0, 4), "LZSS");
    EXPECT_LT(stored.size(), source.size());
    Run("packed = UnobfuscateData('packed.bin')");
    lua_getglobal(L, "packed");
    size_t nLength = 0;
    const char* pText = lua_tolstring(L, -1, &nLength);
    ASSERT_NE(pText, nullptr);
    EXPECT_EQ(std::string(pText, nLength), source);
    lua_pop(L, 1);
}

TEST_F(Digests, FileDigestHashesTheBytesThenTheMark)
{
    // The mark's four bytes, lowest first: 0x01020304 would give 04 03 02 01.
    const std::string mark = {char(ZOK::kFileDigestMark), char(ZOK::kFileDigestMark >> 8),
                              char(ZOK::kFileDigestMark >> 16), char(ZOK::kFileDigestMark >> 24)};
    std::string big(200000, 'x');
    // Without the odd byte, parts hashed in the wrong order would go unnoticed.
    big[70000] = 'y';
    Write("empty.bin", "");
    Write("big.bin", big);
    EXPECT_EQ(ZOK::AuthenticateFile("empty.bin"), Md5Hex(mark));
    EXPECT_EQ(ZOK::AuthenticateFile("big.bin"), Md5Hex(big + mark));
    Run(("assert(AuthenticateFile('big.bin') == '" + Md5Hex(big + mark) + "')\n" +
         "assert(AuthenticateFile('missing.bin') == '' and AuthenticateFile() == '' and AuthenticateFile(1, 2) == '')")
            .c_str());
}

TEST_F(Digests, TextFunctionsPassTheTextThrough)
{
    Run("local text = 'pass\\0word \\255'\n"
        "assert(Entangle(text) == text and Disentangle(text) == text and IsEntangled(text) == true)\n"
        "assert(Entangle() == '' and Disentangle(1, 2) == '' and IsEntangled() == false)");
}

TEST_F(Digests, IdentificationStrings)
{
    // The options open the string as eight hex digits, 0x1234 as 00001234; the global goes back to
    // 0 before the size check can leave the test.
    ZOK::g_VideoModeExOptions.m_nValue = 0x1234;
    Run("update, updateError = GetUserUpdateString() assert(update, updateError)");
    lua_getglobal(L, "update");
    const std::string update = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
    lua_pop(L, 1);
    ZOK::g_VideoModeExOptions.m_nValue = 0;
    ASSERT_EQ(update.size(), 24u) << update;
    EXPECT_EQ(update.substr(0, 8), "00001234");
    EXPECT_EQ(update.find_first_not_of("0123456789abcdef"), std::string::npos);

    // Two calls within the same minute differ only in the random bits; the
    // bits between hold the local minute, hour, day and month.
    ZUB::g_pRandom = ZUB::CreateRandomGenerator();
    // Packs the clock with the minute from bit 23, the hour from 15, the day from 8 and the month
    // modulo 4 from 3: minute 30, hour 10, day 5 and month 3 give 0x0F050518. tm_mon counts from
    // 0, hence the + 1.
    auto timeBits = [] {
        const time_t now = time(nullptr);
        tm local{};
        localtime_r(&now, &local);
        return uint32_t(local.tm_min) << 23 | uint32_t(local.tm_hour) << 15 | uint32_t(local.tm_mday) << 8 |
               uint32_t((local.tm_mon + 1) % 4) << 3;
    };
    bool bChecked = false;
    // A try counts only if the clock bits are the same before and after the calls; bChecked fails
    // the test if none of the three did.
    for (int nTry = 0; nTry < 3 && !bChecked; ++nTry) {
        const uint32_t nBefore = timeBits();
        Run("a, av = ExtractVideoModeEx() b, bv = ExtractVideoModeEx()");
        if (timeBits() != nBefore)
            continue; // a minute began in between
        bChecked = true;
        lua_getglobal(L, "a");
        lua_getglobal(L, "b");
        lua_getglobal(L, "av");
        lua_getglobal(L, "bv");
        // Pushed as a, b, av, bv, so they lie at -4 to -1. The mask below keeps bits 3 to 28,
        // where the clock is.
        const uint32_t nA = uint32_t(lua_tointeger(L, -4)), nB = uint32_t(lua_tointeger(L, -3));
        EXPECT_EQ(nA & 0x1FFFFFF8u, nBefore);
        EXPECT_EQ(nB & 0x1FFFFFF8u, nBefore);
        // Version 2.5 would be 2 * 65536 + 5 = 131077; without a version it is 0.
        const int nVersion = ZOK::g_pVersion ? ZOK::g_pVersion->GetMajor() * 65536 + ZOK::g_pVersion->GetMinor() : 0;
        EXPECT_EQ(lua_tointeger(L, -2), nVersion);
        EXPECT_EQ(lua_tointeger(L, -1), nVersion);
        lua_pop(L, 4);
    }
    ZUB::ReleaseGlobalRandom();
    EXPECT_TRUE(bChecked);
}

} // namespace
