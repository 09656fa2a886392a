/*
 * Checks a table of mounted file systems against real files in a temporary folder. A path goes to
 * the mount with the longest matching prefix, and the "AppData" mount leads back into the same
 * table, so a path under it is resolved twice. Tests address files both through the table and
 * directly on disk, which shows where a call really ended up. A null result means success;
 * failures are compared by category and in places by the last error text.
 */
#include "ZUB/fs/fsMount.h"

#include "ZUB/fs/fsNative.h"
#include "ZUB/fs/fsOverlay.h"
#include "ZUB/fs/fsTranslate.h"
#include "tests/ZUB/fs/fsTestUtil.h"

using namespace ZUB;

namespace {

// The start-up layering in small: an overlay of one game folder at the
// empty prefix, the native file system at "write", a per-user folder at
// "AppData" reached back through "write", and a separate "AppData/Save".
class FsMount : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The content of each file names the mount expected to serve it, so a read tells which one
        // answered.
        m_Tmp.Write("game/AppDataX/y", "overlay");
        m_Tmp.Write("user/logs/a.log", "appdata");
        m_Tmp.Write("user/Saves/info", "appdata-saves");
        m_Tmp.Write("save/info", "save");
        CreateNativeFS(m_pNative);
        CreateDispatchFS(m_pTable);
        RCPtr<IMultiFS> pOverlay;
        CreateMultiFS(pOverlay);
        pOverlay->Register(Trans((m_Tmp / "game/").c_str(), m_pNative));
        m_pTable->Mount(pOverlay, "");
        m_pTable->Mount(m_pNative, "write");
        // "AppData/logs/a.log" becomes "write/", the temporary path and "/user/logs/a.log"; the
        // table then resolves that through "write" to the native file system.
        m_pTable->Mount(Trans(("write/" + m_Tmp.Path() + "/user/").c_str(), m_pTable), "AppData");
        m_pTable->Mount(Trans((m_Tmp / "save/").c_str(), m_pNative), "AppData/Save");
    }

    void TearDown() override
    {
        // The "AppData" mount holds the table: unmounting breaks the cycle.
        EXPECT_EQ(m_pTable->Unmount("appdata"), nullptr);
    }

    static RCPtr<IFileSystem> Trans(const char* szPrefix, RCPtr<IFileSystem> pBase)
    {
        RCPtr<ITransFS> pTrans;
        CreateTransFS(pTrans, szPrefix, std::move(pBase));
        return pTrans;
    }

    std::string Read(const char* szPath)
    {
        RCPtr<IBlock> pBlock;
        // A failure is returned as its text, so one string comparison covers both contents and
        // errors.
        if (ErrorCategory e = m_pTable->Open(pBlock, szPath, 17))
            return e;
        return ZUBTest::ReadAll(pBlock.Get());
    }

    ZUBTest::TempFolder m_Tmp;
    RCPtr<IFileSystem> m_pNative;
    RCPtr<IDispatchFS> m_pTable;
};

} // namespace

TEST_F(FsMount, LongestWholeComponentPrefixWins)
{
    EXPECT_EQ(Read("AppData/logs/a.log"), "appdata");
    EXPECT_EQ(Read("appdata/LOGS/a.log"), "appdata");
    // A prefix must end at a whole path component: "AppDataX" is not under "AppData" and falls to
    // the overlay at the empty prefix. In the same way "AppData/Saves" below misses "AppData/Save"
    // and is served from user/Saves.
    EXPECT_EQ(Read("AppDataX/y"), "overlay");
    EXPECT_EQ(Read("AppData/Save/info"), "save");
    EXPECT_EQ(Read("AppData/Saves/info"), "appdata-saves");
    EXPECT_EQ(Read(("write/" + (m_Tmp / "save/info")).c_str()), "save");
    EXPECT_EQ(Read("nothing/here"), std::string(g_szPathNotFound));
    // The mount point itself is not a file, so opening it fails differently from a path that no
    // overlay member has.
    EXPECT_EQ(Read("AppData"), std::string(g_szFileNotFound));
    EXPECT_STREQ(GetLastErrorText(), "File Not Found -> AppData");
}

