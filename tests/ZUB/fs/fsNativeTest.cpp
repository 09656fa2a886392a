#include "ZUB/fs/fsNative.h"

#include "ZUB/core/crDateTime.h"
#include "tests/ZUB/fs/fsTestUtil.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cctype>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>

using namespace ZUB;

namespace {

class FsNative : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(CreateNativeFS(m_pFS), nullptr); }

    std::string P(const std::string& rel) const { return m_Tmp / rel; }

    std::vector<std::string> List(const std::string& folder, std::vector<uint32_t>* pAttributes = nullptr)
    {
        std::vector<std::string> paths;
        RCPtr<FS::IEnum> pEnum;
        EXPECT_EQ(m_pFS->CreateEnum(pEnum, folder.c_str()), nullptr);
        for (; pEnum && pEnum->IsValid(); pEnum->Next()) {
            paths.push_back(pEnum->GetPath());
            if (pAttributes)
                pAttributes->push_back(pEnum->GetAttributes());
        }
        return paths;
    }

    ZUBTest::TempFolder m_Tmp;
    RCPtr<IFileSystem> m_pFS;
};

} // namespace

TEST_F(FsNative, OpenFlagsCreateTruncateAndRefuse)
{
    m_Tmp.Write("a.txt", "12345");
    RCPtr<IBlock> pBlock;
    ASSERT_EQ(m_pFS->Open(pBlock, P("a.txt").c_str(), 17), nullptr);
    EXPECT_EQ(ZUBTest::ReadAll(pBlock.Get()), "12345");
    char aBuf[8];
    EXPECT_EQ(pBlock->Read(3, aBuf, 3), g_szFileSystemError);
    EXPECT_STREQ(GetLastErrorText(), "File Sytem Error -> Bounding check error");
    EXPECT_EQ(pBlock->Write(0, "x", 1), g_szWriteProtect);
    EXPECT_EQ(pBlock->SetSize(1), g_szWriteProtect);
    EXPECT_EQ(pBlock->Flush(), nullptr);

    // 6: write a new file, refused when it exists; 14: create or overwrite.
    EXPECT_EQ(m_pFS->Open(pBlock, P("a.txt").c_str(), 6), g_szFileSystemError);
    ASSERT_EQ(m_pFS->Open(pBlock, P("a.txt").c_str(), 14), nullptr);
    EXPECT_EQ(pBlock->GetSize(), 0u);
    EXPECT_EQ(pBlock->Read(0, aBuf, 0), nullptr);
    EXPECT_EQ(pBlock->Write(0, "abc", 3), g_szFileSystemError);
    ASSERT_EQ(pBlock->SetSize(3), nullptr);
    ASSERT_EQ(pBlock->Write(0, "abc", 3), nullptr);
    ASSERT_EQ(pBlock->Flush(), nullptr);
    pBlock.Reset();
    EXPECT_EQ(m_Tmp.Read("a.txt"), "abc");

    ASSERT_EQ(m_pFS->Open(pBlock, P("new.txt").c_str(), 6), nullptr);
    EXPECT_TRUE(std::filesystem::exists(P("new.txt")));
    // Truncate alone opens an existing file only.
    ASSERT_EQ(m_pFS->Open(pBlock, P("a.txt").c_str(), FS::ofWrite | FS::ofTruncate), nullptr);
    EXPECT_EQ(pBlock->GetSize(), 0u);
    EXPECT_EQ(m_pFS->Open(pBlock, P("b.txt").c_str(), FS::ofWrite | FS::ofTruncate), g_szFileNotFound);

    // A file that holds less than its stated size (a kernel file of 4096
    // bytes giving a few): the short read is an error, not a success.
    const char* szShort = "/sys/devices/system/cpu/online";
    if (m_pFS->Open(pBlock, szShort, 17) == nullptr && pBlock->GetSize() > 64) {
        std::vector<char> all(pBlock->GetSize());
        EXPECT_EQ(pBlock->Read(0, all.data(), uint32_t(all.size())), g_szFileSystemError);
        EXPECT_NE(std::string(GetLastErrorText()).find("readed"), std::string::npos) << GetLastErrorText();
    }

    EXPECT_EQ(m_pFS->Open(pBlock, P("nope/x.txt").c_str(), 17), g_szPathNotFound);
    EXPECT_EQ(m_pFS->Open(pBlock, P("").c_str(), 17), g_szAccessDenied);
    EXPECT_EQ(m_pFS->Open(pBlock, P("con.txt").c_str(), 14), g_szReservedWinName);
    EXPECT_FALSE(std::filesystem::exists(P("con.txt")));
}

