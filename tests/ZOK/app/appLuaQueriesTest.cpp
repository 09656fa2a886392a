/*
 * Checks which arguments OpenAddress and RegistryWrite accept from scripts. Accepted addresses
 * land in a list through a replacement opener, and refused value names are counted from their
 * console lines.
 */
#include "ZOK/app/appLuaTables.h"

#include <vector>

#include "ZOK/app/appLuaInternal.h"
#include "tests/ZOK/lua/luaTestUtil.h"

namespace {

std::vector<std::string> s_Opened;

void RecordAddress(const std::string& address) { s_Opened.push_back(address); }

class Queries : public ZOKTest::LuaHostTest {
protected:
    void SetUp() override
    {
        LuaHostTest::SetUp();
        ZOK::RegisterAppExportsLua(L);
        // The list outlives the fixture, so entries from an earlier test have to go.
        s_Opened.clear();
    }
};

TEST_F(Queries, OpenAddressPassesOnlyWebAddresses)
{
    // The previous opener is kept and put back before the check, so later tests do not record
    // here.
    ZOK::AddressOpener pfnOld = ZOK::SetAddressOpener(RecordAddress);
    Run("for _, a in ipairs({ 'file:///etc/passwd', '-x', 'javascript:alert(1)', 'httpx://a', 'http:/a', '' }) do\n"
        "  OpenAddress(a)\n"
        "end\n"
        "OpenAddress('HTTPS://example.org')\n"
        "OpenAddress('http://example.org/a b')");
    ZOK::SetAddressOpener(pfnOld);
    // The scheme matches in any case, and a space in the address is passed on unchanged.
    EXPECT_EQ(s_Opened, (std::vector<std::string>{"HTTPS://example.org", "http://example.org/a b"}));
}

TEST_F(Queries, RegistryWriteRefusesBadValueNames)
{
    // Each refused name is a bad call, reported before the store is touched.
    Run("for _, name in ipairs({ '', string.rep('n', 256), 'a\\\\b', 'a\\nb', 'tab\\t', 'del\\127' }) do\n"
        "  RegistryWrite(name, 'refused')\n"
        "end\n"
        "RegistryWrite(string.rep('n', 255), 'long')\n"
        "RegistryWrite('Good', 'kept')");
    int nReports = 0;
    // Each matching line adds one: six bad names give 6, and the 255-character name adds none,
    // while 256 is refused.
    for (const std::string& line : ZOKTest::Console())
        nReports += line.find("RegistryWrite: a value name") != std::string::npos;
    EXPECT_EQ(nReports, 6);
}

} // namespace
