// The font table and faces under ThreadSanitizer: a build thread runs what
// scripts do (new font descriptions entered into the table, texts measured,
// font strings read back) while a drawing thread renders code-drawn text
// with a face both use. Without the font lock the run reports a data race
// (the table growing under a lookup, a face's scratch buffers and glyph
// caches written by both).
//
// The module is compiled here with -fsanitize=thread; the file system and
// the script state it links against are small stand-ins below (no script
// state: "style:" names are never looked up).
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "Platform/ptSync.h"
#include "ZAD/ui/uiFontFace.h"
#include "ZOK/lua/luaBase.h"
#include "ZUB/fs/fsFileSystem.h"
#include "ZUB/fs/fsUtil.h"

// Stand-ins -------------------------------------------------------------------------------
namespace ZOK {
lua_State* g_L = nullptr;
static Platform::CriticalSection s_LuaLock;
Platform::CriticalSection& g_LuaLock = s_LuaLock;
} // namespace ZOK

namespace ZUB {
namespace FS {
ErrorCategory Open(RCPtr<IBlock>&, const char*, uint32_t) { return "no file system"; }
ErrorCategory ListFilesRecursive(const char*, const char*, std::vector<std::string>&) { return nullptr; }
} // namespace FS
} // namespace ZUB

int main()
{
    std::ifstream in(VELLORA_SAMPLE_FONT, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!ZAD::AddFontMemory(bytes.data(), bytes.size(), VELLORA_SAMPLE_FONT)) {
        std::fprintf(stderr, "the font file cannot be read: %s\n", VELLORA_SAMPLE_FONT);
        return 1;
    }
    const int nShared = ZAD::CreateFontFace("DejaVu Sans, 12");
    if (nShared < 0 || !ZAD::GetFontFace(nShared)) {
        std::fprintf(stderr, "no face\n");
        return 1;
    }
    std::thread drawing([&] {
        std::vector<uint32_t> pixels(256 * 32);
        for (int i = 0; i < 200; ++i) {
            ZAD::IFontFace* pFace = ZAD::GetFontFace(ZAD::CreateFontFace("DejaVu Sans, 12"));
            pFace->RenderText("Frame 123: objects 45", pixels.data(), 256 * 4, 32);
            ZUB::Box box;
            pFace->MeasureText(box, "drawn text", nullptr);
        }
    });
    int nMade = 0;
    for (int i = 0; i < 200; ++i) {
        const std::string desc = "DejaVu Sans, " + std::to_string(8 + i % 40);
        const int n = ZAD::CreateFontFace(desc.c_str());
        nMade += ZAD::GetFontString(n) != nullptr;
        ZUB::Box box;
        ZAD::GetFontFace(nShared)->MeasureText(box, "script text \xC3\xA9", nullptr);
        ZAD::GetFontFace(n)->MeasureText(box, "another", nullptr);
    }
    drawing.join();
    const int nFaces = ZAD::GetFontCount();
    ZAD::ReleaseFonts();
    std::printf("fonts: %d faces, %d strings read\n", nFaces, nMade);
    return nFaces == 40 && nMade == 200 ? 0 : 1;
}
