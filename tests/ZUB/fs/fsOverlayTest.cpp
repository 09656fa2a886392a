/*
 * Checks an overlay that merges several file systems, its members, into one tree. Lookups go from
 * the newest member to the oldest, so a later registration hides files of the same name in earlier
 * ones, while listings join the entries of the members. Operations that would have to choose a
 * member for a new, moved or deleted name are refused, but an existing file can be written through
 * its owner. Real folders serve the ordinary cases, and a stub member supplies the failures and
 * empty answers that folders do not give on demand.
 */
#include "ZUB/fs/fsOverlay.h"

#include "ZUB/fs/fsNative.h"
#include "ZUB/fs/fsTranslate.h"
#include "tests/ZUB/fs/fsStubFS.h"
#include "tests/ZUB/fs/fsTestUtil.h"

using namespace ZUB;

namespace {

class FsOverlay : public ::testing::Test {
protected:
    // A is registered before B, which makes B the newer member. Only x.txt is in both folders; the
    // other names show whether a lookup goes on to the older member.
    void SetUp() override
    {
        m_Tmp.Write("A/x.txt", "from A");
        m_Tmp.Write("A/a.txt", "only A");
        m_Tmp.Write("A/sub/inA.txt", "");
        m_Tmp.Write("B/x.txt", "from B");
        m_Tmp.Write("B/b.txt", "only B");
        CreateNativeFS(m_pNative);
        CreateMultiFS(m_pMulti);
        m_pMulti->Register(Member("A/"));
        m_pMulti->Register(Member("B/"));
    }

    // Makes a member rooted at one subfolder of the temporary folder. The members share one native
    // file system and differ only in the prefix put before their paths.
    RCPtr<IFileSystem> Member(const char* szFolder)
    {
        RCPtr<ITransFS> pTrans;
        CreateTransFS(pTrans, (m_Tmp / szFolder).c_str(), m_pNative);
        return pTrans;
    }

    ZUBTest::TempFolder m_Tmp;
    RCPtr<IFileSystem> m_pNative;
    RCPtr<IMultiFS> m_pMulti;
};

} // namespace

TEST_F(FsOverlay, NewestMemberWinsAndNamesAreListedOnce)
{
    RCPtr<IBlock> pBlock;
    ASSERT_EQ(m_pMulti->Open(pBlock, "x.txt", 17), nullptr);
    EXPECT_EQ(ZUBTest::ReadAll(pBlock.Get()), "from B");
    ASSERT_EQ(m_pMulti->Open(pBlock, "a.txt", 17), nullptr);
    EXPECT_EQ(ZUBTest::ReadAll(pBlock.Get()), "only A");
    // "only B" is 6 bytes long.
    EXPECT_EQ(m_pMulti->GetSize("b.txt"), 6u);
    EXPECT_TRUE(m_pMulti->Exists("sub/inA.txt"));

    std::vector<std::string> paths;
    RCPtr<FS::IEnum> pEnum;
    ASSERT_EQ(m_pMulti->CreateEnum(pEnum, ""), nullptr);
    for (; pEnum->IsValid(); pEnum->Next())
        paths.push_back(pEnum->GetPath());
    // B's entries first, then what only A has.
    EXPECT_EQ(paths, (std::vector<std::string>{"b.txt", "x.txt", "a.txt", "sub"}));
    EXPECT_EQ(pEnum->Next(), g_szFileSystemError);

    ASSERT_EQ(m_pMulti->CreateEnum(pEnum, "sub"), nullptr);
    ASSERT_TRUE(pEnum->IsValid());
    EXPECT_STREQ(pEnum->GetPath(), "sub/inA.txt");
    // A folder that no member has gives an empty listing and no error, unlike opening a missing
    // file.
    ASSERT_EQ(m_pMulti->CreateEnum(pEnum, "nowhere"), nullptr);
    EXPECT_FALSE(pEnum->IsValid());

    // The enumeration keeps its own member list.
    ASSERT_EQ(m_pMulti->CreateEnum(pEnum, ""), nullptr);
    // The reference taken here keeps the member alive after it is unregistered, so its address can
    // still be passed to the second Unregister, which must fail.
    RCPtr<IFileSystem> pOwner = m_pMulti->FindOwner("x.txt");
    ASSERT_EQ(m_pMulti->Unregister(pOwner.Get()), nullptr);
    int nCount = 0;
    for (; pEnum->IsValid(); pEnum->Next())
        ++nCount;
    // Still b.txt, x.txt, a.txt and sub, although B has left the overlay; a listing made now would
    // hold only A's three entries.
    EXPECT_EQ(nCount, 4);
    ASSERT_EQ(m_pMulti->Open(pBlock, "x.txt", 17), nullptr);
    EXPECT_EQ(ZUBTest::ReadAll(pBlock.Get()), "from A");
    EXPECT_EQ(m_pMulti->Unregister(pOwner.Get()), g_szPathNotFound);
    EXPECT_STREQ(GetLastErrorText(), "Path Not Found -> can't unregister FS");
}

