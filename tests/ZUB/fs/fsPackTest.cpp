/*
 * Tests the pack file system, which keeps folders and files as blocks of a block pool. Pack holds
 * a memory block, the pool on it and the file system on the pool; closing and reopening the last
 * two shows what was stored rather than what was cached. Many tests work through paths, while
 * SetRootContent and RawPack write folder blocks by hand to get trees and damage that ordinary
 * calls would refuse to make. Calls return an error category, with null for success, and LastError
 * gives the text of the failure.
 */
#include "ZUB/fs/fsPack.h"

#include "ZUB/fs/fsBlockStream.h"
#include "ZUB/fs/fsBytesInternal.h"
#include "ZUB/fs/fsDecompress.h"
#include "ZUB/fs/fsLzis.h"
#include "ZUB/fs/fsLzss.h"
#include "ZUB/fs/fsOverlay.h"
#include "ZUB/fs/fsPageCompress.h"
#include "tests/ZUB/fs/fsCodecTestUtil.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace {

using ZUB::IBlock;
using ZUB::IFileSystem;
using ZUB::IPool;
using ZUB::RCPtr;
namespace FS = ZUB::FS;

using ZUBTest::LastError;

// A pack over a memory block that can be closed and opened again.
struct Pack {
    // Outlives the resets of pool and file system in Reopen, so the stored bytes are still there
    // to be opened again.
    RCPtr<IBlock> m_pMem;
    RCPtr<IPool> m_pPool;
    RCPtr<IFileSystem> m_pFS;

    // Starts from an empty pool. EXPECT is used because GoogleTest's fatal ASSERT macros return
    // from the function in a way a constructor does not allow.
    Pack()
    {
        ZUB::CreateMemBlock(m_pMem, 4096);
        EXPECT_EQ(ZUB::CreateBlockPool(m_pPool, m_pMem), nullptr);
        ZUB::CreatePackFS(m_pFS, m_pPool);
    }

    // Reaches members outside IFileSystem, such as SetDirCacheSize. The cast relies on m_pFS
    // coming from CreatePackFS. The pointer is borrowed, so fetch it again after Reopen has
    // replaced the file system.
    ZUB::CPackFS* Get() { return static_cast<ZUB::CPackFS*>(m_pFS.Get()); }

    // Flushes, lets go of everything and opens the stored bytes again.
    void Reopen()
    {
        // The flush has to come while the file system still exists, and the file system is let go
        // before the pool it works on. A failing ASSERT leaves this function but not the test that
        // called it.
        ASSERT_EQ(m_pFS->Flush(), nullptr);
        m_pFS.Reset();
        m_pPool.Reset();
        ASSERT_EQ(ZUB::OpenBlockPool(m_pPool, m_pMem), nullptr) << LastError();
        ZUB::CreatePackFS(m_pFS, m_pPool);
    }

    // Makes the parent folders too.
    void WriteFile(const char* szPath, const std::string& text)
    {
        std::string path(szPath);
        if (path.find('/') != std::string::npos) {
            // CreateFolder makes the missing levels and succeeds when the folder is there already,
            // so several files can be written into one folder without a check. For "a/b/x/f1" it
            // is given "a/b/x".
            ASSERT_EQ(m_pFS->CreateFolder(path.substr(0, path.rfind('/')).c_str()), nullptr);
        }
        // Let go on return, so the file is no longer open when the test goes on to delete, rename
        // or reopen it.
        RCPtr<IBlock> b;
        ASSERT_EQ(m_pFS->Open(b, szPath, FS::ofWrite | FS::ofCreate | FS::ofTruncate), nullptr) << szPath << LastError();
        // The size is set first so that the write lies inside the block. Empty text stops here and
        // leaves a file of 0 bytes.
        ASSERT_EQ(b->SetSize(uint32_t(text.size())), nullptr);
        if (!text.empty()) {
            ASSERT_EQ(b->Write(0, text.data(), uint32_t(text.size())), nullptr);
        }
    }

    std::string ReadFile(const char* szPath)
    {
        RCPtr<IBlock> b;
        // A failure comes back as text in angle brackets, so the caller's comparison prints the
        // error itself, as in "<Path Not Found -> a/x/f>".
        if (m_pFS->Open(b, szPath, FS::ofRead | FS::ofShareRead))
            return "<" + LastError() + ">";
        std::string s(b->GetSize(), '\0');
        if (!s.empty()) {
            EXPECT_EQ(b->Read(0, s.data(), uint32_t(s.size())), nullptr);
        }
        return s;
    }

    // Returns full paths in the enumerator's order, which the tests on entry order rely on. An
    // empty folder gives an empty list and a failure gives one element in angle brackets, so the
    // two cannot be confused.
    std::vector<std::string> List(const char* szFolder)
    {
        std::vector<std::string> names;
        RCPtr<FS::IEnum> e;
        if (m_pFS->CreateEnum(e, szFolder))
            return {"<" + LastError() + ">"};
        for (; e->IsValid(); e->Next())
            names.push_back(e->GetPath());
        return names;
    }
};