// A block reads what another block of the same file made it hold, refuses
// to read past the end without touching the buffer, and reports a read the
// file was cut short under.
TEST_F(FsNative, ReadsFollowTheFileChangedThroughAnotherBlock)
{
    m_Tmp.Write("g.txt", "123");
    const uint32_t nShared = FS::ofShareRead | FS::ofShareWrite;
    RCPtr<IBlock> pReader, pWriter;
    ASSERT_EQ(m_pFS->Open(pReader, P("g.txt").c_str(), FS::ofRead | nShared), nullptr);
    ASSERT_EQ(m_pFS->Open(pWriter, P("g.txt").c_str(), FS::ofRead | FS::ofWrite | nShared), nullptr);
    char aBuf[5] = {'-', '-', '-', '-', '-'};
    EXPECT_EQ(pReader->Read(0, aBuf, 5), g_szFileSystemError);
    EXPECT_EQ(std::string(aBuf, 5), "-----");
    ASSERT_EQ(pWriter->SetSize(5), nullptr);
    ASSERT_EQ(pWriter->Write(3, "45", 2), nullptr);
    ASSERT_EQ(pReader->Read(0, aBuf, 5), nullptr);
    EXPECT_EQ(std::string(aBuf, 5), "12345");
    ASSERT_EQ(pWriter->SetSize(2), nullptr);
    EXPECT_EQ(pReader->Read(0, aBuf, 3), g_szFileSystemError);
    EXPECT_EQ(pReader->Read(0, aBuf, 3), g_szFileSystemError);
    EXPECT_STREQ(GetLastErrorText(), "File Sytem Error -> Bounding check error");
}

