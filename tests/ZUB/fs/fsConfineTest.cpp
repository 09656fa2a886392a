#include "ZUB/fs/fsConfine.h"

#include "ZUB/fs/fsEnginePath.h"
#include "ZUB/fs/fsNative.h"
#include "tests/ZUB/fs/fsTestUtil.h"

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>

using namespace ZUB;
namespace fs = std::filesystem;

namespace {

// A game folder (the working folder), a user folder and a folder outside
// both. Each of the first two holds a link to the outside and the game
// folder a link to a folder of its own: every operation of the native file
// system is tried through each.
class FsConfine : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(CreateNativeFS(m_pFS), nullptr);
        m_Old = fs::current_path();
        m_Game = m_Tmp / "game";
        m_User = m_Tmp / "user";
        m_Outside = m_Tmp / "outside";
        AddUserWriteRoot(m_User + "/");
    }
    void TearDown() override
    {
        fs::current_path(m_Old);
        ClearUserWriteRoots();
    }

    // The folders as each case starts: the outside and the game's own
    // folder behind "inside" hold the same files.
    void MakeTree()
    {
        fs::current_path(m_Old);
        for (const std::string& folder : {m_Game, m_User, m_Outside})
            fs::remove_all(folder);
        for (const std::string& folder : {m_Outside, m_Game + "/real"}) {
            fs::create_directories(folder + "/dir");
            m_Tmp.Write(folder.substr(m_Tmp.Path().size() + 1) + "/secret.txt", "secret");
            m_Tmp.Write(folder.substr(m_Tmp.Path().size() + 1) + "/dir/inner.txt", "inner");
        }
        fs::create_directories(m_User);
        m_Tmp.Write("game/local.txt", "local");
        fs::create_directory_symlink(m_Outside, m_Game + "/outgame");
        fs::create_directories(m_Game + "/sub");
        fs::create_directory_symlink(m_Outside, m_Game + "/sub/outgame");
        fs::create_directory_symlink("../outside", m_User + "/outuser");
        fs::create_directory_symlink("real", m_Game + "/inside");
        fs::current_path(m_Game);
    }

    // Every name, kind, size and content below the outside folder.
    std::map<std::string, std::string> Outside() const
    {
        std::map<std::string, std::string> seen;
        for (const auto& entry : fs::recursive_directory_iterator(m_Outside)) {
            const std::string name = entry.path().string();
            struct stat st;
            lstat(name.c_str(), &st);
            seen[name] = std::to_string(st.st_mode) + ":" +
                         (entry.is_regular_file() ? m_Tmp.Read(name.substr(m_Tmp.Path().size() + 1)) : "");
        }
        return seen;
    }

    ZUBTest::TempFolder m_Tmp;
    RCPtr<IFileSystem> m_pFS;
    fs::path m_Old;
    std::string m_Game, m_User, m_Outside;
};

using Operation = std::function<ErrorCategory(IFileSystem&, const std::string& at)>;

ErrorCategory Check(bool bWorked) { return bWorked ? nullptr : g_szFileSystemError; }

ErrorCategory OpenAndWrite(IFileSystem& fsys, const std::string& path, uint32_t nFlags)
{
    RCPtr<IBlock> pBlock;
    if (ErrorCategory e = fsys.Open(pBlock, path.c_str(), nFlags))
        return e;
    if (ErrorCategory e = pBlock->SetSize(1))
        return e;
    return pBlock->Write(0, "X", 1);
}

// Each operation with what it does when it works. bCategory: the operation
// gives an error category of its own, "Path Refused" when refused.
struct Row {
    const char* m_szName;
    bool bCategory;
    Operation m_Operation;
};

const Row s_aRows[] = {
    {"Open (read)", true,
     [](IFileSystem& f, const std::string& at) {
         RCPtr<IBlock> pBlock;
         if (ErrorCategory e = f.Open(pBlock, (at + "secret.txt").c_str(), FS::ofRead))
             return e;
         return Check(ZUBTest::ReadAll(pBlock.Get()) == "secret");
     }},
    {"Open (write)", true,
     [](IFileSystem& f, const std::string& at) { return OpenAndWrite(f, at + "secret.txt", FS::ofWrite); }},
    {"Open (truncate)", true,
     [](IFileSystem& f, const std::string& at) {
         return OpenAndWrite(f, at + "secret.txt", FS::ofWrite | FS::ofTruncate);
     }},
    {"Open (create)", true,
     [](IFileSystem& f, const std::string& at) {
         return OpenAndWrite(f, at + "new.txt", FS::ofWrite | FS::ofCreate | FS::ofTruncate);
     }},
    {"Open (create new)", true,
     [](IFileSystem& f, const std::string& at) {
         return OpenAndWrite(f, at + "dir/new.txt", FS::ofWrite | FS::ofCreate);
     }},
    {"Exists", false, [](IFileSystem& f, const std::string& at) { return Check(f.Exists((at + "secret.txt").c_str())); }},
    {"GetSize", false,
     [](IFileSystem& f, const std::string& at) { return Check(f.GetSize((at + "secret.txt").c_str()) == 6); }},
    {"GetAttributes", true,
     [](IFileSystem& f, const std::string& at) {
         uint32_t n = 0;
         if (ErrorCategory e = f.GetAttributes(n, (at + "dir").c_str()))
             return e;
         return Check(n & FS::faDirectory);
     }},
    {"SetAttributes", true,
     [](IFileSystem& f, const std::string& at) {
         return f.SetAttributes((at + "secret.txt").c_str(), FS::faReadOnly, 0);
     }},
    {"Delete (file)", true, [](IFileSystem& f, const std::string& at) { return f.Delete((at + "secret.txt").c_str()); }},
    {"Delete (folder)", true,
     [](IFileSystem& f, const std::string& at) {
         if (ErrorCategory e = f.Delete((at + "dir/inner.txt").c_str()))
             return e;
         return f.Delete((at + "dir").c_str());
     }},
    {"Rename (from)", true,
     [](IFileSystem& f, const std::string& at) { return f.Rename((at + "secret.txt").c_str(), "moved.txt"); }},
    {"Rename (to)", true,
     [](IFileSystem& f, const std::string& at) { return f.Rename("local.txt", (at + "moved.txt").c_str()); }},
    {"CreateFolder", true,
     [](IFileSystem& f, const std::string& at) { return f.CreateFolder((at + "made/deeper").c_str()); }},
    {"CreateEnum", true,
     [](IFileSystem& f, const std::string& at) {
         RCPtr<FS::IEnum> pEnum;
         if (ErrorCategory e = f.CreateEnum(pEnum, (at + "dir").c_str()))
             return e;
         return Check(pEnum->IsValid() && std::string(pEnum->GetName()) == "inner.txt");
     }},
    {"GetMetadata (OSPath)", true,
     [](IFileSystem& f, const std::string& at) {
         RCPtr<IBlock> pValue;
         if (ErrorCategory e = f.GetMetadata((at + "secret.txt").c_str(), FS::KeyOSPath(), pValue))
             return e;
         const std::string path = ZUBTest::ReadAll(pValue.Get());
         return Check(path.size() > 16 && path.compare(path.size() - 16, 16, "/real/secret.txt") == 0);
     }},
    {"GetMetadata (ModificationTime)", true,
     [](IFileSystem& f, const std::string& at) {
         RCPtr<IBlock> pValue;
         if (ErrorCategory e = f.GetMetadata((at + "secret.txt").c_str(), FS::KeyModificationTime(), pValue))
             return e;
         return Check(pValue && pValue->GetSize() > 0);
     }},
};