// A new pool has root handle 0. A lookup that finds nothing is already enough to make the root
// folder, so even a question changes a new pool.
TEST(PackFS, RootIsMadeOnFirstUse)
{
    Pack p;
    EXPECT_EQ(p.m_pPool->GetRootHandle(), 0u);
    EXPECT_FALSE(p.m_pFS->Exists("nothing"));
    EXPECT_NE(p.m_pPool->GetRootHandle(), 0u);
    EXPECT_EQ(p.m_pFS->GetBaseFS(), nullptr);
}

TEST(PackFS, NamesIgnoreCaseAndKeepTheirSpelling)
{
    Pack p;
    ASSERT_EQ(p.m_pFS->CreateFolder("Data/Sub"), nullptr);
    p.WriteFile("Data/a.txt", "hello");
    EXPECT_EQ(p.ReadFile("DATA/A.TXT"), "hello");
    EXPECT_TRUE(p.m_pFS->Exists("data/SUB"));
    // The file system gives 0 here although the file holds the 5 bytes of "hello"; ReadFile takes
    // the length from the opened block instead.
    EXPECT_EQ(p.m_pFS->GetSize("Data/a.txt"), 0u);
    p.Reopen();
    EXPECT_EQ(p.List(""), (std::vector<std::string>{"Data"}));
    // The first lookup after Reopen spells the folder "data", so that spelling leads the listed
    // paths, while Sub and a.txt keep the names they were created with.
    EXPECT_EQ(p.List("data"), (std::vector<std::string>{"data/Sub", "data/a.txt"}));
    EXPECT_EQ(p.ReadFile("data/a.TXT"), "hello");
    uint32_t nAttr = 0;
    ASSERT_EQ(p.m_pFS->GetAttributes(nAttr, "data/sub"), nullptr);
    EXPECT_EQ(nAttr, FS::faDirectory);
    // A missing last part is reported as a missing file, a missing folder before it as a missing
    // path.
    EXPECT_EQ(p.m_pFS->GetAttributes(nAttr, "data/none"), ZUB::g_szFileNotFound);
    EXPECT_EQ(p.m_pFS->GetAttributes(nAttr, "none/x"), ZUB::g_szPathNotFound);
    // A trailing '/' names the folder itself.
    EXPECT_TRUE(p.m_pFS->Exists("data/SUB/"));
    ASSERT_EQ(p.m_pFS->GetAttributes(nAttr, "data/sub/"), nullptr);
    EXPECT_EQ(nAttr, FS::faDirectory);
    ASSERT_EQ(p.m_pFS->CreateFolder("Data/New/"), nullptr);
    // The trailing '/' is not doubled in the listed paths, and the new folder comes after the
    // older entries.
    EXPECT_EQ(p.List("data/"), (std::vector<std::string>{"data/Sub", "data/a.txt", "data/New"}));
    ASSERT_EQ(p.m_pFS->Delete("Data/New/"), nullptr);
    EXPECT_FALSE(p.m_pFS->Exists("Data/New"));
    p.WriteFile("Data/Full/f", "x");
    EXPECT_EQ(p.m_pFS->Delete("Data/Full/"), ZUB::g_szAccessDenied) << "a folder with an entry not yet stored";
    // A file on the way of a path.
    RCPtr<IBlock> b;
    EXPECT_EQ(p.m_pFS->Open(b, "Data/a.txt/x", FS::ofRead), ZUB::g_szAccessDenied);
    EXPECT_EQ(p.m_pFS->Open(b, "Data/Sub", FS::ofRead), ZUB::g_szAccessDenied);
    EXPECT_EQ(p.m_pFS->Open(b, "Data/missing", FS::ofRead), ZUB::g_szFileNotFound);
    // A name held by a file is refused, yet an existing folder is accepted, which WriteFile
    // depends on.
    EXPECT_EQ(p.m_pFS->CreateFolder("Data/a.txt"), ZUB::g_szAccessDenied);
    EXPECT_EQ(p.m_pFS->CreateFolder("Data/Sub"), nullptr);
}

// Opens one file twice while the first open is still held, and checks whether the second is let in
// and whether both get the same block object. Both sets of flags decide: second flags 19 pass
// after 49 but are refused after 17 and after 51.
TEST(PackFS, SharingRules)
{
    struct Case {
        uint32_t nFirst, nSecond;
        ZUB::ErrorCategory expected;
        // Compared only when the second open succeeds, since a refused open gives no object to
        // compare.
        bool bSameObject;
    };
    const Case cases[] = {
        {17, 17, nullptr, true},
        {1, 1, ZUB::g_szSharingViolation, false},
        {51, 51, nullptr, true},
        {51, 49, nullptr, false},
        {17, 3, ZUB::g_szSharingViolation, false},
        {17, 19, ZUB::g_szSharingViolation, false},
        {49, 19, nullptr, false},
        {49, 51, nullptr, false},
        // A second writer that does not share writing, beside a writer.
        {51, 19, ZUB::g_szSharingViolation, false},
        {19, 19, ZUB::g_szSharingViolation, false},
    };
    for (const Case& c : cases) {
        // A new pack for each pair keeps the opens of one case from affecting the next.
        Pack p;
        p.WriteFile("f", "x");
        RCPtr<IBlock> a, b;
        ASSERT_EQ(p.m_pFS->Open(a, "f", c.nFirst), nullptr);
        EXPECT_EQ(p.m_pFS->Open(b, "f", c.nSecond), c.expected) << c.nFirst << " " << c.nSecond;
        if (!c.expected) {
            EXPECT_EQ(a.Get() == b.Get(), c.bSameObject) << c.nFirst << " " << c.nSecond;
        }
    }
    Pack p;
    p.WriteFile("f", "x");
    // The array keeps the earlier blocks open while the next is opened, so three holders share the
    // file at once.
    RCPtr<IBlock> bs[3];
    for (auto& b : bs)
        ASSERT_EQ(p.m_pFS->Open(b, "f", 51), nullptr);
}