TEST_F(FsNative, FoldersAttributesDeleteAndRename)
{
    m_Tmp.Write("a/f.txt", "1");
    ASSERT_EQ(m_pFS->CreateFolder(P("a/b/c").c_str()), nullptr);
    EXPECT_TRUE(std::filesystem::is_directory(P("a/b/c")));
    EXPECT_EQ(m_pFS->CreateFolder(P("a/b").c_str()), nullptr);

    uint32_t nAttributes = 0;
    ASSERT_EQ(m_pFS->GetAttributes(nAttributes, P("a/b").c_str()), nullptr);
    EXPECT_EQ(nAttributes, FS::faDirectory);
    ASSERT_EQ(m_pFS->GetAttributes(nAttributes, P("a/f.txt").c_str()), nullptr);
    EXPECT_EQ(nAttributes, 0u);
    EXPECT_EQ(m_pFS->GetAttributes(nAttributes, P("a/zz").c_str()), g_szFileNotFound);
    EXPECT_EQ(m_pFS->SetAttributes(P("a/f.txt").c_str(), FS::faDirectory, 0), g_szFileSystemError);
    EXPECT_STREQ(GetLastErrorText(), "File Sytem Error -> not supported attribs");
    ASSERT_EQ(m_pFS->SetAttributes(P("a/f.txt").c_str(), FS::faReadOnly, 0), nullptr);
    ASSERT_EQ(m_pFS->GetAttributes(nAttributes, P("a/f.txt").c_str()), nullptr);
    EXPECT_EQ(nAttributes, FS::faReadOnly);
    ASSERT_EQ(m_pFS->SetAttributes(P("a/f.txt").c_str(), 0, FS::faReadOnly), nullptr);
    ASSERT_EQ(m_pFS->GetAttributes(nAttributes, P("a/f.txt").c_str()), nullptr);
    EXPECT_EQ(nAttributes, 0u);

    EXPECT_EQ(m_pFS->Delete(P("a/b").c_str()), g_szFileSystemError);
    EXPECT_TRUE(std::filesystem::exists(P("a/b/c")));
    EXPECT_EQ(m_pFS->Delete(P("a/b/c").c_str()), nullptr);
    EXPECT_FALSE(std::filesystem::exists(P("a/b/c")));

    m_Tmp.Write("a/g.txt", "2");
    EXPECT_EQ(m_pFS->Rename(P("a/f.txt").c_str(), P("a/g.txt").c_str()), g_szFileSystemError);
    EXPECT_EQ(m_Tmp.Read("a/g.txt"), "2");
    ASSERT_EQ(m_pFS->Rename(P("a/f.txt").c_str(), P("a/b/h.txt").c_str()), nullptr);
    EXPECT_EQ(m_Tmp.Read("a/b/h.txt"), "1");
    EXPECT_EQ(m_pFS->Delete(P("a/f.txt").c_str()), g_szFileNotFound);
    EXPECT_EQ(m_pFS->GetSize(P("a/b/h.txt").c_str()), 1u);
    EXPECT_EQ(m_pFS->GetSize(P("a/b").c_str()), 0u);
    EXPECT_EQ(m_pFS->GetSize(P("a/q").c_str()), 0u);
}

TEST_F(FsNative, EnumerationHidesDotNamesAndSorts)
{
    m_Tmp.Write("d/.svn/entries", "");
    m_Tmp.Write("d/x.txt", "");
    m_Tmp.Write("d/B.txt", "");
    m_Tmp.Write("d/sub/y.txt", "");
    std::vector<uint32_t> attributes;
    EXPECT_EQ(List(P("d"), &attributes),
              (std::vector<std::string>{P("d/B.txt"), P("d/sub"), P("d/x.txt")}));
    EXPECT_EQ(attributes, (std::vector<uint32_t>{0, FS::faDirectory, 0}));
    // A name starting with '.' is hidden.
    uint32_t nHidden = 0;
    ASSERT_EQ(m_pFS->GetAttributes(nHidden, P("d/.svn").c_str()), nullptr);
    EXPECT_EQ(nHidden, FS::faDirectory | FS::faHidden);
    // A trailing '/' is not doubled.
    EXPECT_EQ(List(P("d/sub/")), (std::vector<std::string>{P("d/sub/y.txt")}));

    RCPtr<FS::IEnum> pEnum;
    ASSERT_EQ(m_pFS->CreateEnum(pEnum, P("d/sub").c_str()), nullptr);
    EXPECT_STREQ(pEnum->GetName(), "y.txt");
    ASSERT_EQ(pEnum->Next(), nullptr);
    EXPECT_FALSE(pEnum->IsValid());
    EXPECT_EQ(pEnum->Next(), g_szFileSystemError);
    EXPECT_STREQ(GetLastErrorText(), "File Sytem Error -> enum is not valid");

    EXPECT_EQ(m_pFS->CreateEnum(pEnum, P("nothing").c_str()), g_szPathNotFound);
    ASSERT_TRUE(pEnum);
    EXPECT_FALSE(pEnum->IsValid());
}

