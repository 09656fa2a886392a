// The texture tests' world: a temporary folder that is the file system's
// root and the working folder, a recording render device (with the caps
// given), and the texture manager over both.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ZAD/textures/reTexture.h"
#include "ZUB/fs/fsNative.h"
#include "tests/Platform/Gfx/gfxImgTestUtil.h"
#include "tests/ZAD/device/reTestDevice.h"

namespace zadtest {

// SetUp starts with default caps and streaming off; a test that needs others calls Start again.
// The folder and its files last for the whole test, while device, manager and records are
// replaced, so handles and references taken before a new Start must be fetched anew.
class TextureTest : public testing::Test {
protected:
    void SetUp() override { Start(gfx::Caps(), false); }
    void TearDown() override
    {
        // The manager goes before the device its textures belong to. The globals a test may have
        // changed are put back too, as later tests in the process share them.
        ZAD::TextureManager::Destroy();
        ZAD::SetDynamicTextureFactory(nullptr);
        ZAD::g_TextureSet.m_sValue.clear();
        ZAD::g_bUseAsyncReader = true;
        m_pDevice.reset();
        ResetOptions();
        ZAD::SetGfxSettings(ZAD::GfxSettings());
        ZUB::FS::Shutdown();
        // The working folder is left before it is deleted. The error_code overload keeps a failed
        // removal from throwing.
        std::filesystem::current_path(m_OldCwd);
        std::error_code ec;
        std::filesystem::remove_all(m_Path, ec);
    }

    // (Re)starts the device with these caps and the manager with this
    // streaming switch.
    void Start(const gfx::Caps& caps, bool bStreaming)
    {
        // An empty m_Path marks the first Start of a test. mkdtemp replaces the X characters in
        // place, so pattern then holds the real folder.
        if (m_Path.empty()) {
            std::string pattern = (std::filesystem::temp_directory_path() / "zadtex-XXXXXX").string();
            ASSERT_TRUE(mkdtemp(pattern.data()));
            m_Path = pattern;
            m_OldCwd = std::filesystem::current_path();
            std::filesystem::current_path(m_Path);
            ZUB::RCPtr<ZUB::IFileSystem> pNative;
            ZUB::CreateNativeFS(pNative);
            ZUB::FS::SetRoot(pNative);
        }
        ZAD::TextureManager::Destroy();
        m_pDevice.reset();
        ResetOptions();
        // The device takes its caps from the settings, so these come before Init.
        ZAD::SetGfxSettings(NullSettings(caps));
        m_pDevice = std::make_unique<ZAD::RenderDevice>();
        ASSERT_TRUE(m_pDevice->Init(256, 256, 0, 0));
        // Misuse of the device fails the running test even where no assertion looks for it.
        Gfx().SetMisuseHandler([](const std::string& text) { ADD_FAILURE() << "device misuse: " << text; });
        ZAD::TextureManager::Create(bStreaming);
        ZAD::TextureManager::ScanFolders();
        ZAD::TextureManager::SetDevice(&Gfx());
    }

    static gfx::Device& Gfx() { return *ZAD::RenderDevice::GetGfxDevice(); }
    static ZAD::CTextureLowLevel& LowLevel() { return *ZAD::TextureManager::LowLevel(); }

    void Write(const std::string& rel, const std::vector<uint8_t>& bytes) const
    {
        std::filesystem::path p = m_Path + "/" + rel;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    void Write(const std::string& rel, const std::string& text) const
    {
        Write(rel, std::vector<uint8_t>(text.begin(), text.end()));
    }
    // A small valid DDS file of the given size and format.
    void WriteDds(const std::string& rel, uint32_t w = 4, uint32_t h = 4, gfx::Format f = gfx::Format::A8R8G8B8) const
    {
        gfxtest::DdsSpec s;
        s.m_nWidth = w;
        s.m_nHeight = h;
        s.m_Format = f;
        Write(rel, gfxtest::MakeDds(s));
    }

    // The bytes of a texture level (rows packed).
    static std::vector<uint8_t> LevelBytes(gfx::Texture* t, uint32_t nLevel)
    {
        gfx::SurfaceDesc d;
        t->GetLevelDesc(nLevel, d);
        gfx::LockedRect lr;
        EXPECT_EQ(t->Lock(nLevel, lr, nullptr, gfx::Lock::ReadOnly), gfx::Result::Ok);
        // In a block format a row is a row of 4 x 4 blocks: a 16 x 8 DXT5 level gives 64 bytes by
        // 2 rows.
        const uint32_t nRow = gfx::RowPitch(d.m_Format, d.m_nWidth), nRows = gfx::RowCount(d.m_Format, d.m_nHeight);
        std::vector<uint8_t> out(size_t(nRow) * nRows);
        // Locked rows may be padded, so the source steps by its pitch and the result by nRow;
        // levels then compare byte for byte.
        for (uint32_t y = 0; y < nRows; ++y)
            std::memcpy(out.data() + size_t(y) * nRow, static_cast<uint8_t*>(lr.m_pBits) + size_t(y) * lr.m_nPitch, nRow);
        t->Unlock(nLevel);
        return out;
    }

    std::unique_ptr<ZAD::RenderDevice> m_pDevice;
    std::string m_Path;
    std::filesystem::path m_OldCwd;
};

} // namespace zadtest