TEST(PackFS, TruncationNeedsWriteAccess)
{
    Pack p;
    p.WriteFile("f", "contents");
    RCPtr<IBlock> b;
    EXPECT_EQ(p.m_pFS->Open(b, "f", FS::ofTruncate), ZUB::g_szAccessDenied);
    EXPECT_NE(LastError().find("cannot truncate a file without write permission f"), std::string::npos);
    // With write access the truncation goes through, and the 8 bytes of "contents" are gone once
    // the open returns. Truncating does not create: without ofCreate the missing "g" stays
    // missing.
    ASSERT_EQ(p.m_pFS->Open(b, "f", FS::ofWrite | FS::ofTruncate), nullptr);
    EXPECT_EQ(b->GetSize(), 0u);
    b.Reset();
    EXPECT_EQ(p.m_pFS->Open(b, "g", FS::ofWrite | FS::ofTruncate), ZUB::g_szFileNotFound);
}

// Delete has to refuse a folder with entries, an open file and a folder held by an enumerator. The
// calls are repeated after the cause is removed, which shows that a refusal leaves nothing locked.
TEST(PackFS, DeleteRefusesWhatIsInUse)
{
    Pack p;
    p.WriteFile("a/f", "1");
    ASSERT_EQ(p.m_pFS->CreateFolder("e"), nullptr);
    EXPECT_EQ(p.m_pFS->Delete("a"), ZUB::g_szAccessDenied);
    EXPECT_NE(LastError().find("directory is not empty a"), std::string::npos);
    p.Reopen();
    // Not cached now: the folder's block is read to see that it is not empty.
    EXPECT_EQ(p.m_pFS->Delete("a"), ZUB::g_szAccessDenied);
    EXPECT_NE(LastError().find("directory is not empty a"), std::string::npos);
    {
        // This scope keeps the file in use through b and the folder through en. Leaving it
        // releases both, and the deletes that follow depend on that.
        RCPtr<IBlock> b;
        ASSERT_EQ(p.m_pFS->Open(b, "a/f", 17), nullptr);
        EXPECT_EQ(p.m_pFS->Delete("a/f"), ZUB::g_szAccessDenied);
        RCPtr<FS::IEnum> en;
        ASSERT_EQ(p.m_pFS->CreateEnum(en, "e"), nullptr);
        EXPECT_EQ(p.m_pFS->Delete("e"), ZUB::g_szAccessDenied);
    }
    // The inner entry goes first, because "a" is refused for as long as "a/f" is listed in it.
    EXPECT_EQ(p.m_pFS->Delete("a/f"), nullptr);
    EXPECT_EQ(p.m_pFS->Delete("a"), nullptr);
    EXPECT_EQ(p.m_pFS->Delete("e"), nullptr);
    EXPECT_EQ(p.m_pFS->Delete("e"), ZUB::g_szFileNotFound);
    EXPECT_EQ(p.m_pFS->Delete("x/y"), ZUB::g_szPathNotFound);
    p.Reopen();
    EXPECT_TRUE(p.List("").empty());
}

TEST(PackFS, ChangingAttributesMovesTheEntryLast)
{
    Pack p;
    for (const char* n : {"a", "b", "c"})
        p.WriteFile(n, n);
    ASSERT_EQ(p.m_pFS->SetAttributes("a", FS::faReadOnly, 0), nullptr);
    EXPECT_EQ(p.List(""), (std::vector<std::string>{"b", "c", "a"}));
    ASSERT_EQ(p.m_pFS->SetAttributes("b", FS::faReadOnly, 0), nullptr);
    // The value is set already, so the call succeeds without moving the entry. From a, b, c the
    // first change gave b, c, a and the second c, a, b; a further move would give c, b, a.
    ASSERT_EQ(p.m_pFS->SetAttributes("a", FS::faReadOnly, 0), nullptr);
    EXPECT_EQ(p.List(""), (std::vector<std::string>{"c", "a", "b"}));
    // A file cannot be turned into a folder through its attributes.
    EXPECT_EQ(p.m_pFS->SetAttributes("c", FS::faDirectory, 0), ZUB::g_szAccessDenied);
    uint32_t nAttr;
    ASSERT_EQ(p.m_pFS->GetAttributes(nAttr, "a"), nullptr);
    EXPECT_EQ(nAttr, FS::faReadOnly);
    EXPECT_EQ(p.ReadFile("a"), "a");
}

