// The user data methods of g_CObjectFuncs from Lua.
#include <gtest/gtest.h>

#include "ZOK/objects/geObject.h"
#include "luaObjectCallTestUtil.h"

namespace {

using ZUB::Point;

// Checks the script calls that store numbers on a game object: one 32-bit word, the same word as
// two 16-bit halves, and a row of extension words picked by index. The fixture puts g_CObjectFuncs
// into the script global o, and each test binds its object as obj. A CheckCalls row holds a call,
// its expected results and its expected error text. Rows build on each other, since a read shows
// what the rows before it wrote, so their order matters.
class ObjectUserData : public ZOKTest::ObjectCallTest {
protected:
    void SetUp() override
    {
        ObjectCallTest::SetUp();
        RunScript("o = g_CObjectFuncs");
    }
};

TEST_F(ObjectUserData, WordsAndHalves)
{
    Bind("obj", "Unit", Point(1000, 1000));
    // The first half is the upper one: 1 and -1 give 0x0001FFFF, which is 131071. A half keeps
    // only its low 16 bits, so 0x12345 becomes 0x2345. GetUserData16 returns unsigned halves (-1
    // reads as 65535), while GetUserDataEx16 returns signed ones (-1 stays -1).
    CheckCalls({
        {"o.SetUserData16(obj, 1, -1)", "{}", ""},
        {"o.GetUserData(obj)", "{131071}", ""},
        {"o.GetUserData16(obj)", "{1, 65535}", ""},
        {"o.SetUserData16(obj, 0x12345, 0x1ABCD)", "{}", ""},
        {"o.GetUserData(obj)", "{0x2345ABCD}", ""},
        {"o.SetUserData(obj, 0xABCD)", "{}", ""},
        {"o.SetUserData16Hi(obj, 0x12345)", "{}", ""},
        {"o.GetUserData(obj)", "{0x2345ABCD}", ""},
        {"o.SetUserData16Lo(obj, -1)", "{}", ""},
        {"o.GetUserData16(obj)", "{0x2345, 0xFFFF}", ""},
        {"o.SetUserData(obj, -1)", "{}", ""},
        {"o.GetUserData16(obj)", "{65535, 65535}", ""},
        {"o.SetUserDataEx16(obj, 0, -1, -2)", "{}", ""},
        {"o.GetUserDataEx16(obj, 0)", "{-1, -2}", ""},
        {"o.GetUserDataEx(obj, 0)", "{-2}", ""},
        {"o.SetUserDataEx(obj, 7, 0x7FFF8000)", "{}", ""},
        {"o.GetUserDataEx16(obj, 7)", "{32767, -32768}", ""},
    });
}

TEST_F(ObjectUserData, ExtensionIndexOutsideTheWords)
{
    ZOK::GameObject* pObject = Bind("obj", "Unit", Point(1000, 1000));
    RunScript("o.SetUserDataEx(obj, 0, 0)");
    EXPECT_FALSE(pObject->HasExtension()) << "a zero word needs no extension";
    // -2147483648 - 1 would overflow a signed test; the index is unsigned.
    CheckCalls({
        {"o.SetUserDataEx(obj, 8, 5)", "{}", ""},
        {"o.SetUserDataEx(obj, -1, 5)", "{}", ""},
        {"o.SetUserDataEx16(obj, -2147483648, 1, 1)", "{}", ""},
        {"o.GetUserDataEx(obj, 8)", "{0}", ""},
        {"o.GetUserDataEx(obj, -1)", "{0}", ""},
        {"o.GetUserDataEx16(obj, 8)", "{0, 0}", ""},
        {"o.GetUserDataEx(obj, 0)", "{0}", ""},
    });
    EXPECT_FALSE(pObject->HasExtension()) << "nothing was written";
    // A nonzero word at a valid index is what creates the extension.
    RunScript("o.SetUserDataEx(obj, 3, 9)");
    EXPECT_TRUE(pObject->HasExtension());
    EXPECT_EQ(pObject->GetUserDataEx(3), 9);
}

TEST_F(ObjectUserData, TheWordIsTheRadiusOfAUserRadiusObject)
{
    ZOK::GameObject* pObject = Bind("obj", "Unit", Point(1000, 1000));
    pObject->SetFlags(ZOK::gofUserRadius);
    RunScript("o.SetUserData(obj, 250)");
    EXPECT_EQ(pObject->GetRadius(), 250);
}

TEST_F(ObjectUserData, BadCallsReturnNothing)
{
    Bind("obj", "Unit", Point(1000, 1000));
    // The string '5' is refused although Lua itself could convert it to a number.
    CheckCalls({
        {"o.GetUserData()", "{}", "Invalid number of arguments - 1 expected, got 0"},
        {"o.SetUserData(obj)", "{}", "Invalid number of arguments - 2 expected, got 1"},
        {"o.GetUserData16({})", "{}", "'luaGameObject' expected, got 'table'"},
        {"o.SetUserData16(obj, 1)", "{}", "Invalid number of arguments - 3 expected, got 2"},
        {"o.SetUserData16Hi(obj, '5')", "{}", "arg 2 - 'number' expected, got 'string'"},
        {"o.SetUserData16Lo(obj, nil)", "{}", "arg 2 - 'number' expected, got 'nil'"},
        {"o.GetUserDataEx(obj)", "{}", "Invalid number of arguments - 2 expected, got 1"},
        {"o.SetUserDataEx(obj, 1, true)", "{}", "arg 3 - 'number' expected, got 'boolean'"},
        {"o.GetUserDataEx16(5, 0)", "{}", "arg 1 - 'luaGameObject' expected, got 'number'"},
        {"o.SetUserDataEx16(obj, 0, 1)", "{}", "Invalid number of arguments - 4 expected, got 3"},
    });
    // SetUserDataEx(obj, 1, true) had a valid object and index, so word 1 shows that a refused
    // call writes nothing.
    RunScript("assert(o.GetUserData(obj) == 0 and o.GetUserDataEx(obj, 1) == 0, 'nothing changed')");
}

} // namespace
