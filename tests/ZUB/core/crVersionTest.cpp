/*
 * Checks how a version object gets its numbers and display texts from the built-in version and
 * from an optional text that overrides it. Numbers are taken from the left as far as the text
 * parses, but the combined number and the texts are renewed only when all four are present.
 */
#include "ZUB/core/crVersion.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Version, BuiltInText)
{
    ZUB::RCPtr<ZUB::IVersion> v;
    ZUB::LoadVersionFromText(v, nullptr);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->GetRefCount(), 1);
    EXPECT_EQ(v->GetMajor(), 1);
    EXPECT_EQ(v->GetMinor(), 2);
    EXPECT_EQ(v->GetBuild(), 160);
    EXPECT_EQ(v->GetRevision(), 64056);
    // The combined number is major times 100 plus minor: 1 * 100 + 2 = 102.
    EXPECT_EQ(v->GetNumber(), 102);
    EXPECT_STREQ(v->GetShortText(), "1.02");
    EXPECT_STREQ(v->GetLongText(), "1.02.160");
    EXPECT_STREQ(v->GetBuildText(), "Build 160 (1.02)");
}

TEST(Version, FileTextOverridesBuiltIn)
{
    // Minor is padded to two digits and build to three, so 2.5.7 reads 2.05.007. Parsing stops at
    // the first part that is not a number, so in "4.5.x.9" the 9 is not used. A number too large
    // for an int is held at 2147483647, and so is the combined number made from it.
    struct Case {
        const char* szText;
        int nMajor, nMinor, nBuild, nRevision, nNumber;
        const char *szShort, *szLong, *szBuild;
    } cases[] = {
        {"2.5.7.99", 2, 5, 7, 99, 205, "2.05", "2.05.007", "Build 7 (2.05)"},
        {"2.5.7.99\r\n", 2, 5, 7, 99, 205, "2.05", "2.05.007", "Build 7 (2.05)"},
        {"3,10-1234_5", 3, 10, 1234, 5, 310, "3.10", "3.10.1234", "Build 1234 (3.10)"},
        // Fewer than four numbers: the numbers change, the texts stay.
        {"3.1", 3, 1, 160, 64056, 102, "1.02", "1.02.160", "Build 160 (1.02)"},
        {"4.5.x.9", 4, 5, 160, 64056, 102, "1.02", "1.02.160", "Build 160 (1.02)"},
        {"", 1, 2, 160, 64056, 102, "1.02", "1.02.160", "Build 160 (1.02)"},
        {"v2.0.0.0", 1, 2, 160, 64056, 102, "1.02", "1.02.160", "Build 160 (1.02)"},
        {"99999999999.1.2.3", 2147483647, 1, 2, 3, 2147483647, "2147483647.01", "2147483647.01.002", "Build 2 (2147483647.01)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szText);
        ZUB::RCPtr<ZUB::IVersion> v;
        ZUB::LoadVersionFromText(v, c.szText);
        EXPECT_EQ(v->GetMajor(), c.nMajor);
        EXPECT_EQ(v->GetMinor(), c.nMinor);
        EXPECT_EQ(v->GetBuild(), c.nBuild);
        EXPECT_EQ(v->GetRevision(), c.nRevision);
        EXPECT_EQ(v->GetNumber(), c.nNumber);
        EXPECT_STREQ(v->GetShortText(), c.szShort);
        EXPECT_STREQ(v->GetLongText(), c.szLong);
        EXPECT_STREQ(v->GetBuildText(), c.szBuild);
    }
}

} // namespace
