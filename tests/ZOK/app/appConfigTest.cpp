// The configuration merge order, the system switches and the layering of
// the file system, each over a temporary game folder.
#include "ZOK/app/appConfig.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ZUB/core/crDebug.h"
#include "ZUB/core/crSystem.h"
#include "ZUB/fs/fsBlockStream.h"
#include "ZUB/fs/fsPack.h"
#include "ZUB/fs/fsPool.h"

namespace {

using ZUB::RCPtr;

// Runs tests of mounting and configuration inside a temporary folder that serves as both working
// directory and home, so relative paths and user folders resolve there. A test writes loose files
// and packs as real files, mounts them with MountFileSystems, then loads the configuration and
// reads the switches, in that order, because each step uses the one before. Results are read back
// through virtual paths or from globals. Those globals outlive a test, so TearDown resets them
// before the next one starts.
class TempGame : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so the pattern must be a writable array and
        // not a pointer to a literal.
        char szPattern[] = "/tmp/appconfig-XXXXXX";
        ASSERT_NE(mkdtemp(szPattern), nullptr);
        m_Root = szPattern;
        // Saved before the chdir, since TearDown has to return here before it deletes the folder.
        ASSERT_NE(getcwd(m_szOldCwd, sizeof(m_szOldCwd)), nullptr);
        ASSERT_EQ(chdir(m_Root.c_str()), 0);
        // The last argument 1 replaces values already in the environment, which keeps the tests
        // out of the real user's folders.
        setenv("XDG_DATA_HOME", (m_Root + "/home/data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (m_Root + "/home/config").c_str(), 1);
        setenv("HOME", (m_Root + "/home").c_str(), 1);
        // The name becomes a folder name in the user paths, such as "home/data/Config Test/".
        ZUB::SetApplicationName("Config Test");
        SetArgs({});
    }

    void TearDown() override
    {
        // The mounts come down while the file system still runs; only then are the preloaded packs
        // released and the file system shut down.
        ZOK::UnmountAllTransFS();
        ZOK::ReleasePreloadedPacks();
        ZUB::FS::Shutdown();
        ZOK::g_pConfig = nullptr;
        ZOK::g_MountFolders.clear();
        ZOK::g_FastStartupFlags = 0;
        ZOK::g_bDeveloper = false;
        ZUB::FreeCommandLine();
        // An EXPECT and not an ASSERT, so the folder is still removed when the chdir fails.
        EXPECT_EQ(chdir(m_szOldCwd), 0);
        std::filesystem::remove_all(m_Root);
    }

    // The list holds the switches alone, with no program name in front: {"-ini=extra"} is passed
    // as a count of 1.
    void SetArgs(const std::vector<const char*>& args)
    {
        ZUB::SetCommandLineArgs(static_cast<int>(args.size()), args.data());
    }

    // Takes a path on disk relative to m_Root, not a virtual one, and replaces an existing file.
    // The stream is a temporary, so the file is flushed and closed when the statement ends and can
    // be mounted at once.
    void Write(const std::string& rel, const std::string& text)
    {
        const std::filesystem::path path = m_Root + "/" + rel;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    // A pack file holding the files (engine path, content).
    void WritePack(const std::string& rel, const std::vector<std::pair<std::string, std::string>>& files)
    {
        // The pack is built in three layers: a memory block, a block pool over it, and a pack file
        // system over the pool. The block's bytes then become the file. These calls return nullptr
        // on success. A failed ASSERT leaves only this helper, so the calling test runs on without
        // the pack.
        RCPtr<ZUB::IBlock> pMem;
        RCPtr<ZUB::IPool> pPool;
        RCPtr<ZUB::IFileSystem> pPack;
        ZUB::CreateMemBlock(pMem, 4096);
        ASSERT_EQ(ZUB::CreateBlockPool(pPool, pMem), nullptr);
        ZUB::CreatePackFS(pPack, pPool);
        for (const auto& [path, text] : files) {
            // The folder has to exist before the file: "Data/f.txt" first creates "Data". Several
            // files in one folder repeat the call, which must succeed again. A path without a
            // slash needs no folder.
            if (path.find('/') != std::string::npos) {
                ASSERT_EQ(pPack->CreateFolder(path.substr(0, path.rfind('/')).c_str()), nullptr);
            }
            RCPtr<ZUB::IBlock> pFile;
            ASSERT_EQ(pPack->Open(pFile, path.c_str(), ZUB::FS::ofWrite | ZUB::FS::ofCreate | ZUB::FS::ofTruncate),
                      nullptr);
            ASSERT_EQ(pFile->SetSize(static_cast<uint32_t>(text.size())), nullptr);
            ASSERT_EQ(pFile->Write(0, text.data(), static_cast<uint32_t>(text.size())), nullptr);
        }
        // The file references ended with each pass of the loop. Flushing and then releasing the
        // pack before its pool leaves the finished bytes in pMem, which is still held here.
        ASSERT_EQ(pPack->Flush(), nullptr);
        pPack.Reset();
        pPool.Reset();
        std::string bytes(pMem->GetSize(), '\0');
        ASSERT_EQ(pMem->Read(0, bytes.data(), static_cast<uint32_t>(bytes.size())), nullptr);
        Write(rel, bytes);
    }

    // A failed open gives the text "<missing>", so tests can compare absence like any other
    // content. Each call opens the path anew and so shows the layer that wins at that moment.
    static std::string ReadVirtual(const char* szPath)
    {
        RCPtr<ZUB::IBlock> pFile;
        if (ZUB::FS::Open(pFile, szPath, ZUB::FS::ofRead | ZUB::FS::ofShareRead))
            return "<missing>";
        std::string text(pFile->GetSize(), '\0');
        EXPECT_EQ(pFile->Read(0, text.data(), static_cast<uint32_t>(text.size())), nullptr);
        return text;
    }

    std::string m_Root;
    char m_szOldCwd[4096] = {};
};

using ConfigFiles = TempGame;

TEST_F(ConfigFiles, LaterFilesWinKeyByKeyInTheirFixedOrder)
{
    struct Case {
        const char* m_szName;
        const char* m_szUserDeveloper; // null: no user.ini; "-": user.ini without the key
        std::vector<const char*> m_Args;
        const char* m_szExpected;      // the winning [Test] Value
        // developer.ini changes Seen from 0 to 1, which tells whether it was merged even where a
        // later file wins Value.
        int m_nDeveloperIniSeen;
    };
    // In the third case user.ini sets Developer to 0 and developer.ini leaves no trace, so that
    // switch must be known before developer.ini is merged, although user.ini also overrides it.
    // The name "ex" is shorter than the extension ".ini" itself, an edge case for code that
    // compares the end of the name.
    const Case cases[] = {
        {"developer.ini over config.ini", nullptr, {}, "developer", 1},
        {"user.ini over developer.ini", "-", {}, "user", 1},
        {"user.ini switching developer off", "0", {}, "user", 0},
        {"-ini= over user.ini", "yes", {"-ini=extra"}, "extra", 1},
        {"-ini= with the extension", "yes", {"-INI=extra.ini"}, "extra", 1},
        {"only the first -ini= counts", "yes", {"-ini=extra", "-ini=other"}, "extra", 1},
        {"a missing -ini= file is skipped", "yes", {"-ini=nothere"}, "user", 1},
        {"a short -ini= name gets the extension", "yes", {"-ini=ex"}, "ex", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szName);
        // The other files are rewritten for each case, but a user.ini left by the previous one
        // would spoil a case that wants none.
        std::filesystem::remove(m_Root + "/user.ini");
        Write("config.ini", "[Test]\nValue = config\nOnlyConfig = 1\n[Dev]\nSeen = 0\n");
        Write("developer.ini", "[Test]\nValue = developer\n[Dev]\nSeen = 1\n");
        Write("extra.ini", "[Test]\nValue = extra\n");
        Write("other.ini", "[Test]\nValue = other\n");
        Write("ex.ini", "[Test]\nValue = ex\n");
        if (c.m_szUserDeveloper) {
            std::string user = "[Test]\nValue = user\n";
            if (std::string(c.m_szUserDeveloper) != "-")
                user += std::string("[System]\nDeveloper = ") + c.m_szUserDeveloper + "\n";
            Write("user.ini", user);
        }
        SetArgs(c.m_Args);
        ASSERT_EQ(ZOK::MountFileSystems({}), nullptr);
        ZOK::LoadConfigFiles();
        ASSERT_TRUE(ZOK::g_pConfig);
        EXPECT_STREQ(ZOK::GetConfigString("Test", "Value"), c.m_szExpected);
        // Only config.ini has this key, so finding it shows that later files replace single keys
        // and not the whole [Test] section.
        EXPECT_EQ(ZOK::GetConfigInt("Test", "OnlyConfig"), 1);
        EXPECT_EQ(ZOK::GetConfigInt("Dev", "Seen"), c.m_nDeveloperIniSeen);
        // TearDown runs once, after the last case, so each pass has to take down its own mounts
        // before the next one mounts again.
        ZOK::UnmountAllTransFS();
        ZUB::FS::Shutdown();
    }
}

// A user.ini alone is not enough: without config.ini no configuration object exists, and the
// readers answer nullptr, 0 and false. As 0 can also be a stored value, HasConfigKey is what tells
// a missing key from a zero.
TEST_F(ConfigFiles, MissingConfigLeavesNoConfigurationAndReadersSeeNothing)
{
    Write("user.ini", "[Test]\nValue = user\n");
    ASSERT_EQ(ZOK::MountFileSystems({}), nullptr);
    ZOK::LoadConfigFiles();
    EXPECT_FALSE(ZOK::g_pConfig);
    EXPECT_EQ(ZOK::GetConfigString("Test", "Value"), nullptr);
    EXPECT_EQ(ZOK::GetConfigInt("Test", "Value"), 0);
    EXPECT_FALSE(ZOK::HasConfigKey("Test", "Value"));
}

TEST_F(ConfigFiles, SwitchesAndFastStartupFlags)
{
    // Letter case is ignored, but the word must match exactly: "on" and "yes " with its trailing
    // blank both count as off.
    for (const char* szOn : {"yes", "YES", "1", "True"})
        EXPECT_TRUE(ZOK::IsSwitchOn(szOn)) << szOn;
    for (const char* szOff : {"no", "0", "on", "", "yes "})
        EXPECT_FALSE(ZOK::IsSwitchOn(szOff)) << szOff;
    EXPECT_FALSE(ZOK::IsSwitchOn(nullptr));

    Write("config.ini", "[System]\nDeveloper = true\nNoMusicForDevs = 1\nFastStartup = NoPassability,NoTerrainTypes\n");
    ASSERT_EQ(ZOK::MountFileSystems({}), nullptr);
    ZOK::LoadConfigFiles();
    EXPECT_TRUE(ZOK::ReadSystemSwitches());
    EXPECT_TRUE(ZOK::g_bDeveloper);
    EXPECT_TRUE(ZOK::g_bNoMusicForDevs);
    // Equality with the two flags combined also shows that no other flag was set. The order of the
    // names in the list does not matter.
    EXPECT_EQ(ZOK::g_FastStartupFlags, ZOK::kFastStartupNoTerrainTypes | ZOK::kFastStartupNoPassability);
    // Developer pictures go to the working folder's "Write/Pictures".
    EXPECT_EQ(ZOK::g_PicturesPath, "Write/Pictures/");
    EXPECT_TRUE(std::filesystem::is_directory(m_Root + "/Write/Pictures"));
}

using FileLayers = TempGame;

TEST_F(FileLayers, LooseFilesThenExtraPacksThenPatchesLocalAndPacks)
{
    Write("config.ini", "[Engine]\n");
    // Each "two_*" file lies in exactly two neighbouring layers.
    WritePack("Packs/a.hpk", {{"Data/f.txt", "Packs/a"}, {"Data/order.txt", "Packs/a"}, {"Data/base.txt", "base"},
                              {"Data/two_pl.txt", "Packs"}, {"Data/case.txt", "a"}});
    WritePack("Packs/b.hpk", {{"Data/f.txt", "Packs/b"}, {"Data/order.txt", "Packs/b"}});
    // Needs a disk that tells B.hpk from b.hpk. By bytes the order is B (0x42), a (0x61), b
    // (0x62), so a is mounted over B; an order that ignored case would let B win case.txt.
    WritePack("Packs/B.hpk", {{"Data/case.txt", "B"}});
    WritePack("Local/English_text.hpk", {{"Data/f.txt", "Local"}, {"Data/lang.txt", "English"},
                                         {"Data/two_pl.txt", "Local"}, {"Data/two_lp.txt", "Local"}});
    WritePack("Local/German_text.hpk", {{"Data/lang.txt", "German"}, {"Data/german.txt", "x"}});
    WritePack("Patches/p.hpk", {{"Data/f.txt", "Patches"}, {"Data/patch.txt", "Patches"},
                                {"Data/two_lp.txt", "Patches"}, {"Data/two_pe.txt", "Patches"}});
    WritePack("Extra1/e.hpk", {{"Data/f.txt", "Extra1"}, {"Data/extra.txt", "Extra1"}, {"Data/two_pe.txt", "Extra1"},
                               {"Data/two_el.txt", "Extra1"}});
    WritePack("Extra2/e.hpk", {{"Data/f.txt", "Extra2"}});
    Write("Data/loose.txt", "loose");
    Write("Data/two_el.txt", "loose");

    // A later folder in the list lies over an earlier one, so Extra2 wins f.txt although Extra1
    // has it too.
    ASSERT_EQ(ZOK::MountFileSystems({"Extra1", "Extra2"}), nullptr);
    EXPECT_EQ(ReadVirtual("Data/f.txt"), "Extra2");
    EXPECT_EQ(ReadVirtual("Data/extra.txt"), "Extra1");
    EXPECT_EQ(ReadVirtual("Data/patch.txt"), "Patches");
    EXPECT_EQ(ReadVirtual("Data/lang.txt"), "English");
    EXPECT_EQ(ReadVirtual("Data/german.txt"), "<missing>") << "another language's pack stays out";
    EXPECT_EQ(ReadVirtual("Data/order.txt"), "Packs/b") << "the pack whose name sorts last wins";
    EXPECT_EQ(ReadVirtual("Data/case.txt"), "a") << "names sort by their bytes: B before a";
    // f.txt proves only which pack is on top. These pairs check each step between neighbours:
    // Packs, Local, Patches, Extra1, loose files.
    const std::pair<const char*, const char*> pairs[] = {
        {"Data/two_pl.txt", "Local"}, {"Data/two_lp.txt", "Patches"}, {"Data/two_pe.txt", "Extra1"},
        {"Data/two_el.txt", "loose"}};
    for (const auto& [szPath, szWinner] : pairs)
        EXPECT_EQ(ReadVirtual(szPath), szWinner) << szPath;
    EXPECT_EQ(ReadVirtual("Data/base.txt"), "base");
    EXPECT_EQ(ReadVirtual("data/LOOSE.txt"), "loose");
    // Written after mounting and still found, so loose files are looked up when opened and not
    // listed once at mount time.
    Write("Data/f.txt", "loose wins");
    EXPECT_EQ(ReadVirtual("Data/f.txt"), "loose wins");
    EXPECT_TRUE(ZUB::FS::Exists("write/config.ini"));
}

TEST_F(FileLayers, PreloadedPacksLiveInMemoryAndDamagedPacksAreSkipped)
{
    Write("config.ini", "[Engine]\n");
    WritePack("Local/English_preload.hpk", {{"Data/pre.txt", "preloaded"}});
    // The name sorts before 1_good.hpk, so the damaged pack is met first and must stop neither the
    // mounting nor the packs after it.
    Write("Packs/0_broken.hpk", "this is no block pool at all");
    WritePack("Packs/1_good.hpk", {{"Data/good.txt", "good"}});
    ASSERT_EQ(ZOK::MountFileSystems({}), nullptr);
    EXPECT_EQ(ZOK::g_PreloadedPacks.size(), 1u);
    EXPECT_EQ(ReadVirtual("Data/good.txt"), "good");
    // The preloaded pack no longer needs its file.
    std::filesystem::remove(m_Root + "/Local/English_preload.hpk");
    EXPECT_EQ(ReadVirtual("Data/pre.txt"), "preloaded");
}

TEST_F(FileLayers, UserFoldersAreTranslatingMounts)
{
    Write("config.ini", "[Engine]\n");
    ASSERT_EQ(ZOK::MountFileSystems({}), nullptr);
    ZOK::LoadConfigFiles();
    ASSERT_TRUE(ZOK::ReadSystemSwitches());
    const std::string appData = m_Root + "/home/data/Config Test/";
    EXPECT_EQ(ZOK::g_AppDataPath, appData);
    // Created by its virtual name, the folder must appear on disk under the "write" folder of the
    // application data.
    ASSERT_EQ(ZUB::FS::CreateFolder("AppData/Save"), nullptr);
    EXPECT_TRUE(std::filesystem::is_directory(appData + "write/Save"));
    EXPECT_TRUE(std::filesystem::is_directory(m_Root + "/home/Pictures/Config Test/write"));
    ASSERT_EQ(ZOK::g_MountFolders.size(), 2u);
    // The map goes from the real folder to its virtual name. Indexing adds an entry for an absent
    // key, so the size is checked first, and the later count of 2 relies on this key being there.
    EXPECT_EQ(ZOK::g_MountFolders[appData + "write"], "AppData");

    // Without the scripts' folder of a development layout no "Data/ZOK"
    // exists, so the mount is made over the (created) development folder.
    Write("Data/ZOK/Global/autorun.lua", "");
    ZOK::MountDeveloperScripts();
    EXPECT_EQ(ZOK::g_MountFolders.size(), 2u) << "an existing Data/ZOK is not replaced";

    // Only what was mounted is unmounted: without a development layout
    // there is no "Data/ZOK" or "Shaders/ZAD" mount to take down.
    ZUB::Debug::OpenLog((m_Root + "/logs/").c_str(), "", "");
    ZOK::UnmountAllTransFS();
    EXPECT_FALSE(ZUB::FS::Exists("AppData/Save"));
    // This line proves that the log was really written; without it, the missing error message
    // below would also pass on an empty log.
    ZUB::LogInfo(ZUB::g_dcDebug, "unmounted");
    // The log is closed before it is read, so that all its lines are in the file.
    ZUB::Debug::Done();
    std::ifstream logFile(ZUB::Debug::GetLogFileName());
    const std::string log((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
    EXPECT_NE(log.find("[Debug] unmounted"), std::string::npos);
    EXPECT_EQ(log.find("Can't unregister TransFS"), std::string::npos) << log;

    std::string text = "x";
    ZOK::AddTrailingSlash(text);
    EXPECT_EQ(text, "x/");
    // An empty path stays empty, as a slash would turn it into the root folder, and a backslash
    // already counts as a trailing slash.
    for (const char* szKeep : {"", "a/", "a\\"}) {
        std::string keep = szKeep;
        ZOK::AddTrailingSlash(keep);
        EXPECT_EQ(keep, szKeep);
    }
}

} // namespace