TEST(PackFS, RenamingAFolderMovesItsCachedSubfolders)
{
    Pack p;
    p.WriteFile("a/b/x/f1", "one");
    // Begins with the text "a/b" without lying in that folder, so it would catch a rename that
    // matches cached paths by bare prefix instead of by whole path parts.
    p.WriteFile("a/bb/f2", "two");
    ASSERT_EQ(p.m_pFS->CreateFolder("c"), nullptr);
    RCPtr<FS::IEnum> en;
    // Held across the rename: afterwards the enumerator has to give the new path, with the "C/d"
    // spelling passed to Rename.
    ASSERT_EQ(p.m_pFS->CreateEnum(en, "a/b/x"), nullptr);
    ASSERT_EQ(p.m_pFS->Rename("a/b", "C/d"), nullptr);
    EXPECT_STREQ(en->GetPath(), "C/d/x/f1");
    EXPECT_FALSE(p.m_pFS->Exists("a/b/x/f1"));
    EXPECT_FALSE(p.m_pFS->Exists("a/b"));
    EXPECT_EQ(p.ReadFile("c/d/x/f1"), "one");
    EXPECT_EQ(p.ReadFile("a/bb/f2"), "two");
    p.WriteFile("c/D/x/f3", "three");
    // Listed under the spelling through which the folder was first reached.
    EXPECT_EQ(p.List("c/d/x"), (std::vector<std::string>{"C/d/x/f1", "C/d/x/f3"}));

    // Into its own subtree: refused, the tree stays as it was.
    EXPECT_EQ(p.m_pFS->Rename("c", "c/d/x/c"), ZUB::g_szAccessDenied);
    EXPECT_EQ(p.m_pFS->Rename("c/d", "c/d/d2"), ZUB::g_szAccessDenied);
    EXPECT_EQ(p.m_pFS->Rename("c/d/x", "c/d/x/y"), ZUB::g_szAccessDenied);
    // The names differ only in case, so the target already exists as the entry itself and the
    // rename is refused.
    EXPECT_EQ(p.m_pFS->Rename("c/d/x/f1", "c/d/x/F1"), ZUB::g_szAccessDenied);
    EXPECT_EQ(p.m_pFS->Rename("c/d/x/nope", "c/z"), ZUB::g_szFileNotFound);
    EXPECT_EQ(p.m_pFS->Rename("c/d/x/f1", "q/z"), ZUB::g_szPathNotFound);
    // Moving a file up and a folder sideways is fine.
    ASSERT_EQ(p.m_pFS->Rename("c/d/x/f1", "f1"), nullptr);
    ASSERT_EQ(p.m_pFS->Rename("c/d/x", "a/x"), nullptr);

    p.Reopen();
    EXPECT_EQ(p.ReadFile("f1"), "one");
    EXPECT_EQ(p.ReadFile("a/x/f3"), "three");
    EXPECT_EQ(p.ReadFile("a/bb/f2"), "two");
    // Moving x away leaves d in place as an empty folder; a folder does not vanish with its last
    // entry.
    EXPECT_EQ(p.List("c"), (std::vector<std::string>{"c/d"}));
    EXPECT_TRUE(p.List("c/d").empty());
}

// A folder entry keeps the name length in 16 bits, as laid out in EntryBytes. The longest name is
// therefore 65535 bytes, since 65536 would wrap to a length of 0.
TEST(PackFS, NamesOf65536BytesAreRefused)
{
    Pack p;
    std::string name(65536, 'n');
    RCPtr<IBlock> b;
    EXPECT_EQ(p.m_pFS->Open(b, name.c_str(), FS::ofWrite | FS::ofCreate), ZUB::g_szFileSystemError);
    EXPECT_NE(LastError().find("or name length 65536"), std::string::npos);
    name.pop_back();
    EXPECT_EQ(p.m_pFS->Open(b, name.c_str(), FS::ofWrite | FS::ofCreate), nullptr);
}

TEST(PackFS, MemoryAddressOfAFileInMemory)
{
    Pack p;
    p.WriteFile("m", "memory");
    RCPtr<IBlock> v;
    ASSERT_EQ(p.m_pFS->GetMetadata("m", FS::KeyMemoryAddress(), v), nullptr);
    ASSERT_TRUE(v);
    uint8_t bytes[12];
    ASSERT_EQ(v->Read(0, bytes, 12), nullptr);
    // The value is 12 bytes: the address as two little-endian 32-bit halves, low half first, then
    // the file size. The high half is widened before the shift, because shifting a 32-bit value by
    // 32 is undefined.
    uint64_t nAddress = ZUB::GetLE32(bytes) | uint64_t(ZUB::GetLE32(bytes + 4)) << 32;
    ASSERT_NE(nAddress, 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(uintptr_t(nAddress)), 6), "memory");
    EXPECT_EQ(ZUB::GetLE32(bytes + 8), 6u);
    // A key that has no value for the file is no error: the call succeeds and clears v, which
    // still held the address. A missing file is an error.
    ASSERT_EQ(p.m_pFS->GetMetadata("m", FS::KeyOSPath(), v), nullptr);
    EXPECT_FALSE(v);
    EXPECT_EQ(p.m_pFS->GetMetadata("none", FS::KeyMemoryAddress(), v), ZUB::g_szFileNotFound);
}