TEST_F(FsConfine, EveryOperationRefusesLinksOutAndTakesLinksThatStayInside)
{
    MakeTree();
    const std::map<std::string, std::string> outside = Outside();
    for (const Row& row : s_aRows) {
        // Out of the game folder, below a folder of its own, out of the user
        // folder (absolute, as the "write" paths reach it), and case-folded
        // as the data spells names.
        for (const std::string& at :
             {std::string("outgame/"), std::string("sub/outgame/"), m_User + "/outuser/", std::string("OUTGAME/")}) {
            MakeTree();
            const ErrorCategory e = row.m_Operation(*m_pFS, at);
            EXPECT_NE(e, nullptr) << row.m_szName << " through " << at;
            if (row.bCategory) {
                EXPECT_EQ(e, g_szPathRefused) << row.m_szName << " through " << at;
            }
            EXPECT_EQ(Outside(), outside) << row.m_szName << " through " << at;
        }
        MakeTree();
        EXPECT_EQ(row.m_Operation(*m_pFS, "inside/"), nullptr) << row.m_szName << ": " << GetLastErrorText();
    }
}

// A link at the file's own name: followed out it is refused; the link
// itself may still be removed, since that touches nothing outside.
TEST_F(FsConfine, LinksAtTheLastNameAreFollowedOnlyInside)
{
    MakeTree();
    fs::create_symlink(m_Outside + "/secret.txt", "out.txt");
    fs::create_symlink(m_Outside + "/missing.txt", "dangling.txt");
    fs::create_symlink("real/secret.txt", "in.txt");
    const std::map<std::string, std::string> outside = Outside();
    RCPtr<IBlock> pBlock;
    EXPECT_EQ(m_pFS->Open(pBlock, "out.txt", FS::ofRead), g_szPathRefused);
    EXPECT_EQ(m_pFS->Open(pBlock, "dangling.txt", FS::ofWrite | FS::ofCreate | FS::ofTruncate), g_szPathRefused);
    EXPECT_EQ(m_pFS->Open(pBlock, "in.txt", FS::ofRead), nullptr);
    EXPECT_EQ(m_pFS->Rename("out.txt", "renamed.txt"), nullptr);
    EXPECT_TRUE(fs::is_symlink("renamed.txt"));
    EXPECT_EQ(Outside(), outside);
    // Listing the game folder: a link out tells nothing of what it leads
    // to, one inside is the folder it leads to.
    std::map<std::string, uint32_t> attributes;
    RCPtr<FS::IEnum> pEnum;
    ASSERT_EQ(m_pFS->CreateEnum(pEnum, ""), nullptr);
    for (; pEnum->IsValid(); pEnum->Next())
        attributes[pEnum->GetName()] = pEnum->GetAttributes();
    EXPECT_EQ(attributes["outgame"], 0u);
    EXPECT_EQ(attributes["inside"], uint32_t(FS::faDirectory));
}

// Paths outside the game's and the user's folders are the engine's own and
// are taken as they are; a chain of links that never ends is refused.
TEST_F(FsConfine, OnlyPathsInTheFoldersAreResolved)
{
    MakeTree();
    std::string out;
    EXPECT_TRUE(FS::ResolveConfined(m_Outside + "/secret.txt", FS::LastLink::kFollow, out));
    EXPECT_EQ(out, m_Outside + "/secret.txt");
    fs::create_symlink("loop2", "loop1");
    fs::create_symlink("loop1", "loop2");
    EXPECT_FALSE(FS::ResolveConfined("loop1/x", FS::LastLink::kFollow, out));
    EXPECT_TRUE(FS::WasRefusedByLink());
    EXPECT_TRUE(FS::ResolveConfined("inside/dir", FS::LastLink::kFollow, out));
    EXPECT_FALSE(FS::WasRefusedByLink());
    EXPECT_EQ(out, fs::canonical(m_Game).string() + "/real/dir");
}

} // namespace