TEST_F(FsNative, MixedCaseTreeIsFoundIgnoringCase)
{
    m_Tmp.Write("Data/ZOK/Global/AutoRun.lua", "print(1)");
    const std::string exact = P("Data/ZOK/Global/AutoRun.lua");
    for (const char* szRel : {"data/zok/global/autorun.lua", "DATA\\Zok\\GLOBAL\\AUTORUN.LUA", "Data/ZOK/Global/AutoRun.lua"}) {
        RCPtr<IBlock> pBlock;
        ASSERT_EQ(m_pFS->Open(pBlock, P(szRel).c_str(), 17), nullptr) << szRel;
        EXPECT_EQ(ZUBTest::ReadAll(pBlock.Get()), "print(1)");
        EXPECT_TRUE(m_pFS->Exists(P(szRel).c_str()));
        EXPECT_EQ(m_pFS->GetSize(P(szRel).c_str()), 8u);
        std::string value;
        RCPtr<IBlock> pValue;
        ASSERT_EQ(m_pFS->GetMetadata(P(szRel).c_str(), FS::KeyOSPath(), pValue), nullptr);
        EXPECT_EQ(ZUBTest::ReadAll(pValue.Get()), exact);
    }
    EXPECT_EQ(List(P("data/zok/GLOBAL")), (std::vector<std::string>{P("data/zok/GLOBAL/AutoRun.lua")}));

    // New entries keep the caller's case inside the folders found on disk.
    RCPtr<IBlock> pBlock;
    ASSERT_EQ(m_pFS->Open(pBlock, P("data/zok/New.lua").c_str(), 14), nullptr);
    EXPECT_TRUE(std::filesystem::exists(P("Data/ZOK/New.lua")));
    ASSERT_EQ(m_pFS->CreateFolder(P("DATA/Zok/Sub/Deeper").c_str()), nullptr);
    EXPECT_TRUE(std::filesystem::is_directory(P("Data/ZOK/Sub/Deeper")));
    // Creating over an existing file of other case replaces that file.
    ASSERT_EQ(m_pFS->Open(pBlock, P("data/zok/global/AUTORUN.lua").c_str(), 14), nullptr);
    pBlock.Reset();
    EXPECT_EQ(m_Tmp.Read("Data/ZOK/Global/AutoRun.lua"), "");
    EXPECT_FALSE(std::filesystem::exists(P("Data/ZOK/Global/AUTORUN.lua")));

    // Files made behind the engine's back are found once the folder changed.
    m_Tmp.Write("Data/ZOK/Late.TXT", "late");
    EXPECT_TRUE(m_pFS->Exists(P("data/zok/late.txt").c_str()));

    // Renaming to another case of the same name changes the spelling.
    ASSERT_EQ(m_pFS->Rename(P("data/zok/new.lua").c_str(), P("data/zok/NEW.LUA").c_str()), nullptr);
    EXPECT_TRUE(std::filesystem::exists(P("Data/ZOK/NEW.LUA")));
    EXPECT_FALSE(std::filesystem::exists(P("Data/ZOK/New.lua")));
    // Renaming onto an existing name of other case is refused.
    EXPECT_EQ(m_pFS->Rename(P("data/zok/late.txt").c_str(), P("data/zok/new.lua").c_str()), g_szFileSystemError);
    ASSERT_EQ(m_pFS->Delete(P("DATA/ZOK/LATE.TXT").c_str()), nullptr);
    EXPECT_FALSE(m_pFS->Exists(P("data/zok/late.txt").c_str()));
}

TEST_F(FsNative, TimesAreLocalDateTimes)
{
    m_Tmp.Write("t.txt", "x");
    for (const InternedStr* pKey : {&FS::KeyModificationTime(), &FS::KeyCreationTime()}) {
        RCPtr<IBlock> pValue;
        ASSERT_EQ(m_pFS->GetMetadata(P("t.txt").c_str(), *pKey, pValue), nullptr);
        ASSERT_TRUE(pValue);
        ASSERT_EQ(pValue->GetSize(), 16u);
        uint8_t a[16];
        pValue->Read(0, a, 16);
        time_t now = time(nullptr);
        tm local;
        localtime_r(&now, &local);
        EXPECT_EQ(a[0] | (a[1] << 8), local.tm_year + 1900);
        EXPECT_EQ(a[2] | (a[3] << 8), local.tm_mon + 1);
    }
    RCPtr<IBlock> pValue;
    EXPECT_EQ(m_pFS->GetMetadata(P("t.txt").c_str(), InternedStr("Other"), pValue), nullptr);
    EXPECT_FALSE(pValue);
    EXPECT_EQ(m_pFS->GetMetadata(P("none.txt").c_str(), FS::KeyModificationTime(), pValue), g_szFileNotFound);
}