// Many files of random sizes in a random tree, stored plain and through
// every page codec, read back after the pack is stored and opened again.
TEST(PackFS, ManyFilesRoundTripPlainAndPageCompressed)
{
    using Factory = ZUB::ErrorCategory (*)(RCPtr<IBlock>&, RCPtr<IBlock>);
    // Index 0 stands for a plain file. Both tables have to list the codecs in the same order,
    // because the index used for creating is kept in the model and picks the function for opening.
    const Factory create[] = {nullptr, ZUB::CreateZlibBlock, ZUB::CreateLZSSBlock, ZUB::CreateLZISBlock};
    const Factory open[] = {nullptr, ZUB::OpenZlibBlock, ZUB::OpenLZSSBlock, ZUB::OpenLZISBlock};
    Pack p;
    std::mt19937 rng(77);
    std::map<std::string, std::pair<int, std::vector<uint8_t>>> files;
    for (int i = 0; i < 120; ++i) {
        // The file number makes each path unique, so no round truncates the file of an earlier
        // one. The files spread over at most 5 * 3 = 15 inner folders.
        std::string path = "d" + std::to_string(rng() % 5) + "/s" + std::to_string(rng() % 3) + "/f" + std::to_string(i);
        // About one file in three may reach 199,999 bytes, the others stay below 3,000. Zero is
        // possible, hence the checks before Write and Read.
        size_t n = rng() % 3 == 0 ? rng() % 200000 : rng() % 3000;
        std::vector<uint8_t> data = rng() % 2 ? ZUBTest::TextBytes(n, rng()) : ZUBTest::RandomBytes(n, rng());
        int nCodec = int(rng() % 4);
        RCPtr<IBlock> b;
        ASSERT_EQ(p.m_pFS->CreateFolder(path.substr(0, path.rfind('/')).c_str()), nullptr);
        ASSERT_EQ(p.m_pFS->Open(b, path.c_str(), FS::ofWrite | FS::ofCreate | FS::ofTruncate), nullptr);
        if (nCodec) {
            RCPtr<IBlock> c;
            ASSERT_EQ(create[nCodec](c, b), nullptr);
            // From here on b is the codec block: size and data are given in decoded terms, and the
            // codec puts its stored form into the pack's block.
            b = c;
        }
        ASSERT_EQ(b->SetSize(uint32_t(n)), nullptr);
        if (n) {
            ASSERT_EQ(b->Write(0, data.data(), uint32_t(n)), nullptr) << LastError();
        }
        ASSERT_EQ(b->Flush(), nullptr);
        files[path] = {nCodec, data};
    }
    p.Reopen();
    for (auto& [path, f] : files) {
        RCPtr<IBlock> b;
        ASSERT_EQ(p.m_pFS->Open(b, path.c_str(), 17), nullptr) << path;
        if (f.first) {
            RCPtr<IBlock> c;
            ASSERT_EQ(open[f.first](c, b), nullptr) << path << LastError();
            b = c;
        }
        // The size comes from the opened block and not from the model, so a wrong decoded length
        // also fails the comparison.
        std::vector<uint8_t> got(b->GetSize());
        if (!got.empty()) {
            ASSERT_EQ(b->Read(0, got.data(), uint32_t(got.size())), nullptr);
        }
        EXPECT_EQ(got, f.second) << path;
    }
}

