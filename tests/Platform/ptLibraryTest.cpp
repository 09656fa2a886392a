#include "Platform/ptLibrary.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace {

#define TEST_ZLIB_FUNCTIONS(X) X(zlibVersion) X(crc32)

struct ZlibTable {
    TEST_ZLIB_FUNCTIONS(PT_LIBRARY_POINTER)
};

// A table is filled by name from the first library that has each function;
// the first failure is kept and a library that cannot be loaded gives
// nothing, not even from the libraries loaded before it.
TEST(ptLibrary, ATableIsFilledByNameAndTheFirstFailureIsKept)
{
    {
        Platform::LibraryLoader loader({"libc.so.6", "libz.so.1"});
        ZlibTable table;
        TEST_ZLIB_FUNCTIONS(PT_LIBRARY_FIND)
        ASSERT_TRUE(loader.FoundAll()) << loader.GetError();
        ASSERT_NE(table.zlibVersion, nullptr);
        EXPECT_STREQ(table.zlibVersion(), zlibVersion());
        EXPECT_NE(table.crc32, nullptr);

        void (*pfnMissing)() = &::abort;
        loader.Find(pfnMissing, "vellora_no_such_function");
        EXPECT_EQ(pfnMissing, nullptr);
        loader.Find(pfnMissing, "vellora_another_missing_one");
        EXPECT_FALSE(loader.FoundAll());
        EXPECT_EQ(loader.GetError(), "libc.so.6, libz.so.1 has no vellora_no_such_function");
    }
    {
        Platform::LibraryLoader loader({"libz.so.1", "libvellora-missing.so.9"});
        ZlibTable table;
        TEST_ZLIB_FUNCTIONS(PT_LIBRARY_FIND)
        EXPECT_FALSE(loader.FoundAll());
        EXPECT_EQ(table.zlibVersion, nullptr);
        EXPECT_EQ(table.crc32, nullptr);
        EXPECT_NE(loader.GetError().find("libvellora-missing.so.9"), std::string::npos) << loader.GetError();
    }
}

} // namespace