TEST_F(FsNative, RelativePathsFollowTheWorkingFolder)
{
    // Two folders spell the same relative path differently; the spelling
    // found in the first must not be used in the second.
    ZUBTest::TempFolder other;
    m_Tmp.Write("Data/x.txt", "first");
    other.Write("data/X.TXT", "second");
    const std::filesystem::path old = std::filesystem::current_path();
    std::string seen;
    for (const std::string& folder : {m_Tmp.Path(), other.Path()}) {
        std::filesystem::current_path(folder);
        RCPtr<IBlock> pBlock;
        if (m_pFS->Open(pBlock, "DATA/x.txt", 17) == nullptr)
            seen += ZUBTest::ReadAll(pBlock.Get());
        seen += ";";
    }
    std::filesystem::current_path(old);
    EXPECT_EQ(seen, "first;second;");
}

// Case lookups use cached folder listings; what changes a folder must not
// leave a listing behind that names files it no longer holds.
TEST_F(FsNative, CachedListingsFollowChangesToTheirFolders)
{
    const auto read = [this](const char* szRel) {
        RCPtr<IBlock> pBlock;
        return m_pFS->Open(pBlock, P(szRel).c_str(), 17) == nullptr ? ZUBTest::ReadAll(pBlock.Get()) : "<missing>";
    };
    // A folder renamed or deleted by the engine, then made again behind its
    // back with the file in another case.
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"R", [&] { ASSERT_EQ(m_pFS->Rename(P("R").c_str(), P("E").c_str()), nullptr); }},
        {"D",
         [&] {
             std::filesystem::remove(P("D/X.txt"));
             ASSERT_EQ(m_pFS->Delete(P("d").c_str()), nullptr);
         }},
    };
    for (const auto& [szFolder, change] : changes) {
        SCOPED_TRACE(szFolder);
        const std::string folder = szFolder, lower = std::string(1, char(std::tolower(szFolder[0])));
        m_Tmp.Write(folder + "/X.txt", "old");
        ASSERT_EQ(read((lower + "/x.txt").c_str()), "old");
        change();
        m_Tmp.Write(folder + "/x.TXT", "new");
        EXPECT_EQ(read((lower + "/x.txt").c_str()), "new");
    }

    // A listing whose folder changed within one tick of its file system's
    // clock is checked again on a miss, even when the folder's time has not
    // moved on: two seconds on FAT-like and network file systems, whose
    // clocks are coarse, a few milliseconds elsewhere, where a miss then
    // trusts the listing. Here the time is set back by hand and the miss
    // comes 50 ms after the change.
    struct KindGuard {
        ~KindGuard() { FS::SetFolderKindForTest(0); }
    } guard;
    const std::pair<unsigned long, const char*> kinds[] = {
        {0x4d44, "b"},         // FAT
        {0xFE534D42, "b"},     // SMB2
        {0xEF53, "<missing>"}, // ext4
    };
    for (const auto& [nKind, szExpected] : kinds) {
        SCOPED_TRACE(nKind);
        FS::SetFolderKindForTest(nKind);
        const std::string folder = "y" + std::to_string(nKind);
        m_Tmp.Write(folder + "/A.txt", "a");
        ASSERT_EQ(read(("Y" + folder.substr(1) + "/a.txt").c_str()), "a");
        struct stat st;
        ASSERT_EQ(stat(P(folder).c_str(), &st), 0);
        m_Tmp.Write(folder + "/B.txt", "b");
        const timespec times[2] = {st.st_atim, st.st_mtim};
        ASSERT_EQ(utimensat(AT_FDCWD, P(folder).c_str(), times, 0), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(read(("Y" + folder.substr(1) + "/b.txt").c_str()), szExpected);
    }
}