// Packs in an overlay under the decompressing layer, as the engine mounts
// them: files read the same whether stored plain or page-compressed, the
// newest pack wins, and raw or writing opens get the stored bytes.
TEST(PackFS, PacksReadDecodedThroughOverlayAndDecompressingLayer)
{
    Pack older, newer;
    older.WriteFile("data/plain.txt", "old plain");
    older.WriteFile("data/only-old.txt", "only old");
    newer.WriteFile("data/plain.txt", "new plain");
    std::string text(100000, 'z');
    struct Stored {
        ZUB::ErrorCategory (*create)(RCPtr<IBlock>&, RCPtr<IBlock>);
        const char* szName;
    };
    for (Stored st : {Stored{ZUB::CreateLZISBlock, "data/c.lzis"}, Stored{ZUB::CreateLZSSBlock, "data/c.lzss"},
                      Stored{ZUB::CreateZlibBlock, "data/c.zlib"}}) {
        // No Flush is called. The codec block is let go at the end of each round and stores its
        // pages then, before Reopen flushes the pack.
        RCPtr<IBlock> b, c;
        ASSERT_EQ(newer.m_pFS->Open(b, st.szName, FS::ofWrite | FS::ofCreate | FS::ofTruncate), nullptr);
        ASSERT_EQ(st.create(c, b), nullptr);
        c->SetSize(uint32_t(text.size()));
        c->Write(0, text.data(), uint32_t(text.size()));
    }
    older.Reopen();
    newer.Reopen();

    RCPtr<ZUB::IMultiFS> overlay;
    ASSERT_EQ(ZUB::CreateMultiFS(overlay), nullptr);
    // The order of registration decides: data/plain.txt is in both packs, and the pack registered
    // last supplies its bytes.
    overlay->Register(older.m_pFS);
    overlay->Register(newer.m_pFS);
    RCPtr<ZUB::IBlockDecompressFS> root;
    ASSERT_EQ(ZUB::CreateBlockDecompressFS(root, overlay), nullptr);
    ZUB::RegisterPageDecoders(*root);

    auto read = [&](const char* szPath, uint32_t nFlags) {
        RCPtr<IBlock> b;
        if (root->Open(b, szPath, nFlags))
            return "<" + LastError() + ">";
        std::string s(b->GetSize(), '\0');
        if (!s.empty() && b->Read(0, s.data(), uint32_t(s.size())))
            return "<" + LastError() + ">";
        return s;
    };
    EXPECT_EQ(read("data/plain.txt", 17), "new plain");
    EXPECT_EQ(read("DATA/Only-Old.txt", 17), "only old");
    for (const char* name : {"data/c.lzis", "data/c.lzss", "data/c.zlib"}) {
        EXPECT_EQ(read(name, 17), text) << name;
        // The layer reports the decoded length of 100000, not the length of the stored block.
        EXPECT_EQ(root->GetSize(name), text.size()) << name;
        std::string raw = read(name, 17 | FS::ofRaw);
        EXPECT_LT(raw.size(), 20000u) << name;
        // "data/c." has 7 characters, so name + 7 is the extension. For "lzis" and "lzss" the
        // stored bytes must begin with "LZ", for "zlib" with "ZL", the start of the codec's
        // signature.
        EXPECT_EQ(raw.substr(0, 2), std::string(name + 7, 2) == "lz" ? "LZ" : "ZL") << name;
    }
}

// Raw folder bytes written into the root's block.
void SetRootContent(Pack& p, const std::vector<uint8_t>& content)
{
    EXPECT_FALSE(p.m_pFS->Exists("x")); // makes the root
    // The file system goes first, so that no cached root stands between the bytes written here and
    // the next reader. The new file system has to parse the block itself.
    p.m_pFS.Reset();
    RCPtr<IBlock> b;
    ASSERT_EQ(p.m_pPool->OpenBlock(b, p.m_pPool->GetRootHandle()), nullptr);
    b->SetSize(uint32_t(content.size()));
    b->Write(0, content.data(), uint32_t(content.size()));
    b.Reset();
    ZUB::CreatePackFS(p.m_pFS, p.m_pPool);
}

// An entry is a 4-byte handle, 4 bytes of attributes and a 2-byte name length, little-endian, then
// the name without a terminator. nLengthDelta falsifies the length: "abc" with 1 claims 4 bytes
// where 3 follow.
std::vector<uint8_t> EntryBytes(uint32_t nHandle, uint32_t nAttr, const std::string& name, int nLengthDelta = 0)
{
    std::vector<uint8_t> v(10);
    ZUB::PutLE32(&v[0], nHandle);
    ZUB::PutLE32(&v[4], nAttr);
    ZUB::PutLE16(&v[8], uint16_t(int(name.size()) + nLengthDelta));
    v.insert(v.end(), name.begin(), name.end());
    return v;
}

TEST(PackFS, DamagedFoldersAreRefused)
{
    struct Case {
        const char* szName;
        std::vector<uint8_t> content;
    };
    // Stands before the bad entry in the cases below. It must not be found either, because a
    // folder that fails to parse is refused as a whole.
    std::vector<uint8_t> good = EntryBytes(1, 0, "ok");
    auto plus = [&](std::vector<uint8_t> tail) {
        std::vector<uint8_t> v = good;
        v.insert(v.end(), tail.begin(), tail.end());
        return v;
    };
    // The short header leaves 5 bytes where an entry needs at least 10, and "OK" clashes with "ok"
    // because names ignore case. The name with a zero byte is built with its length of 3, as a
    // bare literal would end at the zero.
    const Case cases[] = {
        {"short header", plus({1, 0, 0, 0, 0})},
        {"name past the end", plus(EntryBytes(1, 0, "abc", 1))},
        {"empty name", plus(EntryBytes(1, 0, ""))},
        {"handle 0", plus(EntryBytes(0, 0, "z"))},
        // Names a path cannot reach: listed under a path that leads elsewhere.
        {"name with '/'", plus(EntryBytes(1, 0, "a/b"))},
        {"name with a zero byte", plus(EntryBytes(1, 0, std::string("a\0b", 3)))},
        {"name listed twice", plus(EntryBytes(2, 0, "OK"))},
    };
    for (const Case& c : cases) {
        Pack p;
        SetRootContent(p, c.content);
        RCPtr<FS::IEnum> en;
        EXPECT_EQ(p.m_pFS->CreateEnum(en, ""), ZUB::g_szInvalidFormat) << c.szName;
        EXPECT_FALSE(p.m_pFS->Exists("ok")) << c.szName;
    }

    // A folder entry leading back to the root: the tree cannot be walked
    // into an endless path.
    Pack p;
    // Writing a file makes the root, so its handle is no longer 0 when the entry below is built
    // from it.
    p.WriteFile("f", "x");
    SetRootContent(p, EntryBytes(p.m_pPool->GetRootHandle(), FS::faDirectory, "loop"));
    RCPtr<FS::IEnum> en;
    ASSERT_EQ(p.m_pFS->CreateEnum(en, ""), nullptr);
    EXPECT_EQ(p.m_pFS->CreateEnum(en, "loop"), ZUB::g_szInvalidFormat);
    EXPECT_FALSE(p.m_pFS->Exists("loop/loop/f"));
    // A file entry naming a handle that does not exist.
    Pack q;
    // The entry is well formed, so the folder itself parses. The unknown handle comes to light
    // when the file is opened, and the error is the pool's.
    SetRootContent(q, EntryBytes(999, 0, "ghost"));
    RCPtr<IBlock> b;
    EXPECT_EQ(q.m_pFS->Open(b, "ghost", 17), ZUB::g_szPoolError);
}

