/*
 * Exercises the registry store, which keeps keys and values in an INI-like text file below
 * XDG_CONFIG_HOME. The fixture points that variable at a fresh folder for each test, so the real
 * settings stay untouched and no test sees another's keys. The tests cover the round trip through
 * the file, refused keys, a folder that cannot be written, and batches that delay writing while
 * the file changes underneath.
 */
#include "Platform/ptRegistry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

class RegistryStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/zub-reg-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_Folder = tmpl;
        // Has to be set before a test's first registry call, because the store's path is derived
        // from it.
        setenv("XDG_CONFIG_HOME", m_Folder.c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("XDG_CONFIG_HOME");
        std::filesystem::remove_all(m_Folder);
    }
    std::string m_Folder;
};

TEST_F(RegistryStore, ValuesSurviveTheFileWithAwkwardText)
{
    const std::string key = "HKEY_CURRENT_USER\\Software\\Corvanth Games\\Game";
    ASSERT_TRUE(Platform::Registry::CreateKey(key));
    EXPECT_EQ(Platform::Registry::GetStorePath(), m_Folder + "/vellora3/registry.ini");
    // Each entry clashes with the file's own syntax: an equals sign in a name, a name that looks
    // like a section header, line breaks, a trailing backslash and a value with no text.
    Platform::Registry::ValueList written = {
        {"AppName", "Vellora"},
        {"a=b", "x=y"},
        {"[section]", "line1\nline2\r"},
        {"back\\slash", "C:\\Games\\"},
        {"Empty", ""},
    };
    for (const auto& v : written)
        ASSERT_TRUE(Platform::Registry::SetString(key, v.first, v.second));
    ASSERT_TRUE(Platform::Registry::SetString(key, "AppName", "Replaced"));
    // The list is compared in order, so replacing a value must leave it in its first position
    // instead of moving it to the end.
    written[0].second = "Replaced";

    Platform::Registry::ValueList read;
    ASSERT_TRUE(Platform::Registry::GetValues(key, read));
    EXPECT_EQ(read, written);
    // The parents were created with the key; key names ignore case.
    EXPECT_TRUE(Platform::Registry::KeyExists("HKEY_CURRENT_USER\\Software"));
    EXPECT_TRUE(Platform::Registry::KeyExists("hkey_current_user\\SOFTWARE\\corvanth games\\game"));
    EXPECT_FALSE(Platform::Registry::KeyExists("HKEY_CURRENT_USER\\Software\\Other"));
}

TEST_F(RegistryStore, BadKeyNamesAndMissingKeysFail)
{
    EXPECT_FALSE(Platform::Registry::CreateKey(""));
    // The doubled separator leaves an empty part in the middle of the name; the next case has a
    // line break, which would split a section header in the file.
    EXPECT_FALSE(Platform::Registry::CreateKey("HKEY_CURRENT_USER\\\\x"));
    EXPECT_FALSE(Platform::Registry::CreateKey("HKEY_CURRENT_USER\\a\nb"));
    // Setting a value does not create its key; CreateKey has to come first.
    EXPECT_FALSE(Platform::Registry::SetString("HKEY_CURRENT_USER\\Nope", "a", "b"));
    Platform::Registry::ValueList read;
    EXPECT_FALSE(Platform::Registry::GetValues("HKEY_CURRENT_USER\\Nope", read));
}

TEST_F(RegistryStore, UnwritableStoreFailsToCreate)
{
    std::filesystem::create_directories(m_Folder + "/vellora3");
    std::filesystem::permissions(m_Folder + "/vellora3", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    // Root is not bound by permission bits, so creation may succeed there and the result is
    // checked for other users only.
    bool root = geteuid() == 0;
    bool created = Platform::Registry::CreateKey("HKEY_CURRENT_USER\\Software");
    // Write access is given back before the check, so TearDown can delete whatever the folder
    // holds.
    std::filesystem::permissions(m_Folder + "/vellora3", std::filesystem::perms::owner_all);
    if (!root) {
        EXPECT_FALSE(created);
    }
}

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Writes the file as another process would: a new file renamed over it.
void WriteBehindTheBack(const std::string& path, const std::string& text)
{
    // The temporary stream is closed at the end of this statement, so the text is complete on disk
    // before the rename puts it in place.
    std::ofstream(path + ".other", std::ios::binary) << text;
    std::filesystem::rename(path + ".other", path);
}

TEST_F(RegistryStore, BatchesWriteOnceAndKeepWhatOthersWroteMeanwhile)
{
    namespace Reg = Platform::Registry;
    const std::string key = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvanth Games\\Game";
    const std::string path = Reg::GetStorePath();
    {
        Reg::Batch batch;
        ASSERT_TRUE(Reg::CreateKey(key));
        {
            // The end of this nested batch must not write anything: the file is still absent
            // further down, while the outer batch is open.
            Reg::Batch inner;
            ASSERT_TRUE(Reg::SetString(key, "Version", "1.0"));
        }
        ASSERT_TRUE(Reg::SetString(key, "Path", "/games/"));
        // Seen at once by this process, written only when the batch ends.
        Reg::ValueList values;
        ASSERT_TRUE(Reg::GetValues(key, values));
        EXPECT_EQ(values.size(), 2u);
        EXPECT_FALSE(std::filesystem::exists(path));
    }
    // The outer batch has just gone out of scope, which is what wrote the file.
    std::string text = ReadText(path);
    EXPECT_NE(text.find("Version=1.0"), std::string::npos) << text;
    EXPECT_NE(text.find("Path=/games/"), std::string::npos) << text;

    // Another process's change is seen at the next call ...
    WriteBehindTheBack(path, text + "[HKEY_CURRENT_USER\\Other]\nA=1\n");
    EXPECT_TRUE(Reg::KeyExists("HKEY_CURRENT_USER\\Other"));
    // ... and kept by a batch that ends after it.
    {
        Reg::Batch batch;
        ASSERT_TRUE(Reg::SetString(key, "LastRun", "now"));
        // The pending LastRun is not in the file yet, so the text put back here lacks it. The
        // batch must therefore merge its change into the newer file when it ends; writing its
        // earlier view would lose the Third key.
        WriteBehindTheBack(path, ReadText(path) + "[HKEY_CURRENT_USER\\Third]\n");
    }
    Reg::ValueList values;
    ASSERT_TRUE(Reg::GetValues(key, values));
    // New values go to the end, after Version and Path from the first batch.
    EXPECT_EQ(values.back(), (std::pair<std::string, std::string>("LastRun", "now")));
    EXPECT_TRUE(Reg::KeyExists("HKEY_CURRENT_USER\\Other"));
    EXPECT_TRUE(Reg::KeyExists("HKEY_CURRENT_USER\\Third"));
    // Read again because text still holds the contents from before both outside changes.
    text = ReadText(path);
    EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Third]"), std::string::npos) << text;
    EXPECT_NE(text.find("LastRun=now"), std::string::npos) << text;
}

} // namespace