TEST_F(FsNative, ListingsFollowChangesThroughTheEngineAndOutside)
{
    m_Tmp.Write("Dir/Alpha.txt", "a");
    m_Tmp.Write("Dir/Beta.txt", "b");
    m_Tmp.Write("Dir/Sub/In.txt", "in");
    // Lookups in other case read the listings of Dir and Dir/Sub.
    EXPECT_TRUE(m_pFS->Exists(P("dir/ALPHA.txt").c_str()));
    EXPECT_TRUE(m_pFS->Exists(P("dir/SUB/in.TXT").c_str()));

    RCPtr<IBlock> pBlock;
    ASSERT_EQ(m_pFS->Open(pBlock, P("Dir/Made.txt").c_str(), FS::ofWrite | FS::ofCreate), nullptr);
    pBlock.Reset();
    ASSERT_EQ(m_pFS->CreateFolder(P("Dir/Folder").c_str()), nullptr);
    ASSERT_EQ(m_pFS->Delete(P("Dir/Beta.txt").c_str()), nullptr);
    ASSERT_EQ(m_pFS->Rename(P("Dir/Alpha.txt").c_str(), P("Dir/Gamma.txt").c_str()), nullptr);
    ASSERT_EQ(m_pFS->Rename(P("Dir/Sub").c_str(), P("Dir/Moved").c_str()), nullptr);
    // Once the folder's clock has moved on, only the listings as the engine
    // kept them answer.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::pair<const char*, bool> cases[] = {
        {"Dir/MADE.TXT", true},   {"DIR/folder", true},      {"Dir/beta.txt", false},    {"dir/alpha.TXT", false},
        {"Dir/gamma.TXT", true}, {"dir/MOVED/in.txt", true}, {"Dir/sub/IN.txt", false},
    };
    for (const auto& [szRel, bThere] : cases)
        EXPECT_EQ(m_pFS->Exists(P(szRel).c_str()), bThere) << szRel;

    // A change made outside moves the folder's time on: its listing is read
    // again.
    m_Tmp.Write("Dir/Outside.txt", "o");
    EXPECT_TRUE(m_pFS->Exists(P("Dir/OUTSIDE.txt").c_str()));
    EXPECT_TRUE(m_pFS->Exists(P("dir/outside.TXT").c_str()));
}

// Names that differ only in case are different entries here: a path that
// names one exactly reaches it, whether the folder's listing was read
// before the other spelling appeared or after.
TEST_F(FsNative, ExactNamesWinOverEntriesDifferingInCase)
{
    const auto read = [this](const std::string& rel) {
        RCPtr<IBlock> pBlock;
        return m_pFS->Open(pBlock, P(rel).c_str(), 17) == nullptr ? ZUBTest::ReadAll(pBlock.Get()) : "<missing>";
    };
    m_Tmp.Write("d/f.txt", "lower");
    ASSERT_EQ(read("d/F.TXT"), "lower");
    m_Tmp.Write("d/F.txt", "upper");
    for (int nPass = 0; nPass < 2; ++nPass) {
        SCOPED_TRACE(nPass);
        EXPECT_EQ(read("d/F.txt"), "upper");
        EXPECT_EQ(read("d/f.txt"), "lower");
        EXPECT_NE(read("d/F.TXT"), "<missing>");
    }
}

