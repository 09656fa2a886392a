/*
 * Exercises RealmsBrowser against a realm catalogue in a temporary world: loading, lookup by name,
 * choice of the default, and the records it skips. Each test creates its TempWorld first, since
 * the relative paths are resolved there, and the later tests overwrite the same realms.xml before
 * loading it. A record that is skipped does not fail the load, whereas a missing or malformed file
 * does.
 */
#include "ZOK/world/geRealms.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "../app/appTestWorld.h"

namespace {

using ZOK::RealmInfo;
using ZOK::RealmsBrowser;

TEST(RealmsBrowser, ReadsRecordsFoldersAndDefault)
{
    ZOKTest::TempWorld world;
    RealmsBrowser browser;
    ASSERT_TRUE(browser.Load("missions/w/realms.xml"));
    ASSERT_EQ(browser.GetRealms().size(), 2u);
    EXPECT_EQ(browser.GetRealms()[0].m_Folder, "missions/w/valley/");
    EXPECT_EQ(browser.GetRealms()[1].m_Folder, "missions/w/hills/") << "no second slash";
    EXPECT_EQ(browser.GetRealms()[0].m_Description, "Green");
    // The default is the second record, so falling back to the first one would not pass here.
    ASSERT_NE(browser.GetDefaultRealm(), nullptr);
    EXPECT_STREQ(browser.GetDefaultRealm()->m_Name.c_str(), "Hills");
    // Lookups return the address of the element inside the browser's own list, so such a pointer
    // must not be used after Clear.
    EXPECT_EQ(browser.FindRealm(ZUB::InternedStr("Valley")), &browser.GetRealms()[0]);
    EXPECT_EQ(browser.FindRealmCaseInsensitive("vALLEY"), &browser.GetRealms()[0]);
    EXPECT_EQ(browser.FindRealm(ZUB::InternedStr("valley")), nullptr);
    RealmInfo info;
    // The static call needs no loaded browser: it takes the default straight from the file into a
    // caller's RealmInfo.
    ASSERT_TRUE(RealmsBrowser::ReadDefaultRealm("missions/w/realms.xml", info));
    EXPECT_STREQ(info.m_Name.c_str(), "Hills");
    browser.Clear();
    EXPECT_TRUE(browser.GetRealms().empty());
    EXPECT_EQ(browser.GetDefaultRealm(), nullptr);
}

TEST(RealmsBrowser, DefaultIndexAndSkippedRecords)
{
    ZOKTest::TempWorld world;
    struct Case {
        const char* szXml;
        size_t nCount;
        // An index into the kept records, not the file's: in the last case "D" is the fifth realm
        // element but the only one kept, so its index is 0.
        uint32_t nDefault;
    } cases[] = {
        // No default element, an unknown default, duplicates (the first wins).
        {"<r><realm name=\"A\" dir=\"valley\" desc=\"d\"/><realm name=\"B\" dir=\"hills\" desc=\"d\"/></r>", 2, 0},
        {"<r><realm name=\"A\" dir=\"valley\" desc=\"d\"/><default realm=\"Z\"/></r>", 1, 0},
        {"<r><realm name=\"A\" dir=\"valley\" desc=\"1\"/><realm name=\"A\" dir=\"hills\" desc=\"2\"/>"
         "<default realm=\"A\"/></r>",
         2, 0},
        // Missing name, folder, description, and a folder that does not exist.
        {"<r><realm dir=\"valley\" desc=\"d\"/><realm name=\"A\" desc=\"d\"/><realm name=\"B\" dir=\"valley\"/>"
         "<realm name=\"C\" dir=\"nowhere\" desc=\"d\"/><x><realm name=\"D\" dir=\"hills\" desc=\"d\"/></x>"
         "<default realm=\"D\"/></r>",
         1, 0},
    };
    for (const Case& c : cases) {
        ZOKTest::TempWorld::Write("missions/w/realms.xml", c.szXml);
        RealmsBrowser browser;
        ASSERT_TRUE(browser.Load("missions/w/realms.xml")) << c.szXml;
        EXPECT_EQ(browser.GetRealms().size(), c.nCount) << c.szXml;
        EXPECT_EQ(browser.GetDefaultIndex(), c.nDefault) << c.szXml;
    }
    // The file still holds the last case, so this shows which record survived: "D", although it is
    // nested inside another element.
    RealmsBrowser browser;
    ASSERT_TRUE(browser.Load("missions/w/realms.xml"));
    EXPECT_STREQ(browser.GetRealms()[0].m_Name.c_str(), "D");
}

TEST(RealmsBrowser, FoldersOutsideTheGameAreRefused)
{
    ZOKTest::TempWorld world;
    // The working folder is the game's; a folder beside it exists, so only
    // the path rule keeps it out.
    std::filesystem::create_directories("outside_valley");
    // Gives the valid record "B" a real folder, and "deep" lets the paths that climb out through
    // it resolve.
    std::filesystem::create_directories("missions/w/deep/er");
    const char* const aDirs[] = {"../../outside_valley", "deep/../../../outside_valley", "deep\\..\\..\\..",
                                 "write/outside_valley", "write//tmp", "/tmp", "C:/x"};
    for (const char* szDir : aDirs) {
        ZOKTest::TempWorld::Write("missions/w/realms.xml", std::string("<r><realm name=\"A\" dir=\"") + szDir +
                                                               "\" desc=\"d\"/><realm name=\"B\" dir=\"deep/er\" desc=\"d\"/></r>");
        RealmsBrowser browser;
        ASSERT_TRUE(browser.Load("missions/w/realms.xml")) << szDir;
        // Only "B" remains, so refusing "A" drops that record alone.
        ASSERT_EQ(browser.GetRealms().size(), 1u) << szDir;
        EXPECT_EQ(browser.GetRealms()[0].m_Folder, "missions/w/deep/er/");
    }
}

TEST(RealmsBrowser, MissingOrBrokenFileFails)
{
    ZOKTest::TempWorld world;
    RealmsBrowser browser;
    EXPECT_FALSE(browser.Load("missions/none/realms.xml"));
    ZOKTest::TempWorld::Write("missions/w/realms.xml", "<r><realm name=\"A\" dir=\"valley\" desc=\"d\"/><broken");
    EXPECT_FALSE(browser.Load("missions/w/realms.xml"));
    // A failed load does not roll back, so callers must check the result and not the list.
    EXPECT_EQ(browser.GetRealms().size(), 1u) << "records read before the error stay";
}

} // namespace