TEST_F(FsOverlay, RefusesChangesThatWouldPickAMember)
{
    RCPtr<IBlock> pBlock;
    EXPECT_EQ(m_pMulti->Open(pBlock, "new.txt", 14), g_szAccessDenied);
    EXPECT_STREQ(GetLastErrorText(), "Access Denied -> file creation is not allowed in multiFS");
    EXPECT_EQ(m_pMulti->Delete("x.txt"), g_szAccessDenied);
    EXPECT_STREQ(GetLastErrorText(), "Access Denied -> deleting files is not allowed in MultiFS");
    EXPECT_EQ(m_pMulti->Rename("x.txt", "y.txt"), g_szAccessDenied);
    EXPECT_STREQ(GetLastErrorText(), "Access Denied -> renaming files is not allowed in MultiFS");
    EXPECT_EQ(m_pMulti->CreateFolder("dir"), g_szAccessDenied);
    EXPECT_STREQ(GetLastErrorText(), "Access Denied -> path creation is not allowed in MultiFS");
    // The refused delete and rename did not reach the owner's file.
    EXPECT_EQ(m_Tmp.Read("B/x.txt"), "from B");

    // Writing an existing file goes to its owner.
    ASSERT_EQ(m_pMulti->Open(pBlock, "a.txt", FS::ofRead | FS::ofWrite), nullptr);
    // Only the first 4 of the 6 bytes are replaced, so "only A" becomes "ONLY A".
    ASSERT_EQ(pBlock->Write(0, "ONLY", 4), nullptr);
    // The block is released before the file is read back from disk.
    pBlock.Reset();
    EXPECT_EQ(m_Tmp.Read("A/a.txt"), "ONLY A");

    uint32_t nAttributes;
    // The overlay finds no owner for the name and reports "Path Not Found", where the native file
    // system reports "File Not Found" for a missing file in an existing folder.
    EXPECT_EQ(m_pMulti->Open(pBlock, "none.txt", 17), g_szPathNotFound);
    EXPECT_STREQ(GetLastErrorText(), "Path Not Found -> none.txt");
    EXPECT_EQ(m_pMulti->GetAttributes(nAttributes, "none.txt"), g_szPathNotFound);
    ASSERT_EQ(m_pMulti->GetAttributes(nAttributes, "sub"), nullptr);
    EXPECT_EQ(nAttributes, FS::faDirectory);
    EXPECT_EQ(m_pMulti->Flush(), nullptr);
}

namespace {

// A member that has every folder and answers Flush and CreateEnum with the
// given results, counting its flushes.
class FaultMember : public ZUBTest::StubFS {
public:
    FaultMember(ErrorCategory flush, ErrorCategory enumeration) : m_Flush(flush), m_Enum(enumeration) {}
    // Claiming every path makes this member the owner of any name while it is the newest.
    bool Exists(const char*) override { return true; }
    ErrorCategory Flush() override
    {
        ++m_nFlushes;
        return m_Flush ? SetError(m_Flush, "%s", "member flush") : nullptr;
    }
    // With no error set it reports success but leaves the caller's enumerator untouched, so a
    // caller starting with an empty pointer gets none.
    ErrorCategory CreateEnum(RCPtr<FS::IEnum>&, const char*) override
    {
        return m_Enum ? SetError(m_Enum, "%s", "member listing") : nullptr;
    }

    int m_nFlushes = 0;

private:
    ErrorCategory m_Flush, m_Enum;
};

} // namespace