// Changes made outside the engine reach a cached listing as the file
// system reports them: the listing answers at once, without reading the
// folder again, even when the folder's time does not tell (set back here).
// A folder moved away and made again under the same path is another folder:
// its listing is read again.
TEST_F(FsNative, OutsideChangesUpdateListingsWithoutReadingAgain)
{
    // Listings reached from the working folder, so that the listings of the
    // folders above it are not kept; a folder above them moved away and
    // made again: no change of their own tells, their paths naming other
    // folders does. Whether the listings are watched up to the working
    // folder (the second case) does not matter: above it nothing is.
    const struct {
        const char* szCwd;    // the working folder of the first look
        const char* szLookup; // the name looked up from there
        const char* szMoved;  // the folder moved away and made again
        const char* szFolder; // the folder looked into afterwards
    } moves[] = {
        {"V/Sub", "IN.txt", "V", "V/Sub"},
        {"U/V", "SUB/in.TXT", "U", "U/V/Sub"},
    };
    for (const auto& c : moves) {
        SCOPED_TRACE(c.szCwd);
        m_Tmp.Write(std::string(c.szFolder) + "/In.txt", "in");
        const std::filesystem::path old = std::filesystem::current_path();
        std::filesystem::current_path(P(c.szCwd));
        const bool bSeen = m_pFS->Exists(c.szLookup);
        std::filesystem::current_path(old);
        ASSERT_TRUE(bSeen);
        std::filesystem::rename(P(c.szMoved), P(std::string(c.szMoved) + "2"));
        m_Tmp.Write(std::string(c.szFolder) + "/NEW.TXT", "new");
        EXPECT_TRUE(m_pFS->Exists(P(std::string(c.szFolder) + "/new.txt").c_str()));
    }

    m_Tmp.Write("W/Old.txt", "old");
    m_Tmp.Write("W/Gone.txt", "gone");
    m_Tmp.Write("W/Sub/In.txt", "in");
    ASSERT_TRUE(m_pFS->Exists(P("w/OLD.txt").c_str()));
    ASSERT_TRUE(m_pFS->Exists(P("w/SUB/in.TXT").c_str()));
    struct stat st;
    ASSERT_EQ(stat(P("W").c_str(), &st), 0);

    const unsigned long nReads = FS::GetListingReadsForTest();
    m_Tmp.Write("W/New.txt", "new");
    std::filesystem::remove(P("W/Gone.txt"));
    std::filesystem::rename(P("W/Old.txt"), P("W/Renamed.txt"));
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, P("W").c_str(), times, 0), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::pair<const char*, bool> cases[] = {
        {"w/NEW.txt", true},      {"W/new.TXT", true},   {"w/GONE.txt", false}, {"W/Gone.txt", false},
        {"w/old.TXT", false},     {"W/Old.txt", false},  {"w/RENAMED.txt", true}, {"w/sub/IN.txt", true},
    };
    for (const auto& [szRel, bThere] : cases)
        EXPECT_EQ(m_pFS->Exists(P(szRel).c_str()), bThere) << szRel;
    RCPtr<IBlock> pBlock;
    ASSERT_EQ(m_pFS->Open(pBlock, P("w/renamed.TXT").c_str(), 17), nullptr);
    EXPECT_EQ(ZUBTest::ReadAll(pBlock.Get()), "old");
    pBlock.Reset();
    EXPECT_EQ(FS::GetListingReadsForTest(), nReads);

    // The folder moved away and a new one made in its place, with its file
    // spelled otherwise.
    std::filesystem::rename(P("W/Sub"), P("W/Away"));
    m_Tmp.Write("W/Sub/IN.TXT", "again");
    ASSERT_EQ(m_pFS->Open(pBlock, P("w/sub/in.txt").c_str(), 17), nullptr);
    EXPECT_EQ(ZUBTest::ReadAll(pBlock.Get()), "again");
    EXPECT_TRUE(m_pFS->Exists(P("w/AWAY/in.txt").c_str()));

}