// A pack made of raw folder blocks: folders[i] lists (name, i2) pairs, an
// entry for folder i2 or, for i2 = -1, for a new empty file. Folder 0 is the
// root.
using RawFolders = std::vector<std::vector<std::pair<std::string, int>>>;

RCPtr<IFileSystem> RawPack(const RawFolders& folders)
{
    RCPtr<IBlock> mem;
    ZUB::CreateMemBlock(mem, 1 << 20);
    RCPtr<IPool> pool;
    EXPECT_EQ(ZUB::CreateBlockPool(pool, mem), nullptr);
    // The handles are made before the contents, so that an entry can name a folder that comes
    // later in the list.
    std::vector<uint32_t> handles(folders.size());
    for (uint32_t& h : handles)
        EXPECT_EQ(pool->NewBlock(h), nullptr);
    for (size_t i = 0; i < folders.size(); ++i) {
        std::vector<uint8_t> content;
        for (const auto& [name, target] : folders[i]) {
            uint32_t h = 0;
            if (target < 0) {
                EXPECT_EQ(pool->NewBlock(h), nullptr);
            }
            std::vector<uint8_t> e = EntryBytes(target < 0 ? h : handles[size_t(target)],
                                                target < 0 ? 0u : uint32_t(FS::faDirectory), name);
            content.insert(content.end(), e.begin(), e.end());
        }
        RCPtr<IBlock> b;
        EXPECT_EQ(pool->OpenBlock(b, handles[i]), nullptr);
        b->SetSize(uint32_t(content.size()));
        if (!content.empty())
            b->Write(0, content.data(), uint32_t(content.size()));
    }
    // With the root handle still 0 the file system would make an empty root of its own, as it does
    // for a new pool.
    pool->SetRootHandle(handles[0]);
    RCPtr<IFileSystem> pack;
    ZUB::CreatePackFS(pack, pool);
    return pack;
}

// Entries met by a recursive walk that stops at the first failure.
int WalkCount(IFileSystem* pFS, const std::string& folder)
{
    RCPtr<FS::IEnum> e;
    // A refused folder adds nothing here, but its own entry has already been counted in the
    // parent.
    if (pFS->CreateEnum(e, folder.c_str()))
        return 0;
    int n = 0;
    // Subfolders are gathered first and entered after the loop, so no other folder is opened in
    // the middle of an enumeration.
    std::vector<std::string> folders;
    for (; e->IsValid(); e->Next(), ++n)
        if (e->GetAttributes() & FS::faDirectory)
            folders.push_back(e->GetPath());
    for (const std::string& f : folders)
        n += WalkCount(pFS, f);
    return n;
}

std::string Repeat(const char* szPart, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += szPart;
    return s;
}