TEST_F(FsMount, MountPointsAreFolders)
{
    uint32_t nAttributes = 0;
    EXPECT_FALSE(m_pTable->Exists("write"));
    EXPECT_EQ(m_pTable->GetSize("write"), 0u);
    ASSERT_EQ(m_pTable->GetAttributes(nAttributes, "write"), nullptr);
    EXPECT_EQ(nAttributes, FS::faDirectory);
    // Clearing a flag the mount point does not have changes nothing and succeeds; adding one or
    // taking away the folder flag is refused.
    EXPECT_EQ(m_pTable->SetAttributes("write", 0, FS::faReadOnly), nullptr);
    EXPECT_EQ(m_pTable->SetAttributes("write", FS::faHidden, 0), g_szAccessDenied);
    EXPECT_EQ(m_pTable->SetAttributes("write", 0, FS::faDirectory), g_szAccessDenied);
    EXPECT_EQ(m_pTable->Delete("AppData/Save"), g_szFileNotFound);
    EXPECT_EQ(m_pTable->CreateFolder("write"), g_szAccessDenied);
    RCPtr<IBlock> pValue;
    EXPECT_EQ(m_pTable->GetMetadata("AppData", FS::KeyOSPath(), pValue), g_szAccessDenied);

    // Enumerations come back in the table's terms.
    std::vector<std::string> paths;
    RCPtr<FS::IEnum> pEnum;
    ASSERT_EQ(m_pTable->CreateEnum(pEnum, "AppData/logs"), nullptr);
    for (; pEnum->IsValid(); pEnum->Next())
        paths.push_back(pEnum->GetPath());
    EXPECT_EQ(paths, (std::vector<std::string>{"AppData/logs/a.log"}));
    ASSERT_EQ(m_pTable->CreateEnum(pEnum, "AppData/Save"), nullptr);
    ASSERT_TRUE(pEnum->IsValid());
    EXPECT_STREQ(pEnum->GetPath(), "AppData/Save/info");
    ASSERT_EQ(m_pTable->CreateEnum(pEnum, ""), nullptr);
    ASSERT_TRUE(pEnum->IsValid());
    // The first entry at the root comes from the overlay's game folder, not from a mount point.
    EXPECT_STREQ(pEnum->GetPath(), "AppDataX");
    EXPECT_EQ(m_pTable->CreateEnum(pEnum, "AppData/none"), g_szPathNotFound);
}

TEST_F(FsMount, RenameStaysInsideOneFileSystem)
{
    const std::string writeA = "write/" + (m_Tmp / "user/a.txt");
    m_Tmp.Write("user/a.txt", "a");
    // Both names lead to the same folder on disk, but the mounts hold different file system
    // objects, and that decides.
    EXPECT_EQ(m_pTable->Rename(writeA.c_str(), "AppData/b.txt"), g_szRenameCrossFSs);
    EXPECT_EQ(std::string(GetLastErrorText()), "Rename Cross FSs -> " + writeA + " - AppData/b.txt");
    // Here the target is the mount point itself, which leaves no name inside the mounted file
    // system.
    EXPECT_EQ(m_pTable->Rename("AppData/Save/info", "AppData/Save"), g_szPathNotFound);
    EXPECT_EQ(m_pTable->Rename("AppData/logs/a.log", "AppData/logs/b.log"), nullptr);
    EXPECT_EQ(m_Tmp.Read("user/logs/b.log"), "appdata");

    // Two mounts of one file system may rename between each other.
    m_pTable->Mount(m_pNative, "other");
    const std::string otherC = "other/" + (m_Tmp / "user/c.txt");
    // The refused rename above left a.txt in place, and "write" and "other" hold the same native
    // object, so this one goes through.
    ASSERT_EQ(m_pTable->Rename(writeA.c_str(), otherC.c_str()), nullptr);
    EXPECT_EQ(m_Tmp.Read("user/c.txt"), "a");

    EXPECT_EQ(m_pTable->Flush(), nullptr);
    EXPECT_EQ(m_pTable->Unmount("OTHER"), nullptr);
    EXPECT_EQ(m_pTable->Unmount("other"), g_szPathNotFound);
    EXPECT_STREQ(GetLastErrorText(), "Path Not Found -> can't unregister FS: other");
}