// On a file system whose changes are not reported (set here), a folder
// renamed only in case behind the engine's back is found under every
// spelling, with or without a closing '/', also for the files in it.
TEST_F(FsNative, AFolderRenamedInCaseOutsideIsFoundUnderEverySpelling)
{
    struct KindGuard {
        ~KindGuard() { FS::SetFolderKindForTest(0); }
    } guard;
    FS::SetFolderKindForTest(0x4d44); // FAT
    const struct {
        const char* szAsked; // "K" stands for the folder's name as made
        uint32_t nAttributes;
    } cases[] = {
        {"K/Sub/x.txt", 0}, {"K/sub/x.txt", 0}, {"k/sub/x.txt", 0}, {"K/Sub/", FS::faDirectory},
        {"K/sub/", FS::faDirectory}, {"k/sub/", FS::faDirectory}, {"k/sub", FS::faDirectory},
    };
    int nCase = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szAsked);
        // A folder of its own for each case: K0, K1, ...
        const std::string number = std::to_string(nCase++);
        m_Tmp.Write("K" + number + "/Sub/x.txt", "x");
        ASSERT_TRUE(m_pFS->Exists(P("k" + number + "/SUB/X.txt").c_str()));
        std::filesystem::rename(P("K" + number + "/Sub"), P("K" + number + "/SUB"));
        const std::string asked = std::string(1, c.szAsked[0]) + number + (c.szAsked + 1);
        uint32_t nAttributes = 99;
        EXPECT_EQ(m_pFS->GetAttributes(nAttributes, P(asked).c_str()), nullptr) << GetLastErrorText();
        EXPECT_EQ(nAttributes, c.nAttributes);
    }
}

// A path whose last step is "." or ".." ends with a dot and is refused,
// whatever the case of the folders on its way; the same steps inside a path
// are taken in any case.
TEST_F(FsNative, APathEndingInADotStepIsRefusedInEveryCase)
{
    m_Tmp.Write("data/sub/x.txt", "x");
    const std::pair<const char*, ErrorCategory> cases[] = {
        {"data/sub/.", g_szEndsWithDot},    {"data/Sub/.", g_szEndsWithDot},   {"data/SUB/./", g_szEndsWithDot},
        {"data/Sub/..", g_szEndsWithDot},   {"data/sub/../SUB/", nullptr},     {"data/Sub/./x.txt", nullptr},
        {"DATA/./sub/../Sub", nullptr},
    };
    for (const auto& [szPath, expected] : cases) {
        uint32_t nAttributes = 0;
        EXPECT_EQ(m_pFS->GetAttributes(nAttributes, P(szPath).c_str()), expected) << szPath;
    }
}

// The native path of a file named from the working folder is its full path
// from the root, whatever case and "." or ".." steps the name takes.
TEST_F(FsNative, TheNativePathOfANameFromTheWorkingFolderIsFull)
{
    m_Tmp.Write("Data/Sub/x.txt", "x");
    m_Tmp.Write("Other/y.txt", "y");
    const std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::current_path(P("Data"));
    const std::string cwd = std::filesystem::current_path().string();
    const std::string above = std::filesystem::current_path().parent_path().string();
    const std::pair<const char*, std::string> cases[] = {
        {"Sub/x.txt", cwd + "/Sub/x.txt"},         {"sub/X.TXT", cwd + "/Sub/x.txt"},
        {"./Sub/x.txt", cwd + "/Sub/x.txt"},       {"../Data/Sub/x.txt", cwd + "/Sub/x.txt"},
        {"../data/SUB/x.txt", cwd + "/Sub/x.txt"}, {"Sub", cwd + "/Sub"},
        {"../Other/y.txt", above + "/Other/y.txt"}, {"../other/Y.TXT", above + "/Other/y.txt"},
    };
    std::vector<std::string> seen, expected;
    for (const auto& [szPath, full] : cases) {
        RCPtr<IBlock> pValue;
        ErrorCategory e = m_pFS->GetMetadata(szPath, FS::KeyOSPath(), pValue);
        seen.push_back(e ? e : pValue ? ZUBTest::ReadAll(pValue.Get()) : "<none>");
        expected.push_back(full);
    }
    std::filesystem::current_path(old);
    EXPECT_EQ(seen, expected);
}