TEST(PackFS, FoldersReachedTwiceOrTooDeepAreRefused)
{
    // 16 levels, each naming the next folder twice: 2^17 paths from 1.7 KB.
    RawFolders doubled(17);
    for (int i = 0; i < 16; ++i)
        doubled[size_t(i)] = {{"a", i + 1}, {"b", i + 1}};
    doubled[16] = {{"x", -1}};
    RCPtr<IFileSystem> pack = RawPack(doubled);
    // This first lookup ties the 17 folders to their paths made of "a" alone. "a/b" then leads to
    // folder 2, already reached as "a/a", and is refused.
    EXPECT_TRUE(pack->Exists((Repeat("a/", 16) + "x").c_str()));
    RCPtr<FS::IEnum> e;
    EXPECT_EQ(pack->CreateEnum(e, "a/b"), ZUB::g_szInvalidFormat);
    EXPECT_NE(LastError().find("listed more than once"), std::string::npos) << LastError();
    EXPECT_FALSE(pack->Exists("b/x"));
    // 16 folders with 2 entries and one with 1 make 33 entries, within the limit of 35. Following
    // both names at each level would meet more than 2^17.
    EXPECT_LE(WalkCount(pack.Get(), ""), 2 * 17 + 1);

    // One folder in two parents.
    RCPtr<IFileSystem> shared = RawPack({{{"p", 1}, {"q", 2}}, {{"s", 3}}, {{"s", 3}}, {{"f", -1}}});
    // The path that reaches folder 3 first keeps it, so this lookup has to come before the one
    // through q.
    EXPECT_TRUE(shared->Exists("p/s/f"));
    EXPECT_EQ(shared->CreateEnum(e, "q/s"), ZUB::g_szInvalidFormat);

    // A chain of 40,000 folders: the innermost file is refused at once.
    RawFolders chain(40001);
    for (size_t i = 0; i < 40000; ++i)
        chain[i] = {{"d", int(i + 1)}};
    chain[40000] = {{"f", -1}};
    pack = RawPack(chain);
    RCPtr<IBlock> b;
    EXPECT_EQ(pack->Open(b, (Repeat("d/", 40000) + "f").c_str(), FS::ofRead), ZUB::g_szInvalidFormat);
    EXPECT_NE(LastError().find("nested deeper than"), std::string::npos) << LastError().substr(0, 100);
    const int nMax = ZUB::CPackFS::kMaxFolderDepth;
    // A path of exactly nMax folders is still accepted and one more is refused. CreateFolder keeps
    // to the same limit, so it cannot make a tree that could not be read.
    EXPECT_EQ(pack->CreateEnum(e, (Repeat("d/", nMax - 1) + "d").c_str()), nullptr) << LastError().substr(0, 100);
    EXPECT_EQ(pack->CreateEnum(e, (Repeat("d/", nMax) + "d").c_str()), ZUB::g_szInvalidFormat);
    EXPECT_EQ(pack->CreateFolder((Repeat("n/", nMax) + "n").c_str()), ZUB::g_szInvalidFormat);
}

TEST(PackFS, FoldersMovedOrDeletedAreFoundAgainAfterLeavingTheCache)
{
    Pack p;
    p.WriteFile("a/x/f", "one");
    ASSERT_EQ(p.m_pFS->Rename("a/x", "y"), nullptr);
    ASSERT_EQ(p.m_pFS->CreateFolder("a/z"), nullptr);
    // Looks inside a/z, so that the folder has been loaded before it is deleted.
    EXPECT_FALSE(p.m_pFS->Exists("a/z/q"));
    ASSERT_EQ(p.m_pFS->Delete("a/z"), nullptr);
    // The deleted folder's handle is given to the next new folder.
    p.WriteFile("b/w/g", "two");
    // Size 0 empties the folder cache, so the reads below have to find the folders again through
    // stored entries. The usual size is then restored.
    p.Get()->SetDirCacheSize(0);
    p.Get()->SetDirCacheSize(ZUB::CPackFS::kDefaultCacheSize);
    EXPECT_EQ(p.ReadFile("y/f"), "one");
    EXPECT_EQ(p.ReadFile("b/w/g"), "two");
    EXPECT_EQ(p.ReadFile("a/x/f"), "<Path Not Found -> a/x/f>");
}

TEST(PackFS, NamesAreFoundInLargeFoldersThroughDeletesMovesAndAttributeChanges)
{
    Pack p;
    std::map<std::string, std::string> model;
    for (int i = 0; i < 3000; ++i) {
        std::string name = "big/File" + std::to_string(i);
        p.WriteFile(name.c_str(), std::to_string(i));
        model[name] = std::to_string(i);
    }
    std::mt19937 rng(5);
    for (int i = 0; i < 1500; ++i) {
        auto it = std::next(model.begin(), std::ptrdiff_t(rng() % model.size()));
        // A copy, because erasing the model entry destroys the key.
        std::string path = it->first;
        switch (rng() % 3) {
        case 0:
            ASSERT_EQ(p.m_pFS->Delete(path.c_str()), nullptr) << path;
            model.erase(it);
            break;
        case 1: {
            // The added "m" cannot clash with another file, since the number in the name stays and
            // is unique.
            std::string moved = path + "m";
            ASSERT_EQ(p.m_pFS->Rename(path.c_str(), moved.c_str()), nullptr) << path;
            model[moved] = it->second;
            model.erase(path);
            break;
        }
        default:
            // A changed attribute moves the entry to the end of its folder, so names have to be
            // found at shifted positions afterwards.
            ASSERT_EQ(p.m_pFS->SetAttributes(path.c_str(), i & 1 ? FS::faHidden : FS::faReadOnly, 0), nullptr);
        }
    }
    // The first pass reads the folder as changed in memory, the second after it has been stored
    // and opened again.
    for (int nPass = 0; nPass < 2; ++nPass) {
        for (const auto& [path, text] : model) {
            std::string upper = path;
            for (char& c : upper)
                c = char(toupper(c));
            ASSERT_EQ(p.ReadFile(upper.c_str()), text) << path;
        }
        EXPECT_EQ(p.List("big").size(), model.size());
        // The numbers run from 0 to 2999, so this name was not written.
        EXPECT_FALSE(p.m_pFS->Exists("big/File3000"));
        p.Reopen();
    }
}

} // namespace