// Flush goes through the members newest first and returns the first failure
// at once: the members older than the failing one are not flushed.
TEST_F(FsOverlay, FlushReturnsTheFirstFailureOfTheMembersNewestFirst)
{
    // A null category stands for a flush that succeeds. The last case has both members failing:
    // the newer one's error is returned and the older one is not reached, hence 0 flushes.
    const struct {
        ErrorCategory older, newer;
        ErrorCategory result;
        int nOlderFlushes;
    } cases[] = {{nullptr, nullptr, nullptr, 1},
                 {g_szAccessDenied, nullptr, g_szAccessDenied, 1},
                 {nullptr, g_szFileSystemError, g_szFileSystemError, 0},
                 {g_szAccessDenied, g_szFileSystemError, g_szFileSystemError, 0}};
    for (const auto& c : cases) {
        RCPtr<IMultiFS> pMulti;
        CreateMultiFS(pMulti);
        // Plain pointers are kept to read the counters; the references handed to Register own the
        // members, so the pointers are valid while pMulti lives.
        auto* pOlder = new FaultMember(c.older, nullptr);
        auto* pNewer = new FaultMember(c.newer, nullptr);
        pMulti->Register(RCPtr<IFileSystem>(pOlder));
        pMulti->Register(RCPtr<IFileSystem>(pNewer));
        EXPECT_EQ(pMulti->Flush(), c.result) << (c.older ? c.older : "ok") << " / " << (c.newer ? c.newer : "ok");
        EXPECT_EQ(pNewer->m_nFlushes, 1);
        EXPECT_EQ(pOlder->m_nFlushes, c.nOlderFlushes);
    }
}

// A member that has the folder but cannot list it fails the creation of
// the merged listing, unless its failure is "Path Not Found": then the
// older members are listed.
TEST_F(FsOverlay, AMemberThatCannotListTheFolderFailsTheListing)
{
    for (ErrorCategory e : {g_szAccessDenied, g_szFileSystemError, g_szPathNotFound}) {
        m_pMulti->Register(RCPtr<IFileSystem>(new FaultMember(nullptr, e)));
        RCPtr<FS::IEnum> pEnum;
        if (e == g_szPathNotFound) {
            ASSERT_EQ(m_pMulti->CreateEnum(pEnum, ""), nullptr);
            ASSERT_TRUE(pEnum && pEnum->IsValid());
            // The first entry is B's, so the failing member was passed over rather than ending the
            // listing.
            EXPECT_STREQ(pEnum->GetPath(), "b.txt");
        } else {
            EXPECT_EQ(m_pMulti->CreateEnum(pEnum, ""), e);
            EXPECT_FALSE(pEnum);
        }
        // The stub claims every name, so any path finds it. Removing it leaves A and B alone for
        // the next category.
        RCPtr<IFileSystem> pNewest = m_pMulti->FindOwner("anything");
        ASSERT_EQ(m_pMulti->Unregister(pNewest.Get()), nullptr);
    }
}

// A newer member whose folder holds nothing, or that answers without an
// enumerator, does not hide the entries of the older members.
TEST_F(FsOverlay, ANewerMemberWithNothingInTheFolderLeavesItToTheOlderOnes)
{
    // The native listing leaves out names starting with '.', so C has the folder "sub" but lists
    // nothing in it.
    m_Tmp.Write("C/sub/.hidden", "");
    m_Tmp.Write("D/sub/inD.txt", "");
    m_pMulti->Register(Member("C/"));
    m_pMulti->Register(Member("D/"));
    // The first pass has D, C, B and A from newest to oldest, where C lists nothing and B has no
    // "sub". The second puts the stub without an enumerator in front and must give the same two
    // entries.
    for (int nPass = 0; nPass < 2; ++nPass) {
        SCOPED_TRACE(nPass);
        std::vector<std::string> paths;
        RCPtr<FS::IEnum> pEnum;
        ASSERT_EQ(m_pMulti->CreateEnum(pEnum, "sub"), nullptr);
        for (; pEnum->IsValid(); pEnum->Next())
            paths.push_back(pEnum->GetPath());
        EXPECT_EQ(paths, (std::vector<std::string>{"sub/inD.txt", "sub/inA.txt"}));
        // Next: a member that has every folder and lists none.
        m_pMulti->Register(RCPtr<IFileSystem>(new FaultMember(nullptr, nullptr)));
    }
}
